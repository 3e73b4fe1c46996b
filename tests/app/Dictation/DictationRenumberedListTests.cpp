// A paste that adds an item to a word processor's numbered list, or takes
// one away, makes the program number the items after it again: a label may
// grow or shrink by a digit ("9." becoming "10."). The answer is left
// selected, or the caret right after it, where a letter typed next lands;
// never at the next item's start, nor before the answer's last character.
#include "tests/app/Dictation/DictationFixture.hpp"
#include "tests/app/Dictation/NumbersTheItemsAgain.hpp"

namespace dictation_test {
namespace {

// A numbered list of `count` items as the word processor reads it over
// accessibility, its labels drawn: "1. Uno.\n2. Dos.\n..."
std::string numberedList(const std::vector<std::string>& texts) {
    std::string list;
    for (size_t i = 0; i < texts.size(); ++i) list += (i ? "\n" : "") + std::to_string(i + 1) + ". " + texts[i];
    return list;
}

std::vector<std::string> itemTexts(size_t count) {
    static const std::vector<std::string> words{"Uno.",  "Dos.",  "Tres.",  "Cuatro.", "Cinco.", "Seis.",
                                                "Siete.", "Ocho.", "Nueve.", "Diez.",   "Once."};
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) texts.push_back(i < words.size() ? words[i] : "Punto " + std::to_string(i + 1) + ".");
    return texts;
}

int64_t unitsBefore(const std::string& text, const std::string& part) {
    return static_cast<int64_t>(platform::utf16Length(text.substr(0, text.find(part))));
}

struct Renumbered {
    const char* name;
    size_t items;
    std::string selected;  // the stretch selected, from "s." of "Dos." on
    std::string answer;
    // The items' texts once the answer is in; `answerEnd`: the text the answer ends with there.
    std::vector<std::string> answered;
    std::string answerEnd;
};

void PrintTo(const Renumbered& c, std::ostream* os) { *os << c.name; }

class RenumberedListTest : public DictationTest, public ::testing::WithParamInterface<Renumbered> {};

TEST_P(RenumberedListTest, TheAnswerIsSelectedOrTheCaretRightAfterIt) {
    const Renumbered& c = GetParam();
    const std::string list = numberedList(itemTexts(c.items));
    const int64_t from = unitsBefore(list, "s.\n3. ");
    auto field = desktop.focusField(42, "Documento", list,
                                    {from, static_cast<int64_t>(platform::utf16Length(c.selected))});
    field->setHoldsMoreThanText(true);
    field->setPasteEffect(drawsItsItemsLabels(0));
    dictate("a\u00F1ade uno", c.answer);
    const std::string shown = numberedList(c.answered);
    ASSERT_EQ(field->text(), shown);
    ASSERT_TRUE(log.containsPrefix("Insertado")) << ::testing::PrintToString(log.lines());
    const int64_t end = unitsBefore(shown, c.answerEnd) + static_cast<int64_t>(platform::utf16Length(c.answerEnd));
    if (log.contains("Insertado y seleccionado")) {
        EXPECT_EQ(field->selection(), (TextRange{from, end - from}));
    } else {
        EXPECT_EQ(field->selection(), (TextRange{end, 0}));
    }
}

std::vector<std::string> withAfterTheSecond(std::vector<std::string> texts, const std::string& item) {
    texts.insert(texts.begin() + 2, item);
    return texts;
}

std::vector<std::string> withoutTheThird(std::vector<std::string> texts) {
    texts.erase(texts.begin() + 2);
    return texts;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RenumberedListTest,
    ::testing::Values(
        // "9." becomes "10."
        Renumbered{"NineItemsOneAdded", 9, "s.", "s.\nOtro.", withAfterTheSecond(itemTexts(9), "Otro."), "Otro."},
        Renumbered{"TenItemsOneAdded", 10, "s.", "s.\nOtro.", withAfterTheSecond(itemTexts(10), "Otro."), "Otro."},
        // "10." becomes "9."
        Renumbered{"TenItemsOneTakenAway", 10, "s.\n3. Tres.\n4. Cuatro.", "s.\nCuatro.",
                   withoutTheThird(itemTexts(10)), "Cuatro."},
        // "99." becomes "100."
        Renumbered{"NinetyNineItemsOneAdded", 99, "s.", "s.\nOtro.", withAfterTheSecond(itemTexts(99), "Otro."),
                   "Otro."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dictation_test
