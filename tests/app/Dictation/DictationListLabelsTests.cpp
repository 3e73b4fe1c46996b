// A list's labels at a selection's edges in a document: numbers of any
// length are labels.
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

}  // namespace
}  // namespace dictation_test
