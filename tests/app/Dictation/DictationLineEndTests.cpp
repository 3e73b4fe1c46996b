// The white space at a selection's edges is the user's layout: a line's end
// selected with its line stays, the answer takes the place of what lies
// between, and the writing tool still gets the selection as it was made.
#include "tests/app/Dictation/DictationFixture.hpp"

namespace dictation_test {
namespace {

using Key = platform::input::FakeKeySynth::Key;

struct Edges {
    const char* name;
    std::string text;
    TextRange selection;
    std::string answer;
    std::string shown;  // the field with the answer in
    TextRange answerSelected;
};

void PrintTo(const Edges& c, std::ostream* os) { *os << c.name; }

class SelectionEdgesTest : public DictationTest, public ::testing::WithParamInterface<Edges> {};

TEST_P(SelectionEdgesTest, StayInTheFieldAndComeBackWithTheOriginal) {
    const Edges& c = GetParam();
    auto field = desktop.focusField(42, "Editor", c.text, c.selection);
    const std::string selected = field->selectionText();
    dictate("mejóralo", c.answer);
    ASSERT_EQ(writer->requests.size(), 1u);
    EXPECT_EQ(writer->requests.back().baseText, selected);
    EXPECT_EQ(field->text(), c.shown);
    EXPECT_EQ(field->selection(), c.answerSelected);
    EXPECT_TRUE(log.contains("Insertado y seleccionado"));
    escape();
    EXPECT_EQ(field->text(), c.text);
    EXPECT_TRUE(log.contains("Deshecho (Accesibilidad)"));
}

INSTANTIATE_TEST_SUITE_P(
    Selections, SelectionEdgesTest,
    ::testing::Values(
        Edges{"ATrailingLineEnd", "uno\ndos", {0, 4}, "UNO.", "UNO.\ndos", {0, 4}},
        Edges{"ALeadingLineEnd", "uno\ndos", {3, 4}, "DOS.", "uno\nDOS.", {4, 4}},
        Edges{"TrailingSpaces", "hola   mundo", {0, 7}, "Adi\u00F3s", "Adi\u00F3s   mundo", {0, 5}},
        Edges{"BothEdges", "uno\n\tdos \ntres", {3, 7}, "DOS", "uno\n\tDOS \ntres", {5, 3}},
        // Nothing but white space: the answer takes its place, as any selection's.
        Edges{"WhiteSpaceAlone", "uno\n\ndos", {3, 2}, "X", "unoXdos", {3, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

class LineEndTest : public DictationTest {
public:
    void SetUp() override {
        DictationTest::SetUp();
        field = desktop.focusField(42, "Editor", "uno\ndos", {0, 4});
    }
    // A document of three lines, the first two selected, whose paragraphs
    // are objects apart; asked to select an answer that ends where a line
    // ends, it selects on over the line's break.
    void aDocumentThatSelectsOnOverALinesEnd() {
        field->setText("uno\ndos\ntres", {0, 8});
        field->setHoldsMoreThanText(true);
        field->setLinesSelectableApart(true);
        field->setSelectionAtALineEndReachesTheNextLine(true);
    }
    // Another program comes to the front right after the program acts on `key`.
    void anotherProgramInFrontAfter(Key key) {
        desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
        desktop.afterKey = [this, key](const platform::input::FakeKeySynth::Event& event) {
            if (event.key == key) desktop.workspace->setFrontmost(77);
        };
    }
    std::shared_ptr<FakeTextField> field;
};

// The answer left selected is rewritten by a second dictation, and Escape
// gives back the line and its end.
TEST_F(LineEndTest, ASecondRoundRewritesTheAnswerAndEscapeGivesBackTheLineWithItsEnd) {
    dictate("mejóralo", "UNO.");
    desktop.scheduler->advance(1);
    dictate("otra vez", "Uno, bis.");
    EXPECT_EQ(writer->requests.back().baseText, "UNO.");
    EXPECT_TRUE(log.containsPrefix("Iteración"));
    EXPECT_EQ(field->text(), "Uno, bis.\ndos");
    escape();
    EXPECT_EQ(field->text(), "uno\ndos");
}

// In a document the program's own undo takes the answer back; the line's
// end was never touched.
TEST_F(LineEndTest, ADocumentGetsItsLineBackByItsOwnUndo) {
    field->setHoldsMoreThanText(true);
    dictate("mejóralo", "UNO.");
    ASSERT_EQ(field->text(), "UNO.\ndos");
    desktop.keys->clear();
    escape();
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::undo}));
    EXPECT_EQ(field->text(), "uno\ndos");
    EXPECT_TRUE(log.contains("Deshecho (\u2318Z)"));
}

// A browser's editor tells the line and its end as the line alone, and
// keeps that selection when asked for the line: from a caret it takes it.
TEST_F(LineEndTest, AFieldThatKeepsTheLineAndItsEndForTheLineIsNarrowedFromACaret) {
    field->setKeepsALineForItsLineAndEnd(true);
    dictate("mejóralo", "UNO.");
    EXPECT_EQ(field->text(), "UNO.\ndos");
    EXPECT_EQ(field->selection(), (TextRange{0, 4}));
    EXPECT_TRUE(log.contains("Insertado y seleccionado"));
}

// A field that will not let the selection be narrowed gets the line's end
// again with the answer, which is then left unselected.
TEST_F(LineEndTest, AFieldThatTakesNoSelectionGetsTheLineEndAgainWithTheAnswer) {
    field->setSelectable(false);
    dictate("mejóralo", "UNO.");
    EXPECT_EQ(field->text(), "UNO.\ndos");
    EXPECT_TRUE(log.contains("Insertado"));
    EXPECT_FALSE(log.contains("Insertado y seleccionado"));
    escape();
    EXPECT_EQ(field->text(), "uno\ndos");
}

// A document's copy writes a list item's label, indent and all, which its
// text does not hold: where the copy cannot be placed, that white space is
// not put in again with the answer.
TEST_F(LineEndTest, ADocumentsCopyThatCannotBePlacedPutsNoWhiteSpaceInAgain) {
    field->setText("uno\ndos", {4, 3});
    field->setHoldsMoreThanText(true);
    field->setSelectionInDoubt(true);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::copy) desktop.pasteboard->receiveCopy("    \u2022 dos");
    };
    dictate("mejóralo", "DOS.");
    EXPECT_EQ(writer->requests.back().baseText, "    \u2022 dos");
    EXPECT_EQ(field->text(), "uno\nDOS.");
}

// The copy key read the selection, line end and all: the field tells where
// it is, and the line's end stays.
TEST_F(LineEndTest, ASelectionReadByTheCopyKeyKeepsItsLineEnd) {
    field->setSelectionInDoubt(true);
    dictate("mejóralo", "UNO.");
    EXPECT_EQ(writer->requests.back().baseText, "uno\n");
    EXPECT_TRUE(log.containsPrefix("Contexto: Editor \u00B7 m\u00E9todo \u2318C"));
    EXPECT_EQ(field->text(), "UNO.\ndos");
    // The line narrowed to its text before the paste, where the copy showed it.
    const auto asked = field->selectionRequests();
    EXPECT_NE(std::find(asked.begin(), asked.end(), TextRange{0, 3}), asked.end());
}

}  // namespace
}  // namespace dictation_test

namespace dictation_test {
namespace {

// A document whose paragraphs are objects apart takes no selection across
// two of them over accessibility: its selection is narrowed as the user
// would narrow it, Shift with an arrow from the end where its caret is, one
// character at a time, and checked.
struct ByKeys {
    const char* name;
    TextRange selection;
    bool backwards;  // the caret at the selection's start
    bool inDoubt;    // read by the copy key
    std::string answer;
    std::vector<Key> narrowing;  // the keys before the paste
    std::string shown;
};

void PrintTo(const ByKeys& c, std::ostream* os) { *os << c.name; }

class NarrowedByKeysTest : public DictationTest, public ::testing::WithParamInterface<ByKeys> {};

TEST_P(NarrowedByKeysTest, TheLineEndStaysAndEscapeGivesTheDocumentBack) {
    const ByKeys& c = GetParam();
    auto field = desktop.focusField(42, "Documento", "uno\ndos\ntres", c.selection);
    field->setHoldsMoreThanText(true);
    field->setLinesSelectableApart(true);
    field->setSelectedBackwards(c.backwards);
    field->setSelectionInDoubt(c.inDoubt);
    dictate("mej\u00F3ralo", c.answer);
    std::vector<Key> before;
    for (const Key key : desktop.keys->keys()) {
        if (key == Key::paste) break;
        if (key != Key::copy) before.push_back(key);
    }
    EXPECT_EQ(before, c.narrowing);
    EXPECT_EQ(field->text(), c.shown);
    EXPECT_TRUE(log.containsPrefix("Insertado"));
    escape();
    EXPECT_EQ(field->text(), "uno\ndos\ntres");
    EXPECT_TRUE(log.contains("Deshecho (\u2318Z)"));
}

INSTANTIATE_TEST_SUITE_P(
    Selections, NarrowedByKeysTest,
    ::testing::Values(
        ByKeys{"TwoLinesDownFromTheStart", {0, 8}, false, false, "UNO.", {Key::selectionEndBack}, "UNO.\ntres"},
        ByKeys{"TwoLinesReadByTheCopyKey", {0, 8}, false, true, "UNO.", {Key::selectionEndBack}, "UNO.\ntres"},
        ByKeys{"BackwardsFromALineEnd", {3, 4}, true, false, "DOS.", {Key::selectionEndOn}, "uno\nDOS.\ntres"},
        // Only the end where the caret is moves by keys: the other end's
        // white space goes in the field's own way (here over accessibility).
        ByKeys{"TheLineEndAtTheOtherEnd", {3, 4}, false, false, "DOS.", {}, "uno\nDOS.\ntres"},
        // Made upwards, the line's end away from the caret, and no selection
        // across the lines taken over accessibility: made again from its
        // first character, down a line and to the line's end.
        ByKeys{"TwoLinesSelectedUpwards", {0, 8}, true, false, "UNO.", {Key::selectionEndDown, Key::selectToLineEnd},
               "UNO.\ntres"},
        ByKeys{"TwoLinesUpwardsReadByTheCopyKey", {0, 8}, true, true, "UNO.",
               {Key::selectionEndDown, Key::selectToLineEnd}, "UNO.\ntres"}),
    [](const auto& info) { return std::string(info.param.name); });

// Read by the copy key, a line selected backwards right after the same
// line reads alike ending at the caret and starting at it: it has no place
// in the field, and the paste goes over the program's own selection.
TEST_F(LineEndTest, ACopyThatReadsTheSameOnBothSidesOfTheCaretHasNoPlace) {
    field->setText("hola\nhola\nfin", {5, 5});
    field->setSelectedBackwards(true);
    field->setSelectionInDoubt(true);
    dictate("mej\u00F3ralo", "HOLA.");
    EXPECT_EQ(writer->requests.back().baseText, "hola\n");
    EXPECT_EQ(field->text(), "hola\nHOLA.\nfin");
}

// A word processor's copy writes each item's label indented; its text over
// accessibility writes it otherwise. The first item selected down to the
// second: its text within the copy's layout is placed before the caret, the
// item's end and the next label stay, and Escape gives both items back.
TEST_F(LineEndTest, AListItemDownToTheNextItemKeepsItsEndAndTheNextLabel) {
    field->setText("\u2022 uno\n\u2022 dos", {2, 6});
    field->setHoldsMoreThanText(true);
    field->setSelectionInDoubt(true);
    field->setLinesSelectableApart(true);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::copy) desktop.pasteboard->receiveCopy("    \u2022 uno\n    \u2022 ");
    };
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(writer->requests.back().baseText, "    \u2022 uno\n    \u2022 ");
    EXPECT_EQ(field->text(), "\u2022 UNO.\n\u2022 dos");
    escape();
    EXPECT_EQ(field->text(), "\u2022 uno\n\u2022 dos");
    EXPECT_TRUE(log.contains("Deshecho (\u2318Z)"));
}

// After the paste the answer ends where a paragraph the field embeds
// begins, and asked to select the answer the field selects on over the
// line's break: the answer, one line that begins its line, is selected by
// keys from its start, and told selected.
TEST_F(LineEndTest, AnAnswerTheFieldSelectsOnFromIsSelectedByKeys) {
    aDocumentThatSelectsOnOverALinesEnd();
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "UNO.\ntres");
    EXPECT_EQ(field->selection(), (TextRange{0, 4}));
    EXPECT_TRUE(log.contains("Insertado y seleccionado"));
    const auto keys = desktop.keys->keys();
    const auto paste = std::find(keys.begin(), keys.end(), Key::paste);
    EXPECT_EQ(std::vector<Key>(paste, keys.end()), (std::vector<Key>{Key::paste, Key::collapseToStart, Key::selectToLineEnd}));
    escape();
    EXPECT_EQ(field->text(), "uno\ndos\ntres");
}

// A bullet the field tells as a line of its own, down to the next item
// with the paragraph: a key over the bullet shows in the selection the field
// tells before it shows in its caret. The keys go on until the caret stands
// at the paragraph's end.
TEST_F(LineEndTest, AKeySeenInTheSelectionBeforeTheCaretCounts) {
    field->setText("Antes.\n\u2022\nUno.", {0, 9});
    field->setHoldsMoreThanText(true);
    field->setLinesSelectableApart(true);
    field->setCaretToldLateAtKey(2);
    dictate("mej\u00F3ralo", "NUEVO.");
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::selectionEndBack), 3);
    EXPECT_EQ(field->text(), "NUEVO.\n\u2022\nUno.");
    EXPECT_TRUE(log.containsPrefix("Insertado"));
}

// A busy browser read in the middle of its update may tell the caret where
// the key did not go, the other way: that read is not where the key went.
TEST_F(LineEndTest, ACaretToldTheOtherWayAfterAKeyIsWaitedPast) {
    field->setText("Antes.\n\u2022\nUno.", {0, 9});
    field->setHoldsMoreThanText(true);
    field->setLinesSelectableApart(true);
    field->setCaretToldAstrayAtKey(3, 13);
    dictate("mej\u00F3ralo", "NUEVO.");
    EXPECT_EQ(field->text(), "NUEVO.\n\u2022\nUno.");
    EXPECT_TRUE(log.containsPrefix("Insertado"));
}

// An editor that takes Shift with the left arrow for its own where the
// selection begins a list item's text widens the selection at its end
// instead: no key follows that one, and the narrowed selection is set over
// accessibility. Seen there, the answer takes the item's text's place, both
// items whole; not seen, nothing is pasted.
struct Widened {
    const char* name;
    bool narrowedShown;
    std::string fieldAfter;
};

void PrintTo(const Widened& c, std::ostream* os) { *os << c.name; }

class WidenedTest : public LineEndTest, public ::testing::WithParamInterface<Widened> {};

TEST_P(WidenedTest, NoKeyFollowsAKeyThatWidenedTheSelection) {
    const Widened& c = GetParam();
    // The first item down to the second's text.
    field->setText(kListThenParagraph, {2, 7});
    field->setHoldsMoreThanText(true);
    field->setLinesSelectableApart(true);
    field->setWidensTheSelectionOnShiftLeft(true);
    if (!c.narrowedShown) field->setSelectionLag(-1);
    dictate("mej\u00F3ralo", "UNO.");
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::selectionEndBack), 1);
    EXPECT_EQ(field->text(), c.fieldAfter);
    if (!c.narrowedShown) {
        EXPECT_TRUE(log.contains("No se pudo pegar: copiado al portapapeles"));
        return;
    }
    EXPECT_TRUE(log.contains("Insertado y seleccionado"));
    escape();
    EXPECT_EQ(field->text(), kListThenParagraph);
    EXPECT_TRUE(log.contains("Deshecho (\u2318Z)"));
}

INSTANTIATE_TEST_SUITE_P(Narrowed, WidenedTest,
                         ::testing::Values(Widened{"Shown", true, "\u2022\nUNO.\n\u2022\nDos.\nDespu\u00E9s."},
                                           Widened{"NotShown", false, kListThenParagraph}),
                         [](const auto& info) { return std::string(info.param.name); });

// A bullet drawn in an element of its own before an item's text has a caret
// place on each side of it, which the field tells as one: from right after
// the bullet's line, a key that moves nothing told counts as one step, and
// is not waited for as long as a paste. So from after a label of its own
// line indented, of a number of three digits, and from after a bullet the
// field tells drawn in such an element but reads no line of: there twice
// where its item is laid out as a row, with a place between it and its text.
struct LabelLine {
    const char* name;
    std::string text;
    TextRange selection;
    int keys;  // the narrowing keys, those that move nothing told among them
    std::optional<int64_t> bulletDrawnApartBefore = std::nullopt;
    int silentKeys = 1;
};

void PrintTo(const LabelLine& c, std::ostream* os) { *os << c.name; }

class LabelLineTest : public LineEndTest, public ::testing::WithParamInterface<LabelLine> {};

TEST_P(LabelLineTest, AKeyOverItsEdgeThatMovesNothingToldCountsAsAStep) {
    const LabelLine& c = GetParam();
    field->setText(c.text, c.selection);
    field->setHoldsMoreThanText(true);
    field->setLinesSelectableApart(true);
    field->setSelectionKeyMovingNothingToldAt(1, c.silentKeys);
    if (c.bulletDrawnApartBefore) field->setBulletDrawnApartBefore(*c.bulletDrawnApartBefore);
    std::vector<double> at;
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::selectionEndBack || event.key == Key::paste) at.push_back(desktop.scheduler->elapsed());
    };
    dictate("mej\u00F3ralo", "NUEVO.");
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::selectionEndBack), c.keys);
    EXPECT_EQ(field->text(), "NUEVO." + c.text.substr(6));
    EXPECT_TRUE(log.containsPrefix("Insertado"));
    ASSERT_EQ(at.size(), static_cast<size_t>(c.keys + 1));
    EXPECT_LT(at[1] - at[0], Parlox::PasteLanding::readBackLimit);
}

INSTANTIATE_TEST_SUITE_P(Labels, LabelLineTest,
                         ::testing::Values(LabelLine{"ADrawnBullet", "Antes.\n\u2022\nUno.", {0, 9}, 4},
                                           LabelLine{"AnIndentedNumberOfThreeDigits", "Antes.\n\t100.\nCien.",
                                                     {0, 13}, 8},
                                           LabelLine{"ABulletDrawnApartNotRead", "Antes.\nUno.", {0, 7}, 2, 7},
                                           LabelLine{"ABulletDrawnApartNotReadBeforeAnItemLaidOutAsARow",
                                                     "Antes.\nUno.", {0, 7}, 3, 7, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Away from such a bullet, and a second time beside it, a key that moves
// nothing told ends the narrowing: where the program's selection is, is not
// known, and nothing is pasted.
struct Silent {
    const char* name;
    std::string text;
    TextRange selection;
    int keys;  // the narrowing keys that went
};

void PrintTo(const Silent& c, std::ostream* os) { *os << c.name; }

class SilentKeyTest : public LineEndTest, public ::testing::WithParamInterface<Silent> {};

TEST_P(SilentKeyTest, EndsTheNarrowingWithNoPaste) {
    const Silent& c = GetParam();
    field->setText(c.text, c.selection);
    field->setHoldsMoreThanText(true);
    field->setLinesSelectableApart(true);
    field->setMovesSelectionByKeys(false);
    dictate("mej\u00F3ralo", "UNO.");
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::selectionEndBack), c.keys);
    EXPECT_EQ(field->text(), c.text);
    EXPECT_TRUE(log.contains("No se pudo pegar: copiado al portapapeles"));
}

INSTANTIATE_TEST_SUITE_P(Keys, SilentKeyTest,
                         ::testing::Values(Silent{"AwayFromADrawnBullet", "uno\n\n\ndos", {0, 6}, 1},
                                           Silent{"TwiceBesideADrawnBullet", "uno\n\u2022\ndos", {0, 6}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program comes to the front after the first narrowing key: no
// key follows it, and where the selection is, is not known: no paste.
struct FrontAfter {
    const char* name;
    std::string text;
    TextRange selection;
    bool backwards;
    Key first;  // the key after which the other program is in front
};

void PrintTo(const FrontAfter& c, std::ostream* os) { *os << c.name; }

class NarrowingKeysTest : public LineEndTest, public ::testing::WithParamInterface<FrontAfter> {};

TEST_P(NarrowingKeysTest, NoNarrowingKeyGoesToAnotherProgram) {
    const FrontAfter& c = GetParam();
    field->setText(c.text, c.selection);
    field->setHoldsMoreThanText(true);
    field->setLinesSelectableApart(true);
    field->setSelectedBackwards(c.backwards);
    anotherProgramInFrontAfter(c.first);
    dictate("mej\u00F3ralo", "UNO.");
    auto keys = desktop.keys->keys();
    keys.erase(std::remove(keys.begin(), keys.end(), Key::copy), keys.end());
    EXPECT_EQ(keys, std::vector<Key>{c.first});
    EXPECT_EQ(field->text(), c.text);
    EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("UNO."));
    // No key may make the user's selection again: the caret stands at its start.
    EXPECT_EQ(field->selection(), (TextRange{c.selection.location, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Selections, NarrowingKeysTest,
    ::testing::Values(FrontAfter{"FromTheCaretsEnd", "uno\n\ndos", {0, 5}, false, Key::selectionEndBack},
                      FrontAfter{"MadeAgainUpwards", "uno\ndos\ntres", {0, 8}, true, Key::selectionEndDown}),
    [](const auto& info) { return std::string(info.param.name); });

// The keys put the caret at the narrowed end, but the field then tells
// another selection (the keys went to another of its objects): no paste.
TEST_F(LineEndTest, ANarrowingTheFieldTellsOtherwiseGetsNoPaste) {
    field->setText("uno\ndos\ntres", {0, 8});
    field->setHoldsMoreThanText(true);
    field->setLinesSelectableApart(true);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::selectionEndBack) field->setText("uno\ndos\ntres", {5, 2});
    };
    dictate("mej\u00F3ralo", "UNO.");
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::paste), 0);
    EXPECT_TRUE(log.contains("No se pudo pegar: copiado al portapapeles"));
    EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("UNO."));
    // The user's selection made again, by keys from its start.
    EXPECT_EQ(field->selection(), (TextRange{0, 8}));
    EXPECT_EQ(field->caretOffset(), 8);
}

// A busy editor tells the selection a key made half a second after its
// caret: the narrowing waits for it, and the paragraphs stay apart.
TEST_F(LineEndTest, ANarrowedSelectionToldAfterItsCaretIsPasted) {
    field->setText("uno\ndos\ntres", {0, 8});
    field->setHoldsMoreThanText(true);
    field->setLinesSelectableApart(true);
    field->setSelectionToldLateAfterKeys([scheduler = desktop.scheduler] { return scheduler->elapsed(); }, 0.5);
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "UNO.\ntres");
    EXPECT_TRUE(log.containsPrefix("Insertado"));
}

// An answer the field shows on three lines: each line it takes on screen
// is selected by keys, and the answer is told selected whole.
TEST_F(LineEndTest, AnAnswerOnSeveralLinesOnScreenIsSelectedWhole) {
    aDocumentThatSelectsOnOverALinesEnd();
    field->setWrapsAt(5);
    dictate("mej\u00F3ralo", "UNO DOS TRES");
    EXPECT_EQ(field->text(), "UNO DOS TRES\ntres");
    EXPECT_EQ(field->selection(), (TextRange{0, 12}));
    EXPECT_TRUE(log.contains("Insertado y seleccionado"));
}

// Another program comes to the front as the answer is being selected by
// keys: no key goes to it, and no part of the answer is left selected.
TEST_F(LineEndTest, AnAnswerNotSelectedWholeByKeysIsLeftWithTheCaretAfterIt) {
    aDocumentThatSelectsOnOverALinesEnd();
    anotherProgramInFrontAfter(Key::collapseToStart);
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "UNO.\ntres");
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::selectToLineEnd), 0);
    EXPECT_EQ(field->selection(), (TextRange{4, 0}));
    EXPECT_TRUE(log.containsPrefix("Insertado"));
    EXPECT_FALSE(log.contains("Insertado y seleccionado"));
}

// An answer pasted before text of its line, in a field that, asked to
// select it, selects on to the next line: its line's end is not its own,
// and Shift with End would select that text too. No key goes, and the caret
// is left after the answer.
TEST_F(LineEndTest, AnAnswerThatDoesNotEndItsLineGetsNoKeys) {
    field->setText("uno\ndos", {0, 2});
    field->setSelectionReachesTheNextLineFromAnywhere(true);
    dictate("mej\u00F3ralo", "UN.");
    EXPECT_EQ(field->text(), "UN.o\ndos");
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::collapseToStart), 0);
    EXPECT_EQ(field->selection(), (TextRange{3, 0}));
    EXPECT_FALSE(log.contains("Insertado y seleccionado"));
}

// Made upwards in a field that tells no caret: no key could be followed,
// and a paste would join the lines. The selection is left as the user made
// it, and the answer goes to the clipboard.
TEST_F(LineEndTest, ASelectionMadeUpwardsWithNoCaretToldGetsNoPaste) {
    field->setText("uno\ndos\ntres", {0, 8});
    field->setSelectedBackwards(true);
    field->setHoldsMoreThanText(true);
    field->setLinesSelectableApart(true);
    field->setCaretReadable(false);
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "uno\ndos\ntres");
    EXPECT_EQ(field->selection(), (TextRange{0, 8}));
    EXPECT_TRUE(log.contains("No se pudo pegar: copiado al portapapeles"));
    EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("UNO."));
}

// A program that does not move its selection by the key: where its
// selection is, is no longer known, and nothing is pasted.
TEST_F(LineEndTest, ASelectionTheKeysDoNotNarrowGetsNoPaste) {
    field->setText("uno\ndos\ntres", {0, 8});
    field->setHoldsMoreThanText(true);
    field->setLinesSelectableApart(true);
    field->setMovesSelectionByKeys(false);
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "uno\ndos\ntres");
    EXPECT_TRUE(log.contains("No se pudo pegar: copiado al portapapeles"));
    EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("UNO."));
    // The keys moved nothing: the selection is the user's still.
    EXPECT_EQ(field->selection(), (TextRange{0, 8}));
}

}  // namespace
}  // namespace dictation_test
