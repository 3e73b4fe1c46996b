/*
 * Answers which applications, windows and screens the X11 desktop has, brings a process's window
 * forward and opens URLs. The queries lock the mutex and then get one shared X11Desktop, created
 * on first use; once creating it has failed, they give empty results, false or a fallback for the
 * life of the object. Window records are turned into application records by a helper that also
 * tells whether the program is a terminal. Opening a URL needs neither the connection nor the
 * mutex.
 */
#include "platform/desktop/X11Workspace.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/desktop/DesktopError.hpp"
#include "platform/desktop/X11Desktop.hpp"
#include "platform/log/SystemLog.hpp"
#include "platform/process/DesktopOpener.hpp"
#include "platform/process/ProcessError.hpp"
#include "platform/process/PseudoTerminal.hpp"

namespace platform::desktop {

namespace {

const SystemLogger& log() {
    static const SystemLogger logger("Parlox", "desktop");
    return logger;
}

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char may hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The name falls back from the instance to the class, but the id comes from the class alone.
// Instance "xterm" with class "XTerm" gives the name "xterm" and the id "XTerm"; if both are
// empty, neither field is set.
RunningApplication application(const TopLevelWindow& window) {
    RunningApplication app;
    app.processIdentifier = window.pid;
    if (!window.instance.empty()) app.localizedName = window.instance;
    else if (!window.className.empty()) app.localizedName = window.className;
    if (!window.className.empty()) app.bundleIdentifier = window.className;
    app.isTerminal = isTerminalClass(window.instance, window.className);
    const auto pseudoTerminal = process::pseudoTerminalUse(window.pid);
    // The pseudo-terminal check has an undecided outcome, passed on in a flag of its own so that
    // callers can tell it from a plain no.
    app.holdsPseudoTerminal = pseudoTerminal == process::PseudoTerminalUse::holds;
    app.terminalInDoubt = pseudoTerminal == process::PseudoTerminalUse::inDoubt;
    return app;
}

}  // namespace

// Either half may match, ignoring case, but only as a whole name: "Alacritty" matches, while
// "studio" does not match "st".
bool isTerminalClass(const std::string& instance, const std::string& className) {
    static const std::array<const char*, 26> terminals = {
        "xterm", "uxterm", "gnome-terminal", "gnome-terminal-server", "konsole", "xfce4-terminal", "terminator",
        "tilix", "alacritty", "kitty", "urxvt", "rxvt", "st-256color", "st", "lxterminal", "mate-terminal",
        "qterminal", "terminology", "foot", "org.wezfurlong.wezterm", "wezterm", "sakura", "guake", "yakuake",
        "eterm", "cool-retro-term"};
    for (const std::string& name : {lower(instance), lower(className)})
        for (const char* terminal : terminals)
            if (name == terminal) return true;
    return false;
}

X11Workspace::X11Workspace() = default;
X11Workspace::~X11Workspace() = default;

X11Desktop* X11Workspace::desktop() {
    // A failure is remembered, so the connection is tried once and the error logged once per
    // object. Callers hold mutex_ and must handle null.
    if (desktop_ || failed_) return desktop_.get();
    try {
        desktop_ = std::make_unique<X11Desktop>();
    } catch (const DesktopError& e) {
        failed_ = true;
        log().error("Workspace unavailable: " + e.description());
    }
    return desktop_.get();
}

std::optional<TopLevelWindow> X11Workspace::frontWindow() {
    X11Desktop* x = desktop();
    if (x == nullptr) return std::nullopt;
    auto window = x->activeWindow();
    // A window without a usable process id counts as no front window, since both callers report a
    // process.
    if (!window || window->pid <= 0) return std::nullopt;
    return window;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    std::lock_guard lock(mutex_);
    const auto window = frontWindow();
    return window ? std::optional(application(*window)) : std::nullopt;
}

std::optional<int32_t> X11Workspace::frontmostProcessId() {
    std::lock_guard lock(mutex_);
    const auto window = frontWindow();
    return window ? std::optional(window->pid) : std::nullopt;
}

std::optional<RunningApplication> X11Workspace::runningApplication(int32_t pid) {
    std::lock_guard lock(mutex_);
    X11Desktop* x = desktop();
    if (x == nullptr || pid <= 0) return std::nullopt;
    // The list runs front to back, so the frontmost ordinary window of the process supplies its
    // name and class.
    for (const auto& window : x->windowsFrontToBack())
        if (window.pid == pid && window.normal) return application(window);
    return std::nullopt;
}

bool X11Workspace::activate(int32_t pid) {
    std::lock_guard lock(mutex_);
    X11Desktop* x = desktop();
    if (x == nullptr) return false;
    const auto window = x->frontWindowOf(pid);
    if (!window) return false;
    // The result of this call is not checked: true means that a window of the process was found
    // and passed on, not that it has come to the front.
    x->activate(*window);
    return true;
}

std::vector<WindowInfo> X11Workspace::windowList() {
    std::lock_guard lock(mutex_);
    std::vector<WindowInfo> out;
    X11Desktop* x = desktop();
    if (x == nullptr) return out;
    // The stacking order is kept in the result, frontmost first, with windows that are not
    // viewable left out.
    for (const auto& window : x->windowsFrontToBack()) {
        if (!window.viewable) continue;
        // Windows that are not ordinary application windows sit above them.
        out.push_back(WindowInfo{static_cast<uint32_t>(window.id), window.pid, window.normal ? 0 : 8,
                                 window.frame});
    }
    return out;
}

std::vector<Rect> X11Workspace::screenFrames() {
    std::lock_guard lock(mutex_);
    X11Desktop* x = desktop();
    return x == nullptr ? std::vector<Rect>{} : x->screens();
}

int32_t X11Workspace::currentProcessId() {
    std::lock_guard lock(mutex_);
    // Found once and then kept, the getpid() fallback included. The X server's own view is
    // preferred so that the id can be compared with those of the listed windows, which are named
    // the same way.
    if (!ownProcessId_) {
        X11Desktop* x = desktop();
        const auto known = x != nullptr ? x->ownProcessId() : std::nullopt;
        ownProcessId_ = known.value_or(::getpid());
    }
    return *ownProcessId_;
}

bool X11Workspace::openURL(const std::string& url) {
    if (url.empty()) return false;
    try {
        process::openWithDesktop(url);
        // True means that the opener did not throw. A ProcessError is logged and becomes false;
        // other exceptions reach the caller.
        return true;
    } catch (const process::ProcessError& e) {
        log().error("Cannot open " + url + ": " + e.description());
        return false;
    }
}

}  // namespace platform::desktop
