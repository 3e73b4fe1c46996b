#pragma once

// The search for the object that holds the keyboard focus in one window of
// another program. Include only from the layer's own sources: it brings
// GLib's types. Calls the library: the caller holds the lock that
// serialises them.
#include <atspi/atspi.h>

namespace platform::accessibility::atspi {

struct FocusFound {
    AtspiAccessible* object = nullptr;  // a new reference; none when not found
    // A limit of the search (the objects it walks, the time the program's
    // own search has) kept it from looking everywhere: what it did not look
    // at may hold the focus, so it found nothing.
    bool gaveUp = false;
};

// The deepest focused object of `window`. Asked of the program in one
// request where it offers a search of its own objects (it answers from
// inside its process, whatever their number); walked object by object
// where it does not, or does not carry it out.
FocusFound findFocusIn(AtspiAccessible* window);

}  // namespace platform::accessibility::atspi
