// The whole road where a selection's edges matter: a line selected as
// people select it, from its start down to the next line, whose end stays
// a line's end in a word processor, both browsers' rich-text editors, a
// text editor and a text area; and a selection across a word processor's
// table cells, whose answer is copied rather than pasted into each cell.
#include <iostream>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/NumberFormat.hpp"
#include "tests/app/X11/RichFieldsRoad.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace parlox::road;

const std::string kThirdLine = "Tercera l\xC3\xAD" "nea del texto.";

std::string joined(const std::vector<std::string>& lines, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) text += (i > from ? "\n" : "") + lines[i];
    return text;
}

// Keys that write `whole` into the program's field. Keys typed while the
// page still settles may go nowhere: the field is cleared and written again.
void writeInto(pid_t pid, const std::function<void()>& write, const std::string& whole) {
    ASSERT_TRUE(eventually(
        [&] {
            key("ctrl+a BackSpace");
            write();
            return eventually([&] { return focusedField(pid).first == whole; }, 5s);
        },
        60s))
        << focusedField(pid).first;
}

// A field holding lines, and how its selection is read and given back.
struct LineEndField {
    const char* name;
    Command command;
    WayBack wayBack;
    const char* method;
    bool saves = false;  // the word processor's document: checked as it saves it
    std::vector<std::string> lines{kFirstLine, kSecondLine};
    // Keys that write the lines into a field the page leaves empty; none
    // where the program opens with them.
    std::function<void()> write;
};

void PrintTo(const LineEndField& field, std::ostream* os) { *os << field.name; }

class LineEndRealProgramRoad : public ::testing::TestWithParam<LineEndField> {};

// All lines but the last selected from the start with Shift+Down, the last
// one's end with them: the writing tool gets them, the answer takes their
// place and is left selected, the last line stays a line of its own, and
// Escape gives every line back.
TEST_P(LineEndRealProgramRoad, TheLastLineStaysALineOfItsOwnAndEscapeGivesAllBack) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    const LineEndField& field = GetParam();
    const auto& lines = field.lines;
    const std::string whole = joined(lines, 0, lines.size());
    const std::string selected = joined(lines, 0, lines.size() - 1) + "\n";
    const std::string shown = "RESPUESTA.\n" + lines.back();
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([] { setenv("PARLOX_FAKE_ANSWER", "RESPUESTA.", 1); }));
    Opened opened;
    ASSERT_NO_FATAL_FAILURE(open(road.work, field.command(road.work), field.write ? "" : whole, opened));
    const pid_t pid = opened.pid;
    if (field.write) {
        ASSERT_NO_FATAL_FAILURE(writeInto(pid, field.write, whole));
    }
    ASSERT_NO_FATAL_FAILURE(
        selectAgainByKeys(pid, [&] { key("--repeat " + std::to_string(lines.size() - 1) + " shift+Down"); }));
    const bool byCopyKey = std::string(field.method) == "\u2318C";
    if (pageTellsTheSelection(pid)) {
        ASSERT_TRUE(eventually([&] { return selectedIn(pid) == selected; }, 20s)) << windowTitleOf(pid);
    }
    ASSERT_TRUE(eventually([&] { return toldAsTheCaptureReadsIt(pid, selected, byCopyKey); }, 20s))
        << "told over accessibility: " << focusedField(pid).second;

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(answerShows([&] { return focusedField(pid).first == shown; })) << focusedField(pid).first << "\n"
                                                                              << logText();
    EXPECT_EQ(baseTextAsked(road.work / "codex"), selected) << logText();
    ASSERT_TRUE(logSays("Insertado y seleccionado", 60s)) << logText();
    // As the page sees it where it tells it: a browser may leave its reader
    // unsure whether the line break after the answer is selected.
    EXPECT_TRUE(eventually([&] { return selectedIn(pid) == "RESPUESTA."; }, 5s)) << selectedIn(pid);
    if (field.saves) {
        const auto saved = savedByTheProgram(road.work / "documento.fodt");
        EXPECT_EQ(paragraphsOf(saved), (std::vector<std::string>{"RESPUESTA.", lines.back()})) << bodyOf(saved);
    }

    ASSERT_NO_FATAL_FAILURE(escapeToldAtOnce(field.wayBack));
    EXPECT_TRUE(eventually([&] { return focusedField(pid).first == whole; }, 30s)) << focusedField(pid).first;
    if (field.saves) {
        const auto saved = savedByTheProgram(road.work / "documento.fodt");
        EXPECT_EQ(paragraphsOf(saved), lines) << bodyOf(saved);
    }
    expectTheUsersClipboardBack();
    const std::string log = logText();
    EXPECT_NE(log.find(std::string("m\u00E9todo ") + field.method), std::string::npos) << log;
    EXPECT_EQ(log.find("No se pudo"), std::string::npos) << log;
    EXPECT_EQ(log.find("La app cambi"), std::string::npos) << log;
}

std::string linesRichText(const std::vector<std::string>& lines) {
    std::string divs;
    for (const auto& line : lines) divs += "<div>" + line + "</div>";
    return page(richText(divs), 0, 0);
}
const std::vector<std::string> kThreeLines{kFirstLine, kSecondLine, kThirdLine};
// Typed by the user into an empty editor, Return between: the browser's
// editor keeps the first line as text of its own and makes the second a block.
const std::vector<std::string> kTypedLines{"Primera linea del texto.", "Segunda linea del texto."};
void typeLines(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) key("Return");
        ASSERT_EQ(std::system(("xdotool type --delay 30 '" + lines[i] + "'").c_str()), 0);
    }
}
void typeTheLines() { typeLines(kTypedLines); }

INSTANTIATE_TEST_SUITE_P(
    Fields, LineEndRealProgramRoad,
    ::testing::Values(
        // The word processor lists each paragraph apart: its copy key reads a selection across two.
        LineEndField{"Writer", [](const TemporaryFolder& w) { return writerOn(w, {kFirstLine, kSecondLine}); },
                     WayBack::undoKey, "\u2318C", true},
        LineEndField{"ChromiumRichText", on(chromiumOn, linesRichText({kFirstLine, kSecondLine})), WayBack::undoKey,
                     "Accesibilidad"},
        LineEndField{"FirefoxRichText", on(firefoxOn, linesRichText({kFirstLine, kSecondLine})), WayBack::undoKey,
                     "Accesibilidad"},
        LineEndField{"GtkTextEditor",
                     [](const TemporaryFolder& w) {
                         return std::vector<std::string>{"mousepad", w.writeFile("texto.txt", kBothLines)};
                     },
                     WayBack::putBack, "Accesibilidad"},
        LineEndField{"ChromiumTextArea",
                     on(chromiumOn, page("<textarea id=\"f\" cols=\"40\" rows=\"4\">" + kBothLines + "</textarea>", 0, 0)),
                     WayBack::putBack, "Accesibilidad"},
        // Two paragraphs of three, down twice from the start.
        LineEndField{"WriterThreeParagraphs", [](const TemporaryFolder& w) { return writerOn(w, kThreeLines); },
                     WayBack::undoKey, "\u2318C", true, kThreeLines},
        LineEndField{"ChromiumRichTextThreeParagraphs", on(chromiumOn, linesRichText(kThreeLines)), WayBack::undoKey,
                     "Accesibilidad", false, kThreeLines},
        LineEndField{"FirefoxRichTextThreeParagraphs", on(firefoxOn, linesRichText(kThreeLines)), WayBack::undoKey,
                     "Accesibilidad", false, kThreeLines},
        LineEndField{"ChromiumRichTextTypedLines", on(chromiumOn, page(richText(""), 0, 0)), WayBack::undoKey,
                     "Accesibilidad", false, kTypedLines, typeTheLines}),
    [](const ::testing::TestParamInfo<LineEndField>& info) { return std::string(info.param.name); });

// Two lines typed into an empty editor, the first selected from its start
// with Shift+Down, and an answer of two paragraphs: the second line stays a
// line of its own, and a letter typed then takes the answer's place where
// the answer was told selected, else goes in after it.
TEST(ChromiumRealProgramRoad, AnAnswerOfTwoParagraphsOverATypedLineLeavesTheNextLineApart) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    const std::string answer = "Primer p\xC3\xA1rrafo.\n\nSegundo p\xC3\xA1rrafo.";
    const std::string next = "\n" + kSecondLine;
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([&] { setenv("PARLOX_FAKE_ANSWER", answer.c_str(), 1); }));
    Opened opened;
    ASSERT_NO_FATAL_FAILURE(open(road.work, chromiumOn(road.work, page(richText(""), 0, 0)), "", opened));
    const pid_t pid = opened.pid;
    ASSERT_NO_FATAL_FAILURE(writeInto(pid, [] { typeLines({kFirstLine, kSecondLine}); }, kBothLines));
    ASSERT_NO_FATAL_FAILURE(selectAgainByKeys(pid, [] { key("Home shift+Down"); }));
    ASSERT_TRUE(eventually([&] { return selectedIn(pid) == kFirstLine + "\n"; }, 20s)) << windowTitleOf(pid);
    ASSERT_TRUE(eventually([&] { return toldAsTheCaptureReadsIt(pid, kFirstLine + "\n", false); }, 20s))
        << "told over accessibility: " << focusedField(pid).second;

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(answerShows([&] { return focusedField(pid).first == answer + next; }))
        << focusedField(pid).first << "\n" << logText();
    ASSERT_TRUE(logSays("Insertado", 60s)) << logText();
    const bool selected = logText().find("Insertado y seleccionado") != std::string::npos;
    key("x");
    EXPECT_TRUE(eventually([&] { return focusedField(pid).first == (selected ? "x" : answer + "x") + next; }, 20s))
        << (selected ? "told selected: " : "told not selected: ") << focusedField(pid).first << "\n" << logText();
    expectTheUsersClipboardBack();
    const std::string log = logText();
    EXPECT_EQ(log.find("No se pudo"), std::string::npos) << log;
    EXPECT_EQ(log.find("La app cambi"), std::string::npos) << log;
}

// The second of three paragraphs selected from its start, to its end or
// down to the next, and a letter typed once the answer is in: it takes the
// answer's place where the answer was told selected, else it goes in right
// after it, as told; the other paragraphs stay whole.
struct TypedAfter {
    const char* name;
    const char* select;  // the keys, from the second paragraph's start
};

void PrintTo(const TypedAfter& row, std::ostream* os) { *os << row.name; }

class WriterTypedAfterRealProgramRoad : public ::testing::TestWithParam<TypedAfter> {};

TEST_P(WriterTypedAfterRealProgramRoad, ALetterTypedAfterTheAnswerLandsAsTold) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([] { setenv("PARLOX_FAKE_ANSWER", "RESPUESTA.", 1); }));
    Opened opened;
    ASSERT_NO_FATAL_FAILURE(open(road.work, writerOn(road.work, kThreeLines), joined(kThreeLines, 0, 3), opened));
    const pid_t pid = opened.pid;
    key("ctrl+Home Down");
    key(GetParam().select);
    ASSERT_TRUE(eventually([&] { return toldAsTheCaptureReadsIt(pid, "", true); }, 20s))
        << "told over accessibility: " << focusedField(pid).second;

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(logSays("Insertado", answerWithin)) << logText();
    const bool selected = logText().find("Insertado y seleccionado") != std::string::npos;
    key("x");
    const auto saved = savedByTheProgram(road.work / "documento.fodt");
    EXPECT_EQ(paragraphsOf(saved),
              (std::vector<std::string>{kFirstLine, selected ? "x" : "RESPUESTA.x", kThirdLine}))
        << (selected ? "told selected: " : "told not selected: ") << bodyOf(saved) << logText();
    expectTheUsersClipboardBack();
    const std::string log = logText();
    EXPECT_EQ(log.find("No se pudo"), std::string::npos) << log;
    EXPECT_EQ(log.find("La app cambi"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Selections, WriterTypedAfterRealProgramRoad,
                         ::testing::Values(TypedAfter{"ToItsEnd", "Home shift+End"},
                                           TypedAfter{"DownToTheNext", "Home shift+Down"}),
                         [](const ::testing::TestParamInfo<TypedAfter>& info) { return std::string(info.param.name); });

// The first item of a bulleted list selected from its start with
// Shift+Down: the answer takes its place, the item's end and the list's
// second item stay, and Escape gives both items back.
TEST(WriterRealProgramRoad, AListItemSelectedWithItsEndStaysAnItemOfItsOwn) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([] { setenv("PARLOX_FAKE_ANSWER", "RESPUESTA.", 1); }));
    const fs::path document = road.work / "documento.fodt";
    Opened opened;
    ASSERT_NO_FATAL_FAILURE(openDocument(road.work, "lista-con-vinetas.fodt", opened));
    const pid_t pid = opened.pid;
    key("ctrl+Home");
    key("shift+Down");
    ASSERT_TRUE(eventually([&] { return toldAsTheCaptureReadsIt(pid, "", true); }, 20s))
        << "told over accessibility: " << focusedField(pid).second;

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(logSays("Insertado", 60s)) << logText();
    auto saved = savedByTheProgram(document);
    EXPECT_EQ(listItemsOf(saved), (std::vector<std::string>{"RESPUESTA.", kSecondLine})) << bodyOf(saved) << logText();

    ASSERT_NO_FATAL_FAILURE(escapeToldAtOnce(WayBack::undoKey));
    saved = savedByTheProgram(document);
    EXPECT_EQ(listItemsOf(saved), (std::vector<std::string>{kFirstLine, kSecondLine})) << bodyOf(saved);
    expectTheUsersClipboardBack();
    const std::string log = logText();
    EXPECT_NE(log.find("m\u00E9todo \u2318C"), std::string::npos) << log;
    EXPECT_EQ(log.find("No se pudo"), std::string::npos) << log;
}

// A word processor's selection whose kept edge (a line's end, a list's
// label) lies at the end away from its caret, or that the program tells
// without the line's end it holds: made again by keys before the paste, so
// that the answer takes the place of what lies between the edges.
struct WriterSelection {
    const char* name;
    std::function<void(const TemporaryFolder&, Opened&)> open;
    std::function<void()> select;
    // Where the selection begins and where its caret stands, as the field counts.
    long from, caret;
    // What the saved document holds, read as the row reads it (paragraphs or list items).
    std::function<std::vector<std::string>(const std::string&)> read;
    std::vector<std::string> before, answered;
    std::string answer = "RESPUESTA.";  // what the writing tool answers
};

void PrintTo(const WriterSelection& row, std::ostream* os) { *os << row.name; }

class WriterSelectionRealProgramRoad : public ::testing::TestWithParam<WriterSelection> {};

// Whether the program tells a selection, or one in doubt that its copy key is to read.
bool aSelectionIsTold(pid_t pid) {
    const auto element = parlox::testing::focusedElementOf(pid);
    return element && (element->selectionInDoubt() || !focusedField(pid).second.empty());
}

std::optional<long> caretOf(pid_t pid) {
    const auto element = parlox::testing::focusedElementOf(pid);
    return element ? element->caret() : std::nullopt;
}

// Where the answer was not pasted, the user's selection is left as the user
// made it (`copied`: the program's own copy of it), or none with the caret
// at its start.
void expectTheUsersSelectionLeftWhereNotPasted(pid_t pid, const WriterSelection& row, const std::string& copied) {
    if (logText().find("No se pudo pegar") == std::string::npos) return;
    bool selected = false;
    EXPECT_TRUE(eventually(
        [&] {
            selected = aSelectionIsTold(pid);
            return caretOf(pid) == (selected ? row.caret : row.from);
        },
        10s))
        << "caret told at " << caretOf(pid).value_or(-1) << (selected ? ", a selection told" : ", nothing selected");
    if (selected) {
        EXPECT_EQ(copiedByTheProgram("ctrl+c"), copied);
    }
}

// Whether the log tells what became of the answer: put in, or left on the clipboard.
bool theOutcomeIsTold(const std::string& log) {
    return log.find("Insertado") != std::string::npos || log.find("al portapapeles") != std::string::npos;
}

// The seconds from the answer to "Insertado", as the application's log stamps them.
std::optional<double> secondsFromTheAnswerToInsertado() {
    std::istringstream lines(logText());
    std::optional<platform::Date> answered;
    for (std::string line; std::getline(lines, line);) {
        const auto stamp = platform::parseISO8601(line.substr(0, line.find(' ')));
        if (!answered && line.find(" Codex: ") != std::string::npos) answered = stamp;
        if (answered && stamp && line.find(" Insertado") != std::string::npos)
            return platform::secondsSince(*answered, *stamp);
    }
    return std::nullopt;
}

TEST_P(WriterSelectionRealProgramRoad, TheAnswerTakesThePlaceOfWhatLiesBetweenTheEdges) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    const WriterSelection& row = GetParam();
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([&] { setenv("PARLOX_FAKE_ANSWER", row.answer.c_str(), 1); }));
    const fs::path document = road.work / "documento.fodt";
    Opened opened;
    ASSERT_NO_FATAL_FAILURE(row.open(road.work, opened));
    const pid_t pid = opened.pid;
    row.select();
    ASSERT_TRUE(eventually([&] { return aSelectionIsTold(pid) && caretOf(pid) == row.caret; }, 20s))
        << "told over accessibility: " << focusedField(pid).second << ", caret at " << caretOf(pid).value_or(-1);
    // The selection as the program copies it; the user's clipboard set again after.
    const std::string copied = copiedByTheProgram("ctrl+c");
    road.user = platform::desktop::ClipboardOwnerProcess::start(platform::desktop::textForms("texto del usuario"));
    expectTheUsersClipboardBack();

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(eventually([] { return theOutcomeIsTold(logText()); }, answerWithin)) << logText();
    expectTheUsersSelectionLeftWhereNotPasted(pid, row, copied);
    ASSERT_TRUE(logSays("Insertado", 1s)) << logText();
    const auto seconds = secondsFromTheAnswerToInsertado();
    std::cout << row.name << ": \"Insertado\" " << (seconds ? platform::formatFixed(*seconds, 1) : "(unstamped)")
              << " s after the answer\n";
    std::smatch keys;
    const std::string told = logText();
    if (std::regex_search(told, keys, std::regex("Selecci\u00F3n hecha de nuevo con [0-9]+ teclas")))
        std::cout << row.name << ": " << keys[0].str() << "\n";
    auto saved = savedByTheProgram(document);
    EXPECT_EQ(row.read(saved), row.answered) << bodyOf(saved) << logText();

    ASSERT_NO_FATAL_FAILURE(escapeToldAtOnce(WayBack::undoKey));
    saved = savedByTheProgram(document);
    EXPECT_EQ(row.read(saved), row.before) << bodyOf(saved);
    expectTheUsersClipboardBack();
    const std::string log = logText();
    EXPECT_EQ(log.find("No se pudo"), std::string::npos) << log;
    EXPECT_EQ(log.find("La app cambi"), std::string::npos) << log;
}

// A document of the user's (tests/fixtures/documents/`fixture`), open once its field shows any text.
std::function<void(const TemporaryFolder&, Opened&)> openFixture(const std::string& fixture) {
    return [fixture](const TemporaryFolder& work, Opened& opened) { openDocument(work, fixture, opened); };
}

// The saved document's paragraphs, each of a list's items after its number
// as the program draws it, its place in its list ("2. ").
std::vector<std::string> numberedParagraphsOf(const std::string& saved) {
    std::string body = bodyOf(saved);
    for (const auto& list : elementsIn(body, "text:list")) {
        std::string numbered = list;
        int place = 0;
        for (const auto& item : elementsIn(list, "text:list-item"))
            numbered.replace(numbered.find(item), item.size(),
                             "<text:p>" + std::to_string(++place) + ". " + paragraphsTextOf(item) + "</text:p>");
        body.replace(body.find(list), list.size(), numbered);
    }
    std::vector<std::string> texts;
    for (const auto& paragraph : elementsIn(body, "text:p")) texts.push_back(textOf(paragraph));
    return texts;
}

// Eleven numbered items, as the program numbers them.
const std::vector<std::string> kElevenItems{"1. Uno.",  "2. Dos.",   "3. Tres.",  "4. Cuatro.", "5. Cinco.", "6. Seis.",
                                            "7. Siete.", "8. Ocho.", "9. Nueve.", "10. Diez.",  "11. Once."};

// The items with the one at `place` reading `text`.
std::vector<std::string> withItem(std::vector<std::string> items, size_t place, const std::string& text) {
    items[place - 1] = std::to_string(place) + ". " + text;
    return items;
}

// An item's end selected in a list of eleven, or on to a later item's end,
// answered with two lines or one: the program makes the second line an item
// of its own, or the answer takes an item away, and numbers the items after
// it again ("9." becoming "10.", or "11." becoming "10."). A letter typed once
// "Insertado" is told lands right after the answer, or, where the answer
// was told selected, in its place.
struct Renumbered {
    const char* name;
    const char* select;  // the keys, from the document's start
    long caret;          // where the selection's caret then stands, as the field counts
    std::string answer;
    // The items' texts once the letter is in: told not selected, told selected.
    std::vector<std::string> typedAfter, typedOver;
};

void PrintTo(const Renumbered& row, std::ostream* os) { *os << row.name; }

class WriterRenumberedRealProgramRoad : public ::testing::TestWithParam<Renumbered> {};

// The items numbered as the program numbers them.
std::vector<std::string> numbered(const std::vector<std::string>& texts) {
    std::vector<std::string> items;
    for (const auto& text : texts) items.push_back(std::to_string(items.size() + 1) + ". " + text);
    return items;
}

TEST_P(WriterRenumberedRealProgramRoad, ALetterTypedAfterTheAnswerLandsAsTold) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    const Renumbered& row = GetParam();
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([&] { setenv("PARLOX_FAKE_ANSWER", row.answer.c_str(), 1); }));
    Opened opened;
    ASSERT_NO_FATAL_FAILURE(openDocument(road.work, "lista-numerada-de-once.fodt", opened));
    const pid_t pid = opened.pid;
    key(row.select);
    ASSERT_TRUE(eventually([&] { return aSelectionIsTold(pid) && caretOf(pid) == row.caret; }, 20s))
        << "told over accessibility: " << focusedField(pid).second << ", caret at " << caretOf(pid).value_or(-1)
        << " of " << focusedField(pid).first;

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(logSays("Insertado", answerWithin)) << logText();
    const bool selected = logText().find("Insertado y seleccionado") != std::string::npos;
    key("x");
    std::cout << row.name << ": told " << (selected ? "selected" : "not selected") << "\n";
    const auto saved = savedByTheProgram(road.work / "documento.fodt");
    EXPECT_EQ(numberedParagraphsOf(saved), numbered(selected ? row.typedOver : row.typedAfter))
        << (selected ? "told selected: " : "told not selected: ") << "the writing tool was shown \""
        << baseTextAsked(road.work / "codex") << "\"\n"
        << bodyOf(saved) << logText();
    expectTheUsersClipboardBack();
    const std::string log = logText();
    EXPECT_EQ(log.find("No se pudo"), std::string::npos) << log;
    EXPECT_EQ(log.find("La app cambi"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, WriterRenumberedRealProgramRoad,
    ::testing::Values(
        // "s." of "Dos.", answered "s.\nOtro.": an item more.
        Renumbered{"AnItemAdded", "ctrl+Home Down End shift+Left shift+Left", 13, "s.\nOtro.",
                   {"Uno.", "Dos.", "Otro.x", "Tres.", "Cuatro.", "Cinco.", "Seis.", "Siete.", "Ocho.", "Nueve.",
                    "Diez.", "Once."},
                   {"Uno.", "Dox", "Tres.", "Cuatro.", "Cinco.", "Seis.", "Siete.", "Ocho.", "Nueve.", "Diez.",
                    "Once."}},
        // From "ho." of "Ocho." down to the tenth's end, answered "ho.\nDiez.": an item fewer.
        Renumbered{"AnItemTakenAway",
                   "ctrl+Home Down Down Down Down Down Down Down End Left Left Left shift+Down shift+Down shift+End",
                   93, "ho.\nDiez.",
                   {"Uno.", "Dos.", "Tres.", "Cuatro.", "Cinco.", "Seis.", "Siete.", "Ocho.", "Diez.x", "Once."},
                   {"Uno.", "Dos.", "Tres.", "Cuatro.", "Cinco.", "Seis.", "Siete.", "Ocx", "Once."}},
        // From "s." of "Dos." down to the third's end, answered "s.": the copy writes
        // "s." indented, as a label's line, yet it is the user's text.
        Renumbered{"AnItemTakenAwayFromWithinTheOneBefore", "ctrl+Home Down End Left Left shift+Down shift+End",
                   24, "s.",
                   {"Uno.", "Dos.x", "Cuatro.", "Cinco.", "Seis.", "Siete.", "Ocho.", "Nueve.", "Diez.", "Once."},
                   {"Uno.", "Dox", "Cuatro.", "Cinco.", "Seis.", "Siete.", "Ocho.", "Nueve.", "Diez.", "Once."}}),
    [](const ::testing::TestParamInfo<Renumbered>& info) { return std::string(info.param.name); });

// A document of these paragraphs, open once its field shows them.
std::function<void(const TemporaryFolder&, Opened&)> openParagraphs(const std::vector<std::string>& paragraphs) {
    return [paragraphs](const TemporaryFolder& work, Opened& opened) {
        open(work, writerOn(work, paragraphs), joined(paragraphs, 0, paragraphs.size()), opened);
    };
}

const std::string kGreeting = "Querido Juan:";
const std::string kNews = "Te escribo para contarte que la reuni\xC3\xB3n del jueves se movi\xC3\xB3 al viernes.";
// Three lines on screen in the program's window as it opens.
const std::string kThreeScreenLines =
    "Te escribo para contarte que la reuni\xC3\xB3n del jueves se movi\xC3\xB3 al viernes, porque el director "
    "tiene que viajar a Sevilla el mi\xC3\xA9rcoles por la tarde y no vuelve hasta el jueves por la noche.";

// A paragraph, then three numbered items, as the program numbers them.
const std::vector<std::string> kShopping{"Compras:", "1. " + kFirstLine, "2. " + kSecondLine, "3. " + kThirdLine};

INSTANTIATE_TEST_SUITE_P(
    Selections, WriterSelectionRealProgramRoad,
    ::testing::Values(
        // Two paragraphs of three, up twice from the third's start: the caret at the first's start.
        WriterSelection{"TwoParagraphsSelectedUpwards", openParagraphs(kThreeLines),
                        [] {
                            key("ctrl+Home Down Down");
                            key("--repeat 2 shift+Up");
                        },
                        0, 0, paragraphsOf, kThreeLines, {"RESPUESTA.", kThirdLine}},
        // The same, the lower one taking three lines on screen: up four lines.
        WriterSelection{"TwoParagraphsSelectedUpwardsTheLowerOnThreeLines",
                        openParagraphs({kFirstLine, kThreeScreenLines, kThirdLine}),
                        [] {
                            key("ctrl+End Home");
                            key("--repeat 4 shift+Up");
                        },
                        0, 0, paragraphsOf, {kFirstLine, kThreeScreenLines, kThirdLine}, {"RESPUESTA.", kThirdLine}},
        // From before "para" up to the first paragraph's start: the blank after "escribo" stays.
        WriterSelection{"FromBeforeAWordUpToTheFirstParagraphsStart", openParagraphs({kGreeting, kNews}),
                        [] {
                            key("ctrl+Home Down");
                            key("--repeat 11 Right");
                            key("shift+Up shift+Home");
                        },
                        0, 0, paragraphsOf, {kGreeting, kNews}, {"RESPUESTA. " + kNews.substr(11)}},
        // The first item down to the second's label, which the program's copy writes unindented (its
        // text over accessibility holds the labels "1. " and "2. ").
        WriterSelection{"ANumberedItemWithItsEnd",
                        openFixture("lista-numerada.fodt"),
                        [] { key("ctrl+Home shift+Down"); }, 3, 31, listItemsOf, {kFirstLine, kSecondLine},
                        {"RESPUESTA.", kSecondLine}},
        // Two numbered items of three, down twice from the first's start:
        // the program numbers the third item again.
        WriterSelection{"TwoNumberedItemsOfThree",
                        openFixture("lista-numerada-de-tres.fodt"),
                        [] {
                            key("ctrl+Home");
                            key("--repeat 2 shift+Down");
                        },
                        3, 59, listItemsOf, kThreeLines, {"RESPUESTA.", kThirdLine}},
        // From the first line's end to the second's: the first's end is selected, told or not.
        WriterSelection{"FromALinesEndToTheNextLinesEnd", openParagraphs(kThreeLines),
                        [] { key("ctrl+Home End shift+Down shift+End"); }, 24, 49, paragraphsOf, kThreeLines,
                        {kFirstLine, "RESPUESTA.", kThirdLine}},
        // The ninth item of eleven down to the tenth's label, of two digits.
        WriterSelection{"TheNinthItemOfElevenWithItsEnd", openFixture("lista-numerada-de-once.fodt"),
                        [] {
                            key("ctrl+Home");
                            key("--repeat 8 Down");
                            key("Home shift+Down");
                        },
                        77, 88, numberedParagraphsOf, kElevenItems, withItem(kElevenItems, 9, "RESPUESTA.")},
        // From the end of the line before a numbered item to the item's end, as a drag from right of
        // that line's end selects, answered with the item's number: the program's number stands for
        // the answer's, and the line before stays a paragraph of its own.
        WriterSelection{"FromALinesEndToANumberedItemsEndAnsweredWithItsNumber", openFixture("tareas.fodt"),
                        [] { key("ctrl+Home End shift+Down shift+End"); }, 7, 23, numberedParagraphsOf,
                        {"Tareas:", "1. Comprar pan."}, {"Tareas:", "1. Comprar pan integral."},
                        "1. Comprar pan integral."},
        // A paragraph, then a numbered list: its first two items from the first's text start to the
        // second's end, answered with the numbers the program's copy writes. Each item keeps the
        // program's number alone, the paragraph before none.
        WriterSelection{"TheFirstTwoNumberedItemsAnsweredWithTheirNumbers", openFixture("compras.fodt"),
                        [] { key("ctrl+Home Down Home shift+Down shift+End"); }, 12, 64, numberedParagraphsOf,
                        kShopping, {"Compras:", "1. Pan.", "2. Leche.", "3. " + kThirdLine}, "1. Pan.\n2. Leche."},
        // All three, answered with the copy's indent too.
        WriterSelection{"AllThreeNumberedItemsAnsweredWithTheCopysIndent", openFixture("compras.fodt"),
                        [] {
                            key("ctrl+Home Down Home");
                            key("--repeat 2 shift+Down");
                            key("shift+End");
                        },
                        12, 92, numberedParagraphsOf, kShopping, {"Compras:", "1. Pan.", "2. Leche.", "3. Huevos."},
                        "    1. Pan.\n    2. Leche.\n    3. Huevos."},
        // A bulleted list's two items, answered with its bullets.
        WriterSelection{"TwoBulletedItemsAnsweredWithTheirBullets", openFixture("lista-con-vinetas.fodt"),
                        [] { key("ctrl+Home shift+Down shift+End"); }, 2, 53, listItemsOf, {kFirstLine, kSecondLine},
                        {"Pan.", "Leche."}, "\u2022 Pan.\n\u2022 Leche."}),
    [](const ::testing::TestParamInfo<WriterSelection>& info) { return std::string(info.param.name); });

// The texts of the saved document's table cells, each its paragraphs' text.
std::vector<std::string> cellsOf(const std::string& saved) {
    std::vector<std::string> cells;
    for (const auto& cell : elementsIn(bodyOf(saved), "table:table-cell")) cells.push_back(paragraphsTextOf(cell));
    return cells;
}

// From "texto." in the first cell of a table to the end of the second: the
// word processor would paste the answer into each cell, so the answer goes
// to the clipboard and the document stays as it was.
TEST(WriterRealProgramRoad, ASelectionAcrossATablesCellsIsCopiedAndTheDocumentLeftAsItWas) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([] { setenv("PARLOX_FAKE_ANSWER", "RESPUESTA.", 1); }));
    const fs::path document = road.work / "documento.fodt";
    Opened opened;
    // The table's first cell tells the focus once the caret has moved.
    ASSERT_NO_FATAL_FAILURE(openDocument(road.work, "tabla.fodt", opened, [](const std::string& text) {
        if (text == kFirstLine) return true;
        key("ctrl+Home");
        return false;
    }));
    const pid_t pid = opened.pid;
    key("ctrl+Home");
    key("--repeat 18 Right");
    key("shift+Down shift+End");
    // Whole cells selected, the program keeps its focus on the document's frame.
    ASSERT_TRUE(eventually([&] { return !parlox::testing::focusedElementOf(pid); }, 20s))
        << "told over accessibility: " << focusedField(pid).second;

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(logSays("Varias celdas de una tabla: copiado al portapapeles", 60s)) << logText();
    EXPECT_EQ(baseTextAsked(road.work / "codex"), kFirstLine + "\n" + kSecondLine + "\n") << logText();
    platform::desktop::X11Pasteboard pasteboard;
    EXPECT_EQ(pasteboard.string(), std::optional<std::string>("RESPUESTA."));
    const auto saved = savedByTheProgram(document);
    EXPECT_EQ(cellsOf(saved), (std::vector<std::string>{kFirstLine, kSecondLine})) << bodyOf(saved);
    EXPECT_EQ(paragraphsOf(saved), (std::vector<std::string>{kFirstLine, kSecondLine, ""})) << bodyOf(saved);
    const std::string log = logText();
    EXPECT_NE(log.find("m\u00E9todo \u2318C"), std::string::npos) << log;
    EXPECT_EQ(log.find("Insertado"), std::string::npos) << log;
}

}  // namespace
