#include "app/Insertion/DrawnItemLabels.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/accessibility/fake/FakeAccessibility.hpp"

namespace {

using Parlox::CapturedContext;
using Parlox::DrawnItemLabels;
using platform::accessibility::FakeTextField;
using platform::accessibility::TextRange;

// Only a field that holds more than text draws a list's labels: a plain
// field's "1. " is the user's text, whatever its selection seemed to tell
// (that it began after the label, asked to begin at it) or what was read of
// it (a label before its text, as a word processor's copy writes one).
TEST(DrawnItemLabels, OnlyAFieldThatHoldsMoreThanTextDrawsThem) {
    struct Case {
        bool holdsMoreThanText;
        bool labelDrawn;
        const char* selectedText;
        bool drawn;
    };
    const Case cases[] = {
        {true, true, "Pan.\n2. Leche.", true},
        {false, true, "Pan.\n2. Leche.", false},
        {true, false, "    1. Pan.\n    2. Leche.", true},
        {false, false, "    1. Pan.\n    2. Leche.", false},
    };
    for (const Case& c : cases) {
        const TextRange selection{12, 13};  // from right after "1. "
        auto field = std::make_shared<FakeTextField>("Compras:\n1. Pan.\n2. Leche.", selection);
        field->setHoldsMoreThanText(c.holdsMoreThanText);
        CapturedContext context;
        context.element = field;
        context.selectedText = c.selectedText;
        const auto labels = DrawnItemLabels::at(context, selection, selection.location, c.labelDrawn);
        EXPECT_EQ(labels.has_value(), c.drawn) << c.holdsMoreThanText << " " << c.labelDrawn;
    }
}

}  // namespace
