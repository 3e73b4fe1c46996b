// Escape in a field that holds more than text (a word processor's document,
// a rich-text editor): the program's own undo gives back what a paste of the
// original's text would not (a list's labels, a note, a page break, a link),
// where it is known to give back exactly that; else nothing is touched and
// the original is copied.
#include "tests/app/Dictation/DictationFixture.hpp"

namespace dictation_test {
namespace {

using Key = platform::input::FakeKeySynth::Key;
using platform::accessibility::TextRange;

constexpr const char* kUnsure = "El deshacer de la app no lo devolvería tal cual";
constexpr const char* kChanged = "El texto ya no está como lo dejé";
constexpr const char* kNotUndone = "La app no deshizo la respuesta";
constexpr const char* kOtherApp = "Estás en otra app";

class RichUndoTest : public DictationTest {
public:
    void SetUp() override {
        DictationTest::SetUp();
        field = desktop.focusField(42, "Documento", "hola", {0, 4});
        field->setHoldsMoreThanText(true);
    }
    void expectTheOriginalCopiedAndTheFieldLeftAlone(const platform::UUID& id, const std::string& fieldBefore,
                                                     const std::string& reason) {
        EXPECT_EQ(field->text(), fieldBefore);
        EXPECT_EQ(desktop.pasteboard->string(), "hola");
        EXPECT_EQ(overlayState(), OverlayState::done("Original copiado"));
        EXPECT_TRUE(log.contains("No se pudo deshacer: " + reason + ". Original al portapapeles")) << reason;
        EXPECT_FALSE(log.containsPrefix("Deshecho"));
        EXPECT_FALSE(controller->sessions().session(id)->isUndone);
    }
    std::shared_ptr<FakeTextField> field;
};

TEST_F(RichUndoTest, AnAnswerStillSelectedAsItWasLeftIsTakenBackByTheProgramsOwnUndoAtOnce) {
    const auto id = dictateRounds(1);
    ASSERT_TRUE(log.contains("Insertado y seleccionado"));
    desktop.keys->clear();
    const double before = desktop.scheduler->elapsed();
    escape();
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::undo}));
    EXPECT_EQ(field->text(), "hola");
    EXPECT_TRUE(log.contains("Deshecho (⌘Z)"));
    EXPECT_TRUE(controller->sessions().session(id)->isUndone);
    EXPECT_LT(desktop.scheduler->elapsed() - before, 1.0);
    EXPECT_EQ(clipboard(), pasteboardBefore);
}

// Each round is one paste, one step of the program's undo: each key goes
// once the round before shows again where the answer was, and the last once
// the first answer is gone from there.
class BackToBackTest : public RichUndoTest, public ::testing::WithParamInterface<int> {};

TEST_P(BackToBackTest, EachRoundIsTakenBackByOneUndoKeyOnceTheRoundBeforeShowsAgain) {
    const int rounds = GetParam();
    const auto id = dictateRounds(rounds);
    // What the field showed before each round, newest first.
    std::vector<std::string> before{"hola", "Buenos días"};
    for (int i = 1; i + 1 < rounds; ++i) before.push_back("Buenas tardes " + std::to_string(i));
    std::reverse(before.begin(), before.end());
    std::vector<std::string> shownAtEachKey;
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event&) { shownAtEachKey.push_back(field->text()); };
    desktop.keys->clear();
    escape();
    desktop.afterKey = nullptr;
    EXPECT_EQ(desktop.keys->keys(), std::vector<Key>(static_cast<size_t>(rounds), Key::undo));
    EXPECT_EQ(shownAtEachKey, before);
    EXPECT_EQ(field->text(), "hola");
    EXPECT_TRUE(log.contains("Deshecho (⌘Z)"));
    EXPECT_TRUE(controller->sessions().session(id)->isUndone);
}

INSTANTIATE_TEST_SUITE_P(Rounds, BackToBackTest, ::testing::Values(2, 3),
                         [](const auto& info) { return std::to_string(info.param) + "Rounds"; });

// After a key the field does not show what the program's undo should have
// given: no further key goes, and the user is told that part was undone,
// with the original on the pasteboard.
struct StoppedAfterAKey {
    const char* name;
    int rounds;
    int atKey;  // the undo key after which the field goes wrong, 1 the first
    std::function<void(RichUndoTest&)> disturb;
    const char* fieldAfter;
    const char* reason;
    bool pasteboardTakesTheOriginal;
};

void PrintTo(const StoppedAfterAKey& c, std::ostream* os) { *os << c.name; }

// The program's undo shows nothing: the answer it took back is there again.
void answerShownAgain(RichUndoTest& t) { t.field->setText("Buenos días", {0, 11}); }

class StoppedAfterAKeyTest : public RichUndoTest, public ::testing::WithParamInterface<StoppedAfterAKey> {};

TEST_P(StoppedAfterAKeyTest, SaysThatPartWasUndoneAndCopiesTheOriginal) {
    const StoppedAfterAKey& c = GetParam();
    const auto id = dictateRounds(c.rounds);
    int undoKeys = 0;
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::undo && ++undoKeys == c.atKey) c.disturb(*this);
    };
    desktop.pasteboard->failWrites(!c.pasteboardTakesTheOriginal);
    desktop.keys->clear();
    escape();
    desktop.afterKey = nullptr;

    EXPECT_EQ(desktop.keys->keys(), std::vector<Key>(static_cast<size_t>(c.atKey), Key::undo));
    EXPECT_EQ(field->text(), c.fieldAfter);
    const std::string logged = std::string("No se pudo deshacer del todo: ") + c.reason;
    if (c.pasteboardTakesTheOriginal) {
        EXPECT_EQ(desktop.pasteboard->string(), "hola");
        EXPECT_EQ(overlayState(), OverlayState::done("Deshecho en parte: original copiado"));
        EXPECT_TRUE(log.contains(logged + ". Original al portapapeles")) << logged;
    } else {
        EXPECT_EQ(clipboard(), pasteboardBefore);
        EXPECT_EQ(overlayState(), OverlayState::done("Deshecho en parte: no se pudo copiar el original"));
        EXPECT_TRUE(log.contains(logged + ". No se pudo copiar al portapapeles")) << logged;
    }
    EXPECT_FALSE(log.containsPrefix("Deshecho ("));
    EXPECT_FALSE(log.containsPrefix("No se pudo deshacer: "));
    EXPECT_FALSE(controller->sessions().session(id)->isUndone);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoppedAfterAKeyTest,
    ::testing::Values(
        StoppedAfterAKey{"OneRoundTheAnswerStillThere", 1, 1, answerShownAgain, "Buenos días", kNotUndone, true},
        StoppedAfterAKey{"TwoRoundsTheFirstAnswerStillThere", 2, 2, answerShownAgain, "Buenos días", kNotUndone,
                         true},
        // The program's undo gave back something else than the round before.
        StoppedAfterAKey{"TwoRoundsTheRoundBeforeNotShownAgain", 2, 1,
                         [](RichUndoTest& t) { t.field->edit("otra cosa", {9, 0}); }, "otra cosa", kChanged, true},
        StoppedAfterAKey{"TwoRoundsAnotherProgramInFrontBeforeTheSecondKey", 2, 1,
                         [](RichUndoTest& t) {
                             t.desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
                             t.desktop.workspace->setFrontmost(77);
                             t.desktop.workspace->setActivation(platform::desktop::FakeWorkspace::Activation::refused);
                         },
                         "Buenos días", kOtherApp, true},
        // What the key did cannot be seen: it is not taken as done.
        StoppedAfterAKey{"OneRoundTheFieldNoLongerAnswering", 1, 1,
                         [](RichUndoTest& t) { t.field->setUnansweredReads(1000); }, "hola", kNotUndone, true},
        StoppedAfterAKey{"OneRoundThePasteboardRefusingTheOriginal", 1, 1, answerShownAgain, "Buenos días",
                         kNotUndone, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Between the rounds the user changed the field and left it reading as the
// round left it (a letter deleted and typed again, or bold put on a word):
// the next round continues the steps, but the program's undo holds the
// user's steps between them. Each key is checked against the whole field as
// it read before the paste it takes back: the key that meets the user's
// step stops the way back there.
struct EditBetween {
    const char* name;
    std::function<void(FakeTextField&)> edit;
    const char* fieldAfter;  // once the second key took back the user's last step
};

void PrintTo(const EditBetween& c, std::ostream* os) { *os << c.name; }

class EditBetweenTheRoundsTest : public RichUndoTest, public ::testing::WithParamInterface<EditBetween> {};

TEST_P(EditBetweenTheRoundsTest, IsNotTakenForTheRoundBefore) {
    const EditBetween& c = GetParam();
    const auto id = dictateRounds(1);
    c.edit(*field);
    field->setSelectedTextRange({0, 11});
    desktop.scheduler->advance(1);
    dictate("otra vez", "Buenas tardes");
    ASSERT_EQ(field->text(), "Buenas tardes");
    desktop.keys->clear();
    escape();
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::undo, Key::undo}));
    EXPECT_EQ(field->text(), c.fieldAfter);
    EXPECT_EQ(desktop.pasteboard->string(), "hola");
    EXPECT_EQ(overlayState(), OverlayState::done("Deshecho en parte: original copiado"));
    EXPECT_TRUE(log.contains(std::string("No se pudo deshacer del todo: ") + kNotUndone + ". Original al portapapeles"));
    EXPECT_FALSE(log.containsPrefix("Deshecho ("));
    EXPECT_FALSE(controller->sessions().session(id)->isUndone);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditBetweenTheRoundsTest,
    ::testing::Values(EditBetween{"ALetterDeletedAndTypedAgain",
                                  [](FakeTextField& f) {
                                      f.edit("Buenos d\u00EDa", {10, 0});
                                      f.edit("Buenos d\u00EDas", {11, 0});
                                  },
                                  "Buenos d\u00EDa"},
                      // A change of format: a step of its undo that leaves the text as it was.
                      EditBetween{"AWordMadeBold", [](FakeTextField& f) { f.edit("Buenos d\u00EDas", {0, 6}); },
                                  "Buenos d\u00EDas"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the program's undo cannot be known to give back exactly the
// original, nothing is sent to the field: the original is copied.
struct UnsureUndo {
    const char* name;
    int rounds;
    std::function<void(RichUndoTest&, const platform::UUID&)> arrange;  // after the dictations
    bool byEscape;  // else "Recuperar original", once the undo's window has passed
    const char* reason;
};

void PrintTo(const UnsureUndo& c, std::ostream* os) { *os << c.name; }

class UnsureUndoTest : public RichUndoTest, public ::testing::WithParamInterface<UnsureUndo> {};

TEST_P(UnsureUndoTest, CopiesTheOriginalAndSendsNothing) {
    const UnsureUndo& c = GetParam();
    const auto id = dictateRounds(c.rounds);
    c.arrange(*this, id);
    const std::string before = field->text();
    desktop.keys->clear();
    if (c.byEscape) {
        ASSERT_TRUE(escape());
    } else {
        desktop.scheduler->advance(10);
        controller->undo(id);
        desktop.scheduler->settle();
    }
    EXPECT_TRUE(desktop.keys->keys().empty());
    expectTheOriginalCopiedAndTheFieldLeftAlone(id, before, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsureUndoTest,
    ::testing::Values(
        UnsureUndo{"TheAnswerEdited", 1,
                   [](RichUndoTest& t, const platform::UUID&) { t.field->edit("Buenos días, amigo", {18, 0}); }, true,
                   kChanged},
        // Still there, but no longer selected as it was left: the user may have written elsewhere.
        UnsureUndo{"TheAnswerNoLongerSelected", 1,
                   [](RichUndoTest& t, const platform::UUID&) { t.field->setText("Buenos días", {0, 0}); }, true,
                   kChanged},
        UnsureUndo{"RecuperarOriginalOnceTheUserMayHaveGoneOn", 1, [](RichUndoTest&, const platform::UUID&) {},
                   false, kUnsure},
        UnsureUndo{"TwoRoundsRecuperarOriginalLater", 2, [](RichUndoTest&, const platform::UUID&) {}, false,
                   kUnsure},
        // The user's own edit lies between the two rounds' pastes.
        UnsureUndo{"ARoundOnAnEditedAnswer", 1,
                   [](RichUndoTest& t, const platform::UUID&) {
                       t.field->edit("Buenos días!", {0, 12});
                       t.desktop.scheduler->advance(1);
                       t.dictate("otra vez", "Buenas tardes");
                   },
                   true, kUnsure},
        // The user wrote after the answer, then selected it again for the
        // next round: the program's undo would take the user's words first.
        UnsureUndo{"ARoundAfterTheUsersOwnWordsInTheField", 1,
                   [](RichUndoTest& t, const platform::UUID&) {
                       t.field->edit("Buenos días Fin", {15, 0});
                       t.field->setSelectedTextRange({0, 11});
                       t.desktop.scheduler->advance(1);
                       t.dictate("otra vez", "Buenas tardes");
                       ASSERT_EQ(t.field->text(), "Buenas tardes Fin");
                   },
                   true, kUnsure},
        // The same words selected in another field of the program: its undo
        // knows nothing of the first round.
        UnsureUndo{"ARoundInAnotherFieldOfTheProgram", 1,
                   [](RichUndoTest& t, const platform::UUID&) {
                       auto other = std::make_shared<FakeTextField>("Buenos días", TextRange{0, 11});
                       other->setHoldsMoreThanText(true);
                       t.desktop.accessibility->setFocusedElement(42, other);
                       t.field = other;
                       t.desktop.scheduler->advance(1);
                       t.dictate("otra vez", "Buenas tardes");
                       ASSERT_EQ(other->text(), "Buenas tardes");
                   },
                   true, kUnsure},
        // The return pasted the first round over the second.
        UnsureUndo{"AfterAReturnToTheFirstRound", 2,
                   [](RichUndoTest& t, const platform::UUID& id) {
                       t.controller->revertToPrevious(id);
                       t.desktop.scheduler->settle();
                       ASSERT_EQ(t.field->text(), "Buenos días");
                   },
                   true, kUnsure}),
    [](const auto& info) { return std::string(info.param.name); });

// A way back that sent no key changed nothing in the field: its steps stay
// known, and a later round on the answer is taken back with the rest.
struct NoKeySent {
    const char* name;
    std::function<void(RichUndoTest&, const platform::UUID&)> request;  // fails before any key
    std::function<void(RichUndoTest&)> restore;
};

void PrintTo(const NoKeySent& c, std::ostream* os) { *os << c.name; }

class NoKeySentTest : public RichUndoTest, public ::testing::WithParamInterface<NoKeySent> {};

TEST_P(NoKeySentTest, KeepsTheStepsForALaterRound) {
    const NoKeySent& c = GetParam();
    const auto id = dictateRounds(2);
    desktop.keys->clear();
    c.request(*this, id);
    desktop.scheduler->settle();
    ASSERT_TRUE(desktop.keys->keys().empty());
    ASSERT_EQ(overlayState(), OverlayState::done("Original copiado"));
    c.restore(*this);
    desktop.scheduler->advance(10);

    dictate("otra vez", "Buenas noches");
    ASSERT_EQ(controller->sessions().session(id)->rounds.size(), 3u);
    desktop.keys->clear();
    escape();
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::undo, Key::undo, Key::undo}));
    EXPECT_EQ(field->text(), "hola");
    EXPECT_TRUE(log.contains("Deshecho (⌘Z)"));
    EXPECT_TRUE(controller->sessions().session(id)->isUndone);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, NoKeySentTest,
    ::testing::Values(NoKeySent{"EscapeWithAnotherProgramInFront",
                                [](RichUndoTest& t, const platform::UUID&) {
                                    t.desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
                                    t.desktop.workspace->setFrontmost(77);
                                    t.desktop.workspace->setActivation(
                                        platform::desktop::FakeWorkspace::Activation::refused);
                                    t.escape();
                                },
                                [](RichUndoTest& t) {
                                    t.desktop.workspace->setActivation(
                                        platform::desktop::FakeWorkspace::Activation::immediate);
                                    t.desktop.workspace->setFrontmost(42);
                                }},
                      NoKeySent{"RecuperarOriginalOnceEscapesSecondsHavePassed",
                                [](RichUndoTest& t, const platform::UUID& id) {
                                    t.desktop.scheduler->advance(10);
                                    t.controller->undo(id);
                                },
                                [](RichUndoTest&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

// One answer, Escape: the field shows the original again, by the way back
// its paste allows.
struct OneAnswer {
    const char* name;
    const char* original;  // the field before the dictation
    TextRange selection;
    const char* answer;
    const char* pasted;  // the field with the answer
    Key key;
    const char* logLine;
};

void PrintTo(const OneAnswer& c, std::ostream* os) { *os << c.name; }

class OneAnswerTest : public RichUndoTest, public ::testing::WithParamInterface<OneAnswer> {};

TEST_P(OneAnswerTest, EscapeShowsTheOriginalAgain) {
    const OneAnswer& c = GetParam();
    field->setText(c.original, c.selection);
    dictate("hazlo", c.answer);
    ASSERT_EQ(field->text(), c.pasted);
    desktop.keys->clear();
    escape();
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{c.key}));
    EXPECT_EQ(field->text(), c.original);
    EXPECT_TRUE(log.contains(c.logLine));
    EXPECT_TRUE(controller->sessions().latest()->isUndone);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OneAnswerTest,
    ::testing::Values(
        // Put in at the caret, it replaced nothing: the way back of text stays.
        OneAnswer{"PutInAtTheCaret", "hola ", {5, 0}, "Buenos días", "hola Buenos días", Key::deleteBackward,
                  "Deshecho (Accesibilidad)"},
        // The original begins with the answer: once the undo shows it, the
        // answer is there only as its beginning, and counts as gone.
        OneAnswer{"TheBeginningOfTheOriginal", "hola, buenas tardes", {0, 19}, "hola", "hola", Key::undo,
                  "Deshecho (⌘Z)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dictation_test
