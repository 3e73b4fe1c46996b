#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility/Accessibility.hpp"

namespace Parlox {

// A field's text with the number of each list label at a line's start (a
// number and its point or parenthesis, indented or not, white space after
// it) read by its place alone, as "0.": a program that numbers a list's
// items again after a paste ("3." becoming "2.") reads as before.
class NumberedByPlace {
public:
    // `opensALine`: the text's start is a line's start.
    static NumberedByPlace of(std::string_view text, bool opensALine = true);

    const std::string& text() const { return text_; }
    // Where a stretch of the text read (UTF-16 units) lies in text().
    platform::accessibility::TextRange moved(const platform::accessibility::TextRange& range) const;
    // Where an offset of text() lies in the text read; none where it
    // falls among a number's digits.
    std::optional<int64_t> readAt(int64_t offset) const;

    // Where what followed `from` in `before` begins in `now`, which ends
    // with it, both read by place: a label after it grown or shrunk by a
    // digit ("9." become "10.") moves nothing. None where `now` does not end so.
    static std::optional<int64_t> restIn(std::string_view before, int64_t from, std::string_view now);

private:
    // The units of a number's digits after its first, gone from text().
    struct Cut {
        int64_t at;     // where its second digit stood
        int64_t units;  // how many digits followed the first
    };
    int64_t moved(int64_t offset) const;

    std::string text_;
    std::vector<Cut> cuts_;
};

}  // namespace Parlox
