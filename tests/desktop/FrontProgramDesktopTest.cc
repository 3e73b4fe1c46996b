// The program in front is the one whose window the window manager names as
// active; without a window manager, the one whose window holds the input
// focus. A window manager that says no window is active leaves none in
// front, wherever it puts the focus.
#include <gtest/gtest.h>

#include <optional>

#include "app/Context/ContextCapture.hpp"
#include "app/Insertion/TextInserter.hpp"
#include "app/Support/X11DesktopServices.hpp"
#include "platform/desktop/X11Desktop.hpp"
#include "platform/desktop/X11Workspace.hpp"
#include "tests/desktop/DesktopSession.hpp"
#include "tests/desktop/InsertionOutcomePrinting.hpp"

// Last: Xlib's macros (None, Bool…) break headers read after them.
#include <X11/Xlib.h>

#include "tests/desktop/StandInWindowManager.hpp"

namespace {

using Parlox::CapturedContext;
using Parlox::ContextCapture;
using Parlox::TextInserter;
using parlox::testing::FixtureProcess;
using parlox::testing::StandInWindowManager;

enum class Active { noWindowManager, noWindow, theProgram };

struct Case {
    const char* name;
    Active active;
    bool programInFront;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FrontProgram : public ::testing::TestWithParam<Case> {};

// Another program's window exists and, until a window manager takes it,
// holds the focus; a window manager puts the focus on a window of its own.
TEST_P(FrontProgram, IsTheActiveWindowsProgramOrWithoutAWindowManagerTheFocusedOnes) {
    const Case& c = GetParam();
    FixtureProcess program({PARLOX_FIXTURE_BARE_WINDOW});
    const auto window = platform::desktop::X11Desktop().frontWindowOf(program.pid());
    ASSERT_TRUE(window);
    std::optional<StandInWindowManager> manager;
    if (c.active != Active::noWindowManager) {
        manager.emplace();
        manager->setActive(c.active == Active::theProgram ? window->id : Window{None});
        ASSERT_TRUE(manager->holdsTheFocus());
    }

    platform::desktop::X11Workspace workspace;
    const std::optional<int32_t> expected = c.programInFront ? std::optional<int32_t>(program.pid()) : std::nullopt;
    const auto front = workspace.frontmostApplication();
    EXPECT_EQ(front ? std::optional(front->processIdentifier) : std::nullopt, expected);
    EXPECT_EQ(workspace.frontmostProcessId(), expected);
    const auto active = platform::desktop::X11Desktop().activeWindow();
    EXPECT_EQ(active ? active->id : 0, c.programInFront ? window->id : 0);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, FrontProgram,
                         ::testing::Values(Case{"NoWindowManager", Active::noWindowManager, true},
                                           Case{"NoWindowActive", Active::noWindow, false},
                                           Case{"TheProgramsWindowActive", Active::theProgram, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// With no program in front nothing is pasted into: the capture names no
// program and the answer is copied at once.
TEST(NoProgramInFront, TheAnswerIsCopiedAtOnce) {
    FixtureProcess program({PARLOX_FIXTURE_BARE_WINDOW});
    StandInWindowManager manager;
    manager.setActive(None);
    auto desktop = Parlox::x11DesktopServices();
    const CapturedContext context = ContextCapture::capture(desktop);
    EXPECT_EQ(context.pid, std::nullopt);
    EXPECT_EQ(context.appName, std::nullopt);
    EXPECT_EQ(TextInserter::insert("planeta", context, desktop),
              TextInserter::Outcome::copied(TextInserter::switchedAppMessage));
    EXPECT_EQ(desktop.pasteboard->string(), "planeta");
}

}  // namespace
