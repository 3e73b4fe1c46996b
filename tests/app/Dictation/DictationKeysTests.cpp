// Escape, Return and keypad Enter: which phase takes them from other
// applications, and what Escape does in each busy phase.
#include <functional>

#include "tests/app/Dictation/DictationFixture.hpp"
#include "writing/CodexProvider.hpp"

namespace dictation_test {
namespace {

// Brings the controller into a phase; the work it started waits in the scheduler.
using Step = std::function<void(DictationTest&)>;

// A bare tap, not toggle(): without settling, the capture stays queued and the phase stays at
// capturing.
void capturing(DictationTest& t) { t.hotKeys->tap(kSpace, kOption); }
// The settle inside toggle() runs the capture and opens the microphone, which is what brings the
// phase to recording.
void recording(DictationTest& t) { t.toggle(); }
void paused(DictationTest& t) {
    t.toggle();
    t.speak(1);
    t.controller->pause();
}
// The second press is a bare tap, since toggle() would settle and carry the dictation through to
// its inserted answer.
void transcribing(DictationTest& t) {
    t.toggle();
    t.speak(2);
    t.hotKeys->tap(kSpace, kOption);
}
// Goes one step past transcribing(): the job produces the transcript and the posted result hands
// it to the controller, while the writing tool's job stays queued.
void writing(DictationTest& t) {
    transcribing(t);
    t.desktop.scheduler->runJobs();
    t.desktop.scheduler->runPosted();
}
void failed(DictationTest& t) {
    // The test body has already scripted a good answer; it is dropped so that the request meets
    // the login failure first. The "x" that dictate() adds comes after the failure.
    t.writer->answers.clear();
    t.writer->fail(ParloxCore::CodexProvider::CodexError::notLoggedIn());
    t.dictate("hazlo formal", "x");
}
// Ends in the same phase as idle(), but with an answer in the field that can still be undone.
void idleWithUndo(DictationTest& t) { t.dictate("hazlo formal", "Buenos días"); }
void idle(DictationTest&) {}

// One phase and the keys the controller holds in it. A key that is not registered goes to the
// application in front.
struct Registration {
    const char* name;
    Step step;
    Phase phase;
    bool escape;
    bool accept;  // Return and keypad Enter
};

// gtest finds this by its signature and prints the case's name in a failure instead of the
// struct's bytes.
void PrintTo(const Registration& c, std::ostream* os) { *os << c.name; }

class RegistrationTest : public DictationTest, public ::testing::WithParamInterface<Registration> {};

TEST_P(RegistrationTest, KeysAreTakenOnlyInTheirPhases) {
    const Registration& c = GetParam();
    desktop.focusField(42, "Editor", "hola", {0, 4});
    transcriber->answer("hazlo formal");
    writer->answer("Buenos días");
    // No settle follows the step: it would run the queued work and move the busy phases on before
    // they are looked at.
    c.step(*this);
    EXPECT_EQ(controller->phase(), c.phase);
    EXPECT_EQ(escapeTaken(), c.escape);
    EXPECT_EQ(returnTaken(), c.accept);
    EXPECT_EQ(keypadEnterTaken(), c.accept);
    // The toggle stays registered in each phase of the table, including failed and the busy ones
    // where pressing it does nothing.
    EXPECT_TRUE(hotKeys->isRegistered(kSpace, kOption));
}

// The phase alone does not decide about Escape: "Idle" and "IdleWithUndo" both expect
// Phase::idle(), and only the one with an undo takes the key. Return and keypad Enter are taken
// just while recording or paused.
INSTANTIATE_TEST_SUITE_P(Phases, RegistrationTest,
                         ::testing::Values(Registration{"Idle", idle, Phase::idle(), false, false},
                                           Registration{"Capturing", capturing, Phase::capturing(), true, false},
                                           Registration{"Recording", recording, Phase::recording(), true, true},
                                           Registration{"Paused", paused, Phase::paused(), true, true},
                                           Registration{"Transcribing", transcribing, Phase::transcribing(), true,
                                                        false},
                                           Registration{"Writing", writing, Phase::writing(), true, false},
                                           Registration{"Failed", failed, Phase::failed("Sin sesión"), false, false},
                                           Registration{"IdleWithUndo", idleWithUndo, Phase::idle(), true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A busy phase to press Escape in. The log line is compared whole, so it must be the full message.
struct Cancellation {
    const char* name;
    Step step;
    bool copyFallback;  // the field gives no selected text: the capture copies it
    const char* logLine;
};

void PrintTo(const Cancellation& c, std::ostream* os) { *os << c.name; }

class EscapeTest : public DictationTest, public ::testing::WithParamInterface<Cancellation> {};

TEST_P(EscapeTest, EscapeInABusyPhaseDropsTheDictationAndLosesNothing) {
    const Cancellation& c = GetParam();
    auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
    // With the selected text unreadable, the capture has to go through the copy key and so through
    // the user's clipboard, which must come back as it was.
    field->setSelectedTextReadable(!c.copyFallback);
    transcriber->answer("hazlo formal");
    writer->answer("Buenos días");
    c.step(*this);
    // Guards the step itself: from a phase that is not busy, the checks below would say nothing
    // about cancelling.
    ASSERT_TRUE(controller->phase().isBusy());

    EXPECT_TRUE(escape());  // also lets every late result arrive
    // Ten more seconds on the clock let timers run out too, so a late paste or message would show
    // in the checks.
    desktop.scheduler->advance(10);

    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(overlayState(), OverlayState::hidden());
    EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
    EXPECT_EQ(field->text(), "hola");
    EXPECT_EQ(field->selection(), (TextRange{0, 4}));
    EXPECT_EQ(clipboard(), pasteboardBefore);
    EXPECT_TRUE(controller->history().empty());
    EXPECT_FALSE(controller->canRetry());
    EXPECT_FALSE(escapeTaken());
    EXPECT_FALSE(returnTaken());
    // Covers both outcomes: no engine was ever made (Escape while capturing), or one was made and
    // has been stopped.
    for (const auto& engine : audio->engines()) EXPECT_NE(engine->state, platform::audio::FakeCaptureEngine::State::running);
    EXPECT_FALSE(log.containsPrefix("Insertado"));
    const auto played = sounds->played();
    // Rules out this one sound by name; others may have played before Escape was pressed.
    EXPECT_EQ(std::count(played.begin(), played.end(), "Funk"), 0);
}

// Recording and paused share one message, while the other phases log "Cancelado" with the phase's
// name. "CapturingByCopy" differs from "Capturing" only in how the selection is read.
INSTANTIATE_TEST_SUITE_P(BusyPhases, EscapeTest,
                         ::testing::Values(Cancellation{"Capturing", capturing, false, "Cancelado (capturing)"},
                                           Cancellation{"CapturingByCopy", capturing, true, "Cancelado (capturing)"},
                                           Cancellation{"Recording", recording, false, "Grabación cancelada"},
                                           Cancellation{"Paused", paused, false, "Grabación cancelada"},
                                           Cancellation{"Transcribing", transcribing, false,
                                                        "Cancelado (transcribing)"},
                                           Cancellation{"Writing", writing, false, "Cancelado (writing)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The desktop's pasteboard, with an application that answers the copy key
// only once `delay` seconds have passed on the manual clock.
class SlowCopyPasteboard final : public platform::desktop::Pasteboard {
public:
    SlowCopyPasteboard(FakeDesktop& desktop, double delay) : desktop_(desktop), delay_(delay) {}

    // Notes the text and when it is due: a key at 2.0 s with a delay of 0.1 arrives from 2.1 s on.
    // A second key before then replaces the text and starts the wait again.
    void copyKeyPosted(std::string text) {
        copyAt_ = desktop_.scheduler->elapsed() + delay_;
        text_ = std::move(text);
    }

    // Each override goes through late() first, so whichever call comes first after the due time
    // finds the copy already on the pasteboard.
    platform::desktop::PasteboardSnapshot snapshot() override { return late().snapshot(); }
    void clearContents() override { late().clearContents(); }
    bool writeItems(const std::vector<PasteboardItem>& items) override { return late().writeItems(items); }
    bool setString(const std::string& text) override { return late().setString(text); }
    std::optional<std::string> string() override { return late().string(); }
    int64_t changeCount() override { return late().changeCount(); }
    platform::desktop::GiveBack giveBackItems(const std::vector<PasteboardItem>& items, int64_t since) override {
        return late().giveBackItems(items, since);
    }
    bool takenBy(int32_t pid) override { return late().takenBy(pid); }
    void markPasteKey() override { late().markPasteKey(); }
    std::optional<platform::desktop::PrimarySelection> primarySelection() override {
        return late().primarySelection();
    }
    platform::desktop::PasteboardSnapshot primarySnapshot() override { return late().primarySnapshot(); }
    bool writePrimaryItems(const std::vector<PasteboardItem>& items) override {
        return late().writePrimaryItems(items);
    }
    bool setPrimaryString(const std::string& text) override { return late().setPrimaryString(text); }
    bool primaryTakenBy(int32_t pid) override { return late().primaryTakenBy(pid); }
    int64_t primaryChangeCount() override { return late().primaryChangeCount(); }
    platform::desktop::GiveBack giveBackPrimaryItems(const std::vector<PasteboardItem>& items,
                                                     int64_t since) override {
        return late().giveBackPrimaryItems(items, since);
    }

private:
    // Nothing is scheduled for the copy: it lands when someone next uses the pasteboard at or
    // after the due time. Until then callers get the pasteboard unchanged.
    platform::desktop::FakePasteboard& late() {
        if (copyAt_ && desktop_.scheduler->elapsed() >= *copyAt_) {
            // Cleared before the copy is delivered, so one key press gives one copy however many
            // calls follow.
            copyAt_.reset();
            desktop_.pasteboard->receiveCopy(text_);
        }
        return *desktop_.pasteboard;
    }

    FakeDesktop& desktop_;
    double delay_;
    std::optional<double> copyAt_;
    std::string text_;
};

TEST_F(DictationTest, EscapeWhileTheSelectionIsBeingCopiedStillGivesBackTheClipboard) {
    auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
    field->setSelectedTextReadable(false);
    auto pasteboard = std::make_shared<SlowCopyPasteboard>(desktop, 0.1);
    // The copy key only records the selection as it is at that moment; the pasteboard gets it 0.1
    // s later.
    desktop.keys->setHandler([&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == platform::input::FakeKeySynth::Key::copy) pasteboard->copyKeyPosted(field->selectionText());
    });
    auto services = desktop.services();
    services.pasteboard = pasteboard;
    // The fixture's controller already holds the plain pasteboard, so a new one is built around
    // the slow one. The old controller is destroyed by this assignment, before the hot keys are
    // attached to the new one.
    controller = std::make_unique<DictationController>(DictationController::Services{
        services, screenshots, audio, sounds, transcriber, overlay, nullptr, fakeWriters(writer)});
    controller->attachHotkeys(hotkeys);
    controller->start();
    desktop.scheduler->settle();

    hotKeys->tap(kSpace, kOption);  // the capture is queued
    hotKeys->tap(kEscape, 0);       // and cancelled before it runs
    desktop.scheduler->advance(1);  // the application's copy arrives whenever it does

    EXPECT_EQ(controller->phase(), Phase::idle());
    // Read through the slow pasteboard rather than clipboard(): if the capture had left without
    // waiting for the copy, it would land at this very read and show up as "hola".
    EXPECT_EQ(pasteboard->snapshot().items, pasteboardBefore);
    EXPECT_EQ(field->text(), "hola");
}

TEST_F(DictationTest, ReturnAndKeypadEnterFinishARecordingLikeTheSecondToggle) {
    for (int key : {kReturn, kKeypadEnter}) {
        SCOPED_TRACE(key);
        auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
        transcriber->answer("hazlo formal");
        writer->answer("Buenos días");
        toggle();
        speak(1);
        EXPECT_TRUE(hotKeys->tap(key, 0));
        // tap() runs nothing by itself, so this advance carries the transcription, the writing and
        // the insertion through before the key is tried again at rest.
        desktop.scheduler->advance(7);
        EXPECT_EQ(field->text(), "Buenos días");
        EXPECT_FALSE(hotKeys->tap(key, 0));  // at rest the key reaches the application
    }
    const auto lines = log.lines();
    // One line for each of the two keys; the presses at rest added none.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Intro: se termina la grabación"), 2);
}

TEST_F(DictationTest, TheToggleDoesNothingWhileTranscribingOrWriting) {
    desktop.focusField(42, "Editor", "hola", {0, 4});
    transcriber->answer("hazlo formal");
    writer->answer("Buenos días");
    transcribing(*this);
    // The transcription is still queued here, so an accepted toggle would show at once as another
    // phase.
    hotKeys->tap(kSpace, kOption);
    EXPECT_EQ(controller->phase(), Phase::transcribing());
    desktop.scheduler->runJobs();
    desktop.scheduler->runPosted();
    ASSERT_EQ(controller->phase(), Phase::writing());
    hotKeys->tap(kSpace, kOption);
    EXPECT_EQ(controller->phase(), Phase::writing());
    desktop.scheduler->settle();
    // One transcription and one engine for the whole test: neither ignored press began a second
    // recording.
    EXPECT_EQ(transcriber->calls().size(), 1u);
    EXPECT_EQ(audio->engines().size(), 1u);
}

TEST_F(DictationTest, EscapeAtRestWithoutAnUndoIsNotTakenAndRetryAtIdleDoesNothing) {
    desktop.focusField(42, "Editor", "hola", {0, 4});
    EXPECT_FALSE(escape());
    // Called directly, as the panel or indicator could, with no key registration in the way: the
    // controller itself has to ignore them when idle.
    controller->cancel();
    controller->retry();
    controller->pause();
    controller->resume();
    desktop.scheduler->settle();
    EXPECT_EQ(controller->phase(), Phase::idle());
    // The capture of messages began before SetUp, so this also shows that starting the controller
    // logs nothing.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(DictationTest, TheIndicatorButtonsDriveTheRecording) {
    auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
    transcriber->answer("hazlo formal");
    writer->answer("Buenos días");
    toggle();
    speak(1);
    // onPause() gives the callback the button holds; the second pair of parentheses presses it.
    // The phase changes at once, with no settle needed.
    overlay->model().onPause()();
    EXPECT_EQ(controller->phase(), Phase::paused());
    EXPECT_EQ(overlayState(), OverlayState::paused());
    speak(5);  // not kept while paused
    overlay->model().onResume()();
    EXPECT_EQ(controller->phase(), Phase::recording());
    speak(1);
    overlay->model().onStop()();
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), "Buenos días");
    // One second before the pause and one after it make 2.0; had the five spoken while paused been
    // kept, this would be 7.0.
    EXPECT_NEAR(controller->history().front().audioSeconds, 2.0, 0.01);
    EXPECT_TRUE(log.contains("Pausa"));
    EXPECT_TRUE(log.contains("Reanudada"));
}

TEST_F(DictationTest, DismissingAnErrorReturnsToIdle) {
    desktop.focusField(42, "Editor", "hola", {0, 4});
    failed(*this);
    // Compares the kind alone, since a failed phase also carries its message.
    ASSERT_EQ(controller->phase().kind, Phase::Kind::failed);
    overlay->model().onDismiss()();
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(overlayState(), OverlayState::hidden());
}

}  // namespace
}  // namespace dictation_test

namespace dictation_test {
namespace {

using EngineState = platform::audio::FakeCaptureEngine::State;

// Brings a dictation to the point where its microphone is opening.
void upToTheMicrophoneStart(DictationTest& t) {
    // Stops with the microphone start queued but not run. The phase is still capturing here, as it
    // becomes recording only when the start's answer reaches the controller.
    t.hotKeys->tap(kSpace, kOption);
    t.desktop.scheduler->runJobs();    // the capture
    t.desktop.scheduler->runPosted();  // its result: the microphone start is queued
}

// Counts engines in the running state among all those made so far; stopped ones stay in the list
// and add 0.
size_t runningMicrophones(const DictationTest& t) {
    size_t running = 0;
    for (const auto& engine : t.audio->engines()) running += engine->state == EngineState::running;
    return running;
}

TEST_F(DictationTest, EscapeWhileTheMicrophoneOpensStopsItOnceItIsOpen) {
    desktop.focusField(42, "Editor", "hola", {0, 4});
    upToTheMicrophoneStart(*this);
    ASSERT_EQ(controller->phase(), Phase::capturing());
    // Running jobs without posted results leaves a gap: the engine is open but the controller has
    // not heard of it. Escape falls in that gap, and its settle then delivers the answer that has
    // to close the engine.
    desktop.scheduler->runJobs();  // the microphone opens; its answer is still on its way
    escape();
    ASSERT_EQ(audio->engines().size(), 1u);
    EXPECT_EQ(audio->engines()[0]->state, EngineState::stopped);
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(overlayState(), OverlayState::hidden());
    // The dictation never reached recording, so not even a sound told the user it had begun.
    EXPECT_TRUE(sounds->played().empty());
}

TEST_F(DictationTest, EscapeBeforeTheMicrophoneOpensOpensNothing) {
    desktop.focusField(42, "Editor", "hola", {0, 4});
    upToTheMicrophoneStart(*this);
    escape();  // the start was still queued
    // The queued start does run, in the settle of escape(), but finds its dictation cancelled and
    // makes no engine.
    EXPECT_TRUE(audio->engines().empty());
    EXPECT_EQ(controller->phase(), Phase::idle());
}

// A cancelled dictation's microphone finished opening while a newer one was
// capturing, and the newer one then ended without a microphone of its own.
TEST_F(DictationTest, ALateMicrophoneStartIsClosedWhenTheNewerDictationEndsWithoutOne) {
    // The ways in which the newer dictation ends before it opens a microphone, and the phase each
    // leaves behind.
    struct Case {
        const char* name;
        std::function<void(DictationTest&)> endNewer;
        Phase after;
    };
    const Case cases[] = {
        {"Escape while capturing",
         [](DictationTest& t) {
             t.hotKeys->tap(kEscape, 0);
             t.desktop.scheduler->settle();
         },
         Phase::idle()},
        {"a password field",
         [](DictationTest& t) {
             // The newer capture is still queued, so it meets the password role when it runs and
             // fails before any microphone start.
             t.desktop.focused()->setRole(std::string(platform::accessibility::roles::passwordText));
             t.desktop.scheduler->settle();
         },
         Phase::failed("Campo protegido")},
    };
    for (const Case& c : cases) {
        desktop.focusField(42, "Editor", "hola", {0, 4});
        upToTheMicrophoneStart(*this);
        desktop.scheduler->runJobs();   // the microphone opens; its answer waits in the main queue
        hotKeys->tap(kEscape, 0);       // cancelled meanwhile
        desktop.focusField(43, "Notas", "adiós", {0, 5});
        hotKeys->tap(kSpace, kOption);  // a newer dictation: its capture is queued
        desktop.scheduler->runPosted();  // the late answer arrives while it captures
        // The old answer must not be taken for the newer dictation's own, which would move it to
        // recording.
        ASSERT_EQ(controller->phase(), Phase::capturing()) << c.name;
        c.endNewer(*this);
        EXPECT_EQ(controller->phase(), c.after) << c.name;
        // The engine list covers both rounds of the loop, so an engine left running by the first
        // case would fail the second as well.
        EXPECT_EQ(runningMicrophones(*this), 0u) << c.name;
        controller->cancel();
        desktop.scheduler->settle();
    }
}

// The other order: the cancelled dictation's start ends only after the
// newer dictation opened its own microphone (the sound server was slow).
TEST_F(DictationTest, ALateMicrophoneStartNeverStopsTheNewerDictationsMicrophone) {
    auto first = desktop.focusField(42, "Editor", "hola", {0, 4});
    upToTheMicrophoneStart(*this);
    // Takes the start out of the queue without running it, so that the test can run it by hand
    // once the newer dictation is recording.
    auto lateStart = desktop.scheduler->takeJob();
    ASSERT_TRUE(lateStart);
    hotKeys->tap(kEscape, 0);
    auto second = desktop.focusField(43, "Notas", "adiós", {0, 5});
    transcriber->answer("en inglés");
    writer->answer("goodbye");
    toggle();
    ASSERT_EQ(controller->phase(), Phase::recording());
    speak(1);
    (*lateStart)();
    desktop.scheduler->settle();

    ASSERT_EQ(audio->engines().size(), 1u);  // the late start opened nothing
    EXPECT_EQ(audio->engines()[0]->state, EngineState::running);
    EXPECT_EQ(controller->phase(), Phase::recording());
    toggle();
    // The second of audio is there (less the resampler's few samples of delay).
    ASSERT_EQ(transcriber->calls().size(), 1u);
    // A second at 48000 samples reaches the transcriber as about 16000; the bound leaves 100 for
    // the delay. A microphone stopped by the late start would have cut this short.
    EXPECT_GT(transcriber->calls()[0], 15900u);
    EXPECT_EQ(second->text(), "goodbye");
    EXPECT_EQ(first->text(), "hola");
    EXPECT_EQ(runningMicrophones(*this), 0u);
}

TEST_F(DictationTest, ALateMicrophoneStartLeavesANewerDictationAlone) {
    // Here the old start stays in the queue ahead of the newer dictation's steps, so it runs
    // first, while the newer one is still capturing.
    auto first = desktop.focusField(42, "Editor", "hola", {0, 4});
    upToTheMicrophoneStart(*this);
    hotKeys->tap(kEscape, 0);
    auto second = desktop.focusField(43, "Notas", "adiós", {0, 5});
    transcriber->answer("en inglés");
    writer->answer("goodbye");
    toggle();  // the old start and the new dictation's steps all run now
    ASSERT_EQ(controller->phase(), Phase::recording());
    EXPECT_EQ(runningMicrophones(*this), 1u);
    speak(1);
    toggle();
    EXPECT_EQ(second->text(), "goodbye");
    EXPECT_EQ(first->text(), "hola");
    // One request, with the second field's text: the cancelled dictation never reached the writing
    // tool, and its "hola" did not leak into the newer one.
    ASSERT_EQ(writer->requests.size(), 1u);
    EXPECT_EQ(writer->requests[0].baseText, "adiós");
}

TEST_F(DictationTest, ALateMicrophoneStartIsClosedWhenNoDictationIsLeftToUseIt) {
    desktop.focusField(42, "Editor", "hola", {0, 4});
    upToTheMicrophoneStart(*this);
    hotKeys->tap(kEscape, 0);             // cancelled while the microphone opens
    hotKeys->tap(kSpace, kOption);        // a new dictation: its capture is queued
    ASSERT_EQ(controller->phase(), Phase::capturing());
    hotKeys->tap(kEscape, 0);             // and cancelled before its own microphone start
    desktop.scheduler->settle();          // now the first start runs

    EXPECT_EQ(controller->phase(), Phase::idle());
    // Counts running microphones rather than engines, so a start that opens one and then closes it
    // passes too.
    EXPECT_EQ(runningMicrophones(*this), 0u);
    EXPECT_FALSE(escapeTaken());
}

TEST_F(DictationTest, AssigningTheSamePhaseAnnouncesNothingButRunsTheIdleRules) {
    // makeController() passes no updater, so this test builds a controller with one; its postponed
    // install makes the idle rules visible.
    auto updater = std::make_shared<Parlox::Updater>(nullptr, nullptr);
    controller = std::make_unique<DictationController>(DictationController::Services{
        desktop.services(), screenshots, audio, sounds, transcriber, overlay, updater, fakeWriters(writer)});
    controller->attachHotkeys(hotkeys);
    controller->start();
    desktop.scheduler->settle();
    desktop.focusField(42, "Editor", "hola", {0, 4});
    dictate("hazlo formal", "Buenos días");
    const auto id = controller->sessions().latest()->id;
    desktop.scheduler->advance(7);
    // Without the accessibility permission the undo cannot reach the field, so it fails while the
    // controller is already idle.
    desktop.accessibility->trusted = false;
    int changes = 0;
    // Connected after the dictation is over, as is the install hook below, so the phase changes
    // and the return to idle of that dictation are not counted.
    auto connection = controller->phaseChanged().connect([&] { ++changes; });
    int installs = 0;
    updater->postponedInstall = [&] { ++installs; };
    controller->undo(id);  // fails without permission, and sets the idle phase again
    desktop.scheduler->settle();
    EXPECT_EQ(controller->phase(), Phase::idle());
    // Idle set over idle: listeners hear nothing, yet the postponed install runs once. Skipping
    // the whole assignment for an equal phase would leave the install waiting.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(installs, 1);
}

}  // namespace
}  // namespace dictation_test
