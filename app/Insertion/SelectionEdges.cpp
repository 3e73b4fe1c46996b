#include "app/Insertion/SelectionEdges.hpp"

#include <algorithm>

#include "app/Insertion/ListLabel.hpp"
#include "platform/foundation/Trim.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {
namespace {

size_t whiteSpaceFrom(const std::u32string& points, size_t at) {
    size_t end = at;
    while (end < points.size() && platform::isWhitespaceOrNewline(points[end])) ++end;
    return end - at;
}

// How many code points of `points` open it as layout.
size_t openingLayout(const std::u32string& points, bool labels) {
    const size_t count = whiteSpaceFrom(points, 0);
    if (!labels) return count;
    const auto label = ListLabel::opening(points);
    if (!label) return count;
    return count + label->length + whiteSpaceFrom(points, count + label->length);
}

// How many code points of `points` close it as layout: a label there only
// at the start of a line after a line break, where the next item begins,
// read from that start (a number of any length).
size_t closingLayout(const std::u32string& points, bool labels) {
    std::u32string reversed(points.rbegin(), points.rend());
    size_t count = whiteSpaceFrom(reversed, 0);
    if (!labels) return count;
    const size_t end = points.size() - count;  // the label, if any, ends here
    size_t before = end;                       // and its line begins here
    while (before > 0 && !platform::isLineBreak(points[before - 1])) --before;
    if (before == 0) return count;
    const size_t start = before + whiteSpaceFrom(points, before);
    const auto label = ListLabel::at(points, start);
    if (!label || label->length != end - start) return count;
    // A dash there is a label as a bullet is: nothing of its line is selected.
    if (!ListLabel::isDash(points[start]) && !ListLabel::writtenAsOne(points[start], before < start, count > 0))
        return count;
    return points.size() - before + whiteSpaceFrom(reversed, points.size() - before);
}

bool opensWithALabelAlike(std::string_view selected, std::string_view answer, bool labels) {
    if (!labels) return false;
    const auto label = ListLabel::opening(platform::toUtf32(selected));
    const auto answers = ListLabel::opening(platform::toUtf32(answer));
    return label && answers && label->sameKind(*answers);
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

bool SelectionEdges::opensALine(std::string_view head, bool fromTheStart) {
    if (fromTheStart && layoutOf(head, false, true).size() == head.size()) return true;
    return platform::lineBreaksIn(platform::toUtf32(layoutOf(head, true, true))) > 0;
}

bool SelectionEdges::opensALineOf(platform::accessibility::Element& field, int64_t at) {
    // Wider than any line's layout before a selection: an indent and a label.
    constexpr int64_t widestLayout = 16;
    const int64_t from = std::max<int64_t>(at - widestLayout, 0);
    const auto head = field.textInRange({from, at - from});
    return !head || opensALine(*head, from == 0);
}

bool SelectionEdges::labelOnItsFirstLine(std::string_view text) {
    const std::string_view white = layoutOf(text, false);
    return layoutOf(text, false, true).size() > white.size() && platform::lineBreaksIn(platform::toUtf32(white)) == 0;
}

platform::accessibility::TextRange SelectionEdges::within(std::string_view shown,
                                                         const platform::accessibility::TextRange& selection,
                                                         bool opensALine) const {
    const auto units = [&](bool atEnd, bool withLabels) {
        return static_cast<int64_t>(platform::utf16Length(layoutOf(shown, atEnd, withLabels)));
    };
    // Where the answer's label takes the place of the selection's, only the white space before it stays.
    const bool labelsAtTheFront = labels && !labelTaken && (opensALine || !labelOnItsFirstLine(shown));
    const int64_t lead = leading.empty() ? 0 : units(false, labelsAtTheFront);
    const int64_t trail = trailing.empty() ? 0 : units(true, labels);
    return {selection.location + lead, selection.length - lead - trail};
}

SelectionEdges SelectionEdges::around(std::string_view selected, std::string_view answer, bool labels) {
    const size_t front = layoutOf(selected, false, labels).size();
    if (front == selected.size()) return {{}, std::string(selected), {}, labels};
    const size_t back = std::min(layoutOf(selected, true, labels).size(), selected.size() - front);
    const std::string_view leading = selected.substr(0, front);
    const std::string_view trailing = selected.substr(selected.size() - back);
    // An answer that brings the same layout takes its place; one that opens
    // with a label of the kind the selection opens with takes the place of
    // that label alone: "4. El punto." in place of "3. El punto.", not after
    // its "3.", the line break and white space before the label kept.
    const auto brings = [&](std::string_view layout) { return answer.substr(0, layout.size()) == layout; };
    const bool labelTaken = !brings(leading) && opensWithALabelAlike(selected, answer, labels);
    size_t kept = front;
    if (brings(leading)) {
        kept = 0;
    } else if (labelTaken) {
        const std::string_view white = layoutOf(selected, false);
        kept = brings(white) ? 0 : white.size();
    }
    const size_t keptBack =
        answer.size() >= trailing.size() && answer.substr(answer.size() - trailing.size()) == trailing ? 0 : back;
    return {std::string(selected.substr(0, kept)), std::string(selected.substr(kept, selected.size() - kept - keptBack)),
            std::string(selected.substr(selected.size() - keptBack)), labels, labelTaken};
}

}  // namespace Parlox
