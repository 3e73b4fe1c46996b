#include "app/Insertion/OutsideTheAnswer.hpp"

#include <algorithm>
#include <vector>

#include "app/Insertion/ListLabel.hpp"
#include "app/Insertion/NumberedByPlace.hpp"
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
        const size_t from = i;
        while (i < points.size() && platform::isWhitespaceOrNewline(points[i])) ++i;
        const size_t breaks = platform::lineBreaksIn(std::u32string_view(points).substr(from, i - from));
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

size_t lineStartBefore(std::u32string_view points, size_t at) {
    while (at > 0 && !platform::isLineBreak(points[at - 1])) --at;
    return at;
}

// Where the last line of a compared `head` begins where it is a list's
// label alone (`setApart` from what follows where nothing does).
std::optional<size_t> labelLineEnding(std::string_view head, bool setApart) {
    const std::u32string points = platform::toUtf32(head);
    size_t end = points.size();
    while (end > 0 && platform::isWhitespaceOrNewline(points[end - 1])) --end;
    const size_t start = lineStartBefore(points, end);
    const std::u32string_view line = std::u32string_view(points).substr(start, end - start);
    if (end == 0 || !ListLabel::alone(line, setApart || end < points.size())) return std::nullopt;
    return platform::fromUtf32(std::u32string_view(points).substr(0, start)).size();
}

// What a compared `text` reads after the list's label and the white space
// it opens with; none where it opens with none.
std::optional<std::string> afterALabel(std::string_view text) {
    const std::u32string points = platform::toUtf32(text);
    const auto label = ListLabel::at(points, 0);
    if (!label || label->length >= points.size() || !platform::isWhitespaceOrNewline(points[label->length]) ||
        !ListLabel::writtenAsOne(points.front(), false, true))
        return std::nullopt;
    return platform::trimmingLeadingWhitespaceAndNewlines(
        platform::fromUtf32(std::u32string_view(points).substr(label->length)));
}

// Whether the last line of `range` of `field` is a list item: it opens with
// a label, or follows a line that is a label alone (one drawn apart).
bool endsInAListItem(std::string_view field, const platform::accessibility::TextRange& range) {
    const std::u32string points = platform::toUtf32(
        platform::trimmingTrailingWhitespaceAndNewlines(substring(field, 0, range.location + range.length)));
    const std::u32string_view text(points);
    const size_t start = lineStartBefore(text, text.size());
    if (ListLabel::opening(text.substr(start))) return true;
    if (start == 0) return false;
    const size_t previous = lineStartBefore(text, start - 1);
    return ListLabel::alone(text.substr(previous, start - 1 - previous), true);
}

}  // namespace

FieldLabels FieldLabels::of(std::string_view selected, bool holdsMoreThanText) {
    return {holdsMoreThanText, holdsMoreThanText && ListLabel::opening(platform::toUtf32(selected)).has_value()};
}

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
    if (heldWith(shown, head, tail)) return true;
    const auto labelLine = labelMayGo ? labelLineEnding(head, answerOpensWithBlank) : std::nullopt;
    return labelLine && heldWith(shown, head.substr(0, *labelLine), tail);
}

bool OutsideTheAnswer::heldWith(const std::string& shown, const std::string& head, const std::string& tail) const {
    if (head.size() + tail.size() > shown.size()) return false;
    if (shown.compare(0, head.size(), head) != 0) return false;
    if (shown.compare(shown.size() - tail.size(), tail.size(), tail) != 0) return false;
    // A run of white space that ends (or begins) a side is the whole run
    // there: a line break more or less beside the answer is a change.
    if (!head.empty() && isBlank(head.back()) && head.size() < shown.size() && isBlank(shown[head.size()]))
        return false;
    const size_t tailAt = shown.size() - tail.size();
    if (!tail.empty() && isBlank(tail.front()) && tailAt > 0 && isBlank(shown[tailAt - 1])) return false;
    const std::string between = shown.substr(head.size(), tailAt - head.size());
    if (isTheAnswer(between)) return true;
    // The answer made a list item, at a line's start, its label before it.
    if (!labelMayCome || (!head.empty() && head.back() != '\n')) return false;
    const auto rest = afterALabel(between);
    return rest && isTheAnswer(*rest);
}

bool OutsideTheAnswer::isTheAnswer(std::string_view between) const {
    std::vector<std::string> forms{answer};
    // The answer's own numbers at lines' starts are read by place too, its
    // first line's whether or not it opens one.
    if (numbersByPlace)
        for (const bool opensALine : {true, false}) forms.push_back(NumberedByPlace::of(answer, opensALine).text());
    // The answer, or a form of it that holds no copy of it (the answer
    // beside what it was to replace, or twice, is more).
    const auto same = [&](const std::string& form) { return ShownForm::same(between, form); };
    const auto noCopy = [&](const std::string& form) { return ShownForm::placesIn(between, form).empty(); };
    return std::any_of(forms.begin(), forms.end(), same) || std::all_of(forms.begin(), forms.end(), noCopy);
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
                                                   std::string_view replaced, std::string_view answer,
                                                   const FieldLabels& labels) {
    const auto heldAt = [&](const platform::accessibility::TextRange& range) {
        if (!labels.drawn) return around(field, range.location, range.length, answer).heldBy(now);
        const auto was = NumberedByPlace::of(field);
        const auto at = was.moved(range);
        auto outside = around(was.text(), at.location, at.length, answer);
        outside.numbersByPlace = true;
        outside.labelMayGo = labels.openTheSelection;
        outside.labelMayCome = endsInAListItem(field, range);
        return outside.heldBy(NumberedByPlace::of(now).text());
    };
    if (place) return heldAt(*place);
    if (replaced.empty() && labels.drawn)
        return onePutIn(NumberedByPlace::of(field).text(), NumberedByPlace::of(now).text());
    if (replaced.empty()) return onePutIn(field, now);
    const auto places = ShownForm::placesIn(field, replaced);
    if (places.empty()) return std::nullopt;
    return std::any_of(places.begin(), places.end(), heldAt);
}

}  // namespace Parlox
