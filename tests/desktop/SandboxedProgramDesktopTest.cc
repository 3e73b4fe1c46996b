// A program whose windows say another process id than the X server knows
// for it, as a sandboxed program's do: Parlox names it as the server does,
// so it is the program the accessibility bus and the clipboard helper name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "app/Context/ContextCapture.hpp"
#include "app/Insertion/TextInserter.hpp"
#include "app/Insertion/TextReplacement.hpp"
#include "app/Support/X11DesktopServices.hpp"
#include "platform/desktop/ClipboardOwnerProcess.hpp"
#include "platform/desktop/X11Workspace.hpp"
#include "tests/desktop/DesktopSession.hpp"
#include "tests/desktop/InsertionOutcomePrinting.hpp"

// Last: Xlib's macros (None, Bool…) break headers read after them.
#include <X11/Xlib.h>

#include "tests/desktop/ClaimedProcess.hpp"

namespace {

using Parlox::CapturedContext;
using Parlox::ContextCapture;
using Parlox::TextInserter;
using Outcome = TextInserter::Outcome;
using parlox::testing::claimAnotherProcess;
using parlox::testing::LogLines;
using parlox::testing::TextFieldProgram;
using parlox::testing::unusedProcessId;
using Toolkit = TextFieldProgram::Toolkit;

class SandboxedProgram : public ::testing::TestWithParam<Toolkit> {
protected:
    // "hola mundo" with "mundo" selected, its windows saying a process id
    // that names no process here.
    void start(bool accessible = true) {
        TextFieldProgram::Options options{GetParam(), "", "hola mundo", 5, 5};
        options.accessible = accessible;
        field_.emplace(options);
        claimed_ = unusedProcessId();
        ASSERT_GT(claimed_, 0);
        ASSERT_GT(claimAnotherProcess(field_->pid(), claimed_), 0);
    }
    std::optional<TextFieldProgram> field_;
    pid_t claimed_ = 0;
};

TEST_P(SandboxedProgram, IsNamedAsTheXServerKnowsTheClientOfItsWindow) {
    ASSERT_NO_FATAL_FAILURE(start());
    platform::desktop::X11Workspace workspace;
    const int pid = field_->pid();
    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier, pid);
    // Its files are read: it drives no terminal, and is not in doubt.
    EXPECT_FALSE(front->holdsPseudoTerminal);
    EXPECT_FALSE(front->terminalInDoubt);
    EXPECT_EQ(workspace.frontmostProcessId(), pid);
    EXPECT_TRUE(workspace.runningApplication(pid));
    EXPECT_EQ(workspace.runningApplication(claimed_), std::nullopt);
    const auto windows = workspace.windowList();
    EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [&](const platform::desktop::WindowInfo& w) {
        return w.ownerProcessId == pid && w.layer == 0;
    }));
    EXPECT_TRUE(workspace.activate(pid));
    EXPECT_FALSE(workspace.activate(claimed_));
    EXPECT_EQ(workspace.currentProcessId(), static_cast<int32_t>(::getpid()));
}

// Its selection reaches the instruction, and its paste ends the hold: the
// answer goes in selected and the user's clipboard comes back.
TEST_P(SandboxedProgram, ItsSelectionIsReadAndItsPasteGivesTheUsersClipboardBack) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto desktop = Parlox::x11DesktopServices();
    auto user = platform::desktop::ClipboardOwnerProcess::start(platform::desktop::textForms("texto del usuario"));
    LogLines log;
    const CapturedContext context = ContextCapture::capture(desktop);
    EXPECT_EQ(context.pid, field_->pid());
    EXPECT_EQ(context.selectedText, "mundo");
    EXPECT_EQ(context.method.rawValue(), "Accesibilidad");
    EXPECT_EQ(TextInserter::insert("planeta", context, desktop), Outcome::inserted(5, true));
    EXPECT_TRUE(field_->waitForField("hola planeta", "planeta"));
    EXPECT_EQ(desktop.pasteboard->string(), "texto del usuario");
    EXPECT_FALSE(log.containsPrefix("El programa no tom\u00F3 el texto"));
}

// Off the accessibility bus too (a sandbox may give it none): its selection
// is copied with the copy key, its paste ends the hold once it has taken
// the text, as the clipboard helper names the program that took it, and
// the user's clipboard comes back. The undo key goes to it as well.
TEST_P(SandboxedProgram, OffTheAccessibilityBusItsSelectionIsCopiedAndItsPasteEndsTheHold) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    auto desktop = Parlox::x11DesktopServices();
    auto user = platform::desktop::ClipboardOwnerProcess::start(platform::desktop::textForms("texto del usuario"));
    LogLines log;
    const CapturedContext context = ContextCapture::capture(desktop);
    EXPECT_EQ(context.roadNote, "la app no est\u00E1 en el bus de accesibilidad");
    EXPECT_EQ(context.selectedText, "mundo");
    EXPECT_EQ(context.method.rawValue(), "\u2318C");
    EXPECT_EQ(desktop.pasteboard->string(), "texto del usuario");
    EXPECT_EQ(TextInserter::insert("planeta", context, desktop), Outcome::inserted(std::nullopt, false));
    EXPECT_TRUE(field_->waitForField("hola planeta", ""));
    EXPECT_EQ(desktop.pasteboard->string(), "texto del usuario");
    EXPECT_FALSE(log.containsPrefix("El programa no tom\u00F3 el texto"));
    // Escape's undo, with nothing to read the field by: the undo key, to the program in front.
    EXPECT_EQ(Parlox::TextReplacement::replace(desktop, {field_->pid(), nullptr, std::nullopt, "planeta"}, "mundo", true),
              Parlox::TextReplacement::Outcome::commandZ());
    // A one-line field of this toolkit keeps no undo of its own.
    if (GetParam() == Toolkit::qt) {
        EXPECT_TRUE(field_->waitForField("hola mundo", "mundo"));
    }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, SandboxedProgram, ::testing::Values(Toolkit::qt, Toolkit::gtk),
                         [](const ::testing::TestParamInfo<Toolkit>& info) {
                             return info.param == Toolkit::qt ? "Qt" : "Gtk";
                         });

}  // namespace
