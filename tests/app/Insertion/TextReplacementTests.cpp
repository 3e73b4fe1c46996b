#include "app/Insertion/TextReplacement.hpp"

#include <gtest/gtest.h>

#include "tests/app/Dictation/FakeDesktop.hpp"

namespace Parlox {
inline void PrintTo(const TextReplacement::Outcome& o, std::ostream* os) {
    using Kind = TextReplacement::Outcome::Kind;
    *os << (o.kind == Kind::replaced ? "replaced" : o.kind == Kind::commandZ ? "commandZ" : "failed");
    if (o.kind == Kind::failed) *os << "(" << o.reason << (o.partlyUndone ? ", part way" : "") << ")";
}
}  // namespace Parlox

namespace replacement_test {
namespace {

using dictation_test::FakeDesktop;
using Key = platform::input::FakeKeySynth::Key;
using Parlox::TextReplacement;
using Outcome = TextReplacement::Outcome;

// One paste whose place is not known: what its undo key did is told by the
// field's whole text, where the field gives it.
struct UnplacedPaste {
    const char* name;
    bool undoChangesTheText;  // the program's undo holds the paste
    bool fieldGivesText;
    bool element;  // the paste's field is known
    Outcome outcome;
    // The field's text as read holds the answer (a long editor is read only in part).
    bool readHoldsTheAnswer = true;
};

void PrintTo(const UnplacedPaste& c, std::ostream* os) { *os << c.name; }

class UnplacedPasteTest : public ::testing::TestWithParam<UnplacedPaste> {};

TEST_P(UnplacedPasteTest, ItsUndoKeyIsCheckedByTheFieldsWholeText) {
    const UnplacedPaste& c = GetParam();
    FakeDesktop desktop;
    const auto field = desktop.focusField(42, "Documento", "hola", {0, 4});
    if (c.undoChangesTheText)
        field->paste("Buenos días");
    else
        field->setText(c.readHoldsTheAnswer ? "Buenos días" : "Párrafo 1 del editor.", {0, 0});
    field->setRangeReadable(c.fieldGivesText);
    const TextReplacement::Target target{42, c.element ? field : nullptr, std::nullopt, "Buenos días",
                                         {"hola", "Buenos días"}};
    const auto outcome = TextReplacement::undoPastes(desktop.services(), target, {{std::nullopt, "Buenos días"}});
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(desktop.keys->keys(), (std::vector<Key>{Key::undo}));
    if (c.undoChangesTheText) {
        EXPECT_EQ(field->text(), "hola");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, UnplacedPasteTest,
    ::testing::Values(UnplacedPaste{"TheTextChanged", true, true, true, Outcome::commandZ()},
                      UnplacedPaste{"TheTextUnchanged", false, true, true,
                                    Outcome::stoppedPartWay(TextReplacement::notUndone)},
                      // Nothing tells what the key did: it stays unchecked.
                      UnplacedPaste{"AFieldThatGivesNoText", false, false, true, Outcome::commandZ()},
                      UnplacedPaste{"NoFieldKnown", false, true, false, Outcome::commandZ()},
                      UnplacedPaste{"ATextReadWithoutTheAnswer", false, true, true, Outcome::commandZ(), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace replacement_test
