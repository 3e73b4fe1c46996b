/*
 * Checks how the X11 backends behave when the environment describes a Wayland session.
 * SessionVariables saves and restores the three variables involved, and the fixture sets them and
 * collects error messages through the log sink. Each backend then has to refuse by an exception,
 * an empty answer or a logged error, whether or not DISPLAY names an X server. The last test
 * checks the detection itself, case by case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility/AtspiAccessibility.hpp"
#include "platform/desktop/DesktopError.hpp"
#include "platform/desktop/X11Desktop.hpp"
#include "platform/desktop/X11Pasteboard.hpp"
#include "platform/desktop/X11WindowScreenshot.hpp"
#include "platform/desktop/X11Workspace.hpp"
#include "platform/input/SessionType.hpp"
#include "platform/input/XTestKeySynth.hpp"
#include "platform/log/SystemLog.hpp"

using namespace platform;

namespace {

// The variables that tell the session's kind, set by a test and put back
// as they were afterwards.
class SessionVariables {
public:
    // Copies the values, because the pointers from getenv may become invalid once setenv runs. A
    // missing variable is kept as nullopt, distinct from one that is set but empty.
    SessionVariables() {
        for (const char* name : {"DISPLAY", "XDG_SESSION_TYPE", "WAYLAND_DISPLAY"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~SessionVariables() {
        for (const auto& [name, value] : saved_) set(name.c_str(), value ? value->c_str() : nullptr);
    }
    // A copy would restore the variables a second time, at a moment of its own.
    SessionVariables(const SessionVariables&) = delete;
    SessionVariables& operator=(const SessionVariables&) = delete;

    // Sets them all; a null value unsets its variable.
    void use(const char* sessionType, const char* waylandDisplay, const char* display) {
        set("XDG_SESSION_TYPE", sessionType);
        set("WAYLAND_DISPLAY", waylandDisplay);
        set("DISPLAY", display);
    }

private:
    static void set(const char* name, const char* value) {
        // The 1 makes setenv overwrite a value that is already there.
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A Wayland session, with its X server for X11 programs (XWayland, a
// display no test runs) or without one; the log is kept.
class WaylandSession : public ::testing::TestWithParam<const char*> {
protected:
    // The variables come first, before the test body creates a backend. The parameter is the value
    // of DISPLAY, null for a session without an X server.
    void SetUp() override {
        variables_.use("wayland", "wayland-0", GetParam());
        SystemLog::setSink([this](LogLevel level, const std::string&, const std::string&, const std::string& m) {
            if (level == LogLevel::error) errors_.push_back(m);
        });
    }
    // The sink captures this fixture, so it is removed before the fixture is destroyed.
    void TearDown() override { SystemLog::setSink(nullptr); }
    bool logged(const std::string& part) const {
        for (const auto& e : errors_)
            if (e.find(part) != std::string::npos) return true;
        return false;
    }
    // Restores the environment when the fixture is destroyed, which is after TearDown.
    SessionVariables variables_;
    std::vector<std::string> errors_;
};

TEST_P(WaylandSession, BackendsSaySoInsteadOfActing) {
    EXPECT_TRUE(input::isWaylandSession());
    EXPECT_THROW(desktop::X11Desktop(), desktop::DesktopError);

    // Unlike X11Desktop, this one can be created and answers with nothing.
    desktop::X11Workspace workspace;
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    EXPECT_EQ(workspace.frontmostProcessId(), std::nullopt);
    EXPECT_TRUE(workspace.windowList().empty());

    desktop::X11Pasteboard pasteboard;
    // A write has no result to carry the refusal, so it shows in the log, and the read that
    // follows finds nothing.
    pasteboard.setString("texto");
    EXPECT_EQ(pasteboard.string(), std::nullopt);
    EXPECT_TRUE(logged("Wayland session: the clipboard"));

    input::XTestKeySynth keys;
    keys.paste(input::KeyTarget::ordinary);
    EXPECT_FALSE(keys.undo(input::KeyTarget::ordinary));
    EXPECT_TRUE(logged("Wayland session: synthetic keys"));

    desktop::X11WindowScreenshot screenshot;
    EXPECT_FALSE(screenshot.isCaptureAllowed());
    // Not an empty list: the window picture's caller logs the failure.
    EXPECT_THROW(screenshot.capturableWindows(), desktop::DesktopError);

    accessibility::AtspiAccessibility accessibility;
    EXPECT_FALSE(accessibility.isProcessTrusted());
    EXPECT_EQ(accessibility.trustGap(), accessibility::TrustGap::noX11Session);
    EXPECT_EQ(accessibility.focusedElement(1234), nullptr);
}

INSTANTIATE_TEST_SUITE_P(XServer, WaylandSession, ::testing::Values(":4711", nullptr),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Becomes the end of the test's name, which cannot be built from a
                             // null parameter.
                             return std::string(info.param ? "XWayland" : "None");
                         });

// An X server in the session does not make it X11: under Wayland an X11
// client neither hears keys pressed in a Wayland program's window nor types
// into one.
TEST(SessionType, WaylandCountsWhetherOrNotItRunsAnXServer) {
    // One environment, where a null pointer means unset, with the answer expected for it.
    struct Case {
        const char* name;
        const char* sessionType;
        const char* waylandDisplay;
        const char* display;
        bool wayland;
    };
    const Case cases[] = {
        {"Wayland session type, with XWayland", "wayland", nullptr, ":4711", true},
        {"Wayland compositor's socket, with XWayland", nullptr, "wayland-0", ":4711", true},
        {"Wayland without an X server", "wayland", "wayland-0", nullptr, true},
        {"X11", "x11", nullptr, ":4711", false},
        {"X11 with an empty Wayland socket name", "x11", "", ":4711", false},
        {"neither", nullptr, nullptr, nullptr, false},
    };
    // Outside the loop, so the original values return once, after the last case; use sets all
    // three variables, so no case inherits from the one before.
    SessionVariables variables;
    for (const Case& c : cases) {
        // Names the case in a failure message, as all cases share one check.
        SCOPED_TRACE(c.name);
        variables.use(c.sessionType, c.waylandDisplay, c.display);
        EXPECT_EQ(input::isWaylandSession(), c.wayland);
    }
}

}  // namespace
