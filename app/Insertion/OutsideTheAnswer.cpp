#include "app/Insertion/OutsideTheAnswer.hpp"

#include "platform/foundation/Trim.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {
namespace {

// The text as it is compared: each run of white space becomes its line
// breaks (a carriage return and line feed one), or one blank where it has none.
std::string compared(std::string_view text) {
    std::string form;
    const std::u32string points = platform::toUtf32(text);
    for (size_t i = 0; i < points.size();) {
        if (!platform::isWhitespaceOrNewline(points[i])) {
            form += platform::fromCodePoint(points[i++]);
            continue;
        }
        size_t breaks = 0;
        for (; i < points.size() && platform::isWhitespaceOrNewline(points[i]); ++i)
            if (platform::isLineBreak(points[i]) && !(points[i] == '\n' && i > 0 && points[i - 1] == '\r')) ++breaks;
        form += breaks ? std::string(breaks, '\n') : std::string(" ");
    }
    return form;
}

bool opensWithBlank(std::string_view text) {
    return !text.empty() && platform::trimmingLeadingWhitespaceAndNewlines(text).size() != text.size();
}

bool endsWithBlank(std::string_view text) {
    return !text.empty() && platform::trimmingTrailingWhitespaceAndNewlines(text).size() != text.size();
}

std::string substring(std::string_view text, int64_t from, int64_t length) {
    return platform::substringUtf16(text, static_cast<size_t>(from), static_cast<size_t>(length)).value_or("");
}

// Whether `shown` reads as `expected`, white space at the front or back aside
// where that is the field's end or the answer's side that brought its own.
bool sameSide(std::string shown, std::string expected, bool trimFront, bool trimBack) {
    if (trimFront) {
        shown = platform::trimmingLeadingWhitespaceAndNewlines(shown);
        expected = platform::trimmingLeadingWhitespaceAndNewlines(expected);
    }
    if (trimBack) {
        shown = platform::trimmingTrailingWhitespaceAndNewlines(shown);
        expected = platform::trimmingTrailingWhitespaceAndNewlines(expected);
    }
    return compared(shown) == compared(expected);
}

}  // namespace

OutsideTheAnswer OutsideTheAnswer::around(std::string_view field, int64_t from, int64_t length,
                                          std::string_view answer, std::string_view leading,
                                          std::string_view trailing) {
    const auto units = static_cast<int64_t>(platform::utf16Length(field));
    return {substring(field, 0, from) + std::string(leading),
            std::string(trailing) + substring(field, from + length, units - from - length), opensWithBlank(answer),
            endsWithBlank(answer)};
}

bool OutsideTheAnswer::readBy(std::string_view field, int64_t at, int64_t shownLength) const {
    const auto units = static_cast<int64_t>(platform::utf16Length(field));
    if (at < 0 || shownLength < 0 || at + shownLength > units) return false;
    const std::string shownBefore = substring(field, 0, at);
    const std::string shownAfter = substring(field, at + shownLength, units - at - shownLength);
    return sameSide(shownBefore, before, true, answerOpensWithBlank) &&
           sameSide(shownAfter, after, answerEndsWithBlank, true);
}

}  // namespace Parlox
