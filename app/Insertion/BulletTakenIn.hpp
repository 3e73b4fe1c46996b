#pragma once

#include <cstdint>
#include <string>

#include "app/Support/DesktopServices.hpp"

namespace Parlox {

// A range set over accessibility across the items of a list whose bullets a
// web page draws in elements of their own begins before the first item's
// bullet: the browser shows the answer selected, yet its editor may take no
// typing over such a selection (a letter typed next changes nothing). The
// user's keys select from after the bullet: the answer is selected again so,
// the caret set at its item's text, then Shift with the keys to its end
// (SelectionWalk).
struct BulletTakenIn {
    // Whether the answer, told selected at `location`, is left selected as
    // the user's keys select it: at once where its selection takes no
    // bullet in; else once selected again and read back whole.
    static bool selectedAsByKeys(const DesktopServices& desktop, platform::accessibility::Element& element,
                                 int64_t location, const std::string& text, int32_t pid);
};

}  // namespace Parlox
