// The program's undo key takes back whatever changed its field last: it
// goes to take a paste back only where the field shows the answer.
#include "tests/app/Dictation/DictationFixture.hpp"

namespace dictation_test {
namespace {

using Key = platform::input::FakeKeySynth::Key;

// The program never pastes, and the user types in the field meanwhile: the
// field changed, but not by the answer, whether or not the field showed the
// answer's words before. No key takes the user's words back; the answer
// goes to the clipboard.
struct IgnoredPaste {
    const char* name;
    std::string text;
    TextRange selection;
    std::string typed;  // the field once the user typed
};

void PrintTo(const IgnoredPaste& c, std::ostream* os) { *os << c.name; }

class IgnoredPasteTest : public DictationTest, public ::testing::WithParamInterface<IgnoredPaste> {};

TEST_P(IgnoredPasteTest, NoUndoKeyGoesWhereTheFieldShowsNoNewCopyOfTheAnswer) {
    const IgnoredPaste& c = GetParam();
    auto field = desktop.focusField(42, "Editor", c.text, c.selection);
    field->setAcceptsPaste(false);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::paste) field->edit(c.typed, {static_cast<int64_t>(platform::utf16Length(c.typed)), 0});
    };
    dictate("mej\u00F3ralo", "UNO.");
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::undo), 0);
    EXPECT_EQ(field->text(), c.typed);
    EXPECT_TRUE(log.contains(
        "La app cambi\u00F3 m\u00E1s que la selecci\u00F3n y no se pudo deshacer: copiado al portapapeles"));
    EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("UNO."));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, IgnoredPasteTest,
    ::testing::Values(IgnoredPaste{"TheAnswerNowhere", "uno\ndos", {0, 3}, "uno\ndos tres"},
                      // The answer's words stood there before the paste key, once.
                      IgnoredPaste{"TheAnswerThereBefore", "uno\nUNO.\ndos", {0, 3}, "uno\nUNO.\ndos tres"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dictation_test
