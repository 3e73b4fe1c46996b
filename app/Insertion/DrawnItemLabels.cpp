/*
 * Recognises a list item whose label is already in the field and fits a pasted answer to it. The
 * factory reads the field's line up to the paste's place and yields an object only where that line
 * is a label alone. That first label is the object's whole state: its kind decides which labels
 * are stripped from the answer, and its number or letter gives the labels of the later lines.
 * Stripping and showing are separate steps, so text meant to be shown should have lost its labels
 * first.
 */
#include "app/Insertion/DrawnItemLabels.hpp"

#include <algorithm>
#include <vector>

#include "platform/foundation/Trim.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {
namespace {

size_t blanksFrom(std::u32string_view points, size_t at) {
    while (at < points.size() && platform::isWhitespaceOrNewline(points[at])) ++at;
    return at;
}

// Empty text gives one empty line, and "a\n" gives "a" and "", so joining the lines with '\n'
// restores the text exactly.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

// The label `line` is made of alone, its indent and the blank after it
// aside; none where it holds anything else.
std::optional<std::u32string> labelAlone(std::u32string_view line) {
    const size_t start = blanksFrom(line, 0);
    const auto label = ListLabel::opening(line);
    // The label's length leaves out the indent, so the indent is added back: in "    1. " the
    // label starts at 4, is 2 long, and the blanks after it reach the end at 7.
    if (!label || blanksFrom(line, start + label->length) != line.size()) return std::nullopt;
    return std::u32string(line.substr(start, label->length));
}

// The field's text on the line of `location`, from that line's start to
// it; none where that is longer than a label and its indent could be.
std::optional<std::u32string> lineUpTo(platform::accessibility::Element& element, int64_t location) {
    constexpr int64_t lineOfALabel = 16;
    const int64_t from = std::max<int64_t>(location - lineOfALabel, 0);
    const auto before = element.textInRange({from, location - from});
    if (!before) return std::nullopt;
    const size_t lineStart = before->rfind('\n');
    // With no line break read, the line's start is known only if the read began at the field's
    // start. At location 40 the read covers 24 to 40, and the line may have begun before 24.
    if (lineStart == std::string::npos && from > 0) return std::nullopt;
    return platform::toUtf32(lineStart == std::string::npos ? *before : before->substr(lineStart + 1));
}

}  // namespace

std::optional<DrawnItemLabels> DrawnItemLabels::at(const CapturedContext& context,
                                                   const std::optional<platform::accessibility::TextRange>& selection,
                                                   int64_t location, bool labelDrawn) {
    if (!context.element || !context.element->holdsMoreThanText()) return std::nullopt;
    const auto line = lineUpTo(*context.element, location);
    const auto label = line ? labelAlone(*line) : std::nullopt;
    if (!label) return std::nullopt;
    if (labelDrawn) return DrawnItemLabels(*label);
    // The copy wrote a label that lies before the selection: the program's own.
    const std::string_view copied = context.selectedText;
    // Only the copy's first line counts, as the selection began in that item.
    const auto written = ListLabel::opening(platform::toUtf32(copied.substr(0, copied.find('\n'))));
    const auto drawn = ListLabel::at(*label, 0);
    if (!selection || selection->location != location || !written || !written->sameKind(*drawn)) return std::nullopt;
    return DrawnItemLabels(*label);
}

std::string DrawnItemLabels::withoutLabels(std::string_view answer) const {
    const auto kind = ListLabel::at(label_, 0);
    const auto lines = linesOf(answer);
    std::string kept;
    for (size_t place = 0; place < lines.size(); ++place) {
        if (place > 0) kept += '\n';
        const std::u32string points = platform::toUtf32(lines[place]);
        const auto label = ListLabel::opening(points);
        if (!label || !label->sameKind(*kind)) {
            kept += lines[place];
            continue;
        }
        // Past the indent, the label and the blanks after it: "  2. Pan" is cut at 5, leaving
        // "Pan". Lines without such a label keep their indent.
        const size_t text = blanksFrom(points, blanksFrom(points, 0) + label->length);
        kept += platform::fromUtf32(std::u32string_view(points).substr(text));
    }
    return kept;
}

std::string DrawnItemLabels::labelAfter(size_t places) const {
    const auto label = ListLabel::at(label_, 0);
    std::u32string next = label_;
    if (label->kind == ListLabel::Kind::number) {
        // The last character is the closer, so only the digits are parsed: "3." two places on
        // becomes "5.".
        const auto number = std::stoul(platform::fromUtf32(label_.substr(0, label_.size() - 1)));
        next = platform::toUtf32(std::to_string(number + places)) + label->closer;
    } else if (label->kind == ListLabel::Kind::letter) {
        const char32_t letter = label_.front() + static_cast<char32_t>(places);
        // Where the shifted letter makes no label, the first label stands unchanged, as it does
        // for the kinds that do not count.
        if (ListLabel::at(std::u32string{letter, label->closer}, 0)) next = {letter, label->closer};
    }
    return platform::fromUtf32(next) + " ";
}

std::string DrawnItemLabels::shown(std::string_view putIn) const {
    std::string text;
    const auto lines = linesOf(putIn);
    for (size_t place = 0; place < lines.size(); ++place) {
        if (place > 0) text.append("\n").append(labelAfter(place));
        text.append(lines[place]);
    }
    return text;
}

}  // namespace Parlox
