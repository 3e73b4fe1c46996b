// A paste changes nothing but the selection: where the program's paste
// changed more of the field (joined the next line to the answer, pasted it
// twice), the paste is taken back at once by the program's own undo, checked
// as Escape's way back checks it, and the answer goes to the clipboard.
#include "tests/app/Dictation/DictationFixture.hpp"
#include "tests/app/Dictation/NumbersTheItemsAgain.hpp"

namespace dictation_test {
namespace {

using Key = platform::input::FakeKeySynth::Key;
using FieldState = FakeTextField::FieldState;

constexpr const char* kTakenBack = "La app cambiar\u00EDa m\u00E1s que la selecci\u00F3n: copiado al portapapeles";
constexpr const char* kLeft =
    "La app cambi\u00F3 m\u00E1s que la selecci\u00F3n y no se pudo deshacer: copiado al portapapeles";

// The line break right after the pasted text goes too: the next line joins it.
FieldState joinsTheNextLine(const FieldState& pasted, TextRange, const std::string&) {
    FieldState joined = pasted;
    const auto at = platform::utf16OffsetToByteOffset(joined.text, static_cast<size_t>(pasted.selection.location));
    if (at && *at < joined.text.size() && joined.text[*at] == '\n') joined.text.erase(*at, 1);
    return joined;
}

// The text goes in at the field's end too.
FieldState pastesTwice(const FieldState& pasted, TextRange, const std::string& inserted) {
    return {pasted.text + inserted, pasted.selection};
}

// The line break right before the pasted text goes too: the answer joins the line before.
FieldState joinsTheLineBefore(const FieldState& pasted, TextRange replaced, const std::string&) {
    FieldState joined = pasted;
    const auto at = platform::utf16OffsetToByteOffset(joined.text, static_cast<size_t>(replaced.location));
    if (at && *at > 0 && joined.text[*at - 1] == '\n') {
        joined.text.erase(*at - 1, 1);
        joined.selection.location -= 1;
    }
    return joined;
}

// An editor that keeps its own model of blocks joins the paragraph it
// pasted into to the next item, and draws that item's bullet before it.
FieldState joinsTheNextItemUnderItsBullet(const FieldState& pasted, TextRange, const std::string& inserted) {
    const std::string rest = pasted.text.substr(inserted.size());
    const std::string bullet = "\n\u2022\n";
    if (rest.rfind(bullet, 0) != 0) return pasted;
    return {"\u2022\n" + inserted + rest.substr(bullet.size()), pasted.selection};
}

// A web editor whose bullets are elements of their own replaces the list
// the selection opened with whole: the bullet before the answer goes too.
FieldState replacesTheListWhole(const FieldState& pasted, TextRange replaced, const std::string&) {
    const std::string bullet = "\u2022\n";
    const auto at = platform::utf16OffsetToByteOffset(pasted.text, static_cast<size_t>(replaced.location));
    if (!at || *at < bullet.size() || pasted.text.compare(*at - bullet.size(), bullet.size(), bullet) != 0)
        return pasted;
    FieldState without = pasted;
    without.text.erase(*at - bullet.size(), bullet.size());
    without.selection.location -= 2;
    return without;
}

// It gives the answer the form of the selection's last line, here a list item's: its bullet before it.
FieldState makesTheAnswerAnItem(const FieldState& pasted, TextRange replaced, const std::string&) {
    FieldState item = pasted;
    const auto at = platform::utf16OffsetToByteOffset(item.text, static_cast<size_t>(replaced.location));
    item.text.insert(at.value_or(0), "\u2022\n");
    item.selection.location += 2;
    return item;
}

struct Spread {
    const char* name;
    std::string text;
    TextRange selection;
    FakeTextField::PasteEffect effect;  // none: the paste changes the selection alone
    bool holdsMoreThanText;
    bool takenBack;
    std::string fieldAfter;
    // The program shows the pasted text in a form of its own.
    std::function<std::string(const std::string&)> form = nullptr;
    std::string answer = "UNO.";
};

void PrintTo(const Spread& c, std::ostream* os) { *os << c.name; }

class PasteSpreadTest : public DictationTest, public ::testing::WithParamInterface<Spread> {};

TEST_P(PasteSpreadTest, APasteThatChangedMoreIsTakenBackAndTheAnswerCopied) {
    const Spread& c = GetParam();
    auto field = desktop.focusField(42, "Editor", c.text, c.selection);
    field->setHoldsMoreThanText(c.holdsMoreThanText);
    if (c.effect) field->setPasteEffect(c.effect);
    if (c.form) field->setPasteForm(c.form);
    dictate("mej\u00F3ralo", c.answer);
    EXPECT_EQ(field->text(), c.fieldAfter);
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::undo), c.takenBack ? 1 : 0);
    EXPECT_EQ(log.contains(kTakenBack), c.takenBack);
    EXPECT_EQ(log.containsPrefix("Insertado"), !c.takenBack);
    if (c.takenBack) {
        EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>(c.answer));
        EXPECT_EQ(overlayState(), OverlayState::done("Copiado"));
        EXPECT_FALSE(escape()) << "no undo is armed for an answer that is not in the field";
    }
}

const std::string kLines = "uno\ndos\ntres";
const std::string kParagraphThenList = "Antes.\n\u2022\nUno.\n\u2022\nDos.";
// As a word processor's numbered items read over accessibility, each label at its line's start.
const std::string kThreeItems = "1. Uno.\n2. Dos.\n3. Tres.";
const std::string kParagraphThenItem = "Antes.\n\u2022\nUno.";

INSTANTIATE_TEST_SUITE_P(
    Pastes, PasteSpreadTest,
    ::testing::Values(
        // The first line selected with its end: the answer takes the line's place.
        Spread{"JoiningTheNextLine", kLines, {0, 4}, joinsTheNextLine, false, true, kLines},
        Spread{"JoiningTheNextParagraphOfADocument", kLines, {0, 4}, joinsTheNextLine, true, true, kLines},
        Spread{"GoingIntoTwoPlaces", kLines, {0, 4}, pastesTwice, false, true, kLines},
        Spread{"LeavingTheRestAsItWas", kLines, {0, 4}, nullptr, false, false, "UNO.\ndos\ntres"},
        Spread{"LeavingTheRestOfADocumentAsItWas", kLines, {0, 4}, nullptr, true, false, "UNO.\ndos\ntres"},
        // The second line with its end.
        Spread{"JoiningTheLineBefore", kLines, {4, 4}, joinsTheLineBefore, false, true, kLines},
        // The paragraph alone told selected, the editor's own selection reaching the first item.
        Spread{"JoiningTheNextItemUnderItsBullet", kParagraphThenList, {0, 6}, joinsTheNextItemUnderItsBullet, true,
               true, kParagraphThenList},
        // Cut at a length limit: another form of the answer, the rest as it was.
        Spread{"ShowingTheAnswerInAFormOfItsOwn", kLines, {0, 4}, nullptr, false, false, "UN\ndos\ntres",
               [](const std::string&) { return std::string("UN"); }},
        // A list's labels are the program's: it numbers the items after the answer again...
        Spread{"NumberingTheItemAfterTheAnswerAgain", kThreeItems, {3, 12}, numbersTheItemsAgain, true, false,
               "1. UNO.\n2. Tres."},
        Spread{"NumberingTheItemsAfterATwoParagraphAnswerAgain", kThreeItems, {3, 4}, numbersTheItemsAgain, true,
               false, "1. UNO.\n2. OTRO.\n3. Dos.\n4. Tres.", nullptr, "UNO.\nOTRO."},
        // ...takes the list the selection opened with away with the selection...
        Spread{"ReplacingAListAndAParagraphByAParagraph", kListThenParagraph, {0, 22}, replacesTheListWhole, true,
               false, "UNO."},
        // ...and gives the answer the label of the item the selection ended in.
        Spread{"ReplacingAParagraphAndAListByAnItem", kParagraphThenItem, {0, 13}, makesTheAnswerAnItem, true,
               false, "\u2022\nUNO."},
        // An answer with a label of the kind the selection opens with takes its label's place.
        Spread{"ReplacingANumberedLineByOne", "3. El punto.", {0, 12}, nullptr, true, false, "4. El punto.", nullptr,
               "4. El punto."},
        // The user's text is the user's: a plain field's numbers, a label the selection did not end in.
        Spread{"NumberingAPlainFieldsLinesAgain", kThreeItems, {3, 12}, numbersTheItemsAgain, false, true,
               kThreeItems},
        Spread{"MakingAnAnswerForAParagraphAnItem", "Antes.\nDespu\u00E9s.", {0, 15}, makesTheAnswerAnItem, true,
               true, "Antes.\nDespu\u00E9s."},
        Spread{"MakingAPlainFieldsAnswerAnItem", kParagraphThenItem, {0, 13}, makesTheAnswerAnItem, false, true,
               kParagraphThenItem}),
    [](const auto& info) { return std::string(info.param.name); });

// All selected, across a paragraph and a list: the program changes the
// list's labels with the paste, making the answer an item, its label before
// it, or taking the label that opened the selection with the list the
// answer replaced whole. The answer is left selected where it shows, and
// Escape takes it back by the program's own undo.
struct LabelsChanged {
    const char* name;
    std::string text;
    TextRange selection;
    FakeTextField::PasteEffect effect;
    std::string shown;  // the field with the answer in
    TextRange answerSelected;
};

void PrintTo(const LabelsChanged& c, std::ostream* os) { *os << c.name; }

class LabelsChangedTest : public DictationTest, public ::testing::WithParamInterface<LabelsChanged> {};

TEST_P(LabelsChangedTest, TheAnswerIsLeftSelectedWhereItShowsAndEscapeTakesItBack) {
    const LabelsChanged& c = GetParam();
    auto field = desktop.focusField(42, "Editor", c.text, c.selection);
    field->setHoldsMoreThanText(true);
    field->setPasteEffect(c.effect);
    dictate("mej\u00F3ralo", "UNO.");
    ASSERT_EQ(field->text(), c.shown);
    EXPECT_TRUE(log.contains("Insertado y seleccionado"));
    EXPECT_EQ(field->selection(), c.answerSelected);
    desktop.keys->clear();
    escape();
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::undo}));
    EXPECT_EQ(field->text(), c.text);
    EXPECT_TRUE(log.contains("Deshecho (\u2318Z)"));
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, LabelsChangedTest,
    ::testing::Values(LabelsChanged{"AParagraphAndAnItemMadeAnItem", kParagraphThenItem, {0, 13},
                                    makesTheAnswerAnItem, "\u2022\nUNO.", {2, 4}},
                      LabelsChanged{"AListAndAParagraphReplacedWithTheListsLabel", kListThenParagraph, {0, 22},
                                    replacesTheListWhole, "UNO.", {0, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

// The program makes each of the answer's lines an item, its bullet on a
// line before it, and tells its caret where the plain paste left it.
FieldState makesEachLineAnItem(const FieldState& pasted, TextRange replaced, const std::string& inserted) {
    FieldState items = pasted;
    const size_t at = platform::utf16OffsetToByteOffset(items.text, static_cast<size_t>(replaced.location)).value_or(0);
    std::string made = "\u2022\n" + inserted;
    for (size_t br = made.find('\n', 4); br != std::string::npos; br = made.find('\n', br + 5))
        made.insert(br + 1, "\u2022\n");
    items.text.replace(at, inserted.size(), made);
    return items;
}

// The answer broken into items where the user's text holds it already: that
// copy is the user's, and the answer shows nowhere whole. Nothing is left
// selected, the caret right after the answer, where a letter typed lands.
TEST_F(DictationTest, AnAnswerBrokenIntoItemsIsNotSelectedWhereTheUsersTextHoldsItAlready) {
    const std::string text = "Pan.\nLeche.\n\nAntes.\n\u2022\nUno.";
    auto field = desktop.focusField(42, "Editor", text, {13, 13});
    field->setHoldsMoreThanText(true);
    field->setPasteEffect(makesEachLineAnItem);
    dictate("mej\u00F3ralo", "Pan.\nLeche.");
    const std::string shown = "Pan.\nLeche.\n\n\u2022\nPan.\n\u2022\nLeche.";
    ASSERT_EQ(field->text(), shown);
    EXPECT_TRUE(log.contains("Insertado")) << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("Insertado y seleccionado"));
    const auto end = static_cast<int64_t>(platform::utf16Length(shown));
    EXPECT_EQ(field->selection(), (TextRange{end, 0}));
}

// The answer made an item, where it cannot be known to be the paste's: the
// user wrote after it (the program's undo would take back the user's
// words), or the field shows the answer twice (which one is the paste's is
// not known). No key goes.
struct ItemNotTakenBack {
    const char* name;
    std::string text;
    std::function<void(FakeTextField&)> meanwhile;
    std::string fieldAfter;
};

void PrintTo(const ItemNotTakenBack& c, std::ostream* os) { *os << c.name; }

class ItemNotTakenBackTest : public DictationTest, public ::testing::WithParamInterface<ItemNotTakenBack> {};

TEST_P(ItemNotTakenBackTest, CopiesTheOriginalAndSendsNoKey) {
    const ItemNotTakenBack& c = GetParam();
    auto field = desktop.focusField(42, "Editor", c.text, {0, 13});
    field->setHoldsMoreThanText(true);
    field->setPasteEffect(makesTheAnswerAnItem);
    dictate("mej\u00F3ralo", "UNO.");
    c.meanwhile(*field);
    desktop.keys->clear();
    escape();
    EXPECT_TRUE(desktop.keys->keys().empty());
    EXPECT_EQ(field->text(), c.fieldAfter);
    EXPECT_TRUE(log.contains("No se pudo deshacer: El texto ya no est\u00E1 como lo dej\u00E9. Original al "
                             "portapapeles"));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ItemNotTakenBackTest,
    ::testing::Values(ItemNotTakenBack{"WrittenAfter", kParagraphThenItem,
                                       [](FakeTextField& f) { f.edit("\u2022\nUNO. Y m\u00E1s", {12, 0}); },
                                       "\u2022\nUNO. Y m\u00E1s"},
                      ItemNotTakenBack{"ShownTwice", kParagraphThenItem + "\nUNO.", [](FakeTextField&) {},
                                       "\u2022\nUNO.\nUNO."}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the insertion knows of the answer's place, what the paste changed
// is judged: a document's selection that could not be narrowed, or read by
// the copy key with no place of its own, joined to the next paragraph by the
// program's paste, is taken back.
struct Unnarrowed {
    const char* name;
    std::string text;
    TextRange selection;
    bool backwards;
    std::optional<std::string> copied;  // the selection read by the copy key, as it writes it
    FakeTextField::PasteEffect effect;
};

void PrintTo(const Unnarrowed& c, std::ostream* os) { *os << c.name; }

class UnnarrowedPasteTest : public DictationTest, public ::testing::WithParamInterface<Unnarrowed> {};

TEST_P(UnnarrowedPasteTest, ThatJoinedWhatTheUserKeptApartIsTakenBack) {
    const Unnarrowed& c = GetParam();
    auto field = desktop.focusField(42, "Documento", c.text, c.selection);
    field->setHoldsMoreThanText(true);
    field->setSelectedBackwards(c.backwards);
    if (c.effect) field->setPasteEffect(c.effect);
    if (c.copied) {
        field->setSelectionInDoubt(true);
        desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
            if (event.key == Key::copy) desktop.pasteboard->receiveCopy(*c.copied);
        };
    } else {
        // It takes no selection over accessibility, nor keeps its selection by keys.
        field->setSelectable(false);
    }
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), c.text);
    EXPECT_TRUE(log.contains(kTakenBack));
    EXPECT_FALSE(log.containsPrefix("Insertado"));
    EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("UNO."));
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, UnnarrowedPasteTest,
    ::testing::Values(
        // Two paragraphs of three made upwards: the line's end at the end away from the caret.
        Unnarrowed{"ABackwardsSelectionJoinedToTheNextParagraph", kLines, {0, 8}, true, std::nullopt, nullptr},
        // The first item down to the second's label, which the copy writes unindented.
        Unnarrowed{"ANumberedItemJoinedToTheNext", "    1. Uno.\n    2. Dos.", {7, 12}, false,
                   "1. Uno.\n2. ", joinsTheNextLine},
        // The first of two paragraphs alike, read by the copy key: it has no place.
        Unnarrowed{"OneOfTwoParagraphsAlikeJoinedToTheNext", "Hola.\nHola.\nFin", {0, 6}, false, "Hola.\n",
                   nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// As a word processor goes: two numbered items of three selected down from
// the first's start, the selection read by the copy key, which writes the
// labels indented; narrowed to the two items' text, the paste merges them
// and the program numbers the third again.
TEST_F(DictationTest, AWordProcessorNumberingTheItemAfterTheAnswerAgainKeepsIt) {
    auto field = desktop.focusField(42, "Documento", kThreeItems, {3, 16});
    field->setHoldsMoreThanText(true);
    field->setSelectionInDoubt(true);
    field->setPasteEffect(numbersTheItemsAgain);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::copy) desktop.pasteboard->receiveCopy("    1. Uno.\n    2. Dos.\n    3. ");
    };
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "1. UNO.\n2. Tres.");
    EXPECT_TRUE(log.containsPrefix("Insertado"));
    EXPECT_FALSE(log.contains(kTakenBack));
    EXPECT_TRUE(escape());
    EXPECT_EQ(field->text(), kThreeItems);
}

class PasteSpreadRoadTest : public DictationTest {
public:
    void SetUp() override {
        DictationTest::SetUp();
        field = desktop.focusField(42, "Editor", "uno\ndos\ntres", {0, 4});
        field->setPasteEffect(joinsTheNextLine);
    }
    std::shared_ptr<FakeTextField> field;
};

// A paste the program's undo takes back in two steps: after one key the
// field is not as it was, and the user is told the change stays.
TEST_F(PasteSpreadRoadTest, APasteItsUndoDoesNotGiveBackWholeIsSaidSo) {
    field->setPasteEffect(joinsTheNextLine, /*stepOfItsOwn=*/true);
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "UNO.\ndos\ntres");
    EXPECT_TRUE(log.contains(kLeft));
    EXPECT_FALSE(log.contains(kTakenBack));
    EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("UNO."));
}

// The program's focus went to another of its fields right after the paste:
// an undo key would go there.
TEST_F(PasteSpreadRoadTest, NoKeyGoesToAnotherField) {
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::paste) desktop.accessibility->setFocusedElement(42, std::make_shared<FakeTextField>());
    };
    dictate("mej\u00F3ralo", "UNO.");
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::undo), 0);
    EXPECT_EQ(field->text(), "UNO.dos\ntres");
    EXPECT_TRUE(log.contains(kLeft));
}

// A field read only in part (a document longer than its window) before the
// paste, after it or both cannot tell what changed beside the answer: the
// paste goes as it always went.
struct ReadInPart {
    const char* name;
    bool before, after;
};

void PrintTo(const ReadInPart& c, std::ostream* os) { *os << c.name; }

class ReadInPartTest : public PasteSpreadRoadTest, public ::testing::WithParamInterface<ReadInPart> {};

TEST_P(ReadInPartTest, CannotTell) {
    const ReadInPart& c = GetParam();
    field->setReadInPart(c.before);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::paste) field->setReadInPart(c.after);
    };
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "UNO.dos\ntres");
    EXPECT_TRUE(log.containsPrefix("Insertado"));
    EXPECT_FALSE(log.contains(kTakenBack));
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadInPartTest,
                         ::testing::Values(ReadInPart{"Throughout", true, true},
                                           ReadInPart{"BeforeThePaste", true, false},
                                           // The document scrolled to the answer.
                                           ReadInPart{"AfterThePaste", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A field that takes no narrowed selection gets its line's end pasted again
// around the answer: a program that then joins the next line is caught too.
TEST_F(PasteSpreadRoadTest, TheLineEndPastedAgainIsCheckedToo) {
    field->setSelectable(false);
    field->setPasteEffect([](const FieldState& pasted, TextRange, const std::string&) {
        FieldState joined = pasted;
        joined.text.erase(joined.text.find("dos\n") + 3, 1);
        return joined;
    });
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "uno\ndos\ntres");
    EXPECT_TRUE(log.contains(kTakenBack));
}

}  // namespace
}  // namespace dictation_test
