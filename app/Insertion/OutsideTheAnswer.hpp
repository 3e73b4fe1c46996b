#pragma once

#include <string>
#include <string_view>

namespace Parlox {

// What a field must read around an answer once its paste is in: what lay
// before and after the text the answer replaced, white space the answer
// left in the field included. A program that changed more than its
// selection (joined the next paragraph to the answer, pasted twice) reads
// otherwise there. Read as the capture reads a field: a run of white space
// stands for its line breaks alone (a blank of any kind, or several, for
// one blank), and white space at the field's two ends, or where the answer
// brought white space of its own, does not count: a program shows those
// in its own form.
struct OutsideTheAnswer {
    std::string before;  // the field's text before the answer's place
    std::string after;   // and after the answer
    bool answerOpensWithBlank = false;  // the answer begins with white space
    bool answerEndsWithBlank = false;   // the answer ends with white space

    // Around `answer` put in place of [from, from + length) of `field`
    // (UTF-16 units), with `leading` and `trailing` put in again around it.
    static OutsideTheAnswer around(std::string_view field, int64_t from, int64_t length, std::string_view answer,
                                   std::string_view leading = {}, std::string_view trailing = {});

    // Whether `field` reads so around the answer shown at [at, at + shownLength).
    bool readBy(std::string_view field, int64_t at, int64_t shownLength) const;
};

}  // namespace Parlox
