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
// once the round before shows again where the answer was.
TEST_F(RichUndoTest, EachRoundIsTakenBackByOneUndoKeyOnceTheRoundBeforeShowsAgain) {
    const auto id = dictateRounds(3);
    ASSERT_EQ(field->text(), "Buenas tardes 2");
    std::vector<std::string> shownAtEachKey;
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event&) { shownAtEachKey.push_back(field->text()); };
    desktop.keys->clear();
    escape();
    desktop.afterKey = nullptr;
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::undo, Key::undo, Key::undo}));
    EXPECT_EQ(shownAtEachKey, (std::vector<std::string>{"Buenas tardes 1", "Buenos días", "hola"}));
    EXPECT_EQ(field->text(), "hola");
    EXPECT_TRUE(log.contains("Deshecho (⌘Z)"));
    EXPECT_TRUE(controller->sessions().session(id)->isUndone);
}

// The program's undo gave back something else than the round before: no
// further key goes, and the original is copied.
TEST_F(RichUndoTest, NoFurtherKeyGoesWhereTheRoundBeforeDoesNotShowAgain) {
    const auto id = dictateRounds(2);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::undo) field->edit("otra cosa", {9, 0});
    };
    desktop.keys->clear();
    escape();
    desktop.afterKey = nullptr;
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::undo}));
    expectTheOriginalCopiedAndTheFieldLeftAlone(id, "otra cosa", kChanged);
}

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

// An answer put in at the caret replaced nothing: the way back of text stays.
TEST_F(RichUndoTest, AnAnswerPutInAtTheCaretIsTakenBackAsText) {
    field->setText("hola ", {5, 0});
    dictate("escribe un saludo", "Buenos días");
    ASSERT_EQ(field->text(), "hola Buenos días");
    desktop.keys->clear();
    escape();
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::deleteBackward}));
    EXPECT_EQ(field->text(), "hola ");
    EXPECT_TRUE(log.contains("Deshecho (Accesibilidad)"));
}

}  // namespace
}  // namespace dictation_test
