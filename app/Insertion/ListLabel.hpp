#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Parlox {

// A list's label as a program draws it before an item and writes it in the
// item's text: a bullet, or a number (of up to three digits) or a letter
// with a point or a parenthesis after.
struct ListLabel {
    enum class Kind { bullet, number, letter };
    Kind kind = Kind::bullet;
    char32_t closer = 0;  // the point or parenthesis after a number or a letter
    size_t length = 0;    // in code points

    // The label that begins at `at` of `points`, written as one or not.
    static std::optional<ListLabel> at(std::u32string_view points, size_t at);
    // The label `points` opens with after its white space, written as a
    // program writes one (see writtenAsOne) with white space after it.
    static std::optional<ListLabel> opening(std::u32string_view points);
    // Whether `line` (its white space aside) is a label alone, written as
    // one where it is `setApart` from what follows.
    static bool alone(std::u32string_view line, bool setApart);
    // Whether a label opening with `first` is one as a program writes it,
    // `indented` or not, `setApart` from the text by white space.
    static bool writtenAsOne(char32_t first, bool indented, bool setApart);
    static bool isDash(char32_t point);

    // A number and its point, a bullet: the same kind whatever its number or mark.
    bool sameKind(const ListLabel& other) const { return kind == other.kind && closer == other.closer; }
};

}  // namespace Parlox
