#pragma once

namespace platform::input {

// True in a Wayland session, whether or not it runs an X server for X11
// programs (XWayland, which sets DISPLAY): an X11 client there neither hears
// keys pressed in a Wayland program's window nor types into one, so the X11
// backends (synthetic keys, accessibility reads, clipboard, screenshots) say
// so instead of acting on the few windows they would reach.
bool isWaylandSession();

}  // namespace platform::input
