#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include <signal.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "app/Context/ContextCapture.hpp"
#include "app/Insertion/TextInserter.hpp"
#include "app/Insertion/TextReplacement.hpp"
#include "platform/desktop/X11Workspace.hpp"
#include "app/Support/X11DesktopServices.hpp"
#include "platform/desktop/ClipboardOwnerProcess.hpp"
#include "tests/desktop/ClaimedProcess.hpp"
#include "tests/desktop/DesktopSession.hpp"
#include "tests/desktop/InsertionOutcomePrinting.hpp"

using namespace platform;
using Parlox::CapturedContext;
using Parlox::ContextCapture;
using Parlox::TextInserter;
using Parlox::TextReplacement;
using Outcome = TextInserter::Outcome;
using parlox::testing::FixtureProcess;
using parlox::testing::TerminalProgram;

namespace {

// Presses one plain key on the test display. The terminal passes it on
// after every key posted before it, so once the shell has it, anything the
// code under test sent has arrived too. The shell does not show it.
void pressMarker() {
    Display* display = XOpenDisplay(nullptr);
    const KeyCode code = XKeysymToKeycode(display, XK_z);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

// What the shell got up to a new marker key; the markers (a letter the
// tests' texts do not have) are left out.
std::string receivedUpToMarker(const TerminalProgram& terminal) {
    const auto markers = [&] {
        const std::string got = terminal.received();
        return std::count(got.begin(), got.end(), 'z');
    };
    const auto before = markers();
    pressMarker();
    EXPECT_TRUE(parlox::testing::eventually([&] { return markers() > before; }))
        << "the shell did not get the marker key";
    std::string got = terminal.received();
    got.erase(std::remove(got.begin(), got.end(), 'z'), got.end());
    return got;
}

// A key that would interrupt, suspend or run the half-typed command, or
// quote the next key into it.
bool hasControlKey(const std::string& bytes) {
    return bytes.find_first_of(std::string("\x03\x1a\r\n\x16", 5)) != std::string::npos;
}

std::unique_ptr<desktop::ClipboardOwnerProcess> userClipboard() {
    return desktop::ClipboardOwnerProcess::start(desktop::textForms("texto del usuario"));
}

class Terminal : public ::testing::TestWithParam<TerminalProgram::Options> {
protected:
    Parlox::DesktopServices desktop = Parlox::x11DesktopServices();
};

// The whole road in a terminal: the capture sends no copy key, the answer
// is pasted at the command line's cursor with the terminal's own paste
// key, nothing reaches the shell as a control key, the user's clipboard
// comes back, and an undo sends no undo key.
TEST_P(Terminal, TheAnswerLandsOnTheCommandLineAndNoControlKeyReachesTheShell) {
    const auto& options = GetParam();
    TerminalProgram terminal(options, "hola mundo");
    auto user = userClipboard();
    if (options.accessible) {
        // "mundo" selected in "$ hola mundo", once the terminal shows it.
        const auto element = parlox::testing::focusedOverAccessibility(*desktop.accessibility, terminal.pid());
        ASSERT_TRUE(element);
        ASSERT_TRUE(parlox::testing::eventually(
            [&] { return element->setSelectedTextRange({7, 5}) && element->selectedText() == "mundo"; }));
    }

    const CapturedContext context = ContextCapture::capture(desktop);
    EXPECT_EQ(context.pid, terminal.pid());
    EXPECT_EQ(context.selectedText, options.accessible ? "mundo" : "");
    EXPECT_EQ(receivedUpToMarker(terminal), "");

    const Outcome outcome = TextInserter::insert("planeta", context, desktop);
    // The terminal pastes at its cursor, after "$ hola mundo".
    EXPECT_EQ(outcome, options.accessible ? Outcome::inserted(12, false) : Outcome::inserted(std::nullopt, false));
    EXPECT_TRUE(terminal.waitForReceived("\x1b[201~"));
    const std::string pasted = receivedUpToMarker(terminal);
    EXPECT_EQ(pasted, "\x1b[200~planeta\x1b[201~");
    EXPECT_EQ(desktop.pasteboard->string(), "texto del usuario");

    const auto undone = TextReplacement::replace(desktop, {terminal.pid(), context.element, outcome.at, "planeta"},
                                                 "mundo", /*undoKeyAllowed=*/true);
    EXPECT_EQ(undone.kind, TextReplacement::Outcome::Kind::failed);
    const std::string all = receivedUpToMarker(terminal);
    EXPECT_FALSE(hasControlKey(all)) << all;
    EXPECT_EQ(all, pasted);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, Terminal,
    ::testing::Values(
        TerminalProgram::Options{"Xterm", {"/usr/bin/xterm"}, false},
        // Not known by its name: known by the pseudo-terminal it drives.
        TerminalProgram::Options{"XtermUnderAnotherName", {"/usr/bin/xterm", "-name", "consola", "-class", "Consola"},
                                 false},
        TerminalProgram::Options{"Mlterm", {"/usr/bin/mlterm"}, false},
        TerminalProgram::Options{"Lxterminal", {"/usr/bin/lxterminal", "--no-remote"}, true}),
    [](const ::testing::TestParamInfo<TerminalProgram::Options>& info) { return info.param.name; });

// A program with a bare window of its own that has the keyboard focus
// (tests/fixtures/desktop/BareWindow.cpp), started with `options`; it
// notes the keys it gets.
class BareWindowProgram {
public:
    explicit BareWindowProgram(const std::vector<std::string>& options)
        : keys_(folder_ / "keys"), process_(arguments(options, keys_)) {}

    int pid() const { return process_.pid(); }

    // The keys it got, up to a marker key pressed now (left out).
    std::vector<std::string> keysUpToMarker() {
        pressMarker();
        std::vector<std::string> keys;
        const bool marked = parlox::testing::eventually([&] {
            keys.clear();
            std::istringstream lines(parlox::testing::readFile(keys_));
            for (std::string key; std::getline(lines, key);) {
                if (key == "z") return true;
                keys.push_back(key);
            }
            return false;
        });
        EXPECT_TRUE(marked) << "the window did not get the marker key";
        return keys;
    }

private:
    static std::vector<std::string> arguments(std::vector<std::string> options, const std::filesystem::path& keys) {
        options.insert(options.begin(), PARLOX_FIXTURE_BARE_WINDOW);
        options.insert(options.end(), {"--keys", keys.string()});
        return options;
    }

    parlox::testing::TemporaryFolder folder_{"parlox-window-"};
    std::filesystem::path keys_;
    FixtureProcess process_;
};

// A program as its window names it.
struct NamedProgram {
    const char* name;
    std::function<std::vector<std::string>()> options;  // of the bare window
    bool inDoubt;
};

void PrintTo(const NamedProgram& p, std::ostream* os) { *os << p.name; }

class NamedByAWindow : public ::testing::TestWithParam<NamedProgram> {
protected:
    Parlox::DesktopServices desktop = Parlox::x11DesktopServices();
};

// A program that may drive a terminal is reported so, and the capture's
// copy road sends it no copy key (Control+C would interrupt what runs
// there); an ordinary one gets it.
TEST_P(NamedByAWindow, OnlyAProgramThatCannotDriveATerminalGetsTheCopyKey) {
    const NamedProgram& p = GetParam();
    BareWindowProgram window(p.options());

    const auto app = platform::desktop::X11Workspace().frontmostApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->processIdentifier, window.pid());
    EXPECT_FALSE(app->holdsPseudoTerminal);
    EXPECT_EQ(app->terminalInDoubt, p.inDoubt);

    const CapturedContext context = ContextCapture::capture(desktop);
    EXPECT_EQ(context.pid, window.pid());
    EXPECT_EQ(context.method, CapturedContext::Method::none);
    const auto keys = window.keysUpToMarker();
    EXPECT_EQ(std::find(keys.begin(), keys.end(), std::string("c")) != keys.end(), !p.inDoubt);
}

// A window that says another process than its program's (a sandboxed
// program's own id, naming no process here) is its program's all the same:
// the X server names the program that made it.
INSTANTIATE_TEST_SUITE_P(
    Programs, NamedByAWindow,
    ::testing::Values(
        NamedProgram{"ItsHelperDrivesATerminal", [] { return std::vector<std::string>{"--helper-terminal"}; }, true},
        NamedProgram{"ItsWindowNamesAProcessNotHere",
                     [] { return std::vector<std::string>{"--claim", std::to_string(parlox::testing::unusedProcessId())}; }, false},
        NamedProgram{"Ordinary", [] { return std::vector<std::string>{}; }, false}),
    [](const ::testing::TestParamInfo<NamedProgram>& info) { return info.param.name; });

}  // namespace
