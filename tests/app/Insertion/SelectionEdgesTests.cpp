#include "app/Insertion/SelectionEdges.hpp"

#include <gtest/gtest.h>

namespace {

using Parlox::SelectionEdges;

// What of a selection's edges stays in the field around an answer.
TEST(SelectionEdges, StayWhereTheAnswerDoesNotBringTheSame) {
    struct Case {
        const char* selected;
        const char* answer;
        const char* leading;
        const char* replaced;
        const char* trailing;
    };
    const Case cases[] = {
        {"uno\n", "UNO.", "", "uno", "\n"},
        {"\r\nuno \t", "UNO.", "\r\n", "uno", " \t"},
        {"uno", "UNO.", "", "uno", ""},
        // The answer brings the same white space: it takes its place.
        {"uno\n", "UNO.\n", "", "uno\n", ""},
        {"\nuno\n", "\nUNO.", "", "\nuno", "\n"},
        // Other white space is no match: the selection's stays.
        {"uno\n", "UNO. ", "", "uno", "\n"},
        // White space alone, or nothing: all of it is replaced.
        {"\n\n", "X", "", "\n\n", ""},
        {"", "X", "", "", ""},
        {"\u00A0uno\u2028", "UNO.", "\u00A0", "uno", "\u2028"},
    };
    for (const Case& c : cases) {
        const auto edges = SelectionEdges::around(c.selected, c.answer);
        EXPECT_EQ(edges.leading, c.leading) << c.selected;
        EXPECT_EQ(edges.replaced, c.replaced) << c.selected;
        EXPECT_EQ(edges.trailing, c.trailing) << c.selected;
        EXPECT_EQ(edges.keepsAny(), *c.leading || *c.trailing) << c.selected;
    }
}

}  // namespace
