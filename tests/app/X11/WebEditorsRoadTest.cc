// The whole road on web editors built on the rich-text frameworks that web
// mail, chat and content tools use: Quill 2, whose list bullets are
// elements of their own with no text, drawn by its style sheet, and
// ProseMirror, whose bullets are the browser's own. Each runs in Chromium
// and in Firefox ESR, on a page of the tests' own that loads the framework
// as scripts/test fetched it from the npm registry, and tells the editor's
// own saved form (a Quill Delta, a ProseMirror document's JSON): what the
// answer changed in it and what Escape gave back are read there.
#include <iostream>

#include <nlohmann/json.hpp>

#include "tests/app/X11/RichFieldsRoad.hpp"

// Named: the road's sources are compiled as one unity batch.
namespace web_editors_road {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace parlox::road;
using nlohmann::json;

// A block of an editor's content: a paragraph ("p") or a bulleted list's item ("li").
struct Block {
    std::string kind;
    std::string text;
};
using Blocks = std::vector<Block>;

const std::string kParagraph = "Un p\xC3\xA1rrafo antes de la lista.";
const std::string kFirstItem = "Uno de la lista.";
const std::string kSecondItem = "Dos de la lista.";
const std::string kParagraphAfter = "Un p\xC3\xA1rrafo despu\xC3\xA9s de la lista.";
const Blocks kParagraphThenList = {{"p", kParagraph}, {"li", kFirstItem}, {"li", kSecondItem}};
const Blocks kAnsweredParagraph = {{"p", "RESPUESTA."}, {"li", kFirstItem}, {"li", kSecondItem}};
const Blocks kListThenParagraph = {{"li", kFirstItem}, {"li", kSecondItem}, {"p", kParagraphAfter}};

// Quill's Delta: each block's text, then its line's end, which carries the
// block's format; text of no format runs on in one insert.
json quillDelta(const Blocks& blocks) {
    json ops = json::array();
    std::string plain;
    for (const auto& block : blocks) {
        plain += block.text;
        if (block.kind == "p") {
            plain += "\n";
            continue;
        }
        ops.push_back({{"insert", plain}});
        plain.clear();
        ops.push_back({{"attributes", {{"list", "bullet"}}}, {"insert", "\n"}});
    }
    if (!plain.empty()) ops.push_back({{"insert", plain}});
    return {{"ops", ops}};
}

// ProseMirror's document: paragraphs, and items (a paragraph each) in one bullet list.
json proseMirrorDocument(const Blocks& blocks) {
    const auto paragraph = [](const std::string& text) {
        json node = {{"type", "paragraph"}};
        if (!text.empty()) node["content"] = json::array({{{"type", "text"}, {"text", text}}});
        return node;
    };
    json content = json::array();
    for (const auto& block : blocks) {
        if (block.kind == "p") {
            content.push_back(paragraph(block.text));
            continue;
        }
        if (content.empty() || content.back()["type"] != "bullet_list")
            content.push_back({{"type", "bullet_list"}, {"content", json::array()}});
        content.back()["content"].push_back({{"type", "list_item"}, {"content", json::array({paragraph(block.text)})}});
    }
    return {{"type", "doc"}, {"content", content}};
}

struct WebEditor {
    const char* name;
    const char* page;  // in tests/fixtures/pages
    Browser browser;
    json (*savedFormOf)(const Blocks&);
};

void PrintTo(const WebEditor& editor, std::ostream* os) { *os << editor.name; }

// The page's query: its content as its blocks, percent-encoded.
std::string queryOf(const Blocks& blocks) {
    std::string given;
    for (const auto& block : blocks) given += (given.empty() ? "" : "|") + block.kind + ":" + block.text;
    std::string query = "?bloques=";
    static const char* hex = "0123456789ABCDEF";
    for (const unsigned char c : given) {
        if (std::isalnum(c) || c == '.' || c == ':' || c == '|') {
            query += static_cast<char>(c);
        } else {
            query += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return query;
}

// The editor's page holding `blocks` in its browser, beside the scripts and
// style sheets it loads.
std::vector<std::string> editorHolding(const TemporaryFolder& work, const WebEditor& editor, const Blocks& blocks) {
    for (const auto& file : fs::directory_iterator(PARLOX_WEB_EDITORS_DIR))
        fs::copy_file(file.path(), work / file.path().filename());
    fs::copy_file(PARLOX_SOURCE_DIR "/tests/fixtures/pages/titulo-del-editor.js", work / "titulo-del-editor.js");
    auto command =
        editor.browser(work, readFile(fs::path(PARLOX_SOURCE_DIR "/tests/fixtures/pages") / editor.page));
    command.back() += queryOf(blocks);
    return command;
}

// The editor's saved form, as its page tells it in the window's title on
// Ctrl+Shift+M, a part at each press.
json savedFormIn(pid_t pid) {
    static const std::regex told("^guardado (\\d+)/(\\d+):(.*):fin");
    std::map<unsigned long, std::string> parts;
    unsigned long count = 0;
    std::string title;
    eventually(
        [&] {
            key("ctrl+shift+m");
            // Each part shows a moment after its key.
            const std::string last = title;
            eventually([&] { return (title = windowTitleOf(pid)) != last; }, 2s);
            std::smatch part;
            if (!std::regex_search(title, part, told)) return false;
            count = std::stoul(part[2]);
            parts[std::stoul(part[1])] = part[3];
            return parts.size() == count;
        },
        20s);
    std::string form;
    for (const auto& [index, part] : parts) form += part;
    const json parsed = json::parse(form, nullptr, false);
    return parts.size() == count && !parsed.is_discarded() ? parsed : json("(no saved form told: " + title + ")");
}

// The editor opened holding `blocks`, its field showing their first text,
// its saved form as its framework makes it from them.
void openTheEditor(const Road& road, const WebEditor& editor, const Blocks& blocks, Opened& opened) {
    const std::string first = blocks.front().text;
    ASSERT_NO_FATAL_FAILURE(openShowing(
        road.work, editorHolding(road.work, editor, blocks),
        [&](const std::string& text) { return text.find(first) != std::string::npos; }, first, opened));
    ASSERT_EQ(savedFormIn(opened.pid), editor.savedFormOf(blocks));
}

// Waits for the answer's outcome: whether it was put in ("Insertado")
// rather than left on the clipboard ("... copiado al portapapeles").
bool answerPutIn() {
    eventually(
        [] {
            const std::string log = logText();
            return log.find("Insertado") != std::string::npos ||
                   log.find("copiado al portapapeles") != std::string::npos;
        },
        answerWithin);
    return logText().find("Insertado") != std::string::npos;
}

class WebEditorRoad : public ::testing::TestWithParam<WebEditor> {
protected:
    Road road;
    Opened opened;

    void startWith(const Blocks& blocks, const std::string& answer = "RESPUESTA.") {
        ASSERT_TRUE(parlox::testing::Microphone::available());
        ASSERT_TRUE(fs::exists(PARLOX_WEB_EDITORS_DIR "/made-from.sha256"))
            << PARLOX_WEB_EDITORS_DIR << " is not there: scripts/test --install-only fetches the web editors";
        ASSERT_NO_FATAL_FAILURE(road.start([&] { setenv("PARLOX_FAKE_ANSWER", answer.c_str(), 1); }));
        ASSERT_NO_FATAL_FAILURE(openTheEditor(road, GetParam(), blocks, opened));
    }

    // Escape gives back the saved form `before`, by the editor's own undo,
    // and the user's clipboard comes back.
    void escapeGivesBack(const json& before) {
        ASSERT_NO_FATAL_FAILURE(escapeToldAtOnce(WayBack::undoKey));
        EXPECT_TRUE(eventually([&] { return savedFormIn(opened.pid) == before; }, 10s))
            << savedFormIn(opened.pid).dump() << "\n" << logText();
        expectTheUsersClipboardBack();
        EXPECT_EQ(logText().find("No se pudo"), std::string::npos) << logText();
    }

    // From the field's start, Home and Shift+Down: the page's selection seen
    // to begin with `text`, and one holding it told over accessibility (a
    // browser tells a drawn bullet before an item's text).
    void selectHomeShiftDown(const std::string& text) {
        const pid_t pid = opened.pid;
        ASSERT_NO_FATAL_FAILURE(selectAgainByKeys(pid, [] { key("Home shift+Down"); }));
        ASSERT_TRUE(eventually([&] { return selectedIn(pid).rfind(text, 0) == 0; }, 20s)) << windowTitleOf(pid);
        ASSERT_TRUE(eventually([&] { return focusedField(pid).second.find(text) != std::string::npos; }, 20s))
            << "told over accessibility: " << focusedField(pid).second;
    }

    // The answer left on the clipboard, the editor's saved form `before` as it was.
    void expectCopiedWithTheEditorAsItWas(const json& before) {
        EXPECT_EQ(savedFormIn(opened.pid), before) << logText();
        platform::desktop::X11Pasteboard pasteboard;
        EXPECT_TRUE(eventually([&] { return pasteboard.string() == std::optional<std::string>("RESPUESTA."); }, 10s))
            << pasteboard.string().value_or("(nothing)");
    }

    // All of `blocks` selected with Ctrl+A (the first and the last block's
    // texts seen selected): the answer is put in, and Escape gives the
    // editor's saved form back exactly.
    void allSelectedPutInAndGivenBack(const Blocks& blocks) {
        ASSERT_NO_FATAL_FAILURE(startWith(blocks));
        const pid_t pid = opened.pid;
        const json before = savedFormIn(pid);
        const std::string& first = blocks.front().text;
        const std::string& last = blocks.back().text;
        key("ctrl+a");
        ASSERT_TRUE(eventually(
            [&] {
                const std::string selected = selectedIn(pid);
                return selected.find(first) != std::string::npos && selected.find(last) != std::string::npos;
            },
            20s))
            << windowTitleOf(pid);
        ASSERT_TRUE(eventually([&] { return focusedField(pid).second.find(last) != std::string::npos; }, 20s))
            << "told over accessibility: " << focusedField(pid).second;

        ASSERT_NO_FATAL_FAILURE(dictate());
        ASSERT_TRUE(answerPutIn()) << logText();
        EXPECT_NE(savedFormIn(pid).dump().find("RESPUESTA."), std::string::npos) << savedFormIn(pid).dump();
        ASSERT_NO_FATAL_FAILURE(escapeGivesBack(before));
    }
};

// A list and the paragraph after it, all selected.
TEST_P(WebEditorRoad, AListAndAParagraphAllSelectedArePutInAndEscapeGivesThemBack) {
    allSelectedPutInAndGivenBack(kListThenParagraph);
}

// A paragraph and the list after it, all selected: the editor makes the
// answer an item of the list.
TEST_P(WebEditorRoad, AParagraphAndAListAllSelectedArePutInAndEscapeGivesThemBack) {
    allSelectedPutInAndGivenBack(kParagraphThenList);
}

// The paragraph before the list selected with Home, Shift+Down (its end
// with it): the answer takes its place, and both items stay whole.
TEST_P(WebEditorRoad, TheParagraphBeforeTheListSelectedWithItsEndIsReplacedAndBothItemsStayWhole) {
    ASSERT_NO_FATAL_FAILURE(startWith(kParagraphThenList));
    const json before = savedFormIn(opened.pid);
    ASSERT_NO_FATAL_FAILURE(selectHomeShiftDown(kParagraph));

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(answerPutIn()) << logText();
    EXPECT_EQ(savedFormIn(opened.pid), GetParam().savedFormOf(kAnsweredParagraph)) << logText();
    ASSERT_NO_FATAL_FAILURE(escapeGivesBack(before));
}

// A triple click selects the paragraph before the list: either the
// paragraph is replaced and both items stay whole, or the answer is copied
// and the editor is exactly as it was; never joined.
TEST_P(WebEditorRoad, TheParagraphTripleClickedIsReplacedOrCopiedButNeverJoined) {
    ASSERT_NO_FATAL_FAILURE(startWith(kParagraphThenList));
    const pid_t pid = opened.pid;
    const json before = savedFormIn(pid);
    ASSERT_NO_FATAL_FAILURE(tripleClickTheFieldsFirstWord(pid));
    ASSERT_TRUE(eventually([&] { return selectedIn(pid).rfind(kParagraph, 0) == 0; }, 20s)) << windowTitleOf(pid);
    ASSERT_TRUE(eventually([&] { return focusedField(pid).second.rfind(kParagraph, 0) == 0; }, 20s))
        << "told over accessibility: " << focusedField(pid).second;

    ASSERT_NO_FATAL_FAILURE(dictate());
    if (answerPutIn()) {
        EXPECT_EQ(savedFormIn(pid), GetParam().savedFormOf(kAnsweredParagraph)) << logText();
        expectTheUsersClipboardBack();
    } else {
        expectCopiedWithTheEditorAsItWas(before);
    }
}

// The list first, its first item selected down to the second's start (from
// the item's start, Shift+Down): either the answer takes the first item's
// place and both items stay whole, or it is copied, the editor exactly as it
// was and the user's selection as the user made it.
TEST_P(WebEditorRoad, TheFirstItemSelectedDownToTheNextIsReplacedWithBothItemsWholeOrCopied) {
    ASSERT_NO_FATAL_FAILURE(startWith(kListThenParagraph));
    const pid_t pid = opened.pid;
    const json before = savedFormIn(pid);
    ASSERT_NO_FATAL_FAILURE(selectHomeShiftDown(kFirstItem));
    const std::string selected = selectedIn(pid);

    ASSERT_NO_FATAL_FAILURE(dictate());
    if (answerPutIn()) {
        EXPECT_EQ(savedFormIn(pid), GetParam().savedFormOf({{"li", "RESPUESTA."}, {"li", kSecondItem},
                                                            {"p", kParagraphAfter}}))
            << logText();
        expectTheUsersClipboardBack();
        return;
    }
    // The page tells the selection until the saved form is asked for.
    EXPECT_TRUE(eventually([&] { return selectedIn(pid) == selected; }, 10s)) << windowTitleOf(pid) << "\n"
                                                                               << logText();
    expectCopiedWithTheEditorAsItWas(before);
}

INSTANTIATE_TEST_SUITE_P(Editors, WebEditorRoad,
                         ::testing::Values(WebEditor{"QuillChromium", "editor-quill.html", chromiumOn, quillDelta},
                                           WebEditor{"QuillFirefox", "editor-quill.html", firefoxOn, quillDelta},
                                           WebEditor{"ProseMirrorChromium", "editor-prosemirror.html", chromiumOn,
                                                     proseMirrorDocument},
                                           WebEditor{"ProseMirrorFirefox", "editor-prosemirror.html", firefoxOn,
                                                     proseMirrorDocument}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both items of the list selected, from the first one's start to the
// second one's end: the writing tool is shown them as the editor's own copy
// writes them, an item a line, with no bullet on a line of its own between.
class BothItemsSelectedRoad : public WebEditorRoad {
protected:
    void selectBothItems() {
        const pid_t pid = opened.pid;
        ASSERT_NO_FATAL_FAILURE(selectAgainByKeys(pid, [] { key("shift+Down shift+End"); }));
        ASSERT_TRUE(eventually([&] { return selectedIn(pid).find(kSecondItem) != std::string::npos; }, 20s))
            << windowTitleOf(pid);
        ASSERT_TRUE(eventually([&] { return focusedField(pid).second.find(kSecondItem) != std::string::npos; }, 20s))
            << "told over accessibility: " << focusedField(pid).second;
    }
};

TEST_P(BothItemsSelectedRoad, TheWritingToolIsShownEachItemOnALineOfItsOwn) {
    ASSERT_NO_FATAL_FAILURE(startWith(kListThenParagraph));
    ASSERT_NO_FATAL_FAILURE(selectBothItems());

    ASSERT_NO_FATAL_FAILURE(dictate());
    // Put in or copied: the writing tool was asked either way.
    if (answerPutIn()) {
        expectTheUsersClipboardBack();
    } else {
        expectCopiedWithTheEditorAsItWas(GetParam().savedFormOf(kListThenParagraph));
    }
    EXPECT_EQ(baseTextAsked(road.work / "codex"), kFirstItem + "\n" + kSecondItem) << logText();
}

// The text of a Quill Delta's inserts, run on: what the user reads, a line a block.
std::string textOfDelta(const json& delta) {
    std::string text;
    if (delta.contains("ops"))
        for (const auto& op : delta["ops"])
            if (op.contains("insert") && op["insert"].is_string()) text += op["insert"].get<std::string>();
    return text;
}

// Answered with two lines, a letter typed right after the message: it takes
// the answer's place where the answer was told selected, else it stands
// right after the answer; the paragraph after the list stays as it was.
TEST_P(BothItemsSelectedRoad, ALetterTypedAfterATwoLineAnswerLandsAsTold) {
    ASSERT_NO_FATAL_FAILURE(startWith(kListThenParagraph, "Uno.\nDos."));
    const pid_t pid = opened.pid;
    ASSERT_NO_FATAL_FAILURE(selectBothItems());

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(answerPutIn()) << logText();
    const bool selected = logText().find("Insertado y seleccionado") != std::string::npos;
    key("x");
    std::cout << GetParam().name << ": told " << (selected ? "selected" : "not selected") << "\n";
    const std::string expected = (selected ? "x\n" : "Uno.\nDos.x\n") + kParagraphAfter + "\n";
    EXPECT_TRUE(eventually([&] { return textOfDelta(savedFormIn(pid)) == expected; }, 10s))
        << (selected ? "told selected: " : "told not selected: ") << savedFormIn(pid).dump() << "\n"
        << logText();
    expectTheUsersClipboardBack();
    EXPECT_EQ(logText().find("No se pudo"), std::string::npos) << logText();
}

// The editor whose bullets are elements of their own, in the browser that reads each such element.
INSTANTIATE_TEST_SUITE_P(BulletsApart, BothItemsSelectedRoad,
                         ::testing::Values(WebEditor{"QuillChromium", "editor-quill.html", chromiumOn, quillDelta},
                                           WebEditor{"QuillFirefox", "editor-quill.html", firefoxOn, quillDelta}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace web_editors_road
