// The whole road where a selection's edges matter: a line selected as
// people select it, from its start down to the next line, whose end stays
// a line's end in a word processor, both browsers' rich-text editors, a
// text editor and a text area; and a selection across a word processor's
// table cells, whose answer is copied rather than pasted into each cell.
#include "tests/app/X11/RichFieldsRoad.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace parlox::road;

const std::string kFirstLineWithItsEnd = kFirstLine + "\n";
const std::string kAnswerAndSecondLine = "RESPUESTA.\n" + kSecondLine;

// A field holding two lines, and how its selection is read and given back.
struct LineEndField {
    const char* name;
    Command command;
    WayBack wayBack;
    const char* method;
    bool saves = false;  // the word processor's document: checked as it saves it
};

void PrintTo(const LineEndField& field, std::ostream* os) { *os << field.name; }

class LineEndRealProgramRoad : public ::testing::TestWithParam<LineEndField> {};

// The first line selected from its start with Shift+Down, its end with it:
// the writing tool gets both, the answer takes the line's place and is left
// selected, the second line stays a line of its own, and Escape gives both
// lines back.
TEST_P(LineEndRealProgramRoad, TheSecondLineStaysALineOfItsOwnAndEscapeGivesBothBack) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    const LineEndField& field = GetParam();
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([] { setenv("PARLOX_FAKE_ANSWER", "RESPUESTA.", 1); }));
    Opened opened;
    ASSERT_NO_FATAL_FAILURE(open(road.work, field.command(road.work), kBothLines, opened));
    const pid_t pid = opened.pid;
    ASSERT_NO_FATAL_FAILURE(selectAgainByKeys(pid, [] { key("shift+Down"); }));
    const bool byCopyKey = std::string(field.method) == "\u2318C";
    if (pageTellsTheSelection(pid)) {
        ASSERT_TRUE(eventually([&] { return selectedIn(pid) == kFirstLineWithItsEnd; }, 20s)) << windowTitleOf(pid);
    }
    ASSERT_TRUE(eventually([&] { return toldAsTheCaptureReadsIt(pid, kFirstLineWithItsEnd, byCopyKey); }, 20s))
        << "told over accessibility: " << focusedField(pid).second;

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(answerShows([&] { return focusedField(pid).first == kAnswerAndSecondLine; }))
        << focusedField(pid).first << "\n" << logText();
    EXPECT_EQ(baseTextAsked(road.work / "codex"), kFirstLineWithItsEnd) << logText();
    ASSERT_TRUE(logSays("Insertado y seleccionado", 60s)) << logText();
    EXPECT_TRUE(eventually([&] { return focusedField(pid).second == "RESPUESTA."; }, 5s)) << focusedField(pid).second;
    if (field.saves) {
        const auto saved = savedByTheProgram(road.work / "documento.fodt");
        EXPECT_EQ(paragraphsOf(saved), (std::vector<std::string>{"RESPUESTA.", kSecondLine})) << bodyOf(saved);
    }

    ASSERT_NO_FATAL_FAILURE(escapeToldAtOnce(field.wayBack));
    EXPECT_TRUE(eventually([&] { return focusedField(pid).first == kBothLines; }, 30s)) << focusedField(pid).first;
    if (field.saves) {
        const auto saved = savedByTheProgram(road.work / "documento.fodt");
        EXPECT_EQ(paragraphsOf(saved), (std::vector<std::string>{kFirstLine, kSecondLine})) << bodyOf(saved);
    }
    expectTheUsersClipboardBack();
    const std::string log = logText();
    EXPECT_NE(log.find(std::string("m\u00E9todo ") + field.method), std::string::npos) << log;
    EXPECT_EQ(log.find("No se pudo"), std::string::npos) << log;
}

const std::string kTwoLinesRichText = page(richText("<div>" + kFirstLine + "</div><div>" + kSecondLine + "</div>"), 0, 0);

INSTANTIATE_TEST_SUITE_P(
    Fields, LineEndRealProgramRoad,
    ::testing::Values(
        // The word processor lists each paragraph apart: its copy key reads a selection across two.
        LineEndField{"Writer", [](const TemporaryFolder& w) { return writerOn(w, {kFirstLine, kSecondLine}); },
                     WayBack::undoKey, "\u2318C", true},
        LineEndField{"ChromiumRichText", on(chromiumOn, kTwoLinesRichText), WayBack::undoKey, "Accesibilidad"},
        LineEndField{"FirefoxRichText", on(firefoxOn, kTwoLinesRichText), WayBack::undoKey, "Accesibilidad"},
        LineEndField{"GtkTextEditor",
                     [](const TemporaryFolder& w) {
                         return std::vector<std::string>{"mousepad", w.writeFile("texto.txt", kBothLines)};
                     },
                     WayBack::putBack, "Accesibilidad"},
        LineEndField{"ChromiumTextArea",
                     on(chromiumOn, page("<textarea id=\"f\" cols=\"40\" rows=\"4\">" + kBothLines + "</textarea>", 0, 0)),
                     WayBack::putBack, "Accesibilidad"}),
    [](const ::testing::TestParamInfo<LineEndField>& info) { return std::string(info.param.name); });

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
    fs::copy_file(fs::path(PARLOX_SOURCE_DIR "/tests/fixtures/documents/tabla.fodt"), document);
    Opened opened;
    // The table's first cell tells the focus once the caret has moved.
    ASSERT_NO_FATAL_FAILURE(openShowing(
        road.work, {"lowriter", "--norestore", "--nologo", document.string()},
        [](const std::string& text) {
            if (text == kFirstLine) return true;
            key("ctrl+Home");
            return false;
        },
        "the first cell", opened));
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
