#include <gtest/gtest.h>

#include "app/Insertion/OutsideTheAnswer.hpp"

namespace {

using Parlox::OutsideTheAnswer;

struct Around {
    const char* name;
    std::string before;                // the field before the paste
    int64_t from, length;              // what the answer replaced
    std::string answer;
    std::string after;                 // the field after it
    int64_t at, shownLength;           // where the answer shows in it
    bool readsAsBefore;
};

void PrintTo(const Around& c, std::ostream* os) { *os << c.name; }

class OutsideTheAnswerTest : public ::testing::TestWithParam<Around> {};

TEST_P(OutsideTheAnswerTest, TheFieldReadsAsBeforeOutsideTheAnswerOrNot) {
    const Around& c = GetParam();
    const auto outside = OutsideTheAnswer::around(c.before, c.from, c.length, c.answer);
    EXPECT_EQ(outside.readBy(c.after, c.at, c.shownLength), c.readsAsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, OutsideTheAnswerTest,
    ::testing::Values(
        Around{"TheLineEndKept", "uno\ndos\ntres", 0, 3, "UNO.", "UNO.\ndos\ntres", 0, 4, true},
        Around{"TheNextLineJoined", "uno\ndos\ntres", 0, 3, "UNO.", "UNO.dos\ntres", 0, 4, false},
        Around{"TheLineBeforeJoined", "uno\ndos\ntres", 4, 3, "DOS.", "unoDOS.\ntres", 3, 4, false},
        Around{"AParagraphBreakBecomingABlank", "uno\ndos", 0, 3, "UNO.", "UNO. dos", 0, 4, false},
        Around{"PastedTwice", "hola mundo", 5, 5, "planeta", "hola planetaplaneta", 5, 7, false},
        Around{"SomethingElseLost", "uno\ndos\ntres", 0, 3, "UNO.", "UNO.\ndos\ntre", 0, 4, false},
        // The program's own form of blanks: a no-break space, two for one.
        Around{"ABlankShownAsANoBreakSpace", "hola mundo feliz", 5, 5, "planeta", "hola\u00A0planeta feliz", 5, 7,
               true},
        Around{"ACarriageReturnAndLineFeedAsOneBreak", "uno\r\ndos", 0, 3, "UNO.", "UNO.\ndos", 0, 4, true},
        // White space at the field's ends is the program's to show.
        Around{"ALineEndAddedAtTheFieldsEnd", "hola mundo", 5, 5, "planeta", "hola planeta\n", 5, 7, true},
        // An answer ending in a line end: the program shows it in its own form.
        Around{"AnAnswerEndingInALineEnd", "uno\ndos", 0, 4, "UNO.\n", "UNO.\ndos", 0, 4, true},
        Around{"AnAnswerEndingInALineEndShownAsTwo", "uno\ndos", 0, 4, "UNO.\n", "UNO.\n\ndos", 0, 4, true},
        Around{"AnAnswerOfTwoParagraphs", "hola mundo", 5, 5, "uno\ndos", "hola uno\ndos", 5, 7, true},
        Around{"ShownOutsideTheField", "hola", 0, 4, "adi\u00F3s", "adi\u00F3s", 3, 5, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The white space put in again around the answer is read as the field's own.
TEST(OutsideTheAnswer, WhiteSpacePutInAgainAroundTheAnswerCounts) {
    const auto outside = OutsideTheAnswer::around("uno\ndos", 0, 4, "UNO.", "", "\n");
    EXPECT_TRUE(outside.readBy("UNO.\ndos", 0, 4));
    EXPECT_FALSE(outside.readBy("UNO.dos", 0, 4));
}

}  // namespace
