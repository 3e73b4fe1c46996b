// Every way a dictation can end, and what each leaves of the user's text and pasteboard.
#include <functional>
#include <stdexcept>

#include "app/Transcription/ModelStatus.hpp"
#include "tests/app/Dictation/DictationFixture.hpp"
#include "writing/ClaudeCodeProvider.hpp"
#include "writing/CodexProvider.hpp"

namespace dictation_test {
namespace {

using Entry = DictationController::Entry;
using CodexError = ParloxCore::CodexProvider::CodexError;

// One row of the table below: what is set up and spoken, then what the dictation must leave
// behind. The test starts each row from the same place, a field reading "hola" all selected,
// "hazlo formal" heard and "Buenos días" written, so a row tells only what differs from that.
struct Ending {
    const char* name;
    // Runs after the test has queued its default answers, so it can drop or replace them; a lambda
    // set here as whileRunning acts later, between the capture of the field and the insertion.
    std::function<void(DictationTest&, FakeTextField&)> arrange;  // before the hot key
    double seconds;                                                // spoken
    // Peak level of the speech. Together with the seconds it decides whether the recording goes on
    // to the transcriber: 0.49 s at -20 is dropped for its length, 1 s at -46 for its level.
    double dbfs;
    Phase phase;
    OverlayState overlay;
    // Seconds on the fake scheduler. None where the indicator is hidden already when the dictation
    // ends, as after "TooShort" or an answer left selected.
    std::optional<double> hiddenAfter;  // the indicator goes away after this long
    const char* logLine;
    // Whether the transcriber was called, not whether it succeeded: "TranscriptionError" has true
    // here. The same goes for the writer below, which "WriterError" calls once and which then
    // fails.
    bool transcribed;
    bool written;
    // None means the history must stay empty. That is so for the endings that come before the
    // writer is called; once it has been called, a failure is an entry too.
    std::optional<Entry::Outcome> history;
    std::string fieldText;               // what the field reads afterwards
    std::optional<std::string> clipboardText;  // none: the user's own contents are back
};

// GoogleTest finds this by the type's namespace and prints the row's name in its messages; without
// it a failing row would be shown as raw bytes.
void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class DictationEndingTest : public DictationTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(DictationEndingTest, EachEndingShowsItsPhaseIndicatorLogAndHistoryAndKeepsTheUsersText) {
    const Ending& c = GetParam();
    auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
    transcriber->answer("hazlo formal");
    writer->answer("Buenos días");
    // Last before the hot key, since the lines above would otherwise undo what a row arranges,
    // such as a transcriber with another answer.
    c.arrange(*this, *field);

    // The first toggle starts the recording and the second ends it; the checks follow at once, so
    // the second has to carry the dictation through to its end.
    toggle();
    speak(c.seconds, c.dbfs);
    toggle();

    EXPECT_EQ(controller->phase(), c.phase);
    EXPECT_EQ(overlayState(), c.overlay);
    EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
    // Read through the fixture's member, so a row that puts in a new transcriber is counted on the
    // new one.
    EXPECT_EQ(transcriber->calls().size(), c.transcribed ? 1u : 0u);
    EXPECT_EQ(writer->requests.size(), c.written ? 1u : 0u);
    if (c.history) {
        // ASSERT and not EXPECT: with an empty history the next line would call front() on
        // nothing.
        ASSERT_EQ(controller->history().size(), 1u);
        EXPECT_EQ(controller->history().front().outcome, *c.history);
    } else {
        EXPECT_TRUE(controller->history().empty());
    }
    EXPECT_EQ(field->text(), c.fieldText);
    // Text left as it was must also keep its selection, so that the user can dictate over it
    // again; the same text with a moved caret would fail here.
    if (c.fieldText == "hola") {
        EXPECT_EQ(field->selection(), (TextRange{0, 4}));
    }
    // With a text, the answer itself must be on the clipboard. Without one, the whole contents are
    // compared with those from before the dictation, so a paste that borrowed the clipboard has to
    // have put them back.
    if (c.clipboardText) {
        EXPECT_EQ(desktop.pasteboard->string(), *c.clipboardText);
    } else {
        EXPECT_EQ(clipboard(), pasteboardBefore);
    }
    EXPECT_FALSE(returnTaken());
    // Escape is taken only while there is an insertion to undo. After a copy, a failure or a
    // discarded recording it has to be left to the program in front, and Return is left to it in
    // each row.
    EXPECT_EQ(escapeTaken(), c.phase == Phase::idle() && c.history &&
                                 c.history->kind == Entry::Outcome::Kind::inserted);
    if (c.hiddenAfter) {
        // Checks both sides of the moment: for 1.5 s the indicator must still show at 1.49 s and
        // be hidden at 1.5 s, so hiding too early fails as well as hiding too late.
        desktop.scheduler->advance(*c.hiddenAfter - 0.01);
        EXPECT_EQ(overlayState(), c.overlay);
        desktop.scheduler->advance(0.01);
        EXPECT_EQ(overlayState(), OverlayState::hidden());
    }
}

// For the rows whose ending comes from the sound alone: the field, the transcriber and the writer
// stay as the test set them.
void nothing(DictationTest&, FakeTextField&) {}

// These strings are named because a row uses each up to three times, as log line, outcome and
// phase. The rows keep the pointer from c_str(), so the strings have to live as long as the rows
// do; at namespace scope they last for the whole run.
const std::string kCopiedElsewhere = "Cambiaste de app: copiado al portapapeles";
const std::string kCopiedNoPermission = "Sin Accesibilidad: copiado al portapapeles";
const std::string kNotCopied = "No se pudo copiar al portapapeles";
const std::string kCopiedTableCells = "Varias celdas de una tabla: copiado al portapapeles";

INSTANTIATE_TEST_SUITE_P(
    Endings, DictationEndingTest,
    ::testing::Values(
        Ending{"TooShort", nothing, 0.49, -20, Phase::idle(), OverlayState::hidden(), std::nullopt,
               "Grabación de 0.49 s, demasiado corta: descartada", false, false, std::nullopt, "hola", std::nullopt},
        Ending{"NoVoice", nothing, 1, -50, Phase::idle(), OverlayState::done("Sin voz"), 1.5,
               "Grabación sin voz (pico -50 dBFS): descartada", false, false, std::nullopt, "hola", std::nullopt},
        Ending{"JustUnderTheGate", nothing, 1, -46, Phase::idle(), OverlayState::done("Sin voz"), 1.5,
               "Grabación sin voz (pico -46 dBFS): descartada", false, false, std::nullopt, "hola", std::nullopt},
        Ending{"HallucinatedTranscript",
               [](DictationTest& t, FakeTextField&) {
                   // A new fake rather than one more answer: the old one already has "hazlo
                   // formal" queued, which would come out first. The controller was made with the
                   // old fake, so it has to be made again after the swap.
                   t.transcriber = std::make_shared<Parlox::FakeTranscriber>();
                   t.transcriber->answer("¡Gracias!");
                   t.makeController();
               },
               2, -20, Phase::idle(), OverlayState::done("Sin voz"), 2.5,
               "Whisper no oyó nada útil: no se llama a Codex", true, false, std::nullopt, "hola", std::nullopt},
        Ending{"TranscriptionError",
               [](DictationTest& t, FakeTextField&) {
                   // Replaced for the same reason as in the row above: the queued "hazlo formal"
                   // would let the transcription succeed.
                   t.transcriber = std::make_shared<Parlox::FakeTranscriber>();
                   t.transcriber->fail(std::make_exception_ptr(std::runtime_error("motor roto")));
                   t.makeController();
               },
               2, -20, Phase::failed("Error al transcribir"), OverlayState::error("Error al transcribir", false), 8,
               "Transcripción fallida: motor roto", true, false, std::nullopt, "hola", std::nullopt},
        Ending{"WriterError",
               [](DictationTest& t, FakeTextField&) {
                   // Drops the queued "Buenos días" so that the error is what the writer gives.
                   // The writer object stays the same, so the controller need not be made again.
                   t.writer->answers.clear();
                   t.writer->fail(CodexError::quotaExceeded());
               },
               2, -20, Phase::failed("Sin cuota"), OverlayState::error("Sin cuota", true), 8,
               "Codex: Se ha agotado el uso de Codex del plan de ChatGPT por ahora.", true, true,
               Entry::Outcome::failed("Se ha agotado el uso de Codex del plan de ChatGPT por ahora."), "hola",
               std::nullopt},
        Ending{"SecureField",
               [](DictationTest&, FakeTextField& field) {
                   field.setRole(std::string(platform::accessibility::roles::passwordText));
               },
               2, -20, Phase::failed("Campo protegido"), OverlayState::error("Campo protegido", false), 8,
               "Campo de contraseña: no se graba", false, false, std::nullopt, "hola", std::nullopt},
        Ending{"NoApplicationInFront",
               [](DictationTest& t, FakeTextField&) { t.desktop.workspace->setFrontmost(std::nullopt); },
               2, -20, Phase::idle(), OverlayState::done("Copiado"), 2.5, kCopiedElsewhere.c_str(), true, true,
               Entry::Outcome::copied(kCopiedElsewhere), "hola", "Buenos días"},
        Ending{"NoAccessibilityPermission",
               [](DictationTest& t, FakeTextField&) { t.desktop.accessibility->trusted = false; },
               2, -20, Phase::idle(), OverlayState::done("Copiado"), 2.5, kCopiedNoPermission.c_str(), true, true,
               Entry::Outcome::copied(kCopiedNoPermission), "hola", "Buenos días"},
        Ending{"SwitchedApplicationBeforeInsertion",
               [](DictationTest& t, FakeTextField&) {
                   // Added beforehand but not brought to the front, so that the capture still
                   // finds the editor. The switch comes while the writer works, and the insertion
                   // then finds another program in front.
                   t.desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
                   t.writer->whileRunning = [&t](std::stop_token) { t.desktop.workspace->setFrontmost(77); };
               },
               2, -20, Phase::idle(), OverlayState::done("Copiado"), 2.5, kCopiedElsewhere.c_str(), true, true,
               Entry::Outcome::copied(kCopiedElsewhere), "hola", "Buenos días"},
        // A word processor would paste into each cell of the selection.
        Ending{"SelectionAcrossATablesCells",
               [](DictationTest&, FakeTextField& field) { field.setSelectionAcrossTableCells(true); }, 2, -20,
               Phase::idle(), OverlayState::done("Copiado"), 2.5, kCopiedTableCells.c_str(), true, true,
               Entry::Outcome::copied(kCopiedTableCells), "hola", "Buenos días"},
        // Whole cells selected, the program keeps the focus on the frame of
        // the document: the copy key reads the selection, the document tells the cells.
        Ending{"WholeCellsSelectedTheFocusOnTheDocumentsFrame",
               [](DictationTest& t, FakeTextField& field) {
                   field.setSelectionAcrossTableCells(true);
                   t.desktop.accessibility->setFocusOnContainerHolding(
                       42, std::static_pointer_cast<platform::accessibility::Element>(t.desktop.focused()));
               },
               2, -20, Phase::idle(), OverlayState::done("Copiado"), 2.5, kCopiedTableCells.c_str(), true, true,
               Entry::Outcome::copied(kCopiedTableCells), "hola", "Buenos días"},
        Ending{"CaretMovedBeforeInsertion",
               [](DictationTest& t, FakeTextField& field) {
                   // The caret goes after "hola" while the writer works. The answer goes where the
                   // caret is now and not over the selection captured, hence "holaBuenos días"
                   // with nothing of the user's lost.
                   t.writer->whileRunning = [&field](std::stop_token) { field.setSelectedTextRange({4, 0}); };
               },
               2, -20, Phase::idle(), OverlayState::hidden(), std::nullopt, "Insertado y seleccionado", true, true,
               Entry::Outcome::inserted(true), "holaBuenos días", std::nullopt},
        // The clipboard takes nothing: the answer is neither pasted nor
        // copied, the user is told, and the user's own contents stay.
        Ending{"ClipboardRefusesTheAnswer",
               [](DictationTest& t, FakeTextField&) { t.desktop.pasteboard->failWrites(true); }, 2, -20,
               Phase::failed(kNotCopied), OverlayState::error(kNotCopied, false), 8, kNotCopied.c_str(), true, true,
               Entry::Outcome::failed(kNotCopied), "hola", std::nullopt},
        Ending{"ClipboardRefusesTheAnswerForAnotherApplication",
               [](DictationTest& t, FakeTextField&) {
                   // Both at once: with no program in front the answer would be copied, and the
                   // copy is refused too. The ending is the failed copy, not "Cambiaste de app".
                   t.desktop.pasteboard->failWrites(true);
                   t.desktop.workspace->setFrontmost(std::nullopt);
               },
               2, -20, Phase::failed(kNotCopied), OverlayState::error(kNotCopied, false), 8, kNotCopied.c_str(), true,
               true, Entry::Outcome::failed(kNotCopied), "hola", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DictationTest, AnAnswerThatCouldNotBeCopiedStaysInTheHistory) {
    desktop.focusField(42, "Editor", "hola", {0, 4});
    desktop.pasteboard->failWrites(true);
    dictate("hazlo formal", "Buenos días");
    ASSERT_EQ(controller->history().size(), 1u);
    // The answer reached neither the field nor the clipboard, so this entry is where the user can
    // still find it.
    EXPECT_EQ(controller->history().front().result, "Buenos días");
    EXPECT_EQ(controller->history().front().outcome, Entry::Outcome::failed(kNotCopied));
    const auto played = sounds->played();
    // Counted over the whole list, so that an answer neither pasted nor copied sounds as one
    // failure and not as two.
    EXPECT_EQ(std::count(played.begin(), played.end(), "Funk"), 1);
}

TEST_F(DictationTest, AWriterErrorKeepsTheTranscriptForRetry) {
    auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
    transcriber->answer("hazlo formal");
    // No answer is queued before the failure, so the retry can only succeed with the one queued
    // after it.
    writer->fail(CodexError::notInstalled("el PATH"));
    toggle();
    speak(2);
    toggle();
    ASSERT_EQ(controller->phase(), Phase::failed("Sin Codex"));
    EXPECT_TRUE(controller->canRetry());
    EXPECT_EQ(sounds->played().back(), "Funk");

    writer->answer("Buenos días");
    // onRetry() gives the indicator's callback and the second pair of parentheses calls it, as a
    // press on its button would. The work it starts is run by settle(), before anything is
    // checked.
    overlay->model().onRetry()();
    desktop.scheduler->settle();
    EXPECT_TRUE(log.contains("Reintento"));
    EXPECT_EQ(field->text(), "Buenos días");
    EXPECT_EQ(transcriber->calls().size(), 1u);  // the audio is not transcribed again
    ASSERT_EQ(controller->history().size(), 2u);
    // Newest first: the retry adds an entry at the front and leaves the failed one behind it,
    // rather than rewriting it.
    EXPECT_EQ(controller->history()[0].outcome, Entry::Outcome::inserted(true));
    EXPECT_EQ(controller->history()[1].outcome.kind, Entry::Outcome::Kind::failed);
    EXPECT_FALSE(controller->canRetry());
}

TEST_F(DictationTest, ShortMessagesOfTheWritingTools) {
    using ClaudeError = ParloxCore::ClaudeCodeProvider::ClaudeError;
    struct Case {
        // A function and not an error value, so that one table can hold errors of different types,
        // each passed to shortMessage as the type it is.
        std::function<std::string()> message;
        const char* expected;
    };
    // The tool is named only where it matters to the user: a missing or failed tool gives "Sin
    // Claude" or "Codex falló", while a timeout reads the same for both. An error of neither tool,
    // like the last, falls back to "Error".
    const std::vector<Case> cases{
        {[] { return DictationController::shortMessage(ClaudeError::notInstalled("x")); }, "Sin Claude"},
        {[] { return DictationController::shortMessage(CodexError::notInstalled("x")); }, "Sin Codex"},
        {[] { return DictationController::shortMessage(ClaudeError::timedOut(45)); }, "Sin respuesta"},
        {[] { return DictationController::shortMessage(CodexError::timedOut(45)); }, "Sin respuesta"},
        {[] { return DictationController::shortMessage(ClaudeError::failed("x")); }, "Claude falló"},
        {[] { return DictationController::shortMessage(CodexError::failed("x")); }, "Codex falló"},
        {[] { return DictationController::shortMessage(ClaudeError::notLoggedIn()); }, "Sin sesión"},
        {[] { return DictationController::shortMessage(CodexError::quotaExceeded()); }, "Sin cuota"},
        {[] { return DictationController::shortMessage(CodexError::emptyResponse()); }, "Respuesta vacía"},
        {[] { return DictationController::shortMessage(std::runtime_error("otro")); }, "Error"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message(), c.expected);
}

TEST_F(DictationTest, AModelNotReadyRefusesTheDictation) {
    transcriber = std::make_shared<Parlox::FakeTranscriber>();
    // Set before makeController, because making the controller already prepares the model and
    // replays these states. With no ready state among them, the model is still loading when the
    // hot key comes.
    transcriber->statesOnPrepare = {Parlox::Transcriber::State::downloading(0.5)};
    makeController();
    desktop.focusField(42, "Editor", "hola", {0, 4});
    toggle();
    EXPECT_EQ(controller->phase(), Phase::failed("Cargando modelo"));
    EXPECT_TRUE(log.contains("Atajo con el modelo sin cargar: " +
                             Parlox::ModelStatus::text(Parlox::Transcriber::State::downloading(0.5))));
    EXPECT_TRUE(audio->engines().empty());
    // Nothing was recorded, so there is no transcript a retry could send to the writer.
    EXPECT_FALSE(controller->canRetry());

    // The model becoming ready does not start the refused dictation by itself; the user has to
    // press the hot key again.
    transcriber->announce(Parlox::Transcriber::State::ready());
    desktop.scheduler->settle();
    EXPECT_EQ(controller->model(), Parlox::Transcriber::State::ready());
    toggle();  // after a failure the hot key starts a new dictation
    EXPECT_EQ(controller->phase(), Phase::recording());
}

TEST_F(DictationTest, TheHotKeyTriesAFailedModelAgainAndSaysSo) {
    using State = Parlox::Transcriber::State;
    transcriber = std::make_shared<Parlox::FakeTranscriber>();
    // Replayed at each prepare, so each try ends in the same failure until the list is changed.
    transcriber->statesOnPrepare = {State::downloading(0), State::failed("sin red")};
    makeController();
    // Making the controller was the first prepare, which is why the count stands at 2 after one
    // hot key.
    ASSERT_EQ(controller->model(), State::failed("sin red"));
    desktop.focusField(42, "Editor", "hola", {0, 4});

    // Still offline: each hot key tries once more.
    toggle();
    EXPECT_EQ(transcriber->prepares(), 2);
    EXPECT_EQ(controller->phase(), Phase::failed("Reintentando modelo"));
    EXPECT_EQ(overlayState(), OverlayState::error("Reintentando modelo", false));
    EXPECT_TRUE(log.contains("Atajo con el modelo sin cargar: Error del modelo: sin red"));
    EXPECT_TRUE(log.contains("Se vuelve a preparar el modelo"));
    EXPECT_TRUE(audio->engines().empty());

    // Back online: the next try comes through, and a hot key during it waits for it.
    transcriber->statesOnPrepare = {State::downloading(0)};
    // This try stops at downloading, so the model is no longer failed but loading, and that state
    // decides what the next hot key does.
    toggle();
    EXPECT_EQ(transcriber->prepares(), 3);
    EXPECT_EQ(controller->model(), State::downloading(0));
    toggle();
    // Still 3: a hot key during a download only says "Cargando modelo". Preparing again here would
    // start a second load beside the one under way.
    EXPECT_EQ(transcriber->prepares(), 3);
    EXPECT_EQ(controller->phase(), Phase::failed("Cargando modelo"));
    transcriber->announce(State::ready());
    desktop.scheduler->settle();
    toggle();
    EXPECT_EQ(controller->phase(), Phase::recording());
    EXPECT_EQ(transcriber->prepares(), 3);
}

TEST_F(DictationTest, AMicrophoneThatWillNotStartFailsTheDictation) {
    desktop.focusField(42, "Editor", "hola", {0, 4});
    // The microphone is allowed but the recording does not start; the second half below has it the
    // other way round, so each cause is tested by itself.
    audio->failStart = true;
    toggle();
    EXPECT_EQ(controller->phase(), Phase::failed("Sin micrófono"));
    EXPECT_TRUE(log.containsPrefix("No se pudo grabar: "));
    EXPECT_EQ(overlay->anchor, (platform::Rect{200, 300, 40, 18}));  // next to the selection
    EXPECT_EQ(overlayState(), OverlayState::error("Sin micrófono", false));

    audio->failStart = false;
    audio->permissionStatus = platform::audio::RecordPermission::denied;
    // Pressed from the failed phase, which must not block a new try. The phase is the same as
    // before, so the log line is what tells that the permission was the cause this time.
    toggle();
    EXPECT_EQ(controller->phase(), Phase::failed("Sin micrófono"));
    EXPECT_TRUE(log.contains("No se pudo grabar: Parlox no tiene permiso para usar el micrófono."));
}

// The insertion looks at the accessibility once more, well after the capture
// read the field through it. A desktop too busy to answer that look in time
// says nothing is missing: the answer is pasted where the capture found the
// field. Only an answer that a piece is missing leaves it on the clipboard.
struct TrustAtTheInsertion {
    const char* name;
    platform::accessibility::TrustGap gap;
    // Where false, the answer must be on the clipboard and the field untouched.
    bool pasted;
};

void PrintTo(const TrustAtTheInsertion& c, std::ostream* os) { *os << c.name; }

class TrustAtTheInsertionTest : public DictationTest, public ::testing::WithParamInterface<TrustAtTheInsertion> {};

TEST_P(TrustAtTheInsertionTest, OnlyAnAnswerThatAccessibilityIsMissingCopiesTheAnswer) {
    const TrustAtTheInsertion& c = GetParam();
    auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
    // Trust is lost only while the writer works, so the capture before it still reads the field.
    // The gap is copied into the lambda, which the writer keeps.
    writer->whileRunning = [this, gap = c.gap](std::stop_token) {
        // False in each row, the pasted one too: the reason on the next line is all that tells the
        // rows apart.
        desktop.accessibility->trusted = false;
        desktop.accessibility->untrustedBecause = gap;
    };
    dictate("hazlo formal", "Buenos días");

    // Shows that the capture did go through accessibility, with the 4 characters of "hola"
    // selected. Without this, a row could pass because the field was never read.
    EXPECT_TRUE(log.containsPrefix("Contexto: Editor · método Accesibilidad · selección 4 caracteres"));
    ASSERT_EQ(controller->history().size(), 1u);
    const auto lines = log.lines();
    // Searches inside each line, so that the pasted row fails if the log mentions missing
    // accessibility in any longer message.
    const bool toldMissing = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Sin Accesibilidad") != std::string::npos;
    });
    if (c.pasted) {
        EXPECT_EQ(field->text(), "Buenos días");
        // The whole answer is left selected. Its length is 11 characters, not bytes: the "í" takes
        // two bytes in UTF-8 and counts as one here.
        EXPECT_EQ(field->selection(), (TextRange{0, 11}));
        EXPECT_EQ(controller->history().front().outcome, Entry::Outcome::inserted(true));
        EXPECT_EQ(clipboard(), pasteboardBefore);
        EXPECT_FALSE(toldMissing);
    } else {
        EXPECT_EQ(field->text(), "hola");
        EXPECT_EQ(controller->history().front().outcome, Entry::Outcome::copied(kCopiedNoPermission));
        EXPECT_EQ(desktop.pasteboard->string(), "Buenos días");
        EXPECT_TRUE(log.contains(kCopiedNoPermission));
    }
}

// One row for each reason a look can fail. A new reason needs a row here, with a decision whether
// it proves that something is missing or, like noAnswer, proves nothing.
INSTANTIATE_TEST_SUITE_P(
    Looks, TrustAtTheInsertionTest,
    ::testing::Values(TrustAtTheInsertion{"NoAnswerInTime", platform::accessibility::TrustGap::noAnswer, true},
                      TrustAtTheInsertion{"AssistiveTechnologiesOff",
                                          platform::accessibility::TrustGap::assistiveTechnologiesOff, false},
                      TrustAtTheInsertion{"NoAccessibilityBus", platform::accessibility::TrustGap::noAccessibilityBus,
                                          false},
                      TrustAtTheInsertion{"NoSyntheticKeys", platform::accessibility::TrustGap::noSyntheticKeys,
                                          false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dictation_test
