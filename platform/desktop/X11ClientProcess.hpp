#pragma once

#include <optional>

typedef struct _XDisplay Display;

namespace platform::desktop {

// The process of the program that made `window`, as the X server knows it:
// the id that the helper's reports, the accessibility bus and /proc use, and
// that a sandboxed program's own _NET_WM_PID (its id in its own namespace)
// is not. None when the server cannot say (no resource extension, or a
// client that came over the network).
std::optional<int> clientProcessId(Display* display, unsigned long window);

// This process, as the X server knows the client of `display`.
std::optional<int> ownClientProcessId(Display* display);

}  // namespace platform::desktop
