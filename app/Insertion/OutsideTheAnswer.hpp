#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility/Accessibility.hpp"

namespace Parlox {

// How a field shows a list's labels around a paste into it.
struct FieldLabels {
    bool drawn = false;             // they are the program's: the field holds more than text
    bool openTheSelection = false;  // one opens the selection

    static FieldLabels of(std::string_view selected, bool holdsMoreThanText);
};

// What a field must read around an answer once its paste is in: what lay
// before and after the text the answer replaced, white space the answer
// left in the field included, and between them the answer in the
// program's form, or in a form that cannot be matched (cut at a length
// limit, a word corrected) that holds no copy of it. A program that
// changed more than its selection (joined the next paragraph to the
// answer, pasted twice, pasted somewhere else) reads otherwise. Read as
// the capture reads a field: a run of white space stands for its line
// breaks alone (a blank of any kind, or several, for one blank), and white
// space at the field's two ends, or where the answer brought white space
// of its own, does not count: a program shows those in its own form.
struct OutsideTheAnswer {
    std::string before;  // the field's text before the answer's place
    std::string after;   // and after the answer
    std::string answer;
    bool answerOpensWithBlank = false;  // the answer begins with white space
    bool answerEndsWithBlank = false;   // the answer ends with white space
    // A field that holds more than text (a document, a rich-text editor)
    // shows a list's labels as the program draws them: its numbers at
    // lines' starts are read by place (NumberedByPlace), the answer's with
    // them, for the program numbers the items after the answer again...
    bool numbersByPlace = false;
    // ...a label that `before` ends with, the selection's first, may have
    // gone with the item the answer replaced whole...
    bool labelMayGo = false;
    // ...and one may stand before the answer where the selection ended in a
    // list item: the answer takes that item's form.
    bool labelMayCome = false;

    // Around `answer` put in place of [from, from + length) of `field`
    // (UTF-16 units), with `leading` and `trailing` put in again around it.
    static OutsideTheAnswer around(std::string_view field, int64_t from, int64_t length, std::string_view answer,
                                   std::string_view leading = {}, std::string_view trailing = {});

    // Whether `field` reads `before`, then the answer, then `after`.
    bool heldBy(std::string_view field) const;

    // Whether `now` is `field` with `answer` put in place of what it
    // replaces, and nothing else changed: at `place` where that is known;
    // else where `replaced` stands in `field` (at any of its places), or,
    // where nothing was replaced, anywhere. None where `replaced` stands
    // nowhere in `field` (or is white space alone): it cannot tell.
    // `labels`: how the field shows a list's labels; where the program
    // draws them, `field` and `now` are read with their numbers by place.
    static std::optional<bool> onlyReplaced(std::string_view field, std::string_view now,
                             const std::optional<platform::accessibility::TextRange>& place,
                             std::string_view replaced, std::string_view answer, const FieldLabels& labels = {});

private:
    // Whether `shown` reads `head`, then the answer, then `tail` (all in the compared form).
    bool heldWith(const std::string& shown, const std::string& head, const std::string& tail) const;
    // Whether `between` is the answer in the program's form, or a form that holds no copy of it.
    bool isTheAnswer(std::string_view between) const;
    // Whether `now` is `field` with something put in at one place, nothing taken out.
    static bool onePutIn(std::string_view field, std::string_view now);
};

}  // namespace Parlox
