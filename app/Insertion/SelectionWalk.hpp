#pragma once

#include <cstdint>

#include "app/Support/DesktopServices.hpp"

namespace Parlox {

// The selection's moving end, where its caret stands, taken by keys to a
// place as the user takes it: Shift with Down (Up, going back) to that
// place's line on screen, then Shift with End (Home) where the place ends
// its paragraph (begins its line), else Shift with the arrows from where the
// caret came on that line. Each key is checked (SelectionKeys) and none goes
// past the place. The walk is planned before its first key from the lines
// the field shows (ScreenLines): where the caret stands further across than
// the place on its line, the vertical keys stop a line short of it and the
// arrows cross the rest; and no more keys go than the plan holds.
struct SelectionWalk {
    // From the caret at `from` to `to`; whether the caret then stands
    // there. `keys`, when given, counts the keys that went.
    static bool to(const DesktopServices& desktop, platform::accessibility::Element& element, int64_t from,
                   int64_t to, int32_t pid, int* keys = nullptr);

private:
    // Where the caret stands once two reads a look apart agree, into `at`;
    // false where they do not within PasteLanding::readBackLimit.
    static bool settledCaret(const DesktopServices& desktop, platform::accessibility::Element& element, int64_t& at);
};

}  // namespace Parlox
