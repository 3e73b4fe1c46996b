#pragma once

#include <string>
#include <string_view>

namespace Parlox {

// The white space at a selection's two edges (line and paragraph ends,
// spaces, tabs) is the user's layout: where the answer does not begin or
// end with the same, it stays in the field, and the answer takes the place
// of what lies between. A selection of white space alone is replaced whole.
struct SelectionEdges {
    std::string leading;   // stays before the answer
    std::string replaced;  // what the answer takes the place of
    std::string trailing;  // stays after it

    static SelectionEdges around(std::string_view selected, std::string_view answer);
    bool keepsAny() const { return !leading.empty() || !trailing.empty(); }
    // The white space `text` begins (or, `atEnd`, ends) with.
    static std::string_view whiteSpaceOf(std::string_view text, bool atEnd);
};

}  // namespace Parlox
