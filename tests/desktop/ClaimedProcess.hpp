#pragma once

// A program in a process namespace of its own (a sandboxed one) writes its
// id there into its windows' _NET_WM_PID, usually 2: an id that names
// another process here, or none. These make a program's windows say so.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <fstream>
#include <vector>

namespace parlox::testing {

namespace claimed_process_detail {

inline void claimUnder(Display* display, Window window, Atom property, long pid, long claimed, int& changed) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
        const bool own = format == 32 && items == 1 && *reinterpret_cast<const long*>(data) == pid;
        XFree(data);
        if (own) {
            XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&claimed), 1);
            ++changed;
        }
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    const std::vector<Window> below(children, children + count);
    if (children != nullptr) XFree(children);
    for (const Window child : below) claimUnder(display, child, property, pid, claimed, changed);
}

}  // namespace claimed_process_detail

// Makes every window whose _NET_WM_PID says `pid` say `claimed` instead;
// how many it changed.
inline int claimAnotherProcess(pid_t pid, long claimed) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    int changed = 0;
    claimed_process_detail::claimUnder(display, DefaultRootWindow(display),
                                       XInternAtom(display, "_NET_WM_PID", False), pid, claimed, changed);
    XSync(display, False);
    XCloseDisplay(display);
    return changed;
}

// A process id that names no process here, as a sandboxed program's may:
// whoever runs the tests, even root, can read nothing of it.
inline pid_t unusedProcessId() {
    long highest = 32768;
    std::ifstream("/proc/sys/kernel/pid_max") >> highest;
    for (pid_t pid = static_cast<pid_t>(highest - 1); pid > 1; --pid)
        if (::kill(pid, 0) != 0 && errno == ESRCH) return pid;
    return 0;
}

}  // namespace parlox::testing
