#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility/Accessibility.hpp"

namespace Parlox {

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
    static std::optional<bool> onlyReplaced(std::string_view field, std::string_view now,
                             const std::optional<platform::accessibility::TextRange>& place,
                             std::string_view replaced, std::string_view answer);

private:
    // Whether `now` is `field` with something put in at one place, nothing taken out.
    static bool onePutIn(std::string_view field, std::string_view now);
};

}  // namespace Parlox
