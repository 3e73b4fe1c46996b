// The picture of the front window goes to the writing tool only with the
// user's yes, and stops the moment the yes is withdrawn. It stays on disk
// only while its dictation, or a retry of its request, may still send it.
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "app/Support/ScreenContextConsent.hpp"
#include "app/System/Permissions.hpp"
#include "tests/app/Dictation/DictationFixture.hpp"
#include "writing/CodexProvider.hpp"

namespace dictation_test {
namespace {

using Parlox::ScreenContext;
using Parlox::ScreenContextConsent;
using CodexError = ParloxCore::CodexProvider::CodexError;

bool noPictureKept() {
    std::error_code none;
    return !std::filesystem::exists(ScreenContext::folder(), none) ||
           std::filesystem::is_empty(ScreenContext::folder(), none);
}

// What the writing step said of the last request's picture.
std::string lastPictureLine(const LogCapture& log) {
    std::string last;
    for (const std::string& line : log.lines())
        if (line.rfind("Captura de la ventana: ", 0) == 0) last = line;
    return last;
}

TEST_F(DictationTest, TheWindowPictureGoesOnlyWithTheUsersYes) {
    struct Case {
        const char* name;
        nlohmann::json stored;
        bool sent;
    };
    const Case cases[] = {
        {"a profile that finished the welcome without a yes", nlohmann::json::object(), false},
        {"the switch on from before anyone asked", {{"screenContext", true}}, false},
        {"a yes", {{"screenContextAllowed", true}}, true},
        {"a yes with the switch on", {{"screenContextAllowed", true}, {"screenContext", true}}, true},
        {"a yes with the switch turned off by hand", {{"screenContextAllowed", true}, {"screenContext", false}}, false},
        {"the yes withdrawn", {{"screenContextAllowed", false}, {"screenContext", false}}, false},
    };
    desktop.focusField(42, "Editor", "hola", {0, 4});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->remove("screenContextAllowed");
        defaults->remove("screenContext");
        for (const auto& [key, value] : c.stored.items()) defaults->set(key, value);
        writer->requests.clear();
        const size_t captures = screenshots->captures().size();
        desktop.scheduler->advance(10);  // the last undo window closes
        dictate("hazlo formal", "Buenos días");
        ASSERT_EQ(writer->requests.size(), 1u);
        EXPECT_EQ(writer->requests[0].screenshot.has_value(), c.sent);
        EXPECT_EQ(screenshots->captures().size(), captures + (c.sent ? 1 : 0));
        EXPECT_EQ(lastPictureLine(log), c.sent ? "Captura de la ventana: sí" : "Captura de la ventana: no");
    }
}

TEST_F(DictationTest, AYesWithdrawnAfterThePictureWasTakenSendsNone) {
    // The picture that was not sent is gone while the tool runs.
    std::vector<bool> keptWhileWriting;
    writer->whileRunning = [&](std::stop_token) { keptWhileWriting.push_back(!noPictureKept()); };
    ScreenContextConsent::give();
    desktop.focusField(42, "Editor", "hola", {0, 4});
    transcriber->answer("hazlo formal");
    writer->answer("Buenos días");
    toggle();
    ASSERT_EQ(screenshots->captures().size(), 1u);  // taken as the recording starts
    ASSERT_FALSE(noPictureKept());
    ScreenContextConsent::withdraw();
    EXPECT_TRUE(noPictureKept());  // at once, not at the end of the dictation
    speak(2);
    toggle();
    ASSERT_EQ(writer->requests.size(), 1u);
    EXPECT_FALSE(writer->requests[0].screenshot);

    // Nor does a retry send the picture of the dictation that failed.
    ScreenContextConsent::give();
    desktop.scheduler->advance(10);
    writer->answers.clear();
    writer->fail(ParloxCore::CodexProvider::CodexError::quotaExceeded());
    writer->answer("Buenos días");
    transcriber->answer("hazlo formal");
    toggle();
    speak(2);
    toggle();
    ASSERT_EQ(writer->requests.size(), 2u);
    ASSERT_TRUE(writer->requests[1].screenshot);
    ASSERT_EQ(controller->phase(), Phase::failed("Sin cuota"));
    ASSERT_FALSE(noPictureKept());  // kept for the retry
    ScreenContextConsent::withdraw();
    EXPECT_TRUE(noPictureKept());
    controller->retry();
    desktop.scheduler->settle();
    ASSERT_EQ(writer->requests.size(), 3u);
    EXPECT_FALSE(writer->requests[2].screenshot);
    // Sent the second time, dropped the first and third.
    EXPECT_EQ(keptWhileWriting, (std::vector<bool>{false, true, false}));
}

// The debug override of the permissions answers for the desktop, never for
// the user: without the yes it takes and sends no picture.
TEST_F(DictationTest, TheDebugOverrideIsNoYes) {
    struct Restore {
        std::shared_ptr<platform::InMemoryUserDefaults> defaults;
        ~Restore() {
            defaults->remove("fakePermissions");
            Parlox::FakePermissions::reload();
        }
    } restore{defaults};
    defaults->set("fakePermissions", {{"screenRecording", "granted"}});
    Parlox::FakePermissions::reload();
    desktop.focusField(42, "Editor", "hola", {0, 4});
    dictate("hazlo formal", "Buenos días");
    ASSERT_EQ(writer->requests.size(), 1u);
    EXPECT_FALSE(writer->requests[0].screenshot);
    EXPECT_TRUE(screenshots->captures().empty());

    ScreenContextConsent::give();
    desktop.scheduler->advance(10);
    dictate("hazlo formal", "Buenos días");
    ASSERT_EQ(writer->requests.size(), 2u);
    EXPECT_TRUE(writer->requests[1].screenshot);
}

// ---- Every ending removes the picture ----

// Drives a dictation with the picture taken to one of its endings.
struct PictureEnding {
    const char* name;
    std::function<void(DictationTest&)> end;
    const char* logLine;  // the start of the line that shows the ending was reached
    bool sent;            // the picture went with a request
};

void PrintTo(const PictureEnding& c, std::ostream* os) { *os << c.name; }

void speakAndFinish(DictationTest& t, double seconds = 2, double dbfs = -20) {
    t.toggle();
    t.speak(seconds, dbfs);
    t.toggle();
}

// The hot key that finishes the recording, and the transcription: the
// writing tool's request is queued, not yet run.
void upToTheRequest(DictationTest& t) {
    t.toggle();
    t.speak(2);
    t.hotKeys->tap(kSpace, kOption);
    t.desktop.scheduler->runJobs();
    t.desktop.scheduler->runPosted();
    ASSERT_EQ(t.controller->phase(), Phase::writing());
}

class PictureEndingTest : public DictationTest, public ::testing::WithParamInterface<PictureEnding> {};

TEST_P(PictureEndingTest, NoPictureStaysAfterTheDictationEnds) {
    const PictureEnding& c = GetParam();
    ScreenContextConsent::give();
    desktop.focusField(42, "Editor", "hola", {0, 4});
    transcriber->fallbackText = "hazlo formal";
    writer->answer("Buenos días");

    c.end(*this);
    desktop.scheduler->advance(10);

    EXPECT_TRUE(log.containsPrefix(c.logLine)) << c.logLine;
    EXPECT_EQ(screenshots->captures().size(), 1u);
    const bool sent = writer->requests.size() == 1 && writer->requests[0].screenshot.has_value();
    EXPECT_EQ(sent, c.sent);
    EXPECT_FALSE(controller->canRetry());
    EXPECT_TRUE(noPictureKept());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, PictureEndingTest,
    ::testing::Values(
        PictureEnding{"Inserted", [](DictationTest& t) { speakAndFinish(t); }, "Insertado", true},
        PictureEnding{"CopiedForAnotherApplication",
                      [](DictationTest& t) {
                          t.desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
                          t.writer->whileRunning = [&t](std::stop_token) { t.desktop.workspace->setFrontmost(77); };
                          speakAndFinish(t);
                      },
                      "Cambiaste de app: copiado al portapapeles", true},
        PictureEnding{"InsertionFailed",
                      [](DictationTest& t) {
                          t.desktop.pasteboard->failWrites(true);
                          speakAndFinish(t);
                      },
                      "No se pudo copiar al portapapeles", true},
        PictureEnding{"TooShort", [](DictationTest& t) { speakAndFinish(t, 0.49); },
                      "Grabación de 0.49 s, demasiado corta", false},
        PictureEnding{"NoVoice", [](DictationTest& t) { speakAndFinish(t, 1, -50); }, "Grabación sin voz", false},
        PictureEnding{"NothingUsefulHeard",
                      [](DictationTest& t) {
                          t.transcriber->answer("¡Gracias!");
                          speakAndFinish(t);
                      },
                      "Whisper no oyó nada útil", false},
        PictureEnding{"TranscriptionFailed",
                      [](DictationTest& t) {
                          t.transcriber->fail(std::make_exception_ptr(std::runtime_error("motor roto")));
                          speakAndFinish(t);
                      },
                      "Transcripción fallida", false},
        PictureEnding{"MicrophoneWillNotStart",
                      [](DictationTest& t) {
                          t.audio->failStart = true;
                          t.toggle();
                      },
                      "No se pudo grabar", false},
        PictureEnding{"EscapeWhileRecording",
                      [](DictationTest& t) {
                          t.toggle();
                          t.speak(1);
                          t.escape();
                      },
                      "Grabación cancelada", false},
        PictureEnding{"EscapeWhilePaused",
                      [](DictationTest& t) {
                          t.toggle();
                          t.speak(1);
                          t.controller->pause();
                          t.escape();
                      },
                      "Grabación cancelada", false},
        PictureEnding{"EscapeWhileTranscribing",
                      [](DictationTest& t) {
                          t.toggle();
                          t.speak(2);
                          t.hotKeys->tap(kSpace, kOption);
                          t.escape();
                      },
                      "Cancelado (transcribing)", false},
        PictureEnding{"EscapeWhileTheToolRuns",
                      [](DictationTest& t) {
                          upToTheRequest(t);
                          t.escape();
                      },
                      "Cancelado (writing)", true},
        PictureEnding{"EscapeBeforeThePasteKey",
                      [](DictationTest& t) {
                          upToTheRequest(t);
                          t.desktop.scheduler->runJobs();  // the tool answers
                          t.desktop.scheduler->runPosted();
                          ASSERT_EQ(t.desktop.scheduler->pendingJobs(), 1u);  // the insertion
                          t.escape();
                      },
                      "Cancelado (writing)", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Escape while the tool runs ends the dictation at once, but the tool is
// still reading the picture: it goes only when that request has ended.
TEST_F(DictationTest, APictureARequestIsSendingGoesWhenTheRequestEnds) {
    ScreenContextConsent::give();
    desktop.focusField(42, "Editor", "hola", {0, 4});
    transcriber->answer("hazlo formal");
    writer->answer("Buenos días");
    std::vector<bool> keptWhileWriting;
    writer->whileRunning = [&](std::stop_token) { keptWhileWriting.push_back(!noPictureKept()); };
    upToTheRequest(*this);
    escape();
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(keptWhileWriting, std::vector<bool>{true});
    EXPECT_TRUE(noPictureKept());
}

// ---- A picture that arrives late ----

// What happens to the dictation while its picture is still being taken.
struct LateCapture {
    const char* name;
    std::function<void(DictationTest&)> meanwhile;
    bool taken;   // the capture, once it runs, still takes the picture
    bool goesOn;  // the dictation is still recording afterwards
};

void PrintTo(const LateCapture& c, std::ostream* os) { *os << c.name; }

class LateCaptureTest : public DictationTest, public ::testing::WithParamInterface<LateCapture> {};

// A picture nobody will use any more goes where it was taken, as it is
// written: a main loop that has ended (a quit) would never see it.
TEST_P(LateCaptureTest, APictureNobodyWantsGoesAsItArrives) {
    const LateCapture& c = GetParam();
    ScreenContextConsent::give();
    desktop.focusField(42, "Editor", "hola", {0, 4});
    transcriber->answer("hazlo formal");
    writer->answer("Buenos días");
    hotKeys->tap(kSpace, kOption);
    desktop.scheduler->runJobs();  // the selection and the front window are read
    desktop.scheduler->runPosted();
    auto capture = desktop.scheduler->takeJob();  // the picture, still being taken
    ASSERT_TRUE(capture);
    desktop.scheduler->settle();
    ASSERT_EQ(controller->phase(), Phase::recording());

    c.meanwhile(*this);
    (*capture)();
    ASSERT_EQ(screenshots->captures().size(), c.taken ? 1u : 0u);
    EXPECT_TRUE(noPictureKept());  // before the main thread hears of it
    desktop.scheduler->settle();
    EXPECT_TRUE(noPictureKept());

    if (!c.goesOn) return;
    speak(2);
    toggle();
    ASSERT_EQ(writer->requests.size(), 1u);
    EXPECT_FALSE(writer->requests[0].screenshot);
}

INSTANTIATE_TEST_SUITE_P(
    WhileTheCaptureRuns, LateCaptureTest,
    ::testing::Values(LateCapture{"Escape", [](DictationTest& t) { t.escape(); }, true, false},
                      LateCapture{"NoVoice",
                                  [](DictationTest& t) {
                                      t.speak(1, -50);
                                      t.toggle();
                                  },
                                  true, false},
                      // Checked again as the capture starts: nothing is taken.
                      LateCapture{"TheYesWithdrawn", [](DictationTest&) { ScreenContextConsent::withdraw(); }, false,
                                  true},
                      LateCapture{"TheControllerGone", [](DictationTest& t) { t.controller.reset(); }, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The tool already has the picture: withdrawing the yes cannot call it back,
// but the picture goes once that request ends, and no retry sends it.
TEST_F(DictationTest, AYesWithdrawnWhileTheRequestRunsRemovesThePictureWhenItEnds) {
    ScreenContextConsent::give();
    desktop.focusField(42, "Editor", "hola", {0, 4});
    transcriber->answer("hazlo formal");
    writer->fail(CodexError::quotaExceeded());
    std::vector<bool> keptWhileWriting;
    writer->whileRunning = [&](std::stop_token) {
        ScreenContextConsent::withdraw();
        keptWhileWriting.push_back(!noPictureKept());
    };
    speakAndFinish(*this);
    ASSERT_EQ(controller->phase(), Phase::failed("Sin cuota"));
    ASSERT_EQ(writer->requests.size(), 1u);
    EXPECT_TRUE(writer->requests[0].screenshot);
    EXPECT_EQ(keptWhileWriting, std::vector<bool>{true});
    EXPECT_TRUE(noPictureKept());

    writer->whileRunning = nullptr;
    writer->answer("Buenos días");
    controller->retry();
    desktop.scheduler->settle();
    ASSERT_EQ(writer->requests.size(), 2u);
    EXPECT_FALSE(writer->requests[1].screenshot);
}

// ---- A retry keeps the picture until it is done ----

// Ends the retryable failure of a request that sent `picture`.
struct RetryEnding {
    const char* name;
    std::function<void(DictationTest&, const std::filesystem::path& picture)> end;
};

void PrintTo(const RetryEnding& c, std::ostream* os) { *os << c.name; }

class RetryEndingTest : public DictationTest, public ::testing::WithParamInterface<RetryEnding> {};

TEST_P(RetryEndingTest, AFailedRequestKeepsItsPictureUntilTheRetryIsDone) {
    const RetryEnding& c = GetParam();
    ScreenContextConsent::give();
    desktop.focusField(42, "Editor", "hola", {0, 4});
    transcriber->answer("hazlo formal");
    writer->fail(CodexError::timedOut(45));
    speakAndFinish(*this);
    ASSERT_EQ(controller->phase(), Phase::failed("Sin respuesta"));
    ASSERT_EQ(writer->requests.size(), 1u);
    ASSERT_TRUE(writer->requests[0].screenshot);
    const std::filesystem::path picture = *writer->requests[0].screenshot;
    desktop.scheduler->advance(10);  // the failure's indicator goes; the retry stays offered
    ASSERT_TRUE(controller->canRetry());
    EXPECT_TRUE(std::filesystem::exists(picture));

    c.end(*this, picture);

    EXPECT_FALSE(std::filesystem::exists(picture));
    EXPECT_TRUE(noPictureKept());
}

// The retry sends the picture of the request it repeats.
void retrySendsTheSamePicture(DictationTest& t, const std::filesystem::path& picture) {
    t.controller->retry();
    t.desktop.scheduler->settle();
    ASSERT_EQ(t.writer->requests.size(), 2u);
    EXPECT_EQ(t.writer->requests[1].screenshot, picture);
}

INSTANTIATE_TEST_SUITE_P(
    Retries, RetryEndingTest,
    ::testing::Values(
        RetryEnding{"RetriedAndPasted",
                    [](DictationTest& t, const std::filesystem::path& picture) {
                        t.writer->answer("Buenos días");
                        retrySendsTheSamePicture(t, picture);
                        ASSERT_TRUE(t.log.containsPrefix("Insertado"));
                    }},
        RetryEnding{"RetriedAndFailedAgainThenANewDictation",
                    [](DictationTest& t, const std::filesystem::path& picture) {
                        t.writer->fail(CodexError::quotaExceeded());
                        retrySendsTheSamePicture(t, picture);
                        ASSERT_EQ(t.controller->phase(), Phase::failed("Sin cuota"));
                        ASSERT_TRUE(t.controller->canRetry());
                        EXPECT_TRUE(std::filesystem::exists(picture));  // the next retry may send it
                        t.desktop.scheduler->advance(10);
                        t.dictate("otra cosa", "Hola");
                    }},
        RetryEnding{"ANewDictationInstead",
                    [](DictationTest& t, const std::filesystem::path&) { t.dictate("otra cosa", "Hola"); }},
        RetryEnding{"RetryCancelledWhileTheToolRuns",
                    [](DictationTest& t, const std::filesystem::path&) {
                        t.writer->answer("Buenos días");
                        t.controller->retry();
                        ASSERT_EQ(t.controller->phase(), Phase::writing());
                        t.escape();
                    }},
        RetryEnding{"TheYesWithdrawn",
                    [](DictationTest&, const std::filesystem::path&) { ScreenContextConsent::withdraw(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure that gives way to something else (here an earlier answer that
// could not be put back) no longer offers its retry, and its picture goes.
TEST_F(DictationTest, AFailureThatGivesWayTakesItsPictureAlong) {
    ScreenContextConsent::give();
    auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
    dictate("hazlo formal", "Buenos días");
    desktop.scheduler->advance(1);
    dictate("otra vez", "Buenas tardes");  // two rounds: no undo key for an edited text
    const platform::UUID earlier = controller->sessions().latest()->id;
    desktop.scheduler->advance(10);
    transcriber->answer("más corto");
    writer->fail(CodexError::timedOut(45));
    speakAndFinish(*this);
    ASSERT_EQ(controller->phase(), Phase::failed("Sin respuesta"));
    ASSERT_EQ(writer->requests.size(), 3u);
    ASSERT_TRUE(writer->requests[2].screenshot);
    const std::filesystem::path picture = *writer->requests[2].screenshot;
    ASSERT_TRUE(std::filesystem::exists(picture));

    field->edit("Buenas noches", {0, 13});  // the earlier answer is no longer as it was left
    controller->undo(earlier);
    desktop.scheduler->settle();
    ASSERT_TRUE(log.containsPrefix("No se pudo deshacer: "));
    ASSERT_EQ(controller->phase(), Phase::idle());
    EXPECT_FALSE(controller->canRetry());
    EXPECT_FALSE(std::filesystem::exists(picture));
}

}  // namespace
}  // namespace dictation_test
