// Escape undo and the return to the previous version.
#include "tests/app/Dictation/DictationFixture.hpp"

namespace dictation_test {
namespace {

using Key = platform::input::FakeKeySynth::Key;
using platform::desktop::FakeWorkspace;

class UndoTest : public DictationTest {
public:
    void SetUp() override {
        DictationTest::SetUp();
        field = desktop.focusField(42, "Editor", "hola", {0, 4});
    }
    // Another program comes to the front at the first look at the focus.
    void switchAwayDuringTheChecks() {
        desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
        desktop.accessibility->onLookUp([this] { desktop.workspace->setFrontmost(77); });
    }
    std::shared_ptr<FakeTextField> field;
};

TEST_F(UndoTest, AnEmptyOriginalIsTakenBackWithTheDeleteKey) {
    field->setText("", {0, 0});
    dictate("escribe un saludo", "Buenos días");
    ASSERT_EQ(field->text(), "Buenos días");
    desktop.keys->clear();
    escape();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::deleteBackward}));
    EXPECT_TRUE(log.contains("Deshecho (Accesibilidad)"));
}

TEST_F(UndoTest, TheDeleteKeyGoesOnlyWhileTheProgramIsStillInFront) {
    field->setText("", {0, 0});
    dictate("escribe un saludo", "Buenos días");
    desktop.keys->clear();
    switchAwayDuringTheChecks();
    escape();
    EXPECT_TRUE(desktop.keys->keys().empty());
    EXPECT_EQ(field->text(), "Buenos días");
    EXPECT_TRUE(log.contains("No se pudo deshacer: Estás en otra app"));
    EXPECT_EQ(overlayState(), OverlayState::done("Estás en otra app"));
}

// A plain field's one round whose answer the user edited since: the
// program's undo key would take back the user's last edit rather than the
// answer, so where the field reads whole and not as the round left it, no
// key goes and the original is copied. Where it reads as the round left it
// (the answer in a form that cannot be checked) or cannot be read whole, the
// key goes, and the field is read after it.
struct EditedOneRound {
    const char* name;
    std::function<void(FakeTextField&)> afterTheRound;
    bool keyGoes;
    const char* fieldAfter;
    const char* logged;
    OverlayState shown;
    bool undone;
};

void PrintTo(const EditedOneRound& c, std::ostream* os) { *os << c.name; }

class EditedOneRoundTest : public UndoTest, public ::testing::WithParamInterface<EditedOneRound> {};

TEST_P(EditedOneRoundTest, GetsTheUndoKeyOnlyWhereItCannotTakeBackTheUsersEdit) {
    const EditedOneRound& c = GetParam();
    if (!c.afterTheRound) field->setPasteForm([](const std::string&) { return std::string("Buenos dias"); });
    dictateRounds(1);
    if (c.afterTheRound) c.afterTheRound(*field);
    desktop.keys->clear();
    escape();
    EXPECT_EQ(desktop.keys->keys(), c.keyGoes ? std::vector<Key>{Key::undo} : std::vector<Key>{});
    EXPECT_EQ(field->text(), c.fieldAfter);
    EXPECT_TRUE(log.contains(c.logged));
    EXPECT_EQ(overlayState(), c.shown);
    EXPECT_EQ(controller->sessions().latest()->isUndone, c.undone);
    if (!c.undone) {
        EXPECT_EQ(desktop.pasteboard->string(), "hola");
    }
}

const char* const kLeftAlone =
    "No se pudo deshacer: El texto ya no est\u00E1 como lo dej\u00E9. Original al portapapeles";

INSTANTIATE_TEST_SUITE_P(
    Edits, EditedOneRoundTest,
    ::testing::Values(
        // A word deleted, another typed: each a step of the program's undo.
        EditedOneRound{"TwoEditsOfTheUsers",
                       [](FakeTextField& f) {
                           f.edit("Buenos", {6, 0});
                           f.edit("Buenos tardes", {13, 0});
                       },
                       false, "Buenos tardes", kLeftAlone, OverlayState::done("Original copiado"), false},
        EditedOneRound{"AnEditTheProgramKeptNoStepFor",
                       [](FakeTextField& f) { f.setText("Muy buenos d\u00EDas", {15, 0}); }, false,
                       "Muy buenos d\u00EDas", kLeftAlone, OverlayState::done("Original copiado"), false},
        // Read in part, the field cannot tell: the key goes, and takes back the user's edit.
        EditedOneRound{"AnEditInAFieldReadInPart",
                       [](FakeTextField& f) {
                           f.edit("Muy buenos d\u00EDas", {15, 0});
                           f.setReadInPart(true);
                       },
                       true, "Buenos d\u00EDas",
                       "No se pudo deshacer del todo: La app no deshizo la respuesta. Original al portapapeles",
                       OverlayState::done("Deshecho en parte: original copiado"), false},
        // As the round left it, its answer in a form that cannot be checked: the key takes the paste back.
        EditedOneRound{"NoEditTheAnswerInAFormOfItsOwn", nullptr, true, "hola", "Deshecho (\u2318Z)",
                       OverlayState::hidden(), true}),
    [](const auto& info) { return std::string(info.param.name); });

// The field as the round left it is known on every road that puts an
// answer in: a plain field's round the user then edited gets no undo key on
// any of them, the original copied.
struct EditedRoad {
    const char* name;
    std::string text;
    TextRange selection;
    std::function<void(DictationTest&, FakeTextField&)> arrange;
};

void PrintTo(const EditedRoad& c, std::ostream* os) { *os << c.name; }

class EditedRoundOnEveryRoadTest : public DictationTest, public ::testing::WithParamInterface<EditedRoad> {};

TEST_P(EditedRoundOnEveryRoadTest, GetsNoUndoKey) {
    const EditedRoad& c = GetParam();
    auto field = desktop.focusField(42, "Editor", c.text, c.selection);
    c.arrange(*this, *field);
    dictate("mej\u00F3ralo", "UNO.");
    ASSERT_TRUE(log.containsPrefix("Insertado"));
    const std::string original = controller->sessions().latest()->original;
    const std::string edited = field->text() + " y m\u00E1s";
    field->edit(edited, {static_cast<int64_t>(platform::utf16Length(edited)), 0});
    desktop.keys->clear();
    escape();
    EXPECT_EQ(desktop.keys->keys(), std::vector<Key>{});
    EXPECT_EQ(field->text(), edited);
    EXPECT_TRUE(log.contains(kLeftAlone));
    EXPECT_EQ(desktop.pasteboard->string(), original);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, EditedRoundOnEveryRoadTest,
    ::testing::Values(
        // Made backwards in a field that takes no selection: the line's end,
        // away from the caret, goes in again with the answer.
        EditedRoad{"TheLineEndPastedAgain", "uno\ndos", {0, 4},
                   [](DictationTest&, FakeTextField& f) {
                       f.setSelectable(false);
                       f.setSelectedBackwards(true);
                   }},
        // Read by the copy key, a word that reads alike on both sides of the caret has no place.
        EditedRoad{"APasteWithNoKnownPlace", "holahola", {4, 4},
                   [](DictationTest&, FakeTextField& f) {
                       f.setSelectedBackwards(true);
                       f.setSelectionInDoubt(true);
                   }},
        // The same in a document, which the program's own undo takes back.
        EditedRoad{"ADocumentsPasteWithNoKnownPlace", "holahola", {4, 4},
                   [](DictationTest&, FakeTextField& f) {
                       f.setHoldsMoreThanText(true);
                       f.setSelectedBackwards(true);
                       f.setSelectionInDoubt(true);
                   }},
        // And one longer than its window, read in part.
        EditedRoad{"ADocumentReadInPartsPasteWithNoKnownPlace", "holahola", {4, 4},
                   [](DictationTest&, FakeTextField& f) {
                       f.setHoldsMoreThanText(true);
                       f.setReadInPart(true);
                       f.setSelectedBackwards(true);
                       f.setSelectionInDoubt(true);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// A browser shows a selection a moment after taking it: the check waits for
// the result to show rather than take it for the user's edit.
TEST_F(UndoTest, AResultSelectedLateIsStillVerifiedAndReplaced) {
    dictateRounds(1);
    field->setSelectionLag(4);
    desktop.keys->clear();
    escape();
    EXPECT_EQ(field->text(), "hola");
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::paste}));
    EXPECT_TRUE(log.contains("Deshecho (Accesibilidad)"));
}

// A browser's rich-text editor drops a selection set over the one it
// shows: the answer still selected as the insertion left it is taken back
// as it is, with no new selection and no wait for one.
TEST_F(UndoTest, AnAnswerStillSelectedAsItWasLeftIsTakenBackWithoutSelectingItAgain) {
    dictateRounds(1);
    ASSERT_TRUE(log.contains("Insertado y seleccionado"));
    field->setDropsASelectionSetOverItself(true);
    const auto requests = field->selectionRequests().size();
    const double before = desktop.scheduler->elapsed();
    desktop.keys->clear();
    escape();
    EXPECT_EQ(field->text(), "hola");
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::paste}));
    EXPECT_TRUE(log.contains("Deshecho (Accesibilidad)"));
    EXPECT_LT(desktop.scheduler->elapsed() - before, Parlox::PasteLanding::readBackLimit);
    // The only selection set is the original's, once it is back.
    const auto after = field->selectionRequests();
    ASSERT_EQ(after.size(), requests + 1);
    EXPECT_EQ(after.back(), (platform::accessibility::TextRange{0, 4}));
}

// Escape's grab takes the focus from the window while the key is down: the
// check waits for it to come back rather than call it another field. A busy
// program, slow to answer each look, tells it back late, and a busy desktop
// may not list it or not answer for it at all a while; while no focus is
// told it is waited for a few seconds, but a focus in another field only
// for the second.
using Miss = platform::accessibility::FocusLookup::Miss;

struct FocusBack {
    const char* name;
    double lookTakes;       // each look at the focus, in seconds
    double noFocusFor;      // the look tells no focus this long
    Miss why;               // and why it tells none
    bool thenOtherField;    // after it, another field has the focus, else the result's
    bool undone;
    double lookedAtMost;    // seconds from the first look to the last
};

void PrintTo(const FocusBack& c, std::ostream* os) { *os << c.name; }

class FocusBackTest : public UndoTest, public ::testing::WithParamInterface<FocusBack> {};

TEST_P(FocusBackTest, TheUndoWaitsForTheFocusToComeBack) {
    const FocusBack& c = GetParam();
    dictateRounds(1);
    const std::string result = field->text();
    auto other = std::make_shared<FakeTextField>("nota aparte", TextRange{0, 4});
    std::optional<double> firstLook;
    double lastLook = 0;
    desktop.accessibility->onLookUp([&] {
        const double at = desktop.scheduler->elapsed();
        if (!firstLook) firstLook = at;
        lastLook = at;
        desktop.scheduler->sleep(c.lookTakes);
        if (at - *firstLook < c.noFocusFor)
            desktop.accessibility->scriptMisses({c.why});
        else if (c.thenOtherField)
            desktop.accessibility->setFocusedElement(42, other);
    });
    desktop.keys->clear();
    escape();
    desktop.accessibility->onLookUp(nullptr);

    EXPECT_EQ(field->text(), c.undone ? "hola" : result);
    EXPECT_EQ(log.contains("Deshecho (Accesibilidad)"), c.undone);
    if (!c.undone) {
        EXPECT_TRUE(log.contains("No se pudo deshacer: Estás en otro campo. Original al portapapeles"));
        EXPECT_TRUE(desktop.keys->keys().empty());
    }
    ASSERT_TRUE(firstLook);
    EXPECT_LE(lastLook - *firstLook, c.lookedAtMost);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FocusBackTest,
    ::testing::Values(FocusBack{"AMomentInAQuickProgram", 0.0, 0.05, Miss::nothingFocused, false, true, 1.0},
                      FocusBack{"SecondsInABusyProgram", 0.6, 3.0, Miss::nothingFocused, false, true, 5.0},
                      FocusBack{"SecondsUnlistedOnABusyDesktop", 0.6, 3.0, Miss::notListed, false, true, 5.0},
                      FocusBack{"SecondsUnansweredInABusyProgram", 0.6, 3.0, Miss::noAnswer, false, true, 5.0},
                      FocusBack{"NoFocusPastTheWait", 0.1, 60.0, Miss::nothingFocused, false, false, 5.1},
                      FocusBack{"AnotherFieldAfterNoFocus", 0.1, 2.0, Miss::nothingFocused, true, false, 2.2},
                      FocusBack{"AnotherFieldAtOnce", 0.1, 0.0, Miss::nothingFocused, true, false, 1.1}),
    [](const auto& info) { return std::string(info.param.name); });

// Escape is still down as the undo it asked for begins, and its grab would
// take the undo's key: each key waits until Escape is let go. (The undo key
// comes only after the text check has waited its second.)
TEST_F(UndoTest, EachUndoKeyWaitsUntilEscapeIsLetGo) {
    struct Case {
        const char* name;
        const char* original;
        // The field shows the result in a form of its own, which cannot be
        // checked: only the undo key is left.
        bool shownInAFormOfItsOwn;
        double held;
        Key key;
        const char* action;
        const char* logLine;
    };
    for (const Case& c : {Case{"the original pasted back", "hola", false, 0.3, Key::paste, "pegar",
                               "Deshecho (Accesibilidad)"},
                          Case{"the result deleted", "", false, 0.3, Key::deleteBackward, "borrar",
                               "Deshecho (Accesibilidad)"},
                          Case{"the undo key", "hola", true, 1.5, Key::undo, "deshacer", "Deshecho (⌘Z)"}}) {
        SCOPED_TRACE(c.name);
        field->setText(c.original, {0, static_cast<int64_t>(std::string(c.original).size())});
        if (c.shownInAFormOfItsOwn) field->setPasteForm([](const std::string&) { return std::string("Buenos dias"); });
        dictate("hazlo formal", "Buenos días");
        desktop.keys->clear();
        auto& scheduler = *desktop.scheduler;
        std::optional<double> keyAt;
        desktop.afterKey = [&](const platform::input::FakeKeySynth::Event&) { keyAt = scheduler.elapsed(); };
        const double pressedAt = scheduler.elapsed();
        desktop.keyboard->press(kEscape);
        desktop.keyboard->setOnLook([&] {
            if (scheduler.elapsed() - pressedAt >= c.held - 1e-9) desktop.keyboard->release(kEscape);
        });
        EXPECT_TRUE(hotKeys->press(kEscape, 0));
        scheduler.settle();
        hotKeys->release(kEscape);

        EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{c.key}));
        ASSERT_TRUE(keyAt);
        EXPECT_GE(*keyAt - pressedAt, c.held - 1e-9);
        EXPECT_EQ(field->text(), c.original);
        const std::string waited = std::string(" s a que se soltara Esc o el atajo antes de ") + c.action;
        const auto lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind("Esperado ", 0) == 0 && line.size() > waited.size() &&
                   line.compare(line.size() - waited.size(), waited.size(), waited) == 0;
        })) << waited;
        EXPECT_TRUE(log.contains(c.logLine));
        EXPECT_EQ(clipboard(), pasteboardBefore);
        desktop.afterKey = nullptr;
        desktop.keyboard->setOnLook(nullptr);
        scheduler.advance(10);
    }
}

struct UndoFailure {
    const char* name;
    std::function<void(UndoTest&)> arrange;  // after the dictations
    int rounds;
    const char* reason;
};

void PrintTo(const UndoFailure& c, std::ostream* os) { *os << c.name; }

class UndoFailureTest : public UndoTest, public ::testing::WithParamInterface<UndoFailure> {};

TEST_P(UndoFailureTest, TheOriginalGoesToThePasteboardAndTheFieldIsLeftAlone) {
    const UndoFailure& c = GetParam();
    const auto id = dictateRounds(c.rounds);
    c.arrange(*this);
    const std::string before = field->text();
    desktop.keys->clear();
    controller->undo(id);
    desktop.scheduler->settle();

    EXPECT_TRUE(log.contains(std::string("No se pudo deshacer: ") + c.reason + ". Original al portapapeles"));
    EXPECT_EQ(desktop.pasteboard->string(), "hola");
    EXPECT_EQ(field->text(), before);
    EXPECT_TRUE(desktop.keys->keys().empty());
    EXPECT_FALSE(controller->sessions().session(id)->isUndone);
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(overlayState(), OverlayState::done("Original copiado"));
    EXPECT_TRUE(overlay->visible);
    desktop.scheduler->advance(2.5);
    EXPECT_EQ(overlayState(), OverlayState::hidden());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, UndoFailureTest,
    ::testing::Values(
        UndoFailure{"EditedAfterTwoRounds", [](UndoTest& t) { t.field->edit("Buenas noches", {13, 0}); }, 2,
                    "El texto ya no está como lo dejé"},
        UndoFailure{"EditedInATerminal",
                    [](UndoTest& t) {
                        t.field->setRole(std::string(platform::accessibility::roles::terminal));
                        t.field->edit("$ Buenos días", {13, 0});
                    },
                    1, "Un terminal no deja reemplazar el texto"},
        // Where the text still reads as it was left, a paste would only add to it.
        UndoFailure{"UneditedInATerminal",
                    [](UndoTest& t) {
                        t.field->setRole(std::string(platform::accessibility::roles::terminal));
                        t.field->setTerminalCursor(11);
                    },
                    1, "Un terminal no deja reemplazar el texto"},
        UndoFailure{"AnotherApplicationThatStaysInFront",
                    [](UndoTest& t) {
                        t.desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
                        t.desktop.workspace->setFrontmost(77);
                        t.desktop.workspace->setActivation(FakeWorkspace::Activation::refused);
                    },
                    1, "Estás en otra app"},
        UndoFailure{"NoLongerTrusted", [](UndoTest& t) { t.desktop.accessibility->trusted = false; }, 1,
                    "Sin Accesibilidad"},
        // The user went to another program while the checks ran; its toolkit
        // still reports the focus in the window left behind.
        UndoFailure{"SwitchedAwayBeforeThePasteKey", [](UndoTest& t) { t.switchAwayDuringTheChecks(); }, 1,
                    "Estás en otra app"},
        UndoFailure{"SwitchedAwayBeforeTheUndoKey",
                    [](UndoTest& t) {
                        // Edited in a field read in part, which cannot tell: the undo key is left.
                        t.field->edit("Muy buenos días", {15, 0});
                        t.field->setReadInPart(true);
                        t.switchAwayDuringTheChecks();
                    },
                    1, "Estás en otra app"},
        // Not an edit, not another field: the program does not say.
        UndoFailure{"NoAnswerAboutTheFocus",
                    [](UndoTest& t) {
                        t.desktop.accessibility->scriptMisses(std::vector<platform::accessibility::FocusLookup::Miss>(
                            1000, platform::accessibility::FocusLookup::Miss::noAnswer));
                    },
                    1, "La app no responde"},
        UndoFailure{"NoAnswerAboutTheText", [](UndoTest& t) { t.field->setUnansweredReads(1000); }, 1,
                    "La app no responde"},
        // Its grab would take the key: nothing is sent at all.
        UndoFailure{"EscapeStillDownAfterTheWait",
                    [](UndoTest& t) { t.desktop.keyboard->press(kEscape); }, 1, "Esc o el atajo sin soltar"},
        UndoFailure{"TheShortcutStillDownBeforeTheUndoKey",
                    [](UndoTest& t) {
                        t.field->edit("Muy buenos días", {15, 0});
                        t.field->setReadInPart(true);
                        t.desktop.keyboard->press(kSpace);
                    },
                    1, "Esc o el atajo sin soltar"}),
    [](const auto& info) { return std::string(info.param.name); });

// A desktop too busy to answer whether accessibility is there says nothing
// is missing: the undo goes on and reads the field itself.
TEST_F(UndoTest, ATrustLookLeftUnansweredStillGivesTheOriginalBack) {
    dictateRounds(1);
    desktop.accessibility->trusted = false;
    desktop.accessibility->untrustedBecause = platform::accessibility::TrustGap::noAnswer;
    escape();
    EXPECT_EQ(field->text(), "hola");
    EXPECT_TRUE(log.contains("Deshecho (Accesibilidad)"));
    EXPECT_FALSE(log.containsPrefix("No se pudo deshacer"));
}

TEST_F(UndoTest, BringsTheApplicationBackBeforeReplacing) {
    const auto id = dictateRounds(1);
    desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
    desktop.workspace->setFrontmost(77);
    desktop.workspace->setActivation(FakeWorkspace::Activation::afterChecks, 3);
    const auto sleepsBefore = desktop.scheduler->sleeps().size();
    controller->undo(id);
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), "hola");
    EXPECT_EQ(desktop.workspace->activations(), (std::vector<int32_t>{42}));
    const auto sleeps = desktop.scheduler->sleeps();
    // Two checks find it missing (30 ms each), then 80 ms, then the replacement's own waits.
    EXPECT_EQ(std::vector<double>(sleeps.begin() + static_cast<long>(sleepsBefore), sleeps.begin() + static_cast<long>(sleepsBefore) + 3),
              (std::vector<double>{0.03, 0.03, 0.08}));
}

TEST_F(UndoTest, ASessionIsUndoneOnceAndARevertNeedsTwoRounds) {
    const auto id = dictateRounds(1);
    controller->revertToPrevious(id);  // one round: nothing to go back to
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), "Buenos días");
    EXPECT_TRUE(desktop.workspace->activations().empty());

    controller->undo(id);
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), "hola");
    field->edit("hola de nuevo", {0, 0});
    controller->undo(id);
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), "hola de nuevo");
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Deshecho (Accesibilidad)"), 1);
}

using Request = std::function<void(UndoTest&, const platform::UUID&)>;

void undoRequest(UndoTest& t, const platform::UUID& id) { t.controller->undo(id); }
void revertRequest(UndoTest& t, const platform::UUID& id) { t.controller->revertToPrevious(id); }

// A field whose selection cannot be read, and which does not apply the
// selection the way back sets: right after the paste its caret stands at
// the answer's end with the answer in place, just as with the answer
// selected. Nothing is pasted beside the answer: Escape takes it back by the
// undo key, and a return, which has no undo key, copies the version.
TEST_F(UndoTest, AFieldThatDoesNotApplyASelectionItCannotTellGetsNothingPastedBesideTheAnswer) {
    struct Case {
        const char* name;
        int rounds;
        Request request;
        std::vector<Key> keys;
        const char* text;
        const char* logged;  // none: nothing to log
        OverlayState shown;
    };
    const Case cases[] = {
        {"Escape", 1, undoRequest, {Key::undo}, "hola", "Deshecho (⌘Z)", OverlayState::hidden()},
        {"a return", 2, revertRequest, {}, "Buenas tardes 1", nullptr, OverlayState::done("Versión copiada")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const auto id = dictateRounds(c.rounds);
        field->setSelectionInDoubt(true);
        field->setSelectionLag(-1);
        desktop.keys->clear();
        c.request(*this, id);
        desktop.scheduler->settle();
        EXPECT_EQ(desktop.keys->keys(), c.keys);
        EXPECT_EQ(field->text(), c.text);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        EXPECT_EQ(overlayState(), c.shown);
    }
}

void escapeRequest(UndoTest& t, const platform::UUID&) { t.hotKeys->tap(kEscape, 0); }

struct Repeat {
    const char* name;
    int rounds;
    Request first, second;
    const char* text;  // the field afterwards
};

void PrintTo(const Repeat& c, std::ostream* os) { *os << c.name; }

class RepeatTest : public UndoTest, public ::testing::WithParamInterface<Repeat> {};

TEST_P(RepeatTest, ASecondRequestWhileTheFirstIsUnderWayDoesNothing) {
    const Repeat& c = GetParam();
    const auto id = dictateRounds(c.rounds);
    desktop.keys->clear();
    c.first(*this, id);
    c.second(*this, id);  // before the first one's job has run
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), c.text);
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::undo), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::paste), 1);
    EXPECT_EQ(clipboard(), pasteboardBefore);
}

INSTANTIATE_TEST_SUITE_P(Requests, RepeatTest,
                         ::testing::Values(Repeat{"EscapeThenThePanel", 1, escapeRequest, undoRequest, "hola"},
                                           Repeat{"TwoUndos", 1, undoRequest, undoRequest, "hola"},
                                           Repeat{"TwoReverts", 2, revertRequest, revertRequest, "Buenos días"},
                                           Repeat{"RevertThenUndo", 2, revertRequest, undoRequest, "Buenos días"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UndoTest, AFailedRevertCopiesThePreviousVersion) {
    const auto id = dictateRounds(2);
    field->edit("otra cosa", {0, 0});
    controller->revertToPrevious(id);
    desktop.scheduler->settle();
    EXPECT_EQ(desktop.pasteboard->string(), "Buenos días");
    EXPECT_EQ(overlayState(), OverlayState::done("Versión copiada"));
    EXPECT_EQ(field->text(), "otra cosa");
    EXPECT_EQ(controller->sessions().session(id)->rounds.size(), 2u);
    EXPECT_TRUE(desktop.keys->keys().empty() || desktop.keys->keys().back() != Key::undo);
}

// "Recuperar original" for a session whose answer never went into the
// field (another program was in front, or the pasteboard did not even take
// it): nothing there is Parlox's to take back, and an undo key would undo
// the user's own last edit. The original goes to the pasteboard instead.
TEST_F(UndoTest, AnAnswerThatNeverReachedTheFieldGetsNoUndoKey) {
    struct Case {
        const char* name;
        std::function<void(UndoTest&)> arrange;  // before the dictation
        std::function<void(UndoTest&)> after;    // once it has ended
    };
    for (const Case& c :
         {Case{"copied: another program in front",
               [](UndoTest& t) {
                   t.desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
                   t.writer->whileRunning = [&t](std::stop_token) { t.desktop.workspace->setFrontmost(77); };
               },
               [](UndoTest& t) {
                   t.writer->whileRunning = nullptr;
                   t.desktop.workspace->setFrontmost(42);
               }},
          Case{"not even copied", [](UndoTest& t) { t.desktop.pasteboard->failWrites(true); },
               [](UndoTest& t) { t.desktop.pasteboard->failWrites(false); }}}) {
        SCOPED_TRACE(c.name);
        field->setText("hola", {0, 4});
        c.arrange(*this);
        dictate("hazlo formal", "Buenos días");
        ASSERT_EQ(field->text(), "hola");
        c.after(*this);
        const auto id = controller->sessions().latest()->id;
        desktop.keys->clear();
        controller->undo(id);
        desktop.scheduler->settle();

        EXPECT_TRUE(desktop.keys->keys().empty());
        EXPECT_EQ(field->text(), "hola");
        EXPECT_EQ(desktop.pasteboard->string(), "hola");
        EXPECT_EQ(overlayState(), OverlayState::done("Original copiado"));
        EXPECT_TRUE(log.contains("No se pudo deshacer: La respuesta no se peg\u00F3. Original al portapapeles"));
        EXPECT_FALSE(controller->sessions().session(id)->isUndone);
        desktop.scheduler->advance(10);
    }
}

// A second round only copied (another program was in front), then the
// return to the first, which the field still shows: that version is in the
// field, so the undo puts the original back there.
TEST_F(UndoTest, AReturnToAVersionInTheFieldGivesTheUndoItsKeyBack) {
    dictate("hazlo formal", "Buenos días");
    desktop.scheduler->advance(1);
    desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
    writer->whileRunning = [this](std::stop_token) { desktop.workspace->setFrontmost(77); };
    dictate("otra vez", "Buenas tardes");
    writer->whileRunning = nullptr;
    desktop.workspace->setFrontmost(42);
    const auto id = controller->sessions().latest()->id;
    ASSERT_EQ(controller->sessions().session(id)->rounds.size(), 2u);
    ASSERT_EQ(field->text(), "Buenos días");

    controller->revertToPrevious(id);
    desktop.scheduler->settle();
    ASSERT_TRUE(log.contains("Versi\u00F3n anterior restaurada"));
    desktop.keys->clear();
    controller->undo(id);
    desktop.scheduler->settle();

    EXPECT_EQ(field->text(), "hola");
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::paste}));
    EXPECT_TRUE(log.contains("Deshecho (Accesibilidad)"));
    EXPECT_FALSE(log.containsPrefix("No se pudo deshacer"));
    EXPECT_TRUE(controller->sessions().session(id)->isUndone);
}

// The field showed the answer in no form that can be matched (its length
// limit cut it): the undo takes it back with the program's undo key, and
// sets no selection over what is there.
TEST_F(UndoTest, AnAnswerShownInNoFormThatCanBeMatchedIsTakenBackByTheUndoKey) {
    field->setPasteForm([](const std::string& text) { return text.substr(0, 5); });
    dictate("hazlo formal", "Buenos d\u00EDas");
    ASSERT_EQ(field->text(), "Bueno");
    const auto requests = field->selectionRequests().size();
    desktop.keys->clear();
    escape();
    EXPECT_EQ(field->text(), "hola");
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::undo}));
    EXPECT_EQ(field->selectionRequests().size(), requests);
    EXPECT_TRUE(log.contains("Deshecho (\u2318Z)"));
}

// A one-line field joined the answer's lines with a space: the undo finds
// the answer in that form and puts the original back in its place.
TEST_F(UndoTest, AnAnswerShownInTheFieldsOwnFormIsPutBackInItsPlace) {
    field->setPasteForm([](std::string text) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    });
    dictate("hazlo formal", "Buenos d\u00EDas\nHasta luego");
    ASSERT_EQ(field->text(), "Buenos d\u00EDas Hasta luego");
    desktop.keys->clear();
    escape();
    EXPECT_EQ(field->text(), "hola");
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::paste}));
    EXPECT_TRUE(log.contains("Deshecho (Accesibilidad)"));
}

// A busy program shows the selection the way back sets seconds later: the
// check waits for it, looking at the read-backs' pace, rather than give up
// after a second (the return would then copy the version instead).
TEST_F(UndoTest, TheWayBacksCheckWaitsForABusyProgramsSelectionAtTheReadBacksPace) {
    const auto id = dictateRounds(2);
    // The user clicked after the answer.
    field->setText(field->text(), {static_cast<int64_t>(platform::utf16Length(field->text())), 0});
    field->setSelectionShownAfter([scheduler = desktop.scheduler] { return scheduler->elapsed(); }, 3);
    const int readsBefore = field->selectionReads();
    desktop.keys->clear();
    controller->revertToPrevious(id);
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), "Buenos d\u00EDas");
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::paste}));
    EXPECT_TRUE(log.contains("Versi\u00F3n anterior restaurada"));
    // The check's 3 s and the read-back's own wait for the same program, one
    // look each 0.2 s: a look each 20 ms would be ten times as many.
    EXPECT_LE(field->selectionReads() - readsBefore, 2 * 3 / Parlox::PasteLanding::lookInterval + 10);
}

// A first version in the field, then a second round only copied (another
// program was in front) that "quita la última frase" made the beginning of
// the first. The return accepts only the first version itself in place.
class ReturnAfterACopiedRound : public UndoTest {
public:
    platform::UUID dictateTheRounds() {
        dictate("hazlo formal", "Buenos d\u00EDas. Hasta luego.");
        dictateACopiedRound("quita la \u00FAltima frase", "Buenos d\u00EDas.");
        return controller->sessions().latest()->id;
    }
    // A round whose answer only reaches the pasteboard: another program is in front.
    void dictateACopiedRound(const std::string& heard, const std::string& answer) {
        desktop.scheduler->advance(1);
        desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
        writer->whileRunning = [this](std::stop_token) { desktop.workspace->setFrontmost(77); };
        dictate(heard, answer);
        writer->whileRunning = nullptr;
        desktop.workspace->setFrontmost(42);
    }
};

TEST_F(ReturnAfterACopiedRound, FindsThatVersionInPlaceAndAddsNothing) {
    const auto id = dictateTheRounds();
    ASSERT_EQ(controller->sessions().session(id)->rounds.size(), 2u);
    ASSERT_EQ(field->text(), "Buenos d\u00EDas. Hasta luego.");
    desktop.keys->clear();
    controller->revertToPrevious(id);
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), "Buenos d\u00EDas. Hasta luego.");
    EXPECT_EQ(field->selectionText(), "Buenos d\u00EDas. Hasta luego.");
    EXPECT_TRUE(desktop.keys->keys().empty());
    EXPECT_TRUE(log.contains("Versi\u00F3n anterior restaurada"));
}

TEST_F(ReturnAfterACopiedRound, CopiesThatVersionWhereTheFieldNoLongerShowsItWhole) {
    const auto id = dictateTheRounds();
    field->edit("Buenos d\u00EDas. Hasta", {18, 0});
    desktop.keys->clear();
    controller->revertToPrevious(id);
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), "Buenos d\u00EDas. Hasta");
    EXPECT_TRUE(desktop.keys->keys().empty());
    EXPECT_EQ(desktop.pasteboard->string(), "Buenos d\u00EDas. Hasta luego.");
    EXPECT_EQ(overlayState(), OverlayState::done("Versi\u00F3n copiada"));
}

// The copied round's text is the beginning of what the field shows: the undo
// puts nothing over it, and the original goes to the pasteboard.
TEST_F(ReturnAfterACopiedRound, TheUndoLeavesTheFirstVersionWhole) {
    const auto id = dictateTheRounds();
    desktop.keys->clear();
    controller->undo(id);
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), "Buenos d\u00EDas. Hasta luego.");
    EXPECT_TRUE(desktop.keys->keys().empty());
    EXPECT_EQ(desktop.pasteboard->string(), "hola");
    EXPECT_TRUE(log.contains("No se pudo deshacer: La respuesta no se peg\u00F3. Original al portapapeles"));
    EXPECT_FALSE(controller->sessions().session(id)->isUndone);
}

// A later round pasted: the version to find in place is that one, not the first.
TEST_F(ReturnAfterACopiedRound, FindsTheVersionPastedLastInPlace) {
    dictate("hazlo formal", "Buenos d\u00EDas. Hasta luego.");
    desktop.scheduler->advance(1);
    dictate("quita la \u00FAltima frase", "Buenos d\u00EDas.");
    dictateACopiedRound("a todos", "Buenos d\u00EDas a todos.");
    const auto id = controller->sessions().latest()->id;
    ASSERT_EQ(controller->sessions().session(id)->rounds.size(), 3u);
    ASSERT_EQ(field->text(), "Buenos d\u00EDas.");
    desktop.keys->clear();
    controller->revertToPrevious(id);
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), "Buenos d\u00EDas.");
    EXPECT_TRUE(desktop.keys->keys().empty());
    EXPECT_TRUE(log.contains("Versi\u00F3n anterior restaurada"));
    EXPECT_EQ(controller->sessions().session(id)->rounds.size(), 2u);
}

// Two rounds only copied after the first: the field shows the first version,
// and the previous one (the first copied) is only its beginning there. Neither
// that return nor anything after it may paste over part of the first version.
struct AfterTwoCopiedRounds {
    const char* name;
    Request next;        // after the first return
    const char* copied;  // the pasteboard then
    const char* message;
};

void PrintTo(const AfterTwoCopiedRounds& c, std::ostream* os) { *os << c.name; }

class AfterTwoCopiedRoundsTest : public ReturnAfterACopiedRound,
                                 public ::testing::WithParamInterface<AfterTwoCopiedRounds> {};

TEST_P(AfterTwoCopiedRoundsTest, TheFirstVersionStaysWholeAndTheTextsAreCopied) {
    const AfterTwoCopiedRounds& c = GetParam();
    const auto id = dictateTheRounds();
    dictateACopiedRound("a\u00F1ade un saludo", "Buenos d\u00EDas a todos.");
    ASSERT_EQ(controller->sessions().session(id)->rounds.size(), 3u);
    ASSERT_EQ(field->text(), "Buenos d\u00EDas. Hasta luego.");
    desktop.keys->clear();

    controller->revertToPrevious(id);
    desktop.scheduler->settle();
    EXPECT_FALSE(log.contains("Versi\u00F3n anterior restaurada"));
    EXPECT_EQ(desktop.pasteboard->string(), "Buenos d\u00EDas.");
    EXPECT_EQ(overlayState(), OverlayState::done("Versi\u00F3n copiada"));
    desktop.scheduler->advance(10);

    c.next(*this, id);
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), "Buenos d\u00EDas. Hasta luego.");
    EXPECT_TRUE(desktop.keys->keys().empty());
    EXPECT_EQ(desktop.pasteboard->string(), c.copied);
    EXPECT_EQ(overlayState(), OverlayState::done(c.message));
    EXPECT_FALSE(log.contains("Versi\u00F3n anterior restaurada"));
    EXPECT_EQ(controller->sessions().session(id)->rounds.size(), 3u);
    EXPECT_FALSE(controller->sessions().session(id)->isUndone);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, AfterTwoCopiedRoundsTest,
    ::testing::Values(AfterTwoCopiedRounds{"AnotherReturn", revertRequest, "Buenos d\u00EDas.", "Versi\u00F3n copiada"},
                      AfterTwoCopiedRounds{"TheUndo", undoRequest, "hola", "Original copiado"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two rounds pasted, the second the beginning of the first (and maybe a third
// only copied); then the user's undo in the program itself shows the first
// again, with the caret after it. The second reads in place only as the
// beginning of the first: a return to the first finds it there whole, and any
// other way back copies its text.
struct AfterTheProgramsUndo {
    const char* name;
    const char* first;
    const char* second;
    const char* copiedThird;  // nullptr: none
    Request request;
    const char* copied;  // nullptr: done in place, the first version selected
    const char* shown;   // copied: what the indicator says
    size_t rounds;       // afterwards
};

void PrintTo(const AfterTheProgramsUndo& c, std::ostream* os) { *os << c.name; }

class AfterTheProgramsUndoTest : public ReturnAfterACopiedRound,
                                 public ::testing::WithParamInterface<AfterTheProgramsUndo> {};

TEST_P(AfterTheProgramsUndoTest, TheFieldShowsTheFirstVersionItself) {
    const AfterTheProgramsUndo& c = GetParam();
    dictate("hazlo formal", c.first);
    desktop.scheduler->advance(1);
    dictate("quita la \u00FAltima frase", c.second);
    if (c.copiedThird) dictateACopiedRound("a todos", c.copiedThird);
    const auto id = controller->sessions().latest()->id;
    ASSERT_EQ(controller->sessions().session(id)->rounds.size(), c.copiedThird ? 3u : 2u);
    ASSERT_TRUE(field->undo());
    ASSERT_EQ(field->text(), c.first);
    field->setText(c.first, {static_cast<int64_t>(platform::utf16Length(c.first)), 0});
    desktop.keys->clear();
    c.request(*this, id);
    desktop.scheduler->settle();

    EXPECT_EQ(field->text(), c.first);
    EXPECT_TRUE(desktop.keys->keys().empty());
    EXPECT_EQ(controller->sessions().session(id)->rounds.size(), c.rounds);
    EXPECT_FALSE(controller->sessions().session(id)->isUndone);
    if (c.copied) {
        EXPECT_EQ(desktop.pasteboard->string(), c.copied);
        EXPECT_EQ(overlayState(), OverlayState::done(c.shown));
        EXPECT_FALSE(log.containsPrefix("Deshecho"));
    } else {
        EXPECT_EQ(field->selectionText(), c.first);
        EXPECT_EQ(*controller->sessions().session(id)->current(), c.first);
        EXPECT_TRUE(log.contains("Versi\u00F3n anterior restaurada"));
        EXPECT_EQ(clipboard(), pasteboardBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, AfterTheProgramsUndoTest,
    ::testing::Values(
        AfterTheProgramsUndo{"TheReturn", "Buenos d\u00EDas. Hasta luego.", "Buenos d\u00EDas.", nullptr,
                             revertRequest, nullptr, nullptr, 1},
        AfterTheProgramsUndo{"TheUndo", "Buenos d\u00EDas. Hasta luego.", "Buenos d\u00EDas.", nullptr, undoRequest,
                             "hola", "Original copiado", 2},
        // The original is the beginning of the first version, and the second is not there at all.
        AfterTheProgramsUndo{"TheUndoOfAnOriginalThatBeginsTheFirst", "hola a todos", "Adi\u00F3s.", nullptr,
                             undoRequest, "hola", "Original copiado", 2},
        // The return to the second, which the field received, looks for it in place.
        AfterTheProgramsUndo{"TheReturnOverACopiedThird", "Buenos d\u00EDas. Hasta luego.", "Buenos d\u00EDas.",
                             "Buenos d\u00EDas a todos.", revertRequest, "Buenos d\u00EDas.", "Versi\u00F3n copiada",
                             3}),
    [](const auto& info) { return std::string(info.param.name); });

// The paste key went out but the field kept the result: neither way back
// is called done, and the earlier text goes to the pasteboard.
TEST_F(UndoTest, AFieldThatIgnoresThePasteBackIsNotCalledUndone) {
    for (const bool revert : {false, true}) {
        SCOPED_TRACE(revert ? "revert" : "undo");
        const auto id = dictateRounds(revert ? 2 : 1);
        const std::string result = field->text();
        const auto rounds = controller->sessions().session(id)->rounds.size();
        field->setAcceptsPaste(false);
        desktop.keys->clear();
        if (revert) controller->revertToPrevious(id);
        else controller->undo(id);
        desktop.scheduler->settle();

        EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::paste}));
        EXPECT_EQ(field->text(), result);
        EXPECT_EQ(desktop.pasteboard->string(), revert ? "Buenos días" : "hola");
        EXPECT_EQ(overlayState(), OverlayState::done(revert ? "Versión copiada" : "Original copiado"));
        EXPECT_FALSE(log.contains("Deshecho (Accesibilidad)"));
        EXPECT_FALSE(log.contains("Versi\u00F3n anterior restaurada"));
        EXPECT_FALSE(controller->sessions().session(id)->isUndone);
        EXPECT_EQ(controller->sessions().session(id)->rounds.size(), rounds);
        if (!revert) {
            EXPECT_TRUE(log.contains("No se pudo deshacer: La app no tom\u00F3 el texto. Original al portapapeles"));
        }
        field->setAcceptsPaste(true);
        field->setText("hola", {0, 4});
        desktop.scheduler->advance(10);
    }
}

// One text beginning with the other: read over the length of the shorter,
// a result still there would pass for the original put back.
struct Overlapping {
    const char* name;
    std::string original;
    std::string answer;
    bool fieldTakesThePaste;
};

class OverlappingTextsTest : public UndoTest, public ::testing::WithParamInterface<Overlapping> {};

TEST_P(OverlappingTextsTest, OnlyTheOriginalItselfCountsAsBack) {
    const Overlapping& c = GetParam();
    field->setText(c.original, {0, static_cast<int64_t>(c.original.size())});
    dictate("hazlo", c.answer);
    ASSERT_EQ(field->text(), c.answer);
    const auto id = controller->sessions().latest()->id;
    if (c.fieldTakesThePaste)
        field->setPasteDelay([scheduler = desktop.scheduler] { return scheduler->elapsed(); }, 1.7);
    else
        field->setAcceptsPaste(false);
    controller->undo(id);
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), c.fieldTakesThePaste ? c.original : c.answer);
    EXPECT_EQ(controller->sessions().session(id)->isUndone, c.fieldTakesThePaste);
    EXPECT_EQ(log.contains("No se pudo deshacer: La app no tom\u00F3 el texto. Original al portapapeles"),
              !c.fieldTakesThePaste);

    // Asked again, a result still there gets no pass either.
    if (c.fieldTakesThePaste) return;
    field->setAcceptsPaste(true);
    desktop.keys->clear();
    controller->undo(id);
    desktop.scheduler->settle();
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::paste}));
    EXPECT_EQ(field->text(), c.original);
    EXPECT_TRUE(controller->sessions().session(id)->isUndone);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OverlappingTextsTest,
    ::testing::Values(Overlapping{"AnswerLongerIgnored", "hola", "hola, buenas tardes", false},
                      Overlapping{"AnswerLongerLate", "hola", "hola, buenas tardes", true},
                      Overlapping{"OriginalLongerLate", "hola, buenas tardes", "hola", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer was the beginning of the original, and the user's undo in the
// program brought the original back: Escape finds it there whole and sends
// no key, where a paste would add the original's rest to it again.
TEST_F(UndoTest, AnOriginalTheProgramsUndoBroughtBackIsFoundInPlace) {
    const std::string original = "hola, buenas tardes";
    field->setText(original, {0, static_cast<int64_t>(original.size())});
    dictate("hazlo", "hola");
    ASSERT_EQ(field->text(), "hola");
    ASSERT_TRUE(field->undo());
    ASSERT_EQ(field->text(), original);
    field->setText(original, {static_cast<int64_t>(original.size()), 0});
    desktop.keys->clear();
    escape();
    EXPECT_EQ(field->text(), original);
    EXPECT_EQ(field->selectionText(), original);
    EXPECT_TRUE(desktop.keys->keys().empty());
    EXPECT_TRUE(log.contains("Deshecho (Accesibilidad)"));
    EXPECT_TRUE(controller->sessions().latest()->isUndone);
    EXPECT_EQ(clipboard(), pasteboardBefore);
}

// A return drops the last round, which the field shows again after the
// program's own undo of the return: the first round is then only the
// beginning of that text, and nothing is pasted over it.
TEST_F(UndoTest, ARoundAReturnDroppedStaysAVersionOfTheSession) {
    dictate("hazlo formal", "Buenos d\u00EDas.");
    desktop.scheduler->advance(1);
    dictate("a\u00F1ade una despedida", "Buenos d\u00EDas. Hasta luego.");
    const auto id = controller->sessions().latest()->id;
    controller->revertToPrevious(id);
    desktop.scheduler->settle();
    ASSERT_EQ(field->text(), "Buenos d\u00EDas.");
    ASSERT_TRUE(field->undo());
    ASSERT_EQ(field->text(), "Buenos d\u00EDas. Hasta luego.");
    desktop.keys->clear();
    escape();
    EXPECT_EQ(field->text(), "Buenos d\u00EDas. Hasta luego.");
    EXPECT_TRUE(desktop.keys->keys().empty());
    EXPECT_EQ(desktop.pasteboard->string(), "hola");
    EXPECT_EQ(overlayState(), OverlayState::done("Original copiado"));
    EXPECT_FALSE(log.containsPrefix("Deshecho"));
}

// The answer begins the original, and is still selected as it was left:
// it is the answer, not the beginning of the original put back.
TEST_F(UndoTest, AnAnswerStillSelectedAsItWasLeftIsPutBackWhereTheOriginalBeginsWithIt) {
    field->setText("muy muy muy bien", {0, 7});
    dictate("d\u00E9jalo en uno", "muy");
    ASSERT_EQ(field->text(), "muy muy bien");
    ASSERT_EQ(field->selectionText(), "muy");
    escape();
    EXPECT_EQ(field->text(), "muy muy muy bien");
    EXPECT_TRUE(log.contains("Deshecho (Accesibilidad)"));
}

// Past an emoji the program's selection ends are confirmed only by the range
// last asked for: once the way back begins, the insertion's no longer
// counts, and a selection the user made of the answer's tail is not the answer.
TEST_F(UndoTest, ASelectionTheUserMadeOfTheAnswersTailIsNotTakenForTheAnswer) {
    field->setReadsTheAskedRangeByItsEnd(true);
    const std::string answer = "planeta \xF0\x9F\x91\x8D feliz";
    dictate("hazlo alegre", answer);
    ASSERT_EQ(field->selectionText(), answer);
    field->setText(answer, {11, 5});
    desktop.keys->clear();
    escape();
    EXPECT_EQ(field->text(), "hola");
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::paste}));
    EXPECT_TRUE(log.contains("Deshecho (Accesibilidad)"));
}

// The text could not go back and the pasteboard does not take it either:
// the user is told so, not that it was copied, and keeps their contents.
void expectTheVersionNotCopied(UndoTest& t, const Request& request, const std::string& logLine) {
    const auto id = t.dictateRounds(2);
    t.field->edit("otra cosa", {0, 0});
    t.desktop.pasteboard->failWrites(true);
    request(t, id);
    t.desktop.scheduler->settle();
    EXPECT_TRUE(t.log.contains(logLine));
    EXPECT_EQ(t.overlayState(), OverlayState::done("No se pudo copiar al portapapeles"));
    EXPECT_EQ(t.clipboard(), t.pasteboardBefore);
    EXPECT_EQ(t.field->text(), "otra cosa");
}

TEST_F(UndoTest, AnOriginalThatCannotBeCopiedEitherIsSaidSo) {
    expectTheVersionNotCopied(
        *this, undoRequest, "No se pudo deshacer: El texto ya no está como lo dejé. No se pudo copiar al portapapeles");
}

TEST_F(UndoTest, APreviousVersionThatCannotBeCopiedEitherIsSaidSo) {
    expectTheVersionNotCopied(*this, revertRequest, "No se pudo copiar al portapapeles");
}
// The user clicked into another field of the same program: the result is
// still in place and selectable, but keys would reach the other field.
struct OtherFieldCase {
    const char* name;
    bool emptyOriginal;
    int rounds;
    Request request;
    const char* copied;   // on the pasteboard afterwards; nullptr: the user's contents stay
    const char* overlay;  // what the indicator says
    const char* logged;   // nullptr: nothing
};

void PrintTo(const OtherFieldCase& c, std::ostream* os) { *os << c.name; }

class OtherFieldTest : public UndoTest, public ::testing::WithParamInterface<OtherFieldCase> {};

TEST_P(OtherFieldTest, NothingIsSentAndTheTextGoesToThePasteboard) {
    const OtherFieldCase& c = GetParam();
    if (c.emptyOriginal) field->setText("", {0, 0});
    const auto id = dictateRounds(c.rounds);
    const std::string result = field->text();
    auto other = std::make_shared<FakeTextField>("nota aparte", TextRange{0, 4});
    desktop.accessibility->setFocusedElement(42, other);
    desktop.keys->clear();
    c.request(*this, id);
    desktop.scheduler->settle();

    EXPECT_TRUE(desktop.keys->keys().empty());
    EXPECT_EQ(other->text(), "nota aparte");
    EXPECT_EQ(field->text(), result);
    EXPECT_FALSE(controller->sessions().session(id)->isUndone);
    EXPECT_EQ(controller->sessions().session(id)->rounds.size(), static_cast<size_t>(c.rounds));
    if (c.copied)
        EXPECT_EQ(desktop.pasteboard->string(), c.copied);
    else
        EXPECT_EQ(clipboard(), pasteboardBefore);
    EXPECT_EQ(overlayState(), OverlayState::done(c.overlay));
    if (c.logged) {
        EXPECT_TRUE(log.contains(c.logged));
    }
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("Deshecho"), std::string::npos) << line;
    EXPECT_EQ(controller->phase(), Phase::idle());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, OtherFieldTest,
    ::testing::Values(OtherFieldCase{"Escape", false, 1, escapeRequest, "hola", "Original copiado",
                                     "No se pudo deshacer: Estás en otro campo. Original al portapapeles"},
                      OtherFieldCase{"EscapeOverAnEmptyOriginal", true, 1, escapeRequest, nullptr,
                                     "Estás en otro campo", "No se pudo deshacer: Estás en otro campo"},
                      OtherFieldCase{"UndoOfTwoRounds", false, 2, undoRequest, "hola", "Original copiado",
                                     "No se pudo deshacer: Estás en otro campo. Original al portapapeles"},
                      OtherFieldCase{"Revert", false, 2, revertRequest, "Buenos días", "Versión copiada", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UndoTest, AnEmptyOriginalThatCannotComeBackLeavesThePasteboardAloneAndSaysWhy) {
    field->setText("", {0, 0});
    dictate("escribe", "Buenos días");
    desktop.scheduler->advance(1);
    dictate("otra vez", "Buenas tardes");
    field->edit("cambiado", {0, 0});
    controller->undo(controller->sessions().latest()->id);
    desktop.scheduler->settle();
    EXPECT_EQ(clipboard(), pasteboardBefore);
    EXPECT_EQ(field->text(), "cambiado");
    // Nothing was copied, so nothing says so: the reason is what the user reads.
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "No se pudo deshacer: El texto ya no está como lo dejé"), 1);
    for (const auto& line : lines) EXPECT_EQ(line.find("portapapeles"), std::string::npos) << line;
    EXPECT_EQ(overlayState(), OverlayState::done("El texto ya no está como lo dejé"));
    EXPECT_TRUE(overlay->visible);
}

TEST_F(UndoTest, AnUndoThatFailsDuringANewDictationLeavesThatDictationAlone) {
    const auto id = dictateRounds(2);
    field->edit("Buenas noches", {0, 13});
    desktop.scheduler->advance(10);
    transcriber->answer("nuevo");
    writer->answer("Nuevo texto");
    controller->undo(id);              // its job waits in the scheduler
    hotKeys->tap(kSpace, kOption);     // a new dictation begins meanwhile
    desktop.scheduler->settle();
    EXPECT_TRUE(log.containsPrefix("No se pudo deshacer: "));
    EXPECT_EQ(controller->phase(), Phase::recording());
    EXPECT_EQ(overlayState(), OverlayState::recording());
    speak(1);
    toggle();
    EXPECT_EQ(field->text(), "Nuevo texto");
}

// Escape goes down during the mark of the paste key that puts the text back,
// after the last look at the keyboard: its grab would take the key. Let go a
// moment later, it is waited for; held past the limit, the key is held back
// as for an Escape held before.
struct EscapeAtTheMark {
    const char* name;
    Request request;
    int rounds;
    bool letGo;             // after 0.3 s, else never
    const char* fieldText;  // afterwards
    const char* logLine;    // nullptr: none of the request's own
    const char* copied;     // held: on the pasteboard afterwards
    const char* shown;      // held: what the indicator says
};

void PrintTo(const EscapeAtTheMark& c, std::ostream* os) { *os << c.name; }

class EscapeAtTheMarkTest : public UndoTest, public ::testing::WithParamInterface<EscapeAtTheMark> {};

TEST_P(EscapeAtTheMarkTest, ThePasteKeyGoesOnlyWithEscapeUp) {
    const EscapeAtTheMark& c = GetParam();
    const auto id = dictateRounds(c.rounds);
    desktop.keys->clear();
    auto& scheduler = *desktop.scheduler;
    std::optional<double> pressedAt, keyAt;
    desktop.pasteboard->onMarkPasteKey([&] {
        if (pressedAt) return;
        pressedAt = scheduler.elapsed();
        desktop.keyboard->press(kEscape);
    });
    desktop.keyboard->setOnLook([&] {
        if (c.letGo && pressedAt && scheduler.elapsed() - *pressedAt >= 0.3 - 1e-9) desktop.keyboard->release(kEscape);
    });
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event&) { keyAt = scheduler.elapsed(); };
    c.request(*this, id);
    scheduler.settle();

    ASSERT_TRUE(pressedAt);
    EXPECT_EQ(field->text(), c.fieldText);
    if (c.logLine) {
        EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
    }
    if (c.letGo) {
        EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::paste}));
        ASSERT_TRUE(keyAt);
        EXPECT_GE(*keyAt - *pressedAt, 0.3 - 1e-9);
        EXPECT_TRUE(log.contains("Esperado 0.3 s a que se soltara Esc o el atajo antes de pegar"));
        EXPECT_EQ(clipboard(), pasteboardBefore);
    } else {
        EXPECT_TRUE(desktop.keys->keys().empty());
        EXPECT_TRUE(log.contains("Esc o el atajo siguen pulsados tras 2 s: sin pegar"));
        EXPECT_EQ(desktop.pasteboard->string(), c.copied);
        EXPECT_EQ(overlayState(), OverlayState::done(c.shown));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, EscapeAtTheMarkTest,
    ::testing::Values(
        EscapeAtTheMark{"UndoLetGo", undoRequest, 1, true, "hola", "Deshecho (Accesibilidad)", nullptr, nullptr},
        EscapeAtTheMark{"RevertLetGo", revertRequest, 2, true, "Buenos días", "Versión anterior restaurada", nullptr,
                        nullptr},
        EscapeAtTheMark{"UndoHeld", undoRequest, 1, false, "Buenos días",
                        "No se pudo deshacer: Esc o el atajo sin soltar. Original al portapapeles", "hola",
                        "Original copiado"},
        EscapeAtTheMark{"RevertHeld", revertRequest, 2, false, "Buenas tardes 1", nullptr, "Buenos días",
                        "Versión copiada"}),
    [](const auto& info) { return std::string(info.param.name); });

// A way back whose field is slow to show what was pasted back (a browser on
// a busy machine).
struct LateField {
    const char* name;
    Request request;
    int rounds;
    const char* putBack;  // the text the field shows in the end
    const char* logLine;
};

void PrintTo(const LateField& c, std::ostream* os) { *os << c.name; }

class LateFieldTest : public UndoTest, public ::testing::WithParamInterface<LateField> {
public:
    void showPastesAfter(double seconds) {
        field->setPasteDelay([scheduler = desktop.scheduler] { return scheduler->elapsed(); }, seconds);
    }
    bool done(const platform::UUID& id) const {
        const auto session = controller->sessions().session(id);
        return GetParam().rounds == 1 ? session->isUndone : session->rounds.size() == 1;
    }
};

// The field shows the text put back well after the first second: it is
// waited for, and the way back is done, selected, with the user's clipboard
// given back.
TEST_P(LateFieldTest, AShowingAfterTheFirstSecondIsWaitedFor) {
    const LateField& c = GetParam();
    const auto id = dictateRounds(c.rounds);
    showPastesAfter(1.7);
    desktop.keys->clear();
    c.request(*this, id);
    desktop.scheduler->settle();

    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::paste}));
    EXPECT_EQ(field->text(), c.putBack);
    EXPECT_EQ(field->selectionText(), c.putBack);
    EXPECT_TRUE(done(id));
    EXPECT_TRUE(log.contains(c.logLine));
    EXPECT_FALSE(log.containsPrefix("No se pudo"));
    EXPECT_EQ(clipboard(), pasteboardBefore);
    EXPECT_NE(overlayState(), OverlayState::done("Original copiado"));
    EXPECT_NE(overlayState(), OverlayState::done("Versión copiada"));
}

// A program that reads the pasteboard late pastes over the selection it has
// then: the text put back is selected only once it shows, and so replaces
// the whole result.
TEST_P(LateFieldTest, APasteBackShownLateReplacesTheWholeResult) {
    const LateField& c = GetParam();
    const auto id = dictateRounds(c.rounds);
    field->setPasteDelay([scheduler = desktop.scheduler] { return scheduler->elapsed(); }, 1.7, true);
    c.request(*this, id);
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), c.putBack);
    EXPECT_EQ(field->selectionText(), c.putBack);
    EXPECT_TRUE(done(id));
    EXPECT_EQ(clipboard(), pasteboardBefore);
}

// A program busy pasting that never applies the selection set after the
// paste back: the text put back has shown, so the way back is done.
TEST_P(LateFieldTest, AShownPasteBackIsDoneWhateverItsSelectionDoes) {
    const LateField& c = GetParam();
    const auto id = dictateRounds(c.rounds);
    showPastesAfter(1.7);
    field->setSelectionLag(-1);
    c.request(*this, id);
    desktop.scheduler->settle();
    EXPECT_EQ(field->text(), c.putBack);
    EXPECT_TRUE(done(id));
    EXPECT_TRUE(log.contains(c.logLine));
    EXPECT_FALSE(log.containsPrefix("No se pudo"));
    EXPECT_EQ(clipboard(), pasteboardBefore);
}

// Slower still, the first request was called failed; by the second one
// the field shows the text put back where the result was. No key goes out:
// an undo key would take that text back and bring the result back. The text
// put back is left selected, as a paste back leaves it: not a selection as
// long as the result, over the user's own text after it, which the next key
// typed would replace.
TEST_P(LateFieldTest, ATextAlreadyBackGetsNoKey) {
    const LateField& c = GetParam();
    const std::string after = " y lo que el usuario escribió después";
    field->setText("hola" + after, {0, 4});
    const auto id = dictateRounds(c.rounds);
    const std::string result = field->text();
    // Past the hold's wait for the field and the read-back's after it.
    showPastesAfter(2 * Parlox::PasteLanding::readBackLimit + 2);
    c.request(*this, id);
    desktop.scheduler->settle();
    ASSERT_FALSE(done(id));
    ASSERT_EQ(field->text(), result);
    desktop.scheduler->advance(10);
    ASSERT_EQ(field->text(), c.putBack + after);

    desktop.keys->clear();
    c.request(*this, id);
    desktop.scheduler->settle();
    EXPECT_TRUE(desktop.keys->keys().empty());
    EXPECT_EQ(field->text(), c.putBack + after);
    EXPECT_EQ(field->selectionText(), c.putBack);
    EXPECT_TRUE(done(id));
    EXPECT_TRUE(log.contains(c.logLine));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, LateFieldTest,
    ::testing::Values(LateField{"Undo", undoRequest, 1, "hola", "Deshecho (Accesibilidad)"},
                      LateField{"Revert", revertRequest, 2, "Buenos días", "Versión anterior restaurada"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dictation_test
