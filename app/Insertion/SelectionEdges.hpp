#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/accessibility/Accessibility.hpp"

namespace Parlox {

// The white space at a selection's two edges (line and paragraph ends,
// spaces, tabs) is the user's layout: where the answer does not begin or
// end with the same, it stays in the field, and the answer takes the place
// of what lies between. A selection of white space alone is replaced whole.
// In a document or a rich-text editor a list's label at an edge (a bullet,
// a number and its point, which the program draws and the user cannot
// edit) is layout too: one that opens the selection, or one that follows a
// line break at its end, as a selection down to the next item reaches it.
// An answer that opens with a label of the kind the selection opens with
// takes the place of the selection's label, the white space before it kept.
struct SelectionEdges {
    std::string leading;   // stays before the answer
    std::string replaced;  // what the answer takes the place of
    std::string trailing;  // stays after it
    bool labels = false;   // a list's labels count as layout
    // The answer's label takes the place of the one `replaced` opens with.
    bool labelTaken = false;

    static SelectionEdges around(std::string_view selected, std::string_view answer, bool labels = false);
    bool keepsAny() const { return !leading.empty() || !trailing.empty(); }
    // What the answer takes the place of within `selection` of a field
    // whose own text there is `shown` (its line ends and labels may not be
    // the copy's): the selection without the layout kept at its edges. A
    // label on the selection's first line is layout only where the
    // selection `opensALine` of the field: elsewhere it is the user's text
    // ("19." of "2019.").
    platform::accessibility::TextRange within(std::string_view shown,
                                              const platform::accessibility::TextRange& selection,
                                              bool opensALine = true) const;
    // The layout `text` begins (or, `atEnd`, ends) with: its white space,
    // and with `labels`, a list's label within it.
    static std::string_view layoutOf(std::string_view text, bool atEnd, bool labels = false);
    // Whether a place right after `head` (a field's text before it, all of
    // it `fromTheStart`) opens a line: nothing but layout, a label too,
    // back to a line break or the field's start.
    static bool opensALine(std::string_view head, bool fromTheStart);
    // The same at `at` of `field`, read there; so where the field gives no text before it.
    static bool opensALineOf(platform::accessibility::Element& field, int64_t at);
    // Whether `text` opens with what reads as a label on its first line.
    static bool labelOnItsFirstLine(std::string_view text);
};

}  // namespace Parlox
