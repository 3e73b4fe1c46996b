#include <gtest/gtest.h>

#include "app/Insertion/OutsideTheAnswer.hpp"
#include "platform/foundation/Unicode.hpp"

namespace {

using Parlox::OutsideTheAnswer;
using platform::accessibility::TextRange;

struct Around {
    const char* name;
    std::string before;    // the field before the paste
    int64_t from, length;  // what the answer replaced
    std::string answer;
    std::string after;     // the field after it
    bool readsAsBefore;
};

void PrintTo(const Around& c, std::ostream* os) { *os << c.name; }

class OutsideTheAnswerTest : public ::testing::TestWithParam<Around> {};

TEST_P(OutsideTheAnswerTest, TheFieldReadsAsBeforeOutsideTheAnswerOrNot) {
    const Around& c = GetParam();
    const auto outside = OutsideTheAnswer::around(c.before, c.from, c.length, c.answer);
    EXPECT_EQ(outside.heldBy(c.after), c.readsAsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, OutsideTheAnswerTest,
    ::testing::Values(
        Around{"TheLineEndKept", "uno\ndos\ntres", 0, 3, "UNO.", "UNO.\ndos\ntres", true},
        Around{"TheNextLineJoined", "uno\ndos\ntres", 0, 3, "UNO.", "UNO.dos\ntres", false},
        Around{"TheLineBeforeJoined", "uno\ndos\ntres", 4, 3, "DOS.", "unoDOS.\ntres", false},
        Around{"ALineAddedBeforeTheAnswer", "uno\ndos\ntres", 4, 3, "DOS.", "uno\n\nDOS.\ntres", false},
        Around{"AParagraphBreakBecomingABlank", "uno\ndos", 0, 3, "UNO.", "UNO. dos", false},
        Around{"PastedTwice", "hola mundo", 5, 5, "planeta", "hola planetaplaneta", false},
        Around{"PastedBesideWhatItWasToReplace", "hola mundo", 5, 5, "planeta", "hola mundoplaneta", false},
        Around{"PastedSomewhereElse", "uno\ndos\ntres", 4, 3, "DOS.", "uno\ndos\nDOS.tres", false},
        Around{"SomethingElseLost", "uno\ndos\ntres", 0, 3, "UNO.", "UNO.\ndos\ntre", false},
        // The next item's bullet drawn before the answer it was joined to.
        Around{"TheNextItemsBulletBeforeTheJoinedAnswer", "Antes.\n\u2022\nUno.\n\u2022\nDos.", 0, 6, "NUEVO.",
               "\u2022\nNUEVO.Uno.\n\u2022\nDos.", false},
        // The program's own form of blanks: a no-break space, two for one.
        Around{"ABlankShownAsANoBreakSpace", "hola mundo feliz", 5, 5, "planeta", "hola\u00A0planeta feliz", true},
        Around{"ACarriageReturnAndLineFeedAsOneBreak", "uno\r\ndos", 0, 3, "UNO.", "UNO.\ndos", true},
        // The answer in a form of the program's that cannot be matched, the rest as it was.
        Around{"TheAnswerCutAtALengthLimit", "hola mundo", 5, 5, "planeta", "hola plan", true},
        Around{"TheAnswersLinesJoined", "uno\ndos", 0, 3, "UNO.\nOTRO.", "UNO. OTRO.\ndos", true},
        // White space at the field's ends is the program's to show.
        Around{"ALineEndAddedAtTheFieldsEnd", "hola mundo", 5, 5, "planeta", "hola planeta\n", true},
        // An answer ending in a line end: the program shows it in its own form.
        Around{"AnAnswerEndingInALineEnd", "uno\ndos", 0, 4, "UNO.\n", "UNO.\ndos", true},
        Around{"AnAnswerEndingInALineEndShownAsTwo", "uno\ndos", 0, 4, "UNO.\n", "UNO.\n\ndos", true},
        Around{"AnAnswerOfTwoParagraphs", "hola mundo", 5, 5, "uno\ndos", "hola uno\ndos", true},
        // An answer that begins or ends like the text it replaces.
        Around{"AnAnswerBeginningLikeTheText", "Hola.\nFin", 0, 5, "Hola. Y adi\u00F3s.", "Hola. Y adi\u00F3s.\nFin",
               true},
        Around{"AnAnswerEndingLikeTheText", "Hola.\nFin", 0, 5, "Pues Hola.", "Pues Hola.\nFin", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The white space put in again around the answer is read as the field's own.
TEST(OutsideTheAnswer, WhiteSpacePutInAgainAroundTheAnswerCounts) {
    const auto outside = OutsideTheAnswer::around("uno\ndos", 0, 4, "UNO.", "", "\n");
    EXPECT_TRUE(outside.heldBy("UNO.\ndos"));
    EXPECT_FALSE(outside.heldBy("UNO.dos"));
}

// Where the selection's place is not known, the paste is judged at each
// place its text stands; where nothing was selected, anywhere.
struct Unplaced {
    const char* name;
    std::string before, replaced, answer, after;
    std::optional<bool> onlyReplaced;
};

void PrintTo(const Unplaced& c, std::ostream* os) { *os << c.name; }

class PasteOfUnknownPlaceTest : public ::testing::TestWithParam<Unplaced> {};

TEST_P(PasteOfUnknownPlaceTest, IsJudgedWhereItsTextStands) {
    const Unplaced& c = GetParam();
    EXPECT_EQ(OutsideTheAnswer::onlyReplaced(c.before, c.after, std::nullopt, c.replaced, c.answer), c.onlyReplaced);
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, PasteOfUnknownPlaceTest,
    ::testing::Values(
        Unplaced{"TheFirstOfTwoTwins", "Hola.\nHola.\nFin", "Hola.", "UNO.", "UNO.\nHola.\nFin", true},
        Unplaced{"TheSecondOfTwoTwins", "Hola.\nHola.\nFin", "Hola.", "UNO.", "Hola.\nUNO.\nFin", true},
        Unplaced{"ATwinJoinedToTheNext", "Hola.\nHola.\nFin", "Hola.", "UNO.", "UNO.Hola.\nFin", false},
        Unplaced{"TheOtherTwinJoinedToTheNext", "Hola.\nHola.\nFin", "Hola.", "UNO.", "Hola.\nUNO.Fin", false},
        Unplaced{"NothingSelectedPutInAtOnePlace", "uno\ndos", "", "X", "uno\nXdos", true},
        Unplaced{"NothingSelectedAndALineJoined", "uno\ndos", "", "X", "unoXdos", false},
        Unplaced{"TheTextStandsNowhere", "uno\ndos", "tres", "X", "X", std::nullopt},
        Unplaced{"WhiteSpaceAlone", "uno\ndos", "\n", "X", "unoXdos", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A known place is the one judged, even where the text stands elsewhere too.
TEST(OutsideTheAnswer, AKnownPlaceIsTheOneJudged) {
    const std::string before = "Hola.\nHola.\nFin";
    EXPECT_EQ(OutsideTheAnswer::onlyReplaced(before, "Hola.\nUNO.\nFin", TextRange{6, 5}, "Hola.", "UNO."), true);
    EXPECT_EQ(OutsideTheAnswer::onlyReplaced(before, "UNO.\nHola.\nFin", TextRange{6, 5}, "Hola.", "UNO."), false);
}

// In a field that holds more than text a list's labels are the program's:
// it numbers the items after the answer again, takes the selection's first
// label away with the item the answer replaced whole, or gives the answer
// the label of the item the selection ended in. Nothing else goes.
struct Labelled {
    const char* name;
    std::string before;
    std::string replaced;  // the text the answer replaced, at its first place in `before`
    bool placed;           // that place known, else searched for (the copy's form of it)
    std::string answer, after;
    Parlox::FieldLabels labels;
    bool onlyReplaced;
};

void PrintTo(const Labelled& c, std::ostream* os) { *os << c.name; }

class ListLabelsAroundTheAnswerTest : public ::testing::TestWithParam<Labelled> {};

TEST_P(ListLabelsAroundTheAnswerTest, AreTheProgramsAlone) {
    const Labelled& c = GetParam();
    std::optional<TextRange> place;
    if (c.placed) {
        const size_t at = c.before.find(c.replaced);
        ASSERT_NE(at, std::string::npos);
        place = TextRange{static_cast<int64_t>(platform::utf16Length(c.before.substr(0, at))),
                          static_cast<int64_t>(platform::utf16Length(c.replaced))};
    }
    EXPECT_EQ(OutsideTheAnswer::onlyReplaced(c.before, c.after, place, c.replaced, c.answer, c.labels),
              std::optional<bool>(c.onlyReplaced));
}

// As a word processor's numbered items read over accessibility.
const std::string kThreeItems = "1. Uno.\n2. Dos.\n3. Tres.";
const std::string kDrawnListThenParagraph = "\u2022\nUno.\n\u2022\nDos.\nDespu\u00E9s.";
const std::string kListFromTheNinth = "    9. Nueve.\n    10. Diez.\n    11. Once.";
constexpr Parlox::FieldLabels kDrawn{true, false};
constexpr Parlox::FieldLabels kDrawnOpening{true, true};
constexpr Parlox::FieldLabels kTyped{false, false};

INSTANTIATE_TEST_SUITE_P(
    Lists, ListLabelsAroundTheAnswerTest,
    ::testing::Values(
        // Two items of three merged: the third is numbered again.
        Labelled{"TwoItemsOfThreeMerged", kThreeItems, "Uno.\n2. Dos.", true, "UNO.", "1. UNO.\n2. Tres.",
                 kDrawnOpening, true},
        Labelled{"TwoItemsOfThreeMergedReadByTheCopy", kThreeItems, "Uno.\n    2. Dos.", false, "UNO.",
                 "1. UNO.\n2. Tres.", kDrawnOpening, true},
        Labelled{"TwoItemsMergedPastTheNinth", kListFromTheNinth, "Nueve.\n    10. Diez.", true, "NUEVE.",
                 "    9. NUEVE.\n    10. Once.", kDrawn, true},
        // One item replaced by two, the items after it numbered again.
        Labelled{"OneItemReplacedByTwo", kThreeItems, "Uno.", true, "UNO.\nOTRO.",
                 "1. UNO.\n2. OTRO.\n3. Dos.\n4. Tres.", kDrawn, true},
        // A list, then a paragraph, all selected: the answer takes the paragraph's form, the list's labels go.
        Labelled{"AListAndAParagraphReplacedByAParagraph", kDrawnListThenParagraph,
                 "Uno.\n\u2022\nDos.\nDespu\u00E9s.", true, "UNO.", "UNO.", kDrawnOpening, true},
        // A paragraph, then a list, all selected: the answer takes the item's form, its label before it.
        Labelled{"AParagraphAndAListReplacedByAnItem", "Antes.\n\u2022\nUno.", "Antes.\n\u2022\nUno.", true, "UNO.",
                 "\u2022\nUNO.", kDrawn, true},
        Labelled{"AParagraphAndANumberedListReplacedByAnItem", "Antes.\n    1. Uno.\n    2. Dos.",
                 "Antes.\n    1. Uno.\n    2. Dos.", true, "UNO.", "    1. UNO.", kDrawn, true},
        // The user's text, and what the program does with it, is judged as before.
        Labelled{"TheSameInAPlainField", kThreeItems, "Uno.\n2. Dos.", true, "UNO.",
                 "1. UNO.\n2. Tres.", kTyped, false},
        Labelled{"ALabelGoneThatDidNotOpenTheSelection", kDrawnListThenParagraph, "Uno.\n\u2022\nDos.\nDespu\u00E9s.",
                 true, "UNO.", "UNO.", kDrawn, false},
        Labelled{"ALabelBeforeTheAnswerWhereTheSelectionEndedInAParagraph", "Antes.\nDespu\u00E9s.",
                 "Antes.\nDespu\u00E9s.", true, "UNO.", "\u2022\nUNO.", kDrawn, false},
        Labelled{"ALabelBeforeTheAnswerWithinALine", "Antes: uno.\n\u2022\nDos.", "uno.\n\u2022\nDos.", true,
                 "UNO.", "Antes: \u2022 UNO.", kDrawn, false},
        Labelled{"ALabelAndMoreBeforeTheAnswer", "Antes.\n\u2022\nUno.", "Antes.\n\u2022\nUno.", true, "UNO.",
                 "\u2022\nAntes. UNO.", kDrawn, false},
        Labelled{"ANumberAndItsPointChangedWithinALine", "Ver el punto 3. antes.\n1. Uno.", "Uno.", true, "UNO.",
                 "Ver el punto 4. antes.\n1. UNO.", kDrawn, false},
        Labelled{"AnItemJoinedToTheAnswer", kThreeItems, "Uno.", true, "UNO.", "1. UNO.Dos.\n2. Tres.",
                 kDrawnOpening, false},
        Labelled{"AnItemLost", kThreeItems, "Uno.", true, "UNO.", "1. UNO.\n2. Tres.", kDrawnOpening, false},
        Labelled{"TheAnswerTwiceInAnItem", kThreeItems, "Uno.", true, "UNO.", "1. UNO.UNO.\n2. Dos.\n3. Tres.",
                 kDrawnOpening, false},
        Labelled{"AnAnswerOfNumberedLinesTwice", "Hola.\nFin", "Hola.", true, "1. A\n2. B",
                 "1. A\n2. B1. A\n2. B\nFin", kDrawn, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
