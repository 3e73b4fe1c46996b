// What the user hears when their clipboard could not be kept whole.
#include <functional>

#include "tests/app/Dictation/DictationFixture.hpp"
#include "writing/CodexProvider.hpp"

namespace dictation_test {
namespace {

using CodexError = ParloxCore::CodexProvider::CodexError;

const OverlayState notKept = OverlayState::done("No se pudo conservar tu portapapeles");

// The clipboard's owner did not tell in time what it holds: the answer goes
// in, stays on the clipboard rather than nothing, and the indicator says
// that the clipboard was not kept, at once (the insertion shows nothing of
// its own), for a few seconds; so does the undo that follows.
TEST_F(DictationTest, WhatTheClipboardCouldNotKeepIsShownOnceTheAnswerIsIn) {
    auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
    desktop.pasteboard->answerLate(true);
    dictate("hazlo formal", "Buenos días");
    EXPECT_EQ(field->text(), "Buenos días");
    EXPECT_TRUE(log.contains("Insertado y seleccionado"));
    EXPECT_TRUE(log.contains("No se pudo conservar el portapapeles: no respondió a tiempo"));
    EXPECT_EQ(desktop.pasteboard->string(), "Buenos días");
    EXPECT_EQ(overlayState(), notKept);
    EXPECT_TRUE(overlay->visible);
    desktop.scheduler->advance(DictationController::clipboardNoticeSeconds);
    EXPECT_EQ(overlayState(), OverlayState::hidden());

    EXPECT_TRUE(escape());
    EXPECT_EQ(field->text(), "hola");
    EXPECT_TRUE(log.contains("Deshecho (Accesibilidad)"));
    EXPECT_EQ(overlayState(), notKept);
}

// Escape calls the dictation off while its capture copies the selection:
// once the copy's give-back is done, the user hears what it could not keep.
TEST_F(DictationTest, TheNoticeOfACaptureCalledOffComesOnceItsGiveBackIsDone) {
    auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
    field->setSelectedTextReadable(false);
    desktop.pasteboard->answerLate(true);
    hotKeys->tap(kSpace, kOption);  // the capture is queued
    hotKeys->tap(kEscape, 0);       // and called off before it runs
    desktop.scheduler->settle();
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(desktop.pasteboard->string(), "hola");
    EXPECT_EQ(overlayState(), notKept);
}

// The undo of an earlier answer, asked from the panel while a failed
// dictation shows its error, finds the clipboard unread: its notice waits
// until the error is gone.
TEST_F(DictationTest, AClipboardNoticeNeverHidesAnErrorShownMeanwhile) {
    auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
    dictate("hazlo formal", "Buenos días");
    const auto answered = controller->sessions().latest()->id;
    transcriber->answer("más corto");
    writer->fail(CodexError::notInstalled("el PATH"));
    toggle();
    speak(2);
    toggle();
    ASSERT_EQ(overlayState(), OverlayState::error("Sin Codex", true));

    desktop.pasteboard->answerLate(true);
    controller->undo(answered);
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), "hola");
    EXPECT_TRUE(log.contains("Deshecho (Accesibilidad)"));
    EXPECT_EQ(overlayState(), OverlayState::error("Sin Codex", true));
    desktop.scheduler->advance(8);
    EXPECT_EQ(overlayState(), notKept);
}

// The dictation shows a message of its own: the notice waits until that
// message is gone, and never stands over the recording either.
struct OwnMessage {
    const char* name;
    std::function<void(DictationTest&, FakeTextField&)> arrange;
    OverlayState shown;
    double seconds;
};

void PrintTo(const OwnMessage& c, std::ostream* os) { *os << c.name; }

class ClipboardLossAfterAMessageTest : public DictationTest, public ::testing::WithParamInterface<OwnMessage> {};

TEST_P(ClipboardLossAfterAMessageTest, TheNoticeWaitsUntilTheDictationsOwnMessageIsGone) {
    const OwnMessage& c = GetParam();
    auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
    desktop.pasteboard->answerLate(true);
    transcriber->answer("hazlo formal");
    c.arrange(*this, *field);
    toggle();
    EXPECT_EQ(overlayState(), OverlayState::recording());
    speak(2);
    toggle();
    EXPECT_EQ(overlayState(), c.shown);
    desktop.scheduler->advance(c.seconds - 0.1);
    EXPECT_EQ(overlayState(), c.shown);
    desktop.scheduler->advance(0.1);
    EXPECT_EQ(overlayState(), notKept);
    desktop.scheduler->advance(DictationController::clipboardNoticeSeconds);
    EXPECT_EQ(overlayState(), OverlayState::hidden());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ClipboardLossAfterAMessageTest,
    ::testing::Values(
        // The selection is read with the copy key, whose give-back finds the clipboard unread.
        OwnMessage{"AWritingToolsError",
                   [](DictationTest& t, FakeTextField& field) {
                       field.setSelectedTextReadable(false);
                       t.writer->fail(CodexError::notInstalled("el PATH"));
                   },
                   OverlayState::error("Sin Codex", true), 8},
        OwnMessage{"AnAnswerTheFieldDidNotTake",
                   [](DictationTest& t, FakeTextField& field) {
                       field.setAcceptsPaste(false);
                       t.writer->answer("Buenos días");
                   },
                   OverlayState::done("Copiado"), 2.5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dictation_test
