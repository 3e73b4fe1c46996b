// The whole road on a web editor that keeps its own model of blocks, as
// the editors of web mail and notes do: its own paste deletes the selected
// range from its model, joining the blocks the range spans, and its list
// bullets are text the user cannot edit. The paragraph before its list,
// selected with its end, is replaced by the answer, and both items stay
// whole: never joined to the answer.
#include "tests/app/X11/RichFieldsRoad.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace parlox::road;

const std::string kModel = "{p:Un p\xC3\xA1rrafo antes de la lista.|li:Uno de la lista.|li:Dos de la lista.}";
const std::string kAnswered = "{p:RESPUESTA.|li:Uno de la lista.|li:Dos de la lista.}";
const std::string kParagraph = "Un p\xC3\xA1rrafo antes de la lista.";

// The editor's model, as the page tells it in its window's title on Ctrl+Shift+M.
std::string modelOf(pid_t pid) {
    std::string model;
    eventually(
        [&] {
            key("ctrl+shift+m");
            model = windowTitleOf(pid);
            return model.rfind('{', 0) == 0;
        },
        10s);
    return model.substr(0, model.find('}') + 1);
}

// The editor's page in `browser`; `query` chooses how it draws its list.
Command editorIn(Browser browser, const std::string& query = "") {
    return [browser, query](const TemporaryFolder& work) {
        auto command = browser(work, readFile(PARLOX_SOURCE_DIR "/tests/fixtures/pages/editor-de-bloques.html"));
        command.back() += query;
        return command;
    };
}

// Its bullets drawn by the style sheet, each in an element of its own: a
// line of its own for the browser's accessibility ("\u2022\n").
const std::string kDrawnBullets = "?vinetas=dibujadas";

struct BlockEditor {
    const char* name;
    Command command;
};

void PrintTo(const BlockEditor& editor, std::ostream* os) { *os << editor.name; }

class BlockEditorRealProgramRoad : public ::testing::TestWithParam<BlockEditor> {};

// Opened in the browser, its field showing the paragraph; the model as the page made it.
void openTheEditor(const Road& road, const BlockEditor& editor, Opened& opened) {
    ASSERT_NO_FATAL_FAILURE(openShowing(
        road.work, editor.command(road.work),
        [](const std::string& text) { return text.rfind(kParagraph, 0) == 0; }, kParagraph, opened));
    ASSERT_EQ(modelOf(opened.pid), kModel);
}

TEST_P(BlockEditorRealProgramRoad, TheParagraphSelectedWithItsEndIsReplacedAndTheListStaysWhole) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([] { setenv("PARLOX_FAKE_ANSWER", "RESPUESTA.", 1); }));
    Opened opened;
    ASSERT_NO_FATAL_FAILURE(openTheEditor(road, GetParam(), opened));
    const pid_t pid = opened.pid;
    ASSERT_NO_FATAL_FAILURE(selectAgainByKeys(pid, [] { key("shift+Down"); }));
    ASSERT_TRUE(eventually([&] { return selectedIn(pid) == kParagraph + "\n"; }, 20s)) << windowTitleOf(pid);

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(logSays("Insertado", answerWithin)) << logText();
    EXPECT_EQ(modelOf(pid), kAnswered) << logText();
    ASSERT_NO_FATAL_FAILURE(escapeToldAtOnce(WayBack::undoKey));
    EXPECT_TRUE(eventually([&] { return modelOf(pid) == kModel; }, 10s)) << modelOf(pid);
    expectTheUsersClipboardBack();
    EXPECT_EQ(logText().find("No se pudo"), std::string::npos) << logText();
}

INSTANTIATE_TEST_SUITE_P(Browsers, BlockEditorRealProgramRoad,
                         ::testing::Values(BlockEditor{"Chromium", editorIn(chromiumOn)},
                                           BlockEditor{"Firefox", editorIn(firefoxOn)},
                                           BlockEditor{"ChromiumDrawnBullets", editorIn(chromiumOn, kDrawnBullets)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A triple click selects the paragraph: over accessibility the selection is
// the paragraph, but the page's own reaches the first item's start. Either
// the paragraph is replaced and the list stays whole, or the answer is
// copied and the editor is exactly as it was: never joined.
class TripleClickedParagraphRoad : public ::testing::TestWithParam<BlockEditor> {};

TEST_P(TripleClickedParagraphRoad, IsReplacedOrCopiedButNeverJoined) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([] { setenv("PARLOX_FAKE_ANSWER", "RESPUESTA.", 1); }));
    Opened opened;
    ASSERT_NO_FATAL_FAILURE(openTheEditor(road, GetParam(), opened));
    const pid_t pid = opened.pid;
    ASSERT_NO_FATAL_FAILURE(tripleClickTheFieldsFirstWord(pid));
    ASSERT_TRUE(eventually([&] { return selectedIn(pid).rfind(kParagraph, 0) == 0; }, 20s)) << windowTitleOf(pid);
    // Over accessibility the paragraph, its end with it or not.
    ASSERT_TRUE(eventually([&] { return focusedField(pid).second.rfind(kParagraph, 0) == 0; }, 20s))
        << focusedField(pid).second;

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(eventually(
        [] {
            const std::string log = logText();
            return log.find("Insertado") != std::string::npos || log.find("copiado al portapapeles") != std::string::npos;
        },
        answerWithin))
        << logText();
    const std::string model = modelOf(pid);
    platform::desktop::X11Pasteboard pasteboard;
    if (logText().find("Insertado") != std::string::npos) {
        EXPECT_EQ(model, kAnswered) << logText();
        expectTheUsersClipboardBack();
    } else {
        EXPECT_EQ(model, kModel) << logText();
        EXPECT_TRUE(eventually([&] { return pasteboard.string() == std::optional<std::string>("RESPUESTA."); }, 10s))
            << pasteboard.string().value_or("(nothing)");
    }
}

INSTANTIATE_TEST_SUITE_P(Chromium, TripleClickedParagraphRoad,
                         ::testing::Values(BlockEditor{"Chromium", editorIn(chromiumOn)},
                                           BlockEditor{"ChromiumDrawnBullets", editorIn(chromiumOn, kDrawnBullets)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
