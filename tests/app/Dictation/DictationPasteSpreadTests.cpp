// A paste changes nothing but the selection: where the program's paste
// changed more of the field (joined the next line to the answer, pasted it
// twice), the paste is taken back at once by the program's own undo, checked
// as Escape's way back checks it, and the answer goes to the clipboard.
#include "tests/app/Dictation/DictationFixture.hpp"

namespace dictation_test {
namespace {

using Key = platform::input::FakeKeySynth::Key;
using FieldState = FakeTextField::FieldState;

constexpr const char* kTakenBack = "La app cambiar\u00EDa m\u00E1s que la selecci\u00F3n: copiado al portapapeles";
constexpr const char* kLeft =
    "La app cambi\u00F3 m\u00E1s que la selecci\u00F3n y no se pudo deshacer: copiado al portapapeles";

// The line break right after the pasted text goes too: the next line joins it.
FieldState joinsTheNextLine(const FieldState& pasted, TextRange, const std::string&) {
    FieldState joined = pasted;
    const auto at = platform::utf16OffsetToByteOffset(joined.text, static_cast<size_t>(pasted.selection.location));
    if (at && *at < joined.text.size() && joined.text[*at] == '\n') joined.text.erase(*at, 1);
    return joined;
}

// The text goes in at the field's end too.
FieldState pastesTwice(const FieldState& pasted, TextRange, const std::string& inserted) {
    return {pasted.text + inserted, pasted.selection};
}

struct Spread {
    const char* name;
    FakeTextField::PasteEffect effect;  // none: the paste changes the selection alone
    bool holdsMoreThanText;
    bool takenBack;
    std::string fieldAfter;
};

void PrintTo(const Spread& c, std::ostream* os) { *os << c.name; }

class PasteSpreadTest : public DictationTest, public ::testing::WithParamInterface<Spread> {};

// The first line selected with its end: the answer takes the line's place.
TEST_P(PasteSpreadTest, APasteThatChangedMoreIsTakenBackAndTheAnswerCopied) {
    const Spread& c = GetParam();
    auto field = desktop.focusField(42, "Editor", "uno\ndos\ntres", {0, 4});
    field->setHoldsMoreThanText(c.holdsMoreThanText);
    if (c.effect) field->setPasteEffect(c.effect);
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), c.fieldAfter);
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::undo), c.takenBack ? 1 : 0);
    EXPECT_EQ(log.contains(kTakenBack), c.takenBack);
    EXPECT_EQ(log.containsPrefix("Insertado"), !c.takenBack);
    if (c.takenBack) {
        EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("UNO."));
        EXPECT_EQ(overlayState(), OverlayState::done("Copiado"));
        EXPECT_FALSE(escape()) << "no undo is armed for an answer that is not in the field";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, PasteSpreadTest,
    ::testing::Values(Spread{"JoiningTheNextLine", joinsTheNextLine, false, true, "uno\ndos\ntres"},
                      Spread{"JoiningTheNextParagraphOfADocument", joinsTheNextLine, true, true, "uno\ndos\ntres"},
                      Spread{"GoingIntoTwoPlaces", pastesTwice, false, true, "uno\ndos\ntres"},
                      Spread{"LeavingTheRestAsItWas", nullptr, false, false, "UNO.\ndos\ntres"},
                      Spread{"LeavingTheRestOfADocumentAsItWas", nullptr, true, false, "UNO.\ndos\ntres"}),
    [](const auto& info) { return std::string(info.param.name); });

class PasteSpreadRoadTest : public DictationTest {
public:
    void SetUp() override {
        DictationTest::SetUp();
        field = desktop.focusField(42, "Editor", "uno\ndos\ntres", {0, 4});
        field->setPasteEffect(joinsTheNextLine);
    }
    std::shared_ptr<FakeTextField> field;
};

// A paste the program's undo takes back in two steps: after one key the
// field is not as it was, and the user is told the change stays.
TEST_F(PasteSpreadRoadTest, APasteItsUndoDoesNotGiveBackWholeIsSaidSo) {
    field->setPasteEffect(joinsTheNextLine, /*stepOfItsOwn=*/true);
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "UNO.\ndos\ntres");
    EXPECT_TRUE(log.contains(kLeft));
    EXPECT_FALSE(log.contains(kTakenBack));
    EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("UNO."));
}

// The program's focus went to another of its fields right after the paste:
// an undo key would go there.
TEST_F(PasteSpreadRoadTest, NoKeyGoesToAnotherField) {
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::paste) desktop.accessibility->setFocusedElement(42, std::make_shared<FakeTextField>());
    };
    dictate("mej\u00F3ralo", "UNO.");
    const auto keys = desktop.keys->keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key::undo), 0);
    EXPECT_EQ(field->text(), "UNO.dos\ntres");
    EXPECT_TRUE(log.contains(kLeft));
}

// A field read only in part (a document longer than its window) cannot
// tell what changed beside the answer: the paste goes as it always went.
TEST_F(PasteSpreadRoadTest, AFieldReadInPartCannotTell) {
    field->setReadInPart(true);
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "UNO.dos\ntres");
    EXPECT_TRUE(log.containsPrefix("Insertado"));
    EXPECT_FALSE(log.contains(kTakenBack));
}

// Read in part before the paste, the field cannot tell either, whole as it reads after.
TEST_F(PasteSpreadRoadTest, AFieldReadInPartBeforeThePasteCannotTell) {
    field->setReadInPart(true);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::paste) field->setReadInPart(false);
    };
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "UNO.dos\ntres");
    EXPECT_TRUE(log.containsPrefix("Insertado"));
    EXPECT_FALSE(log.contains(kTakenBack));
}

// A field that takes no narrowed selection gets its line's end pasted again
// around the answer: a program that then joins the next line is caught too.
TEST_F(PasteSpreadRoadTest, TheLineEndPastedAgainIsCheckedToo) {
    field->setSelectable(false);
    field->setPasteEffect([](const FieldState& pasted, TextRange, const std::string&) {
        FieldState joined = pasted;
        joined.text.erase(joined.text.find("dos\n") + 3, 1);
        return joined;
    });
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "uno\ndos\ntres");
    EXPECT_TRUE(log.contains(kTakenBack));
}

}  // namespace
}  // namespace dictation_test
