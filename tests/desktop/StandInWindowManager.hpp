#pragma once

// A window manager as Parlox sees one: the root window says what it
// supports and which window is active, and the input focus sits where it
// puts it. It manages nothing. Its own small window is the one some window
// managers give the focus to when no window is active.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdexcept>

namespace parlox::testing {

class StandInWindowManager {
public:
    StandInWindowManager() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) throw std::runtime_error("cannot open the X display");
        root_ = DefaultRootWindow(display_);
        own_ = XCreateSimpleWindow(display_, root_, -20, -20, 1, 1, 0, 0, 0);
        XMapWindow(display_, own_);
        const Atom supported[] = {atom("_NET_ACTIVE_WINDOW"), atom("_NET_SUPPORTING_WM_CHECK")};
        XChangeProperty(display_, root_, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(supported), 2);
        for (const Window w : {root_, own_})
            XChangeProperty(display_, w, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&own_), 1);
        XSync(display_, False);
    }
    // What it set on the root goes with it, as a later test expects no window manager.
    ~StandInWindowManager() {
        for (const char* name : {"_NET_ACTIVE_WINDOW", "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK"})
            XDeleteProperty(display_, root_, atom(name));
        XDestroyWindow(display_, own_);
        XCloseDisplay(display_);
    }
    StandInWindowManager(const StandInWindowManager&) = delete;
    StandInWindowManager& operator=(const StandInWindowManager&) = delete;

    // Names `window` as the active one (None: no window is active) and
    // gives the input focus to its own window all the same.
    void setActive(Window window) {
        XChangeProperty(display_, root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&window), 1);
        XSetInputFocus(display_, own_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
    }

    // Whether the input focus is on its own window.
    bool holdsTheFocus() {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == own_;
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    Display* display_;
    Window root_ = None;
    Window own_ = None;
};

}  // namespace parlox::testing
