#include "app/Insertion/SelectionEdges.hpp"

#include <gtest/gtest.h>

namespace {

using Parlox::SelectionEdges;
using platform::accessibility::TextRange;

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

// In a document or a rich-text editor a list's label at an edge is layout
// too; elsewhere it is the user's text.
TEST(SelectionEdges, AListsLabelIsLayoutWhereTheProgramDrawsIt) {
    struct Case {
        const char* selected;
        bool labels;
        const char* leading;
        const char* replaced;
        const char* trailing;
    };
    const Case cases[] = {
        // Down to the next item: its bullet, drawn by the page, comes with the line's end.
        {"Un p\u00E1rrafo.\n\u2022", true, "", "Un p\u00E1rrafo.", "\n\u2022"},
        // A word processor's copy writes each item's label, indented.
        {"    \u2022 Primera.\n    \u2022 ", true, "    \u2022 ", "Primera.", "\n    \u2022 "},
        {"    1. Primera.\n    2. ", true, "    1. ", "Primera.", "\n    2. "},
        {"\ta) Primera.", true, "\ta) ", "Primera.", ""},
        // Its numbers unindented, as it writes those of a numbered list.
        {"1. Primera.\n2. ", true, "1. ", "Primera.", "\n2. "},
        {"12) Primera.", true, "12) ", "Primera.", ""},
        // A number of two or three digits at either edge, read from its line's start.
        {"9. Nueve.\n10. ", true, "9. ", "Nueve.", "\n10. "},
        {"    9. Nueve.\n    10. Diez.\n    11. ", true, "    9. ", "Nueve.\n    10. Diez.", "\n    11. "},
        {"10. Diez.\n11. Once.", true, "10. ", "Diez.\n11. Once.", ""},
        {"99. Uno.\n100) ", true, "99. ", "Uno.", "\n100) "},
        // Four digits are a year; a number within a line is the user's.
        {"Primera.\n2026. ", true, "", "Primera.\n2026.", " "},
        {"Primera.\nla 10. ", true, "", "Primera.\nla 10.", " "},
        // A dash opens an item only set apart: a line of dialogue opens with one.
        {"\u2014 Hola.", true, "\u2014 ", "Hola.", ""},
        {"\u2014Hola, dijo.", true, "", "\u2014Hola, dijo.", ""},
        {"\u2013Hola.", true, "", "\u2013Hola.", ""},
        // Words of the user's: no label where it is not drawn apart.
        {"Sr. Garc\u00EDa", true, "", "Sr. Garc\u00EDa", ""},
        {"Primera.\nB.", true, "", "Primera.\nB.", ""},
        {"Primera. \u2022", true, "", "Primera. \u2022", ""},
        {"1.5 kilos", true, "", "1.5 kilos", ""},
        {"2.Primera.", true, "", "2.Primera.", ""},
        {"Primera.\n2.", true, "", "Primera.\n2.", ""},
        // A plain field's labels were typed by the user.
        {"Un p\u00E1rrafo.\n\u2022", false, "", "Un p\u00E1rrafo.\n\u2022", ""},
        {"    \u2022 Primera.", false, "    ", "\u2022 Primera.", ""},
    };
    for (const Case& c : cases) {
        const auto edges = SelectionEdges::around(c.selected, "UNO.", c.labels);
        EXPECT_EQ(edges.leading, c.leading) << c.selected;
        EXPECT_EQ(edges.replaced, c.replaced) << c.selected;
        EXPECT_EQ(edges.trailing, c.trailing) << c.selected;
    }
}

// An answer that opens with a label of the kind the selection opens with
// (a number and its point, a bullet) takes the place of the selection's:
// "4. El punto." for "3. El punto.", not "3. 4. El punto."; the line break
// and white space before the label stay.
TEST(SelectionEdges, ALabelOfTheSameKindInTheAnswerTakesTheSelectionsPlace) {
    struct Case {
        const char* selected;
        const char* answer;
        bool labels;
        const char* leading;
        const char* replaced;
    };
    const Case cases[] = {
        {"3. El punto.", "4. El punto.", true, "", "3. El punto."},
        {"    3. El punto.\n", "12. El punto.", true, "    ", "3. El punto."},
        {"    \u2022 Uno.", "\u25E6 UNO.", true, "    ", "\u2022 Uno."},
        // From the end of the line before: a numbered item, a bulleted one, a
        // line of dialogue set apart; the next of two numbered items.
        {"\n1. Comprar pan.", "1. Comprar pan integral.", true, "\n", "1. Comprar pan."},
        {"\n    1. Comprar pan.", "1. Comprar pan integral.", true, "\n    ", "1. Comprar pan."},
        {"\n\u2022 Pan.", "\u2022 Pan integral.", true, "\n", "\u2022 Pan."},
        {"\n\u2014 Hola.", "\u2014 Buenas.", true, "\n", "\u2014 Hola."},
        {"\n10. Diez.", "10. DIEZ.", true, "\n", "10. Diez."},
        // An answer that brings the line break too takes its place.
        {"\n1. Comprar pan.", "\n1. Comprar pan integral.", true, "", "\n1. Comprar pan."},
        // A line of dialogue not set apart opens with no label: only the line break stays, as ever.
        {"\n\u2014Hola.", "\u2014Buenas.", true, "\n", "\u2014Hola."},
        // Another kind, or no label: the selection's stays.
        {"3. El punto.", "4) El punto.", true, "3. ", "El punto."},
        {"3. El punto.", "\u2022 El punto.", true, "3. ", "El punto."},
        {"    a) Uno.", "    1) UNO.", true, "    a) ", "Uno."},
        {"3. El punto.", "4.5 kilos.", true, "3. ", "El punto."},
        {"3. El punto.", "El punto.", true, "3. ", "El punto."},
        // A plain field's numbers are the user's text.
        {"3. El punto.", "4. El punto.", false, "", "3. El punto."},
    };
    for (const Case& c : cases) {
        const auto edges = SelectionEdges::around(c.selected, c.answer, c.labels);
        EXPECT_EQ(edges.leading, c.leading) << c.selected << " / " << c.answer;
        EXPECT_EQ(edges.replaced, c.replaced) << c.selected << " / " << c.answer;
    }
}

// In the field's own text, what the answer takes the place of begins after
// the layout kept: the line break alone where the answer's label takes the
// place of the selection's, its label too where it does not.
TEST(SelectionEdges, WithinTheFieldsTextBeginsAfterTheLayoutKept) {
    // As a word processor's copy writes it, and as its text reads over accessibility.
    const std::string copied = "\n    1. Comprar pan.", shown = "\n1. Comprar pan.";
    const TextRange selection{7, 16};
    EXPECT_EQ(SelectionEdges::around(copied, "1. Comprar pan integral.", true).within(shown, selection),
              (TextRange{8, 15}));
    EXPECT_EQ(SelectionEdges::around(copied, "Comprar pan integral.", true).within(shown, selection),
              (TextRange{11, 12}));
    // A label of two digits at the end.
    EXPECT_EQ(SelectionEdges::around("    9. Nueve.\n    10. ", "NUEVE.", true).within("Nueve.\n10. ", {3, 11}),
              (TextRange{3, 6}));
}

}  // namespace
