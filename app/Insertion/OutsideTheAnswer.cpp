#include "app/Insertion/OutsideTheAnswer.hpp"

#include <algorithm>

#include "app/Insertion/ShownForm.hpp"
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

bool isBlank(char c) { return c == ' ' || c == '\n'; }

// The compared form of `text`, its white space at the front and back taken
// off where it does not count.
std::string comparedSide(std::string text, bool trimFront, bool trimBack) {
    if (trimFront) text = platform::trimmingLeadingWhitespaceAndNewlines(text);
    if (trimBack) text = platform::trimmingTrailingWhitespaceAndNewlines(text);
    return compared(text);
}

}  // namespace

OutsideTheAnswer OutsideTheAnswer::around(std::string_view field, int64_t from, int64_t length,
                                          std::string_view answer, std::string_view leading,
                                          std::string_view trailing) {
    const auto units = static_cast<int64_t>(platform::utf16Length(field));
    return {substring(field, 0, from) + std::string(leading),
            std::string(trailing) + substring(field, from + length, units - from - length), std::string(answer),
            opensWithBlank(answer), endsWithBlank(answer)};
}

bool OutsideTheAnswer::heldBy(std::string_view field) const {
    const std::string shown = comparedSide(std::string(field), true, true);
    const std::string head = comparedSide(before, true, answerOpensWithBlank);
    const std::string tail = comparedSide(after, answerEndsWithBlank, true);
    if (head.size() + tail.size() > shown.size()) return false;
    if (shown.compare(0, head.size(), head) != 0) return false;
    if (shown.compare(shown.size() - tail.size(), tail.size(), tail) != 0) return false;
    // A run of white space that ends (or begins) a side is the whole run
    // there: a line break more or less beside the answer is a change.
    if (!head.empty() && isBlank(head.back()) && head.size() < shown.size() && isBlank(shown[head.size()]))
        return false;
    const size_t tailAt = shown.size() - tail.size();
    if (!tail.empty() && isBlank(tail.front()) && tailAt > 0 && isBlank(shown[tailAt - 1])) return false;
    // Between them the answer, or a form of it that holds no copy of it
    // (the answer beside what it was to replace, or twice, is more).
    const std::string between = shown.substr(head.size(), tailAt - head.size());
    return ShownForm::same(between, answer) || ShownForm::placesIn(between, answer).empty();
}

bool OutsideTheAnswer::onePutIn(std::string_view field, std::string_view now) {
    const std::string was = comparedSide(std::string(field), true, true);
    const std::string is = comparedSide(std::string(now), true, true);
    if (is.size() < was.size()) return false;
    const size_t head = static_cast<size_t>(std::mismatch(was.begin(), was.end(), is.begin()).first - was.begin());
    const size_t tail =
        static_cast<size_t>(std::mismatch(was.rbegin(), was.rend(), is.rbegin()).first - was.rbegin());
    return head + tail >= was.size();
}

std::optional<bool> OutsideTheAnswer::onlyReplaced(std::string_view field, std::string_view now,
                                                   const std::optional<platform::accessibility::TextRange>& place,
                                                   std::string_view replaced, std::string_view answer) {
    const auto heldAt = [&](const platform::accessibility::TextRange& range) {
        return around(field, range.location, range.length, answer).heldBy(now);
    };
    if (place) return heldAt(*place);
    if (replaced.empty()) return onePutIn(field, now);
    const auto places = ShownForm::placesIn(field, replaced);
    if (places.empty()) return std::nullopt;
    return std::any_of(places.begin(), places.end(), heldAt);
}

}  // namespace Parlox
