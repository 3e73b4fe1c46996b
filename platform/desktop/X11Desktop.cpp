/*
 * Answers questions about windows, focus, screens and idle time over one Xlib connection. An id
 * that may be a frame or a child goes through topLevelOf() to find the client window; describe()
 * then turns it into a TopLevelWindow, with the process from processOf(). Where a window manager's
 * root property is missing, the code falls back to plain X requests. The constructor calls
 * ignoreXlibErrors() before it connects, because Xlib's default handler ends the process on an
 * error, such as one for a window that vanished between two requests.
 */
#include "platform/desktop/X11Desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

#include "platform/desktop/DesktopError.hpp"
#include "platform/desktop/X11ClientProcess.hpp"
#include "platform/input/SessionType.hpp"
#include "platform/input/XlibErrors.hpp"

namespace platform::desktop {

namespace {

// One property as a list of 32-bit items; none when the window has no such
// property, empty when it holds none of that type.
std::optional<std::vector<unsigned long>> property(Display* d, Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length 1 << 16 counts 32-bit units, so at most 65536 items are read. If the property has
    // another type, the server reports that type and no items, which ends as an empty list rather
    // than none.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, type, &actual, &format, &items,
                           &after, &data) != Success)
        return std::nullopt;
    std::vector<unsigned long> out;
    if (data != nullptr) {
        if (format == 32) {
            // Xlib delivers format 32 as an array of longs, 8 bytes each on 64-bit Linux, so the
            // buffer must be read as unsigned long and not as uint32_t.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            out.assign(values, values + items);
        }
        XFree(data);
    }
    // The server reports a missing property with the type None; activeWindow() relies on telling
    // this apart from an empty list.
    if (actual == None) return std::nullopt;
    return out;
}

// One property as a list of 32-bit items; empty when absent.
std::vector<unsigned long> cardinals(Display* d, Window w, const char* name, Atom type) {
    return property(d, w, name, type).value_or(std::vector<unsigned long>{});
}

}  // namespace

void X11Desktop::requireX11() {
    if (input::isWaylandSession())
        throw DesktopError(DesktopError::Kind::unavailable,
                           "this desktop backend drives X11 only; the session is Wayland");
}

void X11Desktop::requireServer() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) throw DesktopError(DesktopError::Kind::unavailable, "cannot open the X display");
    XCloseDisplay(display);
}

X11Desktop::X11Desktop() {
    requireX11();
    input::ignoreXlibErrors();
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) throw DesktopError(DesktopError::Kind::unavailable, "cannot open the X display");
    input::surviveConnectionLoss(display_, lost_);
}

X11Desktop::~X11Desktop() {
    // The connection is forgotten only after it is closed, so it stays registered while
    // XCloseDisplay still talks to the server.
    XCloseDisplay(display_);
    input::forgetConnection(display_);
}

unsigned long X11Desktop::topLevelOf(unsigned long window) {
    // Walks up to the child of the root: the frame under a window manager, the
    // client itself without one; then finds the client inside a frame.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window current = window;
    while (current != 0) {
        // A window with _NET_WM_PID is taken as the client at once, so a walk up from a focused
        // child stops before it reaches the frame.
        if (!cardinals(display_, current, "_NET_WM_PID", XA_CARDINAL).empty()) return current;
        if (!XQueryTree(display_, current, &root, &parent, &children, &count)) return 0;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) break;
        current = parent;
    }
    if (current == 0) return 0;
    // Under a frame: the client is a descendant carrying WM_STATE.
    const Atom wmState = XInternAtom(display_, "WM_STATE", False);
    // The search is breadth-first and begins with the top-level window itself, so the shallowest
    // window with WM_STATE wins. It looks at 64 windows at most; without a match the top-level
    // window is returned.
    std::vector<Window> queue{current};
    for (size_t i = 0; i < queue.size() && i < 64; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, queue[i], wmState, 0, 2, False, AnyPropertyType, &type, &format, &items,
                               &after, &data) == Success &&
            data != nullptr) {
            XFree(data);
            if (type != None) return queue[i];
        }
        if (XQueryTree(display_, queue[i], &root, &parent, &children, &count) && children != nullptr) {
            queue.insert(queue.end(), children, children + count);
            XFree(children);
        }
    }
    return current;
}

int X11Desktop::processOf(unsigned long window) {
    // A sandboxed program writes its id in its own namespace into _NET_WM_PID.
    if (const auto pid = clientProcessId(display_, window)) return *pid;
    const auto said = cardinals(display_, window, "_NET_WM_PID", XA_CARDINAL);
    return said.empty() ? 0 : static_cast<int>(said.front());
}

std::optional<int> X11Desktop::ownProcessId() { return ownClientProcessId(display_); }

std::optional<TopLevelWindow> X11Desktop::describe(unsigned long window) {
    XWindowAttributes attributes;
    // A window destroyed since its id was read fails here and becomes none, which
    // windowsFrontToBack() leaves out of its list.
    if (window == 0 || !XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
    TopLevelWindow out;
    out.id = window;
    out.viewable = attributes.map_state == IsViewable;
    out.pid = processOf(window);
    XClassHint hint{};
    if (XGetClassHint(display_, window, &hint)) {
        if (hint.res_name != nullptr) out.instance = hint.res_name;
        if (hint.res_class != nullptr) out.className = hint.res_class;
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    const auto types = cardinals(display_, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    // Without this property the default, normal = true, stands. Only the first type counts, the
    // one the program prefers: a list of UTILITY, then NORMAL gives false.
    if (!types.empty()) {
        const Atom normal = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_NORMAL", False);
        const Atom dialog = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        out.normal = types.front() == normal || types.front() == dialog;
    }
    // Override-redirect windows, such as menus and tooltips, bypass the window manager, so they
    // are not ordinary whatever type they state.
    if (attributes.override_redirect) out.normal = false;
    Window child = 0;
    int x = 0, y = 0;
    // The position in the attributes is relative to the parent, which may be a window manager's
    // frame, so the origin is translated to the root. A client at 4, 24 inside a frame at 100, 50
    // gives 104, 74.
    XTranslateCoordinates(display_, window, attributes.root, 0, 0, &x, &y, &child);
    out.frame = Rect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(attributes.width),
                     static_cast<double>(attributes.height)};
    return out;
}

std::optional<TopLevelWindow> X11Desktop::activeWindow() {
    const Window root = DefaultRootWindow(display_);
    // A window manager that keeps the active window says None when no window
    // is; the focus then sits on a window of its own, no program's.
    if (const auto active = property(display_, root, "_NET_ACTIVE_WINDOW", XA_WINDOW)) {
        if (active->empty() || active->front() == None) return std::nullopt;
        return describe(active->front());
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // None and PointerRoot are focus modes rather than windows, and the root belongs to no
    // program, so none of them may go on to topLevelOf().
    if (focus == None || focus == PointerRoot || focus == root) return std::nullopt;
    return describe(topLevelOf(focus));
}

std::vector<TopLevelWindow> X11Desktop::windowsFrontToBack() {
    const Window root = DefaultRootWindow(display_);
    std::vector<unsigned long> ids = cardinals(display_, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    if (ids.empty()) {
        // No window manager: the root's children in stacking order (bottom first).
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, root, &r, &parent, &children, &count) && children != nullptr) {
            ids.assign(children, children + count);
            XFree(children);
        }
    }
    std::vector<TopLevelWindow> out;
    // Both sources list the bottom window first, so walking backwards gives front to back.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (auto window = describe(topLevelOf(*it))) out.push_back(std::move(*window));
    }
    return out;
}

std::optional<TopLevelWindow> X11Desktop::frontWindowOf(int pid) {
    // Minimised windows are normally unmapped, hence not viewable, and are passed over in favour
    // of the next one down.
    for (auto& window : windowsFrontToBack())
        if (window.pid == pid && window.viewable && window.normal) return window;
    return std::nullopt;
}

std::vector<Rect> X11Desktop::screens() {
    std::vector<Rect> out;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count);
    for (int i = 0; monitors != nullptr && i < count; ++i) {
        const Rect rect{static_cast<double>(monitors[i].x), static_cast<double>(monitors[i].y),
                        static_cast<double>(monitors[i].width), static_cast<double>(monitors[i].height)};
        // The others keep the server's order: monitors A, B (primary), C come out as B, A, C.
        if (monitors[i].primary) out.insert(out.begin(), rect);
        else out.push_back(rect);
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    // Without monitors from RandR the whole default screen counts as one, so callers get at least
    // one frame.
    if (out.empty()) {
        const int s = DefaultScreen(display_);
        out.push_back(Rect{0, 0, static_cast<double>(DisplayWidth(display_, s)),
                           static_cast<double>(DisplayHeight(display_, s))});
    }
    return out;
}

void X11Desktop::activate(const TopLevelWindow& window) {
    const Window root = DefaultRootWindow(display_);
    // A window manager that follows EWMH announces itself with this root property. Without one
    // nobody would act on the message, so the window is raised and focused directly.
    if (!cardinals(display_, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window.id;
        event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager-like tool: honoured without focus-stealing checks
        event.xclient.data.l[1] = CurrentTime;
        // The message goes to the root with the substructure masks because the window manager
        // selects those events there; sent to the window itself, it would reach the program
        // instead.
        XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XRaiseWindow(display_, window.id);
        XSetInputFocus(display_, window.id, RevertToParent, CurrentTime);
    }
    // Waits until the server has processed the requests; a window manager may still act on its
    // message later.
    XSync(display_, False);
}

std::optional<double> X11Desktop::idleSeconds() {
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(display_, &event, &error)) return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info == nullptr) return std::nullopt;
    std::optional<double> out;
    // The idle time comes in milliseconds: 2500 gives 2.5 seconds. A failed query leaves the
    // result none.
    if (XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info)) out = info->idle / 1000.0;
    XFree(info);
    return out;
}

}  // namespace platform::desktop
