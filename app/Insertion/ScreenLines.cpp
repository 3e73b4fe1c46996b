/*
 * Turns the text into sorted lists of offsets and asks the element for character rectangles to
 * find where lines start. The constructor fills the lists first, since the wrap search looks
 * places up in them, then goes paragraph by paragraph from the smaller offset to the larger.
 * Lines, breaks and columns are later looked up without asking the element, but `across` and
 * `beginsALine` may still ask it, so it must outlive this object.
 */
#include "app/Insertion/ScreenLines.hpp"

#include <algorithm>

#include "platform/foundation/Unicode.hpp"

namespace Parlox {

ScreenLines::ScreenLines(platform::accessibility::Element& element, const std::string& text, int64_t from,
                         int64_t to)
    : element_(element) {
    int64_t unit = 0;
    for (const char32_t point : platform::toUtf32(text)) {
        units_.push_back(unit);
        if (point == '\n') breaks_.push_back(unit);
        if (point == ' ' || point == '\t' || point == 0xA0) blanks_.push_back(unit);
        // A code point above 0xFFFF takes two UTF-16 units: with one such between "a" and "b", the
        // characters begin at 0, 1 and 3, and the end is 4.
        unit += point > 0xFFFF ? 2 : 1;
    }
    units_.push_back(unit);
    const int64_t first = std::min(from, to), last = std::max(from, to);
    starts_.push_back(first);
    for (int64_t start = first;;) {
        const auto next = std::lower_bound(breaks_.begin(), breaks_.end(), start);
        const int64_t end = next == breaks_.end() ? unit : *next;
        // The break itself stays out of the search; for an empty paragraph the range ends before
        // its start, and `addWraps` adds nothing.
        addWraps(start, std::min(end - 1, last));
        if (last <= end) break;
        start = end + 1;
        starts_.push_back(start);
    }
}

int ScreenLines::lineOf(int64_t at) const {
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), at);
    return std::max(static_cast<int>(after - starts_.begin()) - 1, 0);
}

bool ScreenLines::isBlankAt(int64_t at) const { return std::binary_search(blanks_.begin(), blanks_.end(), at); }

bool ScreenLines::isLineBreakAt(int64_t at) const { return std::binary_search(breaks_.begin(), breaks_.end(), at); }

bool ScreenLines::endsAParagraph(int64_t at) const { return at >= units_.back() || isLineBreakAt(at); }

bool ScreenLines::beginsALine(int64_t at) const {
    if (at <= 0 || isLineBreakAt(at - 1)) return true;
    const auto here = std::lower_bound(units_.begin(), units_.end(), at);
    if (here == units_.begin() || here == units_.end() || *here != at || at >= units_.back()) return false;
    const auto before = characterAt(*(here - 1));
    return before && below(at, *before);
}

std::optional<platform::Rect> ScreenLines::characterAt(int64_t at) const {
    const auto here = std::lower_bound(units_.begin(), units_.end(), at);
    // Neither the text's end nor the middle of a surrogate pair counts as a character.
    if (here == units_.end() || here + 1 == units_.end() || *here != at) return std::nullopt;
    const auto rect = element_.boundsForRange({at, *(here + 1) - at});
    if (!rect || rect->height <= 0) return std::nullopt;
    return rect;
}

bool ScreenLines::below(int64_t at, const platform::Rect& line) const {
    // A blank where a line wraps lies on the line it ends, whatever a
    // browser tells of it: the character before it tells that line.
    auto here = std::lower_bound(units_.begin(), units_.end(), at);
    while (here != units_.begin() && isBlankAt(*here) && *(here - 1) >= starts_.back()) --here;
    const auto rect = characterAt(*here);
    // The middle is compared, so a character that only slightly overlaps the line's bottom edge is
    // not yet below it; one without a rectangle counts as not below.
    return rect && rect->y + rect->height / 2 > line.maxY();
}

std::optional<double> ScreenLines::across(int64_t at) const {
    if (!endsAParagraph(at))
        if (const auto rect = characterAt(at)) return rect->x;
    return acrossAfter(at);
}

std::optional<double> ScreenLines::acrossAfter(int64_t at) const {
    const auto here = std::lower_bound(units_.begin(), units_.end(), at);
    if (here == units_.begin() || here == units_.end()) return std::nullopt;
    const auto rect = characterAt(*(here - 1));
    if (!rect) return std::nullopt;
    return rect->maxX();
}

int64_t ScreenLines::columnOf(int64_t at) const {
    const auto next = std::lower_bound(breaks_.begin(), breaks_.end(), at);
    // In "ab\ncde", offset 5 has its paragraph start at 3 and so column 2; offset 2, the break
    // itself, still belongs to the first paragraph.
    const int64_t start = next == breaks_.begin() ? 0 : *(next - 1) + 1;
    const auto from = std::lower_bound(units_.begin(), units_.end(), start);
    const auto to = std::lower_bound(units_.begin(), units_.end(), at);
    return to - from;
}

void ScreenLines::addWraps(int64_t from, int64_t to) {
    // Each wrap found by halving: a line's characters lie above the next one's.
    for (auto line = characterAt(from); line;) {
        auto low = std::upper_bound(units_.begin(), units_.end(), from);
        auto high = std::upper_bound(units_.begin(), units_.end(), to);
        if (low >= high) return;
        const auto found = std::partition_point(low, high, [&](int64_t at) { return !below(at, *line); });
        if (found == high) return;
        from = *found;
        // Added before the next search, because `below` steps back over blanks no further than the
        // last start.
        starts_.push_back(from);
        line = characterAt(from);
    }
}

}  // namespace Parlox
