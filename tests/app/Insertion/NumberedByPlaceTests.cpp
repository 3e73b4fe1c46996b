#include "app/Insertion/NumberedByPlace.hpp"

#include <gtest/gtest.h>

namespace {

using Parlox::NumberedByPlace;
using platform::accessibility::TextRange;

struct Numbered {
    const char* name;
    std::string text;
    bool opensALine;
    std::string byPlace;
};

void PrintTo(const Numbered& c, std::ostream* os) { *os << c.name; }

class NumberedByPlaceTest : public ::testing::TestWithParam<Numbered> {};

TEST_P(NumberedByPlaceTest, ReadsAListsNumbersAtLinesStartsByPlace) {
    const Numbered& c = GetParam();
    EXPECT_EQ(NumberedByPlace::of(c.text, c.opensALine).text(), c.byPlace);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NumberedByPlaceTest,
    ::testing::Values(
        // As a word processor's items read, indented, and as its copy writes them.
        Numbered{"IndentedItems", "    3. Tres.\n    10. Diez.", true, "    0. Tres.\n    0. Diez."},
        Numbered{"ItemsWithAParenthesis", "1) Uno.\r\n12) Doce.", true, "0) Uno.\r\n0) Doce."},
        // A number drawn as a line of its own, and one that ends the text.
        Numbered{"ALabelAlone", "2.\nDos.\n3.", true, "0.\nDos.\n0."},
        // The user's own digits: within a line, not set apart, a measure.
        Numbered{"DigitsWithinALine", "Tengo 3. Y 4. gatos.", true, "Tengo 3. Y 4. gatos."},
        Numbered{"ANumberNotSetApart", "2.Primera.\n1.5 kilos", true, "2.Primera.\n1.5 kilos"},
        Numbered{"ANumberOfFourDigits", "2026. Un a\u00F1o.", true, "2026. Un a\u00F1o."},
        // Bullets and letters are not numbered again.
        Numbered{"BulletsAndLetters", "\u2022 Uno.\n    b) Dos.", true, "\u2022 Uno.\n    b) Dos."},
        // A text that begins within a line: only the lines after its first.
        Numbered{"WithinALine", "3. Tres.\n4. Cuatro.", false, "3. Tres.\n0. Cuatro."}),
    [](const auto& info) { return std::string(info.param.name); });

// A stretch of the text read lies where its numbers' digits, read as one, leave it.
TEST(NumberedByPlace, MovesAStretchPastTheDigitsReadAsOne) {
    const std::string text = "9. Nueve.\n10. Diez.\n110. Ciento diez.";
    const auto read = NumberedByPlace::of(text);
    ASSERT_EQ(read.text(), "0. Nueve.\n0. Diez.\n0. Ciento diez.");
    // "Nueve." through "Diez.": after the second number, one digit less.
    EXPECT_EQ(read.moved(TextRange{3, 16}), (TextRange{3, 15}));
    // "Ciento diez.": two digits less before it, then two more.
    EXPECT_EQ(read.moved(TextRange{25, 12}), (TextRange{22, 12}));
    // From within a number's digits: right after its one digit.
    EXPECT_EQ(read.moved(TextRange{11, 8}), (TextRange{11, 7}));
}

// Where what followed a place still follows, its labels numbered again:
// a label grown or shrunk by a digit moves nothing; a text that no longer
// ends with it has no such place.
TEST(NumberedByPlace, FindsWhatFollowedAPlaceWithItsItemsNumberedAgain) {
    struct Case {
        const char* name;
        std::string before;
        int64_t from;
        std::string now;
        std::optional<int64_t> rest;
    };
    const Case cases[] = {
        {"Unchanged", "1. Uno.\n2. Dos.", 7, "1. Uno, otro.\n2. Dos.", 13},
        {"NineBecomesTen", "8. Ocho.\n9. Nueve.", 8, "8. Ocho.\n9. Otro.\n10. Nueve.", 17},
        {"TenBecomesNine", "8. Ocho.\n9. Nueve.\n10. Diez.", 18, "8. Todo.\n9. Diez.", 8},
        {"NinetyNineBecomesAHundred", "98. A.\n99. B.", 6, "98. A.\n99. C.\n100. B.", 13},
        // The rest opens with a label: its start is before its digits.
        {"ARestThatOpensWithALabel", "1. Uno.\n9. Nueve.", 8, "1. Uno.\nOtro.\n10. Nueve.", 14},
        {"ARestChanged", "1. Uno.\n2. Dos.", 7, "1. Uno.\n2. Tres.", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(NumberedByPlace::restIn(c.before, c.from, c.now), c.rest) << c.name;
}

// An offset of the text read by place back in the text read: past each
// number's digits read as one; among them, none.
TEST(NumberedByPlace, ReadsAnOffsetBackPastTheDigitsReadAsOne) {
    const auto read = NumberedByPlace::of("9. Nueve.\n10. Diez.\n110. Ciento diez.");
    EXPECT_EQ(read.readAt(10), 10);  // "10." begins
    EXPECT_EQ(read.readAt(11), std::nullopt);  // after its first digit
    EXPECT_EQ(read.readAt(12), 13);  // its point
    EXPECT_EQ(read.readAt(22), 25);  // "Ciento diez." begins
}

}  // namespace
