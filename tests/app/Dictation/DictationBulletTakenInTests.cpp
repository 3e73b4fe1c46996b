// A web editor whose list bullets are elements of their own: a selection set
// over accessibility across its items begins before the first item's
// bullet, and its editor takes no typing over it. The answer told selected
// is selected as the user's keys select it, from the item's text; where the
// keys cannot, it is told not selected, the caret right after it.
#include "tests/app/Dictation/DictationFixture.hpp"

namespace dictation_test {
namespace {

using Key = platform::input::FakeKeySynth::Key;

const std::string kList = "Uno de la lista.\nDos de la lista.\nUn p\u00E1rrafo despu\u00E9s.";
const std::string kAnswer = "Uno.\nDos.";

struct TakenIn {
    const char* name;
    bool takesTheBullet;  // a selection set over accessibility takes the first item's bullet in
    bool keysMove;        // the field moves its selection by keys
    bool toldSelected;
    TextRange left;  // the selection left, or the caret
    std::vector<Key> keys;
};

void PrintTo(const TakenIn& c, std::ostream* os) { *os << c.name; }

class BulletTakenInTest : public DictationTest, public ::testing::WithParamInterface<TakenIn> {};

TEST_P(BulletTakenInTest, TheAnswerIsLeftSelectedAsTheUsersKeysSelectIt) {
    const TakenIn& c = GetParam();
    auto field = desktop.focusField(42, "Editor", kList, {0, 33});
    field->setHoldsMoreThanText(true);
    field->setBulletDrawnApartBefore(0);
    field->setSelectionSetTakesTheDrawnBullet(c.takesTheBullet);
    field->setMovesSelectionByKeys(c.keysMove);
    dictate("hazlo m\u00E1s corto", kAnswer);
    ASSERT_EQ(field->text(), kAnswer + "\nUn p\u00E1rrafo despu\u00E9s.");
    EXPECT_EQ(log.contains("Insertado y seleccionado"), c.toldSelected) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.containsPrefix("Insertado"));
    EXPECT_EQ(field->selection(), c.left);
    EXPECT_FALSE(field->selectionTakesADrawnBullet());
    EXPECT_EQ(keysAfterThePaste(desktop.keys->keys()), c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, BulletTakenInTest,
    ::testing::Values(
        // Shift with Down, then with End, from the caret at the first item's text.
        TakenIn{"SelectedAgainByKeys", true, true, true, {0, 9}, {Key::selectionEndDown, Key::selectToLineEnd}},
        TakenIn{"KeysThatMoveNothing", true, false, false, {9, 0}, {Key::selectionEndDown}},
        // A selection set that takes no bullet in is left as set: no key goes.
        TakenIn{"NoBulletTakenIn", false, true, true, {0, 9}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dictation_test
