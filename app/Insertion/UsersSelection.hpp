#pragma once

#include <cstdint>

#include "app/Support/DesktopServices.hpp"

namespace Parlox {

// The selection as the user left it at the hot key: its range, and the
// end its caret stood at. Where Parlox's keys changed it and no answer then
// went in, it is made again before anything is told.
struct UsersSelection {
    platform::accessibility::TextRange range;
    bool backwards = false;  // the caret at its start: made upwards, or leftwards

    // As the field tells it right before the narrowing.
    static UsersSelection of(platform::accessibility::Element& element, const platform::accessibility::TextRange& range);

    // Made again: over accessibility where it was made forwards and the
    // field takes it so; else by keys as the user made it, from the end the
    // user began at (its first character selected, or, made backwards, the
    // caret put at its end) to the other (SelectionWalk), each key checked.
    // Where that cannot be done, the caret stands at its start, nothing
    // selected. Whether it is the user's again.
    bool madeAgain(const DesktopServices& desktop, platform::accessibility::Element& element, int32_t pid) const;

private:
    int64_t end() const { return range.location + range.length; }
    // The field tells it selected so, its caret where the user left it.
    bool toldBy(platform::accessibility::Element& element) const;
    bool madeAgainByKeys(const DesktopServices& desktop, platform::accessibility::Element& element,
                         int32_t pid) const;
};

}  // namespace Parlox
