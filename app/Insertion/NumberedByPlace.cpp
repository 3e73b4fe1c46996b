/*
 * Rewrites a text so that each number label at a line's start reads "0" before its point or
 * parenthesis, and records where digits were dropped. Offsets then pass between the two texts
 * through those cuts: moved() goes from the text read to the rewritten one, readAt() goes back.
 * restIn() uses both to find an unchanged ending again after a program has renumbered its items.
 * Offsets and cuts count UTF-16 units, while the rewritten text is UTF-8.
 */
#include "app/Insertion/NumberedByPlace.hpp"

#include <algorithm>

#include "app/Insertion/ListLabel.hpp"
#include "platform/foundation/Trim.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {
namespace {

bool isIndent(char32_t point) { return platform::isWhitespaceOrNewline(point) && !platform::isLineBreak(point); }

// The number label that begins at `at`, set apart from what follows (or
// ending the text); none where there is another label or none.
std::optional<ListLabel> numberAt(std::u32string_view points, size_t at) {
    const auto label = ListLabel::at(points, at);
    if (!label || label->kind != ListLabel::Kind::number) return std::nullopt;
    const size_t after = at + label->length;
    if (after < points.size() && !platform::isWhitespaceOrNewline(points[after])) return std::nullopt;
    return label;
}

}  // namespace

NumberedByPlace NumberedByPlace::of(std::string_view text, bool opensALine) {
    const std::u32string points = platform::toUtf32(text);
    NumberedByPlace read;
    int64_t units = 0;  // UTF-16 units of `text` before points[i]
    bool lineStart = opensALine;
    for (size_t i = 0; i < points.size();) {
        if (lineStart) {
            lineStart = false;
            size_t at = i;
            while (at < points.size() && isIndent(points[at])) ++at;
            if (const auto label = numberAt(points, at)) {
                // The length includes the closing mark, so "12." has two digits: at offset 0 it
                // leaves "0" and the cut {1, 1}. The mark itself is copied by the next pass.
                const size_t digits = label->length - 1;
                read.text_ += platform::fromUtf32(std::u32string_view(points).substr(i, at - i)) + "0";
                units += static_cast<int64_t>(at - i);
                if (digits > 1) read.cuts_.push_back({units + 1, static_cast<int64_t>(digits - 1)});
                units += static_cast<int64_t>(digits);
                i = at + digits;
                continue;
            }
        }
        const char32_t point = points[i++];
        read.text_ += platform::fromCodePoint(point);
        units += point > 0xFFFF ? 2 : 1;
        lineStart = platform::isLineBreak(point);
    }
    return read;
}

int64_t NumberedByPlace::moved(int64_t offset) const {
    int64_t at = offset;
    // Each cut is measured against the original offset, and the clamp lets one inside the dropped
    // digits fall back to the cut: for "12. x", offsets 1 and 2 both become 1, and 3 becomes 2.
    for (const Cut& cut : cuts_) at -= std::clamp<int64_t>(offset - cut.at, 0, cut.units);
    return at;
}

std::optional<int64_t> NumberedByPlace::readAt(int64_t offset) const {
    int64_t at = offset;
    for (const Cut& cut : cuts_) {
        const int64_t movedTo = moved(cut.at);
        // Several offsets of the text read end up here, so there is no single one to give back.
        if (offset == movedTo) return std::nullopt;
        if (offset > movedTo) at += cut.units;
    }
    return at;
}

std::optional<int64_t> NumberedByPlace::restIn(std::string_view before, int64_t from, std::string_view now) {
    const auto was = of(before);
    const auto is = of(now);
    const auto wasUnits = static_cast<int64_t>(platform::utf16Length(was.text()));
    const int64_t restFrom = was.moved(from);
    const auto rest = platform::substringUtf16(was.text(), static_cast<size_t>(restFrom),
                                               static_cast<size_t>(wasUnits - restFrom));
    // The size test must come first, or the subtraction in the comparison would wrap around.
    if (!rest || rest->size() > is.text().size() ||
        is.text().compare(is.text().size() - rest->size(), rest->size(), *rest) != 0)
        return std::nullopt;
    // With "9. ab" read from 3 and "10. ab" now, the rest "ab" begins at 3 in "0. ab", which reads
    // back as 4.
    return is.readAt(static_cast<int64_t>(platform::utf16Length(is.text()) - platform::utf16Length(*rest)));
}

platform::accessibility::TextRange NumberedByPlace::moved(const platform::accessibility::TextRange& range) const {
    const int64_t from = moved(range.location);
    return {from, moved(range.location + range.length) - from};
}

}  // namespace Parlox
