#include "app/Insertion/SelectionReadBack.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/accessibility/fake/FakeAccessibility.hpp"

namespace {

using Parlox::SelectionReadBack;
using platform::accessibility::FakeTextField;
using platform::accessibility::TextRange;

// "hola planeta y planeta", the answer "planeta" put at 5.
TEST(SelectionReadBack, HoldsOnlyForTheTextSelectedWhereItWasPut) {
    struct Case {
        const char* name;
        TextRange selected;
        std::function<void(FakeTextField&)> arrange;
        bool holds;
    };
    const Case cases[] = {
        {"selected where it was put", {5, 7}, [](FakeTextField&) {}, true},
        {"the same text selected further on", {15, 7}, [](FakeTextField&) {}, false},
        {"part of it selected", {5, 4}, [](FakeTextField&) {}, false},
        {"only a caret after it", {12, 0}, [](FakeTextField&) {}, false},
        {"no selected text given: the range told", {5, 7}, [](FakeTextField& f) { f.setSelectedTextReadable(false); },
         true},
        {"no selected text given, the range elsewhere", {15, 7},
         [](FakeTextField& f) { f.setSelectedTextReadable(false); }, false},
        {"no range told: the text selected", {5, 7}, [](FakeTextField& f) { f.setRangeReadable(false); }, true},
        {"ends it does not confirm", {5, 7}, [](FakeTextField& f) { f.setSelectionInDoubt(true); }, false},
    };
    for (const Case& c : cases) {
        FakeTextField field("hola planeta y planeta", c.selected);
        c.arrange(field);
        EXPECT_EQ(SelectionReadBack::holds(field, 5, 7, "planeta"), c.holds) << c.name;
    }
}

// A field that shows the text in a form of its own (a one-line field joins
// lines with a space) has it selected in that form.
TEST(SelectionReadBack, HoldsForTheTextInTheFieldsOwnForm) {
    FakeTextField field("hola planeta Segunda", {5, 15});
    EXPECT_TRUE(SelectionReadBack::holds(field, 5, 15, "planeta\nSegunda"));
    EXPECT_FALSE(SelectionReadBack::holds(field, 5, 15, "planeta\nTercera"));
}

// A text this program selected itself may be told with the line break after
// it, where the reader cannot place the selection's end about the break;
// no other text more than it.
TEST(SelectionReadBack, ATextSelectedByThisProgramMayBeToldWithTheBreakAfterIt) {
    struct Case {
        const char* name;
        TextRange told;
        bool holds, asSelected;
    };
    const Case cases[] = {
        {"itself", {0, 7}, true, true},
        {"with the line break after it", {0, 8}, false, true},
        {"the next line's first letter instead", {8, 1}, false, false},
        {"with the break and more", {0, 9}, false, false},
    };
    for (const Case& c : cases) {
        FakeTextField field("planeta\nTercera", c.told);
        EXPECT_EQ(SelectionReadBack::holds(field, 0, 7, "planeta"), c.holds) << c.name;
        EXPECT_EQ(SelectionReadBack::holdsAsSelected(field, 0, 7, "planeta"), c.asSelected) << c.name;
    }
}

// Only a field that holds more than text, a line break right after the
// selection, is watched for taking that break late.
TEST(SelectionReadBack, MayTakeItsBreakOnlyInADocumentBeforeALineBreak) {
    struct Case {
        const char* name;
        bool document;
        TextRange selected;
        bool mayTake;
    };
    const Case cases[] = {
        {"a document, a line break after it", true, {0, 7}, true},
        {"a document, text after it", true, {0, 6}, false},
        {"a document, at its end", true, {8, 7}, false},
        {"a plain field, a line break after it", false, {0, 7}, false},
    };
    for (const Case& c : cases) {
        FakeTextField field("planeta\nTercera");
        field.setHoldsMoreThanText(c.document);
        EXPECT_EQ(SelectionReadBack::mayTakeItsBreak(field, c.selected.location, c.selected.length), c.mayTake)
            << c.name;
    }
}

TEST(SelectionReadBack, IsUnreadableWhereTheCaretIsToldAndTheSelectionIsInDoubt) {
    FakeTextField field("hola planeta", {5, 7});
    EXPECT_FALSE(SelectionReadBack::unreadable(field));
    field.setSelectionInDoubt(true);
    EXPECT_TRUE(SelectionReadBack::unreadable(field));
    field.setRangeReadable(false);
    EXPECT_FALSE(SelectionReadBack::unreadable(field));
}

}  // namespace
