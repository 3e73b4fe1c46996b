#include "app/Insertion/SelectionEdges.hpp"

#include <vector>

#include "platform/foundation/Trim.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {
namespace {

// The marks programs draw before a list's items.
bool isBullet(char32_t point) {
    switch (point) {
        case 0x2022: case 0x25E6: case 0x25AA: case 0x25AB: case 0x2023: case 0x2043: case 0x25CF:
        case 0x25CB: case 0x25A0: case 0x25A1: case 0x25C6: case 0x25C7: case 0x2013: case 0x2014:
            return true;
        default:
            return false;
    }
}

bool isAsciiDigit(char32_t point) { return point >= '0' && point <= '9'; }
bool isAsciiLetter(char32_t point) { return (point >= 'a' && point <= 'z') || (point >= 'A' && point <= 'Z'); }

// The length of the list label that begins at `at` (a bullet; a number of
// up to three digits, or one letter, with a point or a parenthesis after),
// 0 where none does.
size_t labelAt(const std::u32string& points, size_t at) {
    if (at >= points.size()) return 0;
    if (isBullet(points[at])) return 1;
    size_t end = at;
    if (isAsciiLetter(points[at])) {
        end = at + 1;
    } else {
        while (end < points.size() && end - at < 3 && isAsciiDigit(points[end])) ++end;
    }
    if (end == at || end >= points.size() || (points[end] != '.' && points[end] != ')')) return 0;
    return end + 1 - at;
}

bool isDash(char32_t point) { return point == 0x2013 || point == 0x2014; }

// Whether a label opening with `first` is one as a program writes it,
// `indented` or not, `setApart` from the text by white space. A bullet is
// one by its look, but a dash only set apart ("—Hola" opens a line of
// dialogue); a number with its point set apart, as a word processor's copy
// writes it unindented too; a letter with its point only indented and set
// apart ("Sr. García" opens with words of the user's).
bool writtenAsALabel(char32_t first, bool indented, bool setApart) {
    if (isDash(first)) return setApart;
    if (isBullet(first)) return true;
    if (isAsciiDigit(first)) return setApart;
    return indented && setApart;
}

size_t whiteSpaceFrom(const std::u32string& points, size_t at) {
    size_t end = at;
    while (end < points.size() && platform::isWhitespaceOrNewline(points[end])) ++end;
    return end - at;
}

// How many code points of `points` open it as layout.
size_t openingLayout(const std::u32string& points, bool labels) {
    size_t count = whiteSpaceFrom(points, 0);
    if (!labels) return count;
    const size_t label = labelAt(points, count);
    if (label == 0) return count;
    const size_t after = whiteSpaceFrom(points, count + label);
    if (!writtenAsALabel(points[count], count > 0, after > 0)) return count;
    return count + label + after;
}

// How many code points of `points` close it as layout: a label there only
// after a line break, where the next item begins.
size_t closingLayout(const std::u32string& points, bool labels) {
    std::u32string reversed(points.rbegin(), points.rend());
    size_t count = whiteSpaceFrom(reversed, 0);
    if (!labels) return count;
    const size_t end = points.size() - count;  // the label, if any, ends here
    for (size_t start = end; start-- > 0 && end - start <= 4;) {
        if (labelAt(points, start) != end - start) continue;
        size_t before = start;
        while (before > 0 && platform::isWhitespaceOrNewline(points[before - 1]) && !platform::isLineBreak(points[before - 1]))
            --before;
        if (before == 0 || !platform::isLineBreak(points[before - 1])) return count;
        // A dash there is a label as a bullet is: nothing of its line is selected.
        if (!isDash(points[start]) && !writtenAsALabel(points[start], before < start, count > 0)) return count;
        return points.size() - start + (start - before) + whiteSpaceFrom(reversed, points.size() - before);
    }
    return count;
}

size_t bytesOf(const std::u32string& points, size_t from, size_t count) {
    size_t bytes = 0;
    for (size_t i = from; i < from + count; ++i) bytes += platform::fromCodePoint(points[i]).size();
    return bytes;
}

}  // namespace

std::string_view SelectionEdges::layoutOf(std::string_view text, bool atEnd, bool labels) {
    const std::u32string points = platform::toUtf32(text);
    if (!atEnd) return text.substr(0, bytesOf(points, 0, openingLayout(points, labels)));
    const size_t count = closingLayout(points, labels);
    return text.substr(text.size() - bytesOf(points, points.size() - count, count));
}

platform::accessibility::TextRange SelectionEdges::within(std::string_view shown,
                                                         const platform::accessibility::TextRange& selection) const {
    const auto units = [&](bool atEnd) {
        return static_cast<int64_t>(platform::utf16Length(layoutOf(shown, atEnd, labels)));
    };
    const int64_t lead = leading.empty() ? 0 : units(false);
    const int64_t trail = trailing.empty() ? 0 : units(true);
    return {selection.location + lead, selection.length - lead - trail};
}

SelectionEdges SelectionEdges::around(std::string_view selected, std::string_view answer, bool labels) {
    const size_t front = layoutOf(selected, false, labels).size();
    if (front == selected.size()) return {{}, std::string(selected), {}, labels};
    const size_t back = std::min(layoutOf(selected, true, labels).size(), selected.size() - front);
    const std::string_view leading = selected.substr(0, front);
    const std::string_view trailing = selected.substr(selected.size() - back);
    // An answer that brings the same layout takes its place.
    const size_t kept = answer.substr(0, leading.size()) == leading ? 0 : front;
    const size_t keptBack =
        answer.size() >= trailing.size() && answer.substr(answer.size() - trailing.size()) == trailing ? 0 : back;
    return {std::string(selected.substr(0, kept)), std::string(selected.substr(kept, selected.size() - kept - keptBack)),
            std::string(selected.substr(selected.size() - keptBack)), labels};
}

}  // namespace Parlox
