// The program's undo key takes back whatever changed its field last: it
// goes to take a paste back only where the field shows the answer.
#include "tests/app/Dictation/DictationFixture.hpp"

namespace dictation_test {
namespace {

using Key = platform::input::FakeKeySynth::Key;

// The program never pastes, and the user types in the field meanwhile: the
// field changed, but not by the answer. No key takes the user's words back;
// the answer goes to the clipboard.
TEST_F(DictationTest, NoUndoKeyGoesWhereTheFieldDoesNotShowTheAnswer) {
    auto field = desktop.focusField(42, "Editor", "uno\ndos", {0, 3});
    field->setAcceptsPaste(false);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::paste) field->edit("uno\ndos tres", {12, 0});
    };
    dictate("mej\u00F3ralo", "UNO.");
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::undo), 0);
    EXPECT_EQ(field->text(), "uno\ndos tres");
    EXPECT_TRUE(log.contains(
        "La app cambi\u00F3 m\u00E1s que la selecci\u00F3n y no se pudo deshacer: copiado al portapapeles"));
    EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("UNO."));
}

}  // namespace
}  // namespace dictation_test
