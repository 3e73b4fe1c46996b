// Keys that make a selection again go as the user's would: down to the
// line on screen where the selection is to end, then to its end there,
// never past it. Where an answer does not go in, the selection the keys
// changed is made again as the user left it; an answer is left selected
// whole, or not at all with the caret right after it.
#include "app/Insertion/PasteLanding.hpp"
#include "app/Insertion/SelectionWalk.hpp"
#include "tests/app/Dictation/DictationFixture.hpp"

namespace dictation_test {
namespace {

using Key = platform::input::FakeKeySynth::Key;

const std::string kGreeting = "Querido Juan:\n";
const std::string kLongLine =
    "Te escribo para contarte que la reuni\u00F3n del jueves se movi\u00F3 al viernes.";
// 189 characters: five lines on screen at forty columns.
const std::string kParagraph =
    "Te escribo para contarte que la reuni\u00F3n del jueves se movi\u00F3 al viernes por la tarde, "
    "y que ya avis\u00E9 a todos los dem\u00E1s del equipo para que nadie se quede esperando en la sala vac\u00EDa.";

int64_t units(const std::string& text) { return static_cast<int64_t>(platform::utf16Length(text)); }

// The keys that went before the paste, the copy key aside.
std::vector<Key> keysBeforeThePaste(const std::vector<Key>& keys) {
    std::vector<Key> before;
    for (const Key key : keys) {
        if (key == Key::paste) break;
        if (key != Key::copy) before.push_back(key);
    }
    return before;
}

std::vector<Key> repeated(Key key, int times) { return std::vector<Key>(static_cast<size_t>(times), key); }

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A word processor's document whose paragraphs are objects apart, which
// takes no selection across two of them over accessibility, shows its lines
// wrapped at forty columns and tells where it draws each character.
class SelectionWalkTest : public DictationTest {
public:
    std::shared_ptr<FakeTextField> document(const std::string& text, TextRange selection, bool backwards) {
        auto field = desktop.focusField(42, "Documento", text, selection);
        field->setHoldsMoreThanText(true);
        field->setLinesSelectableApart(true);
        field->setSelectedBackwards(backwards);
        field->setWrapsAt(40);
        field->setTellsCharacterBounds(true);
        return field;
    }
};

// Made upwards, the layout at its end away from the caret: the selection is
// made again from its first character, with the keys a user would press.
struct Upwards {
    const char* name;
    std::string text;
    int64_t selected;  // from the start, in UTF-16 units
    std::string shown;
    std::vector<Key> keys;
};

void PrintTo(const Upwards& c, std::ostream* os) { *os << c.name; }

class UpwardsSelectionTest : public SelectionWalkTest, public ::testing::WithParamInterface<Upwards> {};

TEST_P(UpwardsSelectionTest, IsMadeAgainWithFewKeysAndPutIn) {
    const Upwards& c = GetParam();
    auto field = document(c.text, {0, c.selected}, true);
    dictate("mej\u00F3ralo", "RESPUESTA.");
    EXPECT_EQ(keysBeforeThePaste(desktop.keys->keys()), c.keys);
    EXPECT_EQ(field->text(), c.shown);
    EXPECT_TRUE(log.containsPrefix("Insertado"));
    escape();
    EXPECT_EQ(field->text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, UpwardsSelectionTest,
    ::testing::Values(
        // Dragged up from the start of "para": it ends with the blank after
        // "escribo", in a line far longer than the selection.
        Upwards{"AShortSelectionEndingWithABlankInALongLine", kGreeting + kLongLine,
                units(kGreeting + "Te escribo "),
                "RESPUESTA. para contarte que la reuni\u00F3n del jueves se movi\u00F3 al viernes.",
                std::vector<Key>{Key::selectionEndDown} + repeated(Key::selectionEndOn, 9)},
        // Two paragraphs, the lower one five lines on screen: down to its
        // last line and to its end.
        Upwards{"ALowerParagraphOfSeveralLinesOnScreen", kGreeting + kParagraph + "\nUn saludo.",
                units(kGreeting + kParagraph + "\n"), "RESPUESTA.\nUn saludo.",
                repeated(Key::selectionEndDown, 5) + std::vector<Key>{Key::selectToLineEnd}}),
    [](const auto& info) { return std::string(info.param.name); });

// A key that takes the caret past the place the walk goes to is its last:
// no key goes on from beyond the place, whatever the plan still held.
TEST_F(SelectionWalkTest, StopsAtAKeyThatTakesTheCaretPastItsPlace) {
    auto field = document("uno\ndos\ntres", {0, 1}, false);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == Key::selectionEndDown) field->moveSelectionEndByLine(false);
    };
    int keys = 0;
    EXPECT_FALSE(Parlox::SelectionWalk::to(desktop.services(), *field, 1, 7, 42, &keys));
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(desktop.keys->keys(), std::vector<Key>{Key::selectionEndDown});
}

// The walk's last key, a line key or the key to the line's end (start),
// takes the caret a line past its place, its first read after the key told
// short of it (a busy field in the middle of its update): read settled,
// the caret stands past the place, and no arrow goes from there.
struct PastItsPlace {
    const char* name;
    TextRange selection;  // made forwards, its caret at its end
    int64_t to;
    std::vector<Key> keys;  // the walk's, the last taking the caret past
    int64_t toldShort;      // the first read after the last
};

void PrintTo(const PastItsPlace& c, std::ostream* os) { *os << c.name; }

class WalkPastItsPlaceTest : public SelectionWalkTest, public ::testing::WithParamInterface<PastItsPlace> {};

TEST_P(WalkPastItsPlaceTest, SendsNoArrowFromACaretReadSettledPastItsPlace) {
    const PastItsPlace& c = GetParam();
    auto field = document("uno\ndos\ntres", c.selection, false);
    const int64_t from = c.selection.location + c.selection.length;
    // The field counts its own move a line further as one more key.
    field->setCaretToldAstrayAtKey(static_cast<int>(c.keys.size()) + 1, c.toldShort);
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key == c.keys.back()) field->moveSelectionEndByLine(c.to < from);
    };
    int keys = 0;
    EXPECT_FALSE(Parlox::SelectionWalk::to(desktop.services(), *field, from, c.to, 42, &keys));
    EXPECT_EQ(keys, static_cast<int>(c.keys.size()));
    EXPECT_EQ(desktop.keys->keys(), c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, WalkPastItsPlaceTest,
    ::testing::Values(PastItsPlace{"Down", {0, 1}, 6, {Key::selectionEndDown}, 5},
                      PastItsPlace{"Up", {0, 10}, 5, {Key::selectionEndUp}, 6},
                      PastItsPlace{"ToTheLineEnd", {0, 1}, 7, {Key::selectionEndDown, Key::selectToLineEnd}, 6},
                      PastItsPlace{"ToTheLineStart", {0, 10}, 4, {Key::selectionEndUp, Key::selectToLineStart}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A walk the field does not follow (a key takes the caret past where the
// selection is to end), or a narrowing from the caret's end the field then
// tells otherwise: no paste, and the selection is the user's again, its
// caret where the user left it.
struct NotPutIn {
    const char* name;
    bool backwards;
    Key spoiled;  // the first such key takes the caret a line further
};

void PrintTo(const NotPutIn& c, std::ostream* os) { *os << c.name; }

class NotPutInTest : public SelectionWalkTest, public ::testing::WithParamInterface<NotPutIn> {};

TEST_P(NotPutInTest, LeavesTheSelectionAsTheUserLeftIt) {
    const NotPutIn& c = GetParam();
    const std::string text = "uno\ndos\ntres";
    auto field = document(text, {0, 8}, c.backwards);
    bool spoiled = false;
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key != c.spoiled || std::exchange(spoiled, true)) return;
        field->moveSelectionEndByLine(false);
    };
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_TRUE(spoiled);
    EXPECT_EQ(field->text(), text);
    EXPECT_TRUE(log.contains("No se pudo pegar: copiado al portapapeles"));
    EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("UNO."));
    EXPECT_EQ(field->selection(), (TextRange{0, 8}));
    EXPECT_EQ(field->caretOffset(), c.backwards ? 0 : 8);
}

INSTANTIATE_TEST_SUITE_P(Selections, NotPutInTest,
                         ::testing::Values(NotPutIn{"AWalkThatCannotFinish", true, Key::selectionEndDown},
                                           NotPutIn{"ANarrowingThatStopsHalfway", false, Key::selectionEndBack}),
                         [](const auto& info) { return std::string(info.param.name); });

// The selection made again from its first character for the paste, and
// then the answer does not go in: the program ignores the paste, or its
// paste changes more than the selection and is taken back. The selection
// is the user's again, made upwards as the user made it.
struct Refused {
    const char* name;
    std::function<void(FakeTextField&)> program;
    const char* told;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class AnswerNotInTest : public SelectionWalkTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(AnswerNotInTest, LeavesTheSelectionAsTheUserMadeIt) {
    const Refused& c = GetParam();
    const std::string text = kGreeting + kLongLine;
    const TextRange users{0, units(kGreeting + "Te escribo ")};
    auto field = document(text, users, true);
    c.program(*field);
    dictate("mej\u00F3ralo", "RESPUESTA.");
    EXPECT_TRUE(log.containsPrefix("Selecci\u00F3n hecha de nuevo con"));
    EXPECT_EQ(field->text(), text);
    EXPECT_TRUE(log.contains(c.told));
    EXPECT_EQ(desktop.pasteboard->string(), std::optional<std::string>("RESPUESTA."));
    EXPECT_EQ(field->selection(), users);
    EXPECT_EQ(field->caretOffset(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, AnswerNotInTest,
    ::testing::Values(
        Refused{"IgnoresThePaste", [](FakeTextField& field) { field.setAcceptsPaste(false); },
                "No se pudo pegar: copiado al portapapeles"},
        Refused{"PastesTwice",
                [](FakeTextField& field) {
                    field.setPasteEffect([](const FakeTextField::FieldState& pasted, TextRange,
                                            const std::string& inserted) {
                        return FakeTextField::FieldState{pasted.text + inserted, pasted.selection};
                    });
                },
                "La app cambiar\u00EDa m\u00E1s que la selecci\u00F3n: copiado al portapapeles"}),
    [](const auto& info) { return std::string(info.param.name); });

// After the paste the answer ends where a paragraph the field embeds
// begins, and asked to select the answer the field selects on over the
// line's break. Keys make it the answer, every line of it; where they cannot
// (another program came to the front), nothing is left selected and the
// caret stands right after it.
struct SelectsOn {
    const char* name;
    std::string answer;
    bool keysGo;
    std::vector<Key> keys;  // after the paste
};

void PrintTo(const SelectsOn& c, std::ostream* os) { *os << c.name; }

class AnswerSelectedOnTest : public DictationTest, public ::testing::WithParamInterface<SelectsOn> {};

TEST_P(AnswerSelectedOnTest, IsToldSelectedOnlyWhereItAloneIsSelected) {
    const SelectsOn& c = GetParam();
    auto field = desktop.focusField(42, "Navegador", "uno\ndos\ntres", {0, 8});
    field->setHoldsMoreThanText(true);
    field->setSelectionAtALineEndReachesTheNextLine(true);
    if (!c.keysGo) {
        desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
        desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
            if (event.key == Key::paste) desktop.workspace->setFrontmost(77);
        };
    }
    dictate("mej\u00F3ralo", c.answer);
    const int64_t answer = units(c.answer);
    EXPECT_EQ(field->text(), c.answer + "\ntres");
    EXPECT_EQ(field->selection(), (c.keysGo ? TextRange{0, answer} : TextRange{answer, 0}));
    EXPECT_EQ(log.contains("Insertado y seleccionado"), c.keysGo);
    EXPECT_TRUE(log.containsPrefix("Insertado"));
    const auto keys = desktop.keys->keys();
    ASSERT_NE(std::find(keys.begin(), keys.end(), Key::paste), keys.end());
    EXPECT_EQ(keysAfterThePaste(keys), c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerSelectedOnTest,
    ::testing::Values(
        SelectsOn{"OneLine", "UNO.", true, {Key::collapseToStart, Key::selectToLineEnd}},
        SelectsOn{"TwoParagraphs", "UNO.\n\nDOS.", true,
                  {Key::collapseToStart, Key::selectionEndDown, Key::selectionEndDown, Key::selectToLineEnd}},
        SelectsOn{"OneLineWithNoKeys", "UNO.", false, {}},
        SelectsOn{"TwoParagraphsWithNoKeys", "UNO.\n\nDOS.", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same field, busy: after the key to the line's end, its first read
// tells the caret short of that end, in the middle of its update, and it
// tells each selection a key made a while after the key. No key goes past
// the answer's end, and the answer alone is selected, told so.
TEST_F(DictationTest, AnAnswerSelectedByKeysInABusyFieldEndsWhereTheAnswerEnds) {
    auto field = desktop.focusField(42, "Navegador", "uno\ndos\ntres", {0, 8});
    field->setHoldsMoreThanText(true);
    field->setSelectionAtALineEndReachesTheNextLine(true);
    // The narrowing's key, then down, down and to the line's end.
    field->setCaretToldAstrayAtKey(3, 9);
    field->setSelectionToldLateAfterKeys([&] { return desktop.scheduler->elapsed(); }, 0.5);
    dictate("mej\u00F3ralo", "UNO.\n\nDOS.");
    EXPECT_EQ(field->text(), "UNO.\n\nDOS.\ntres");
    EXPECT_EQ(field->selection(), (TextRange{0, 10}));
    EXPECT_TRUE(log.contains("Insertado y seleccionado"));
    EXPECT_EQ(keysAfterThePaste(desktop.keys->keys()),
              (std::vector<Key>{Key::collapseToStart, Key::selectionEndDown, Key::selectionEndDown,
                                Key::selectToLineEnd}));
}

// A busy field tells the answer's selection as set for a moment, then with
// its line's break: told once alike is not settled. The answer is selected
// again by keys, to its line's end, and told selected only so.
TEST_F(DictationTest, AnAnswerToldSelectedOnlyInTheMiddleOfTheFieldsUpdateIsSelectedAgain) {
    auto field = desktop.focusField(42, "Navegador", "uno\ndos\ntres", {4, 3});
    field->setSelectionWidenedToTheLineBreakAfter([&] { return desktop.scheduler->elapsed(); },
                                                  Parlox::PasteLanding::lookInterval / 2);
    dictate("mej\u00F3ralo", "DOS.");
    EXPECT_EQ(field->text(), "uno\nDOS.\ntres");
    EXPECT_EQ(field->selection(), (TextRange{4, 4}));
    EXPECT_TRUE(log.contains("Insertado y seleccionado"));
    EXPECT_EQ(keysAfterThePaste(desktop.keys->keys()), (std::vector<Key>{Key::collapseToStart, Key::selectToLineEnd}));
}

// A busy editor that, from the left arrow on, puts back each selection it
// takes a moment later: the answer selected by keys, and the caret then set
// after it, are each told on one look, then otherwise. Neither look is
// taken for settled: the answer is not told selected, and the caret's not
// staying after it is noted. So whether the keys go on after the left
// arrow or not (another program came to the front).
struct PutsBack {
    const char* name;
    bool keysGo;
    std::vector<Key> keys;  // after the paste
};

void PrintTo(const PutsBack& c, std::ostream* os) { *os << c.name; }

class PutsBackTest : public DictationTest, public ::testing::WithParamInterface<PutsBack> {};

TEST_P(PutsBackTest, NoSelectionToldOnOneLookIsTakenForSettled) {
    const PutsBack& c = GetParam();
    auto field = desktop.focusField(42, "Navegador", "uno\ndos\ntres", {0, 8});
    field->setHoldsMoreThanText(true);
    field->setSelectionAtALineEndReachesTheNextLine(true);
    desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
    desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
        if (event.key != Key::collapseToStart) return;
        field->setPutsTheSelectionBackAfter([&] { return desktop.scheduler->elapsed(); },
                                            Parlox::PasteLanding::lookInterval / 2);
        if (!c.keysGo) desktop.workspace->setFrontmost(77);
    };
    dictate("mej\u00F3ralo", "UNO.");
    EXPECT_EQ(field->text(), "UNO.\ntres");
    EXPECT_EQ(keysAfterThePaste(desktop.keys->keys()), c.keys);
    EXPECT_TRUE(log.containsPrefix("Insertado"));
    EXPECT_FALSE(log.contains("Insertado y seleccionado"));
    EXPECT_TRUE(log.contains("La respuesta no qued\u00F3 sin seleccionar"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PutsBackTest,
    ::testing::Values(PutsBack{"KeysGo", true, {Key::collapseToStart, Key::selectToLineEnd}},
                      PutsBack{"NoKeyAfterTheLeftArrow", false, {Key::collapseToStart}}),
    [](const auto& info) { return std::string(info.param.name); });

// A field busier than the read-back waits applies the answer's selection
// just after the wait gave it up: the caret after the answer is told on one
// look before that, then the answer selected. That look is not taken for
// settled: the caret is set after the answer, where the field, in its
// time, shows it.
TEST_F(DictationTest, ACaretAfterTheAnswerToldOnOneLookOnlyIsSetThere) {
    auto field = desktop.focusField(42, "Editor", "uno\ndos\ntres", {4, 3});
    field->setSelectionShownAfter([&] { return desktop.scheduler->elapsed(); },
                                  Parlox::PasteLanding::readBackLimit + Parlox::PasteLanding::lookInterval / 2);
    dictate("mej\u00F3ralo", "DOS.");
    EXPECT_EQ(field->text(), "uno\nDOS.\ntres");
    EXPECT_TRUE(log.containsPrefix("Insertado"));
    EXPECT_FALSE(log.contains("Insertado y seleccionado"));
    desktop.scheduler->advance(2 * Parlox::PasteLanding::readBackLimit);
    EXPECT_EQ(field->selectedTextRange(), (TextRange{8, 0}));
}

// A busy document tells the answer's selection as set on two looks apart,
// then takes its line's break with it: within a second of being set, that
// is still the field's update. The answer is selected again by keys, to its
// line's end, and told selected only so; where no key may go (another
// program came to the front), the caret is left right after it.
struct WidensLate {
    const char* name;
    double after;  // seconds from the selection set to its widening
    bool keysGo;
};

void PrintTo(const WidensLate& c, std::ostream* os) { *os << c.name; }

class WidensLateTest : public DictationTest, public ::testing::WithParamInterface<WidensLate> {};

TEST_P(WidensLateTest, AnAnswerIsNotToldSelectedWithItsLinesBreak) {
    const WidensLate& c = GetParam();
    auto field = desktop.focusField(42, "Documento", "uno\ndos\ntres", {4, 3});
    field->setHoldsMoreThanText(true);
    field->setSelectionWidenedToTheLineBreakAfter([&] { return desktop.scheduler->elapsed(); }, c.after);
    if (!c.keysGo) {
        desktop.workspace->addApplication({77, "Otra", "org.example.Otra", false});
        desktop.afterKey = [&](const platform::input::FakeKeySynth::Event& event) {
            if (event.key == Key::paste) desktop.workspace->setFrontmost(77);
        };
    }
    dictate("mej\u00F3ralo", "DOS.");
    EXPECT_EQ(field->text(), "uno\nDOS.\ntres");
    EXPECT_EQ(field->selection(), (c.keysGo ? TextRange{4, 4} : TextRange{8, 0}));
    EXPECT_EQ(log.contains("Insertado y seleccionado"), c.keysGo);
    EXPECT_TRUE(log.containsPrefix("Insertado"));
    EXPECT_EQ(keysAfterThePaste(desktop.keys->keys()),
              (c.keysGo ? std::vector<Key>{Key::collapseToStart, Key::selectToLineEnd} : std::vector<Key>{}));
}

INSTANTIATE_TEST_SUITE_P(Delays, WidensLateTest,
                         ::testing::Values(WidensLate{"AThirdOfASecondAfter", 0.3, true},
                                           WidensLate{"HalfASecondAfter", 0.5, true},
                                           WidensLate{"HalfASecondAfterWithNoKeys", 0.5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A word processor's paragraph selected from its start: the field reads
// that selection in doubt, the answer selected there too. Not confirmed, the
// answer is left unselected, the caret put right after it and seen there.
TEST_F(DictationTest, AnAnswerWhoseSelectionReadsInDoubtIsLeftWithTheCaretAfterIt) {
    auto field = desktop.focusField(42, "Documento", "uno\ndos\ntres", {4, 3});
    field->setHoldsMoreThanText(true);
    field->setSelectionInDoubtFromALineStart(true);
    dictate("mej\u00F3ralo", "DOS.");
    EXPECT_EQ(field->text(), "uno\nDOS.\ntres");
    EXPECT_EQ(field->selection(), (TextRange{8, 0}));
    EXPECT_TRUE(log.contains("Insertado"));
    EXPECT_FALSE(log.contains("La respuesta no qued\u00F3 sin seleccionar"));
}

}  // namespace
}  // namespace dictation_test
