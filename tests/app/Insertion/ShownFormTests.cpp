/*
 * Checks how a text is found in a field that shows it in a form of its own, with other blanks,
 * line breaks or accent composition. One table asks for the length at a given place, a second test
 * compares two whole texts, and the last collects the places where a text stands. Offsets and
 * lengths are UTF-16 units of the field, not of the text sought.
 */
#include "app/Insertion/ShownForm.hpp"

#include <gtest/gtest.h>

namespace {

using Parlox::ShownForm;

struct Form {
    const char* name;
    std::string field;
    // May lie past the field's end, or between the two halves of a surrogate pair; both give no
    // length.
    int64_t location;
    std::string text;
    std::optional<int64_t> length;  // UTF-16 units; none: not shown there
};

class ShownFormTable : public ::testing::TestWithParam<Form> {};

TEST_P(ShownFormTable, FindsTheTextAsTheProgramShowsIt) {
    const Form& c = GetParam();
    EXPECT_EQ(ShownForm::lengthAt(c.field, c.location, c.text), c.length);
}

// A run of blanks may match a different run, but may not vanish or appear inside a word.
// "planeta\n\nSegunda." gives 7 + 2 + 8 = 17, though the text sought has 16 units.
INSTANTIATE_TEST_SUITE_P(
    Forms, ShownFormTable,
    ::testing::Values(
        Form{"AsPasted", "hola planeta", 5, "planeta", 7},
        Form{"FollowedByMore", "hola planeta rojo", 5, "planeta", 7},
        Form{"LinesJoinedByASpace", "hola planeta Segunda l\u00EDnea.", 5, "planeta\nSegunda l\u00EDnea.", 22},
        Form{"ALineAParagraph", "hola planeta\n\nSegunda.", 5, "planeta\nSegunda.", 17},
        Form{"NoBreakSpace", "hola planeta\u00A0rojo", 5, "planeta rojo", 12},
        Form{"BlankEndsOfTheTextAside", "hola planeta", 5, "\n planeta \n", 7},
        Form{"DecomposedAccentInTheText", "hola \u00F1and\u00FA", 5, "n\u0303andu\u0301", 5},
        Form{"BeyondTheBmp", "hola planeta \U0001F44D \u00F1", 5, "planeta \U0001F44D \u00F1", 12},
        Form{"CutShort", "hola plan", 5, "planeta", std::nullopt},
        Form{"AWordCorrected", "hola planets", 5, "planeta", std::nullopt},
        Form{"ABreakWhereNoneWas", "hola plan eta", 5, "planeta", std::nullopt},
        Form{"NoBlankWhereALineBreakWas", "hola planetaSegunda", 5, "planeta\nSegunda", std::nullopt},
        Form{"PastTheEnd", "hola", 9, "planeta", std::nullopt},
        Form{"InsideASurrogatePair", "\U0001F44D planeta", 1, "planeta", std::nullopt}),
    [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

TEST(ShownForm, TheSameTextInAProgramsFormIsTheSame) {
    EXPECT_TRUE(ShownForm::same("planeta Segunda l\u00EDnea.", "planeta\nSegunda l\u00EDnea."));
    EXPECT_TRUE(ShownForm::same(" planeta\n", "planeta"));
    // Unlike lengthAt, which accepts more text after the match, both texts must match to their
    // ends.
    EXPECT_FALSE(ShownForm::same("planeta rojo", "planeta"));
    EXPECT_FALSE(ShownForm::same("planet", "planeta"));
}

}  // namespace

namespace {

using platform::accessibility::TextRange;

TEST(ShownForm, FindsEveryPlaceATextStandsInItsForm) {
    using Places = std::vector<TextRange>;
    EXPECT_EQ(ShownForm::placesIn("Hola.\nHola.\nFin", "Hola."), (Places{{0, 5}, {6, 5}}));
    // The emoji takes units 0 and 1, so the first match starts at 3; its two spaces make it 8
    // long, the tabbed one 7.
    EXPECT_EQ(ShownForm::placesIn("\U0001F44D uno  dos, uno\tdos", "uno dos"), (Places{{3, 8}, {13, 7}}));
    EXPECT_EQ(ShownForm::placesIn("hola \u00F1and\u00FA", "n\u0303andu\u0301"), (Places{{5, 5}}));
    EXPECT_EQ(ShownForm::placesIn("hola mundo", "planeta"), Places{});
    // Blanks alone give no places, though the field has a space.
    EXPECT_EQ(ShownForm::placesIn("hola mundo", " \n"), Places{});
}

}  // namespace
