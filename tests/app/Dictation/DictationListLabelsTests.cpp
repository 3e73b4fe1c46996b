// A list's labels at a selection's edges in a document: numbers of any
// length are labels, and where the answer's label takes the place of the
// selection's, the line break before it stays.
#include "tests/app/Dictation/DictationFixture.hpp"
#include "tests/app/Dictation/NumbersTheItemsAgain.hpp"

namespace dictation_test {
namespace {

using Key = platform::input::FakeKeySynth::Key;

// As a word processor's eleven numbered items read over accessibility.
const std::string kElevenItems =
    "1. Uno.\n2. Dos.\n3. Tres.\n4. Cuatro.\n5. Cinco.\n6. Seis.\n7. Siete.\n8. Ocho.\n9. Nueve.\n10. Diez.\n11. Once.";

struct Items {
    const char* name;
    TextRange selection;  // as the user made it, the caret at its end
    std::string copied;   // as the program's copy key writes it, labels indented
    std::string answer;
    std::string shown;  // the field with the answer in
};

void PrintTo(const Items& c, std::ostream* os) { *os << c.name; }

class NumberedItemsTest : public DictationTest, public ::testing::WithParamInterface<Items> {};

// Read by the copy key, as a word processor's selection across its items
// is: the labels at its edges, of two digits as of one, stay the program's.
TEST_P(NumberedItemsTest, ANumberOfTwoDigitsAtAnEdgeStaysALabel) {
    const Items& c = GetParam();
    auto field = desktop.focusField(42, "Documento", kElevenItems, c.selection);
    field->setHoldsMoreThanText(true);
    field->setSelectionInDoubt(true);
    field->setPasteEffect(numbersTheItemsAgain);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::copy) desktop.pasteboard->receiveCopy(c.copied);
    };
    dictate("mej\u00F3ralo", c.answer);
    EXPECT_EQ(writer->requests.back().baseText, c.copied);
    EXPECT_EQ(field->text(), c.shown);
    EXPECT_TRUE(log.containsPrefix("Insertado")) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(escape());
    EXPECT_EQ(field->text(), kElevenItems);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, NumberedItemsTest,
    ::testing::Values(
        // The ninth item from its text's start down to the tenth's label.
        Items{"TheNinthWithItsEnd", {77, 11}, "    9. Nueve.\n    10. ", "NUEVE.",
              "1. Uno.\n2. Dos.\n3. Tres.\n4. Cuatro.\n5. Cinco.\n6. Seis.\n7. Siete.\n8. Ocho.\n9. NUEVE.\n10. "
              "Diez.\n11. Once."},
        // The ninth and the tenth down to the eleventh's label: the program numbers the eleventh again.
        Items{"TheNinthAndTheTenth", {77, 21}, "    9. Nueve.\n    10. Diez.\n    11. ", "NUEVE.",
              "1. Uno.\n2. Dos.\n3. Tres.\n4. Cuatro.\n5. Cinco.\n6. Seis.\n7. Siete.\n8. Ocho.\n9. NUEVE.\n10. "
              "Once."},
        // The tenth from its text's start to the list's end.
        Items{"TheTenthToTheEnd", {88, 15}, "    10. Diez.\n    11. Once.", "DIEZ.",
              "1. Uno.\n2. Dos.\n3. Tres.\n4. Cuatro.\n5. Cinco.\n6. Seis.\n7. Siete.\n8. Ocho.\n9. Nueve.\n10. "
              "DIEZ."}),
    [](const auto& info) { return std::string(info.param.name); });

// A word processor's copy of a selection from within an item's text down
// to the next item writes the first line indented, as a label's line: the
// user's text there may read as one ("s." of "Dos.", "19." of "2019.").
// It is the user's text where the field shows it within a line: the answer
// takes its place too, nothing else, and is left selected or with the caret
// right after it.
struct TextAsALabel {
    const char* name;
    std::string text;
    TextRange selection;
    bool backwards;       // made upwards: the caret at its start
    std::string copied;   // as the program's copy key writes it
    std::string answer;
    std::string shown;  // the field with the answer in, the items numbered again
    TextRange answerAt;  // where the answer stands in it
};

void PrintTo(const TextAsALabel& c, std::ostream* os) { *os << c.name; }

class TextAsALabelTest : public DictationTest, public ::testing::WithParamInterface<TextAsALabel> {};

TEST_P(TextAsALabelTest, OpensWhatTheAnswerTakesThePlaceOf) {
    const TextAsALabel& c = GetParam();
    auto field = desktop.focusField(42, "Documento", c.text, c.selection);
    field->setHoldsMoreThanText(true);
    field->setSelectionInDoubt(true);
    field->setSelectedBackwards(c.backwards);
    field->setPasteEffect(numbersTheItemsAgain);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::copy) desktop.pasteboard->receiveCopy(c.copied);
    };
    dictate("mej\u00F3ralo", c.answer);
    EXPECT_EQ(writer->requests.back().baseText, c.copied);
    EXPECT_EQ(field->text(), c.shown);
    EXPECT_TRUE(log.containsPrefix("Insertado")) << ::testing::PrintToString(log.lines());
    if (log.contains("Insertado y seleccionado")) {
        EXPECT_EQ(field->selection(), c.answerAt);
    } else {
        EXPECT_EQ(field->selection(), (TextRange{c.answerAt.location + c.answerAt.length, 0}));
    }
    EXPECT_TRUE(escape());
    EXPECT_EQ(field->text(), c.text);
}

const std::string kYears = "1. A\u00F1o 2019.\n2. Dos.\n3. Tres.\n4. Cuatro.";

INSTANTIATE_TEST_SUITE_P(
    Copies, TextAsALabelTest,
    ::testing::Values(
        // "s." of "Dos." down to the third item's end, answered "s.": the third goes.
        TextAsALabel{"ALetterAndItsPoint", kElevenItems, {13, 11}, false, "     s.\n    3. Tres.", "s.",
                     "1. Uno.\n2. Dos.\n3. Cuatro.\n4. Cinco.\n5. Seis.\n6. Siete.\n7. Ocho.\n8. Nueve.\n9. "
                     "Diez.\n10. Once.",
                     {13, 2}},
        TextAsALabel{"ALetterAndItsPointUpwards", kElevenItems, {13, 11}, true, "     s.\n    3. Tres.", "s.",
                     "1. Uno.\n2. Dos.\n3. Cuatro.\n4. Cinco.\n5. Seis.\n6. Siete.\n7. Ocho.\n8. Nueve.\n9. "
                     "Diez.\n10. Once.",
                     {13, 2}},
        // "19." of "2019." down to the second item's end.
        TextAsALabel{"ANumberAndItsPoint", kYears, {9, 11}, false, "     19.\n    2. Dos.", "19.",
                     "1. A\u00F1o 2019.\n2. Tres.\n3. Cuatro.", {9, 3}},
        // The letter set apart from more of the item's text.
        TextAsALabel{"ALetterAndItsPointThenMore", "1. Uno.\n2. Dos. M\u00E1s.\n3. Tres.", {13, 16}, false,
                     "     s. M\u00E1s.\n    3. Tres.", "s. Menos.", "1. Uno.\n2. Dos. Menos.", {13, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LineBefore {
    const char* name;
    std::string text;
    TextRange selection;  // from the end of the line before the item to the item's end
    std::string answer;
    std::string pasted;  // what the paste key put in
    std::string shown;
    TextRange answerSelected;
    bool holdsMoreThanText = true;
    // A word processor's: the labels it draws, and its copy of a selection
    // across two paragraphs, which it tells only once one is set within one.
    std::vector<TextRange> drawnLabels = {};
    std::optional<std::string> copied = std::nullopt;
};

void PrintTo(const LineBefore& c, std::ostream* os) { *os << c.name; }

class LineBeforeALabelTest : public DictationTest, public ::testing::WithParamInterface<LineBefore> {};

// An answer that opens with a label of the kind the item's takes the place
// of the item, label and all; the line before stays a line of its own, and
// Escape gives both back.
TEST_P(LineBeforeALabelTest, StaysALineOfItsOwn) {
    const LineBefore& c = GetParam();
    auto field = desktop.focusField(42, "Documento", c.text, c.selection);
    field->setHoldsMoreThanText(c.holdsMoreThanText);
    field->setDrawnLabels(c.drawnLabels);
    field->setSelectionInDoubt(c.copied.has_value());
    field->setSelectionToldOnceSet(true);
    std::optional<std::string> pasted;
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::paste) pasted = desktop.pasteboard->string();
        if (event.key == Key::copy && c.copied) desktop.pasteboard->receiveCopy(*c.copied);
    };
    dictate("mej\u00F3ralo", c.answer);
    EXPECT_EQ(pasted, c.pasted);
    EXPECT_EQ(field->text(), c.shown);
    EXPECT_EQ(field->selection(), c.answerSelected);
    EXPECT_TRUE(log.contains("Insertado y seleccionado")) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(escape());
    EXPECT_EQ(field->text(), c.text);
}

const std::string kTareas = "Tareas:\n1. Comprar pan.";

INSTANTIATE_TEST_SUITE_P(
    Selections, LineBeforeALabelTest,
    ::testing::Values(
        LineBefore{"ANumberedItem", kTareas, {7, 16}, "1. Comprar pan integral.", "1. Comprar pan integral.",
                   "Tareas:\n1. Comprar pan integral.", {8, 24}},
        LineBefore{"ABulletedItem", "Tareas:\n\u2022 Pan.", {7, 7}, "\u2022 Pan integral.", "\u2022 Pan integral.",
                   "Tareas:\n\u2022 Pan integral.", {8, 15}},
        // A dash set apart opens an item; one that is not opens a line of dialogue, the user's text.
        LineBefore{"ADialogueLineSetApart", "Dijo:\n\u2014 Hola.", {5, 8}, "\u2014 Buenas.", "\u2014 Buenas.",
                   "Dijo:\n\u2014 Buenas.", {6, 9}},
        LineBefore{"ADialogueLine", "Dijo:\n\u2014Hola.", {5, 7}, "\u2014Buenas.", "\u2014Buenas.",
                   "Dijo:\n\u2014Buenas.", {6, 8}},
        // From the first item's end to the second's.
        LineBefore{"TheNextOfTwoNumberedItems", "1. Uno.\n2. Dos.", {7, 8}, "2. DOS.", "2. DOS.", "1. Uno.\n2. DOS.",
                   {8, 7}},
        // A plain field's label is the user's text: the line break stays there too.
        LineBefore{"APlainFieldsNumberedLine", kTareas, {7, 16}, "1. Comprar pan integral.",
                   "1. Comprar pan integral.", "Tareas:\n1. Comprar pan integral.", {8, 24}, false},
        // A word processor draws its items' labels and selects from after one asked to select it:
        // its label stands for the answer's, which does not go in (not "1. 1. Comprar pan integral."),
        // and Escape finds the answer where it went. Its selection told, or read by its copy key,
        // which writes the label indented.
        LineBefore{"ANumberedItemWhoseLabelTheProgramDraws", kTareas, {7, 16}, "1. Comprar pan integral.",
                   "Comprar pan integral.", "Tareas:\n1. Comprar pan integral.", {11, 21}, true, {{8, 3}}},
        LineBefore{"ANumberedItemWhoseLabelTheProgramDrawsReadByTheCopyKey", kTareas, {7, 16},
                   "1. Comprar pan integral.", "Comprar pan integral.", "Tareas:\n1. Comprar pan integral.",
                   {11, 21}, true, {{8, 3}}, "\n    1. Comprar pan."}),
    [](const auto& info) { return std::string(info.param.name); });

// The same item in a word processor that then does not take the paste: the
// answer the user gets on the clipboard is the one written, its label too.
TEST_F(DictationTest, AnAnswerNotPutInAfterADrawnLabelIsCopiedWhole) {
    auto field = desktop.focusField(42, "Documento", kTareas, {7, 16});
    field->setHoldsMoreThanText(true);
    field->setDrawnLabels({{8, 3}});
    field->setAcceptsPaste(false);
    dictate("mej\u00F3ralo", "1. Comprar pan integral.");
    EXPECT_EQ(field->text(), kTareas);
    EXPECT_TRUE(log.contains("No se pudo pegar: copiado al portapapeles"));
    EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("1. Comprar pan integral."));
}

// A word processor's list of three items after a paragraph, as read over
// accessibility: the labels it draws at the items' starts.
const std::string kShopping =
    "Compras:\n1. Primera l\u00EDnea del texto.\n2. Segunda l\u00EDnea del texto.\n3. Tercera l\u00EDnea del texto.";
const std::string kFirstTwoItems = "Primera l\u00EDnea del texto.\n2. Segunda l\u00EDnea del texto.";
const std::string kBullets = "Compras:\n\u2022 Uno.\n\u2022 Dos.";

struct DrawnItems {
    const char* name;
    std::string text;
    TextRange selection;  // from an item's text start, the caret at its end
    std::optional<std::string> copied;  // as the program's copy key writes it, where it reads the selection so
    std::string answer;
    std::string pasted;  // what the paste key put in
    std::string shown;   // the field with the answer in
    bool holdsMoreThanText = true;
    FakeTextField::PasteEffect effect = drawsItsItemsLabels(1);
    std::vector<TextRange> drawnLabels = {};
};

void PrintTo(const DrawnItems& c, std::ostream* os) { *os << c.name; }

class DrawnItemsTest : public DictationTest, public ::testing::WithParamInterface<DrawnItems> {};

// The program draws its items' labels and its copy writes them: the answer,
// which keeps them, goes into the items without them, one label each; a
// field whose labels are its text gets them as they are. Escape gives the
// items back.
TEST_P(DrawnItemsTest, EachItemKeepsOneLabel) {
    const DrawnItems& c = GetParam();
    auto field = desktop.focusField(42, "Documento", c.text, c.selection);
    field->setHoldsMoreThanText(c.holdsMoreThanText);
    field->setSelectionInDoubt(c.copied.has_value());
    field->setSelectionToldOnceSet(true);
    field->setDrawnLabels(c.drawnLabels);
    if (c.effect) field->setPasteEffect(c.effect);
    std::optional<std::string> pasted;
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::paste) pasted = desktop.pasteboard->string();
        if (event.key == Key::copy && c.copied) desktop.pasteboard->receiveCopy(*c.copied);
    };
    dictate("hazlo m\u00E1s corto", c.answer);
    if (c.copied) {
        EXPECT_EQ(writer->requests.back().baseText, *c.copied);
    }
    EXPECT_EQ(pasted, c.pasted);
    EXPECT_EQ(field->text(), c.shown);
    EXPECT_TRUE(log.containsPrefix("Insertado")) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(escape());
    EXPECT_EQ(field->text(), c.text);
    EXPECT_FALSE(log.containsPrefix("No se pudo")) << ::testing::PrintToString(log.lines());
}

INSTANTIATE_TEST_SUITE_P(
    Selections, DrawnItemsTest,
    ::testing::Values(
        DrawnItems{"TheFirstTwoNumberedItems", kShopping, {12, 52},
                   "    1. Primera l\u00EDnea del texto.\n    2. Segunda l\u00EDnea del texto.", "1. Pan.\n2. Leche.",
                   "Pan.\nLeche.", "Compras:\n1. Pan.\n2. Leche.\n3. Tercera l\u00EDnea del texto."},
        DrawnItems{"AllThreeAnsweredWithTheCopysIndent", kShopping, {12, 80},
                   "    1. Primera l\u00EDnea del texto.\n    2. Segunda l\u00EDnea del texto.\n    3. Tercera "
                   "l\u00EDnea del texto.",
                   "    1. Pan.\n    2. Leche.\n    3. Huevos.", "Pan.\nLeche.\nHuevos.",
                   "Compras:\n1. Pan.\n2. Leche.\n3. Huevos."},
        DrawnItems{"TheFirstTwoAnsweredWithOneLineMore", kShopping, {12, 52},
                   "    1. Primera l\u00EDnea del texto.\n    2. Segunda l\u00EDnea del texto.",
                   "1. Pan.\n2. Leche.\n3. Huevos.", "Pan.\nLeche.\nHuevos.",
                   "Compras:\n1. Pan.\n2. Leche.\n3. Huevos.\n4. Tercera l\u00EDnea del texto."},
        DrawnItems{"BulletedItems", kBullets, {11, 11}, "    \u2022 Uno.\n    \u2022 Dos.", "\u2022 Pan.\n\u2022 Leche.",
                   "Pan.\nLeche.", "Compras:\n\u2022 Pan.\n\u2022 Leche.", true, drawsItsItemsLabels(1, "\u2022")},
        // From the end of the line before the list, told selected: the program, asked to select from the
        // first item's label, selects from after it.
        DrawnItems{"FromTheLineBeforeTheList", "Tareas:\n1. Comprar pan.\n2. Comprar leche.", {7, 34},
                   std::nullopt, "1. Comprar pan integral.\n2. Comprar leche entera.",
                   "Comprar pan integral.\nComprar leche entera.",
                   "Tareas:\n1. Comprar pan integral.\n2. Comprar leche entera.", true, drawsItsItemsLabels(1),
                   {{8, 3}, {24, 3}}},
        // Labels that are the field's text stay: a plain field's, and those of lines that land in the
        // paragraph before the list, which the whole selection opens with.
        DrawnItems{"APlainFieldsNumberedLines", kShopping, {12, 52}, std::nullopt, "1. Pan.\n2. Leche.",
                   "1. Pan.\n2. Leche.", "Compras:\n1. 1. Pan.\n2. Leche.\n3. Tercera l\u00EDnea del texto.", false,
                   nullptr},
        DrawnItems{"TheListWithTheParagraphBefore", kShopping, {0, 64},
                   "Compras:\n    1. Primera l\u00EDnea del texto.\n    2. Segunda l\u00EDnea del texto.",
                   "Lista:\n1. Pan.\n2. Leche.", "Lista:\n1. Pan.\n2. Leche.",
                   "Lista:\n1. Pan.\n2. Leche.\n3. Tercera l\u00EDnea del texto.", true, nullptr},
        // An answer's lines that open with a label of another kind than the list's: that label is theirs.
        DrawnItems{"NumberedItemsAnsweredWithBullets", kShopping, {12, 52},
                   "    1. Primera l\u00EDnea del texto.\n    2. Segunda l\u00EDnea del texto.",
                   "\u2022 Pan.\n\u2022 Leche.", "\u2022 Pan.\n\u2022 Leche.",
                   "Compras:\n1. \u2022 Pan.\n2. \u2022 Leche.\n3. Tercera l\u00EDnea del texto."},
        DrawnItems{"BulletedItemsAnsweredWithNumbers", kBullets, {11, 11}, "    \u2022 Uno.\n    \u2022 Dos.",
                   "1. Pan.\n2. Leche.", "1. Pan.\n2. Leche.", "Compras:\n\u2022 1. Pan.\n\u2022 2. Leche.", true,
                   drawsItsItemsLabels(1, "\u2022")},
        // Labels the user typed in a rich-text editor: the selection opens with a number after the
        // line's bullet, or lies further on a line the user numbered things on. The answer's keep theirs.
        DrawnItems{"NumberedStepsAfterTypedBullets", "Receta:\n\u2022 1. Batir los huevos.\n\u2022 2. Hornear.",
                   {10, 34}, std::nullopt, "1. Batir bien los huevos.\n\u2022 2. Hornear media hora.",
                   "1. Batir bien los huevos.\n\u2022 2. Hornear media hora.",
                   "Receta:\n\u2022 1. Batir bien los huevos.\n\u2022 2. Hornear media hora.", true, nullptr},
        DrawnItems{"FurtherOnALineOfTypedNumbers", "Compras:\n1. Harina, 2. Leche.", {20, 9}, std::nullopt,
                   "2. Leche entera.", "2. Leche entera.", "Compras:\n1. Harina, 2. Leche entera.", true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the program does not take the paste, the user gets the answer as written, its labels too.
TEST_F(DictationTest, AnAnswerNotPutInToDrawnItemsIsCopiedWithItsLabels) {
    auto field = desktop.focusField(42, "Documento", kShopping, {12, 52});
    field->setHoldsMoreThanText(true);
    field->setSelectionInDoubt(true);
    field->setAcceptsPaste(false);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::copy)
            desktop.pasteboard->receiveCopy("    1. Primera l\u00EDnea del texto.\n    2. Segunda l\u00EDnea del texto.");
    };
    dictate("hazlo m\u00E1s corto", "1. Pan.\n2. Leche.");
    EXPECT_EQ(field->text(), kShopping);
    EXPECT_TRUE(log.contains("No se pudo pegar: copiado al portapapeles"));
    EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("1. Pan.\n2. Leche."));
}

}  // namespace
}  // namespace dictation_test
