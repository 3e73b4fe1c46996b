/*
 * Runs the real dictation controller on fake audio, transcription, writing, keys, clipboard and
 * overlay, all driven by one manual scheduler. SetUp puts the process-wide state in place (log
 * sink apart, which comes with the fixture itself), then builds the controller; TearDown drops the
 * controller before it takes that state away. A test scripts what will be heard and answered,
 * presses hot keys on the fake service, and settles or advances the scheduler to let the queued
 * work happen. It then looks at the field, the clipboard, the overlay state and the captured log.
 */
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GlobalKeyBindings/GlobalKeyBindings.hpp"
#include "app/App/DictationController.hpp"
#include "app/Overlay/fake/FakeOverlayController.hpp"
#include "app/Transcription/fake/FakeTranscriber.hpp"
#include "platform/audio/fake/FakeAudioSystem.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/audio/fake/FakeSystemSounds.hpp"
#include "platform/desktop/fake/FakeWindowScreenshot.hpp"
#include "platform/foundation/fake/InMemoryUserDefaults.hpp"
#include "platform/input/fake/FakeHotKeyService.hpp"
#include "platform/input/fake/FixedUSKeyLayout.hpp"
#include "platform/log/SystemLog.hpp"
#include "tests/app/Dictation/FakeDesktop.hpp"
#include "tests/app/Dictation/FakeWriter.hpp"
#include "tests/app/Sandbox.hpp"

namespace dictation_test {

using Parlox::DictationController;
using Phase = DictationController::Phase;
using OverlayState = Parlox::OverlayModel::State;

// Key numbers and one modifier mask, as tap() and isRegistered() take them: kSpace with kOption is
// the toggle, and kEscape with 0 is Escape alone.
inline constexpr int kSpace = 49, kEscape = 53, kReturn = 36, kKeypadEnter = 76, kOption = 0x800;

// The keys that went after the paste; none where no paste went.
inline std::vector<platform::input::FakeKeySynth::Key> keysAfterThePaste(
    const std::vector<platform::input::FakeKeySynth::Key>& keys) {
    // The first paste counts, so a second one would stay in the result: {copy, paste,
    // selectToLineEnd} gives {selectToLineEnd}.
    const auto paste = std::find(keys.begin(), keys.end(), platform::input::FakeKeySynth::Key::paste);
    return paste == keys.end() ? std::vector<platform::input::FakeKeySynth::Key>{}
                               : std::vector<platform::input::FakeKeySynth::Key>(paste + 1, keys.end());
}

// As a web editor's list reads whose bullets its style sheet draws, each a line of its own.
inline const std::string kListThenParagraph = "\u2022\nUno.\n\u2022\nDos.\nDespu\u00E9s.";

// Every message the application logs, in order.
class LogCapture {
public:
    // The sink is process-wide and holds this object's address, so two captures cannot listen at
    // once and the destructor has to take the sink out again.
    LogCapture() {
        platform::SystemLog::setSink([this](platform::LogLevel, const std::string&, const std::string&,
                                            const std::string& message) {
            std::lock_guard lock(mutex_);
            lines_.push_back(message);
        });
    }
    ~LogCapture() { platform::SystemLog::setSink(nullptr); }
    // Returns a copy made under the lock, so callers can walk the lines while more messages
    // arrive.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Compares whole lines: "Insertado" does not match a logged "Insertado y seleccionado".
    // containsPrefix() is for that.
    bool contains(const std::string& line) const {
        auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    bool containsPrefix(const std::string& prefix) const {
        // rfind from position 0 can match only at the start of the line, so text further along
        // does not count.
        for (const auto& line : lines())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The dictation controller on fakes, with its hot keys on the fake hot-key
// service. Nothing runs until the test settles or advances the scheduler.
class DictationTest : public ::testing::Test {
public:
    void SetUp() override {
        app_test::useSandbox();
        // The standard defaults are shared by the whole process; the earlier ones are kept for
        // TearDown to put back.
        previousDefaults = platform::UserDefaults::setStandard(defaults);
        platform::MainQueue::shared().bindToCurrentThread();
        GlobalKeyBindings::install({defaults, hotKeys, std::make_shared<platform::input::FixedUSKeyLayout>(), nullptr});
        audio->inputFormat = {48000, 1};
        screenshots->setWindows({{900, platform::Rect{0, 0, 800, 600}, 1}});
        // Window 900 has the same frame in both lists, and belongs here to 42, the number tests
        // pass to focusField for "Editor".
        desktop.workspace->setWindows({{900, 42, 0, platform::Rect{0, 0, 800, 600}}});
        // Kept so that a test can compare clipboard() with it and see that the user's contents
        // came back.
        pasteboardBefore = FakeDesktop::userClipboard();
        desktop.pasteboard->setContents(pasteboardBefore);
        transcriber->statesOnPrepare = {Parlox::Transcriber::State::ready()};
        makeController();
    }

    void TearDown() override {
        // The controller and its hot keys would otherwise live until the fixture's members are
        // destroyed, after the bindings and defaults they were set up with are gone.
        controller.reset();
        hotkeys.reset();
        GlobalKeyBindings::uninstall();
        platform::UserDefaults::setStandard(previousDefaults);
        Parlox::ScreenContext::discardAll();
    }

    // Settles at the end, so the work start() queues is done before a test's first key. Tests that
    // need other services build their own controller and reuse this overlay and these hotkeys.
    void makeController() {
        overlay = std::make_shared<Parlox::FakeOverlayController>(desktop.scheduler);
        controller = std::make_unique<DictationController>(DictationController::Services{
            desktop.services(), screenshots, audio, sounds, transcriber, overlay, nullptr, fakeWriters(writer)});
        hotkeys = std::make_shared<Parlox::HotkeyManager>();
        controller->attachHotkeys(hotkeys);
        controller->start();
        desktop.scheduler->settle();
    }

    // ---- The user's hands ----
    void toggle() {
        hotKeys->tap(kSpace, kOption);
        desktop.scheduler->settle();
    }
    bool escape() {
        // Whether the key was taken is noted at the press, before settling changes which keys are
        // registered.
        const bool taken = hotKeys->tap(kEscape, 0);
        desktop.scheduler->settle();
        return taken;
    }
    void speak(double seconds, double dbfs = -20) {
        audio->play(tone(seconds, dbfs, audio->inputFormat.sampleRate));
    }

    // A whole dictation into the focused field.
    void dictate(const std::string& heard, const std::string& answer, double seconds = 2) {
        // Both answers are scripted before the first toggle, because the second toggle's settle
        // runs transcription, writing and insertion in one go.
        transcriber->answer(heard);
        writer->answer(answer);
        toggle();
        speak(seconds);
        toggle();
    }
    // One dictation, then `rounds - 1` more on its result: the session's id.
    platform::UUID dictateRounds(int rounds) {
        // With rounds = 3 the answers are "Buenos días", "Buenas tardes 1" and "Buenas tardes 2".
        // The first dictation happens even when rounds is 0.
        dictate("hazlo formal", "Buenos días");
        for (int i = 1; i < rounds; ++i) {
            desktop.scheduler->advance(1);
            dictate("otra vez", "Buenas tardes " + std::to_string(i));
        }
        return controller->sessions().latest()->id;
    }

    bool escapeTaken() const { return hotKeys->isRegistered(kEscape, 0); }
    bool returnTaken() const { return hotKeys->isRegistered(kReturn, 0); }
    bool keypadEnterTaken() const { return hotKeys->isRegistered(kKeypadEnter, 0); }
    std::vector<PasteboardItem> clipboard() const { return desktop.pasteboard->contents(); }
    const OverlayState& overlayState() { return overlay->model().state(); }

    std::shared_ptr<platform::InMemoryUserDefaults> defaults = std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<platform::UserDefaults> previousDefaults;
    std::shared_ptr<platform::input::FakeHotKeyService> hotKeys = std::make_shared<platform::input::FakeHotKeyService>();
    FakeDesktop desktop;
    std::shared_ptr<platform::audio::FakeAudioSystem> audio = std::make_shared<platform::audio::FakeAudioSystem>();
    std::shared_ptr<platform::audio::FakeSystemSounds> sounds = std::make_shared<platform::audio::FakeSystemSounds>();
    std::shared_ptr<platform::desktop::FakeWindowScreenshot> screenshots =
        std::make_shared<platform::desktop::FakeWindowScreenshot>();
    std::shared_ptr<Parlox::FakeTranscriber> transcriber = std::make_shared<Parlox::FakeTranscriber>();
    std::shared_ptr<FakeWriterScript> writer = std::make_shared<FakeWriterScript>();
    std::shared_ptr<Parlox::FakeOverlayController> overlay;
    std::shared_ptr<Parlox::HotkeyManager> hotkeys;
    std::unique_ptr<DictationController> controller;
    std::vector<PasteboardItem> pasteboardBefore;
    // Set up with the fixture's members, before SetUp runs, so messages from the controller's
    // start are captured too.
    LogCapture log;
};

}  // namespace dictation_test
