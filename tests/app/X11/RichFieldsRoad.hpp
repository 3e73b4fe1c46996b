#pragma once

// What the road tests on the fields people write letters and messages in
// share: pages and documents opened in a browser or the word processor,
// parlox started with the user's clipboard set, the dictation, Escape's way
// back and what the word processor saves.
#include <chrono>
#include <regex>

#include "platform/desktop/ClipboardOwnerProcess.hpp"
#include "platform/desktop/X11Pasteboard.hpp"
#include "platform/input/XTestInput.hpp"
#include "tests/app/X11/RealPrograms.hpp"

namespace parlox::road {

using Clock = std::chrono::steady_clock;

inline const std::string kThumb = "\xF0\x9F\x91\x8D";  // U+1F44D, beyond the Basic Multilingual Plane
inline const std::string kFirstLine = "Primera l\xC3\xAD" "nea del texto.";
inline const std::string kSecondLine = "Segunda l\xC3\xAD" "nea del texto.";
inline const std::string kTwoParagraphs = "planeta\nSegunda l\xC3\xAD" "nea.";

// A page whose field `id` selects [from, to) of its text itself, counted in
// UTF-16 units over the text it holds (its paragraphs' texts one after another).
inline std::string page(const std::string& body, int from, int to) {
    return "<!doctype html><meta charset=\"utf-8\"><title>Campo</title>" + body +
           "<script>const f = document.getElementById('f'); f.focus();"
           "if (f.setSelectionRange) { f.setSelectionRange(" + std::to_string(from) + ", " + std::to_string(to) +
           "); } else {"
           "  const walk = document.createTreeWalker(f, NodeFilter.SHOW_TEXT); const r = document.createRange();"
           "  let n, at = 0, started = false;"
           "  while ((n = walk.nextNode())) {"
           "    if (!started && " + std::to_string(from) + " <= at + n.data.length) {"
           "      r.setStart(n, " + std::to_string(from) + " - at); started = true; }"
           "    if (" + std::to_string(to) + " <= at + n.data.length) { r.setEnd(n, " + std::to_string(to) +
           " - at); break; }"
           "    at += n.data.length; }"
           "  getSelection().removeAllRanges(); getSelection().addRange(r); }"
           // The page's title says what is selected, as the page itself sees it.
           "const tell = () => { const t = f.setSelectionRange ? f.value.substring(f.selectionStart, f.selectionEnd)"
           "  : getSelection().toString(); document.title = '[' + t.replace(/\\n/g, '\\\\n') + ']'; };"
           "document.addEventListener('selectionchange', tell); tell();</script>";
}

inline std::string windowTitleOf(pid_t pid) {
    return outputOf("xdotool getwindowname \"$(xdotool search --onlyvisible --pid " + std::to_string(pid) +
                    " | head -n1)\"");
}

// What is selected in the program: as its page's title says it, where a
// page says it; else as its field says it over accessibility.
inline std::string selectedIn(pid_t pid) {
    const std::string title = windowTitleOf(pid);
    std::smatch found;
    static const std::regex told("^\\[(.*)\\]");
    if (!std::regex_search(title, found, told)) return focusedField(pid).second;
    return std::regex_replace(found[1].str(), std::regex("\\\\n"), "\n");
}

inline bool pageTellsTheSelection(pid_t pid) { return windowTitleOf(pid).rfind('[', 0) == 0; }

// Whether the program's accessibility tells what the capture is to read:
// the selection its page shows or, where the copy key is to read it, a
// selection in doubt. On a busy machine a browser tells a selection seconds
// after its page shows it, its caret first: until then no reader can tell it
// from a caret alone. The user presses the key once it is there to be read.
inline bool toldAsTheCaptureReadsIt(pid_t pid, const std::string& selected, bool byCopyKey) {
    if (!byCopyKey) return focusedField(pid).second == selected;
    const auto element = parlox::testing::focusedElementOf(pid);
    return element && element->selectionInDoubt();
}

inline std::string richText(const std::string& inner) {
    return "<div id=\"f\" contenteditable=\"true\" role=\"textbox\" aria-multiline=\"true\" "
           "style=\"min-height: 6em\">" + inner + "</div>";
}

inline std::vector<std::string> chromiumOn(const TemporaryFolder& work, const std::string& html) {
    const fs::path file = work.writeFile("pagina.html", html);
    fs::create_directories(work / "profile");
    return {"chromium", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--force-renderer-accessibility",
            "--user-data-dir=" + (work / "profile").string(), "file://" + file.string()};
}

// Started as users start it: its accessibility follows the desktop's switch.
// The profile only keeps a new user's first-run pages and questions away.
inline std::vector<std::string> firefoxOn(const TemporaryFolder& work, const std::string& html) {
    const fs::path file = work.writeFile("pagina.html", html);
    fs::create_directories(work / "firefox");
    work.writeFile("firefox/user.js",
                   "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                   "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                   "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                   "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                   "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                   "user_pref(\"app.update.enabled\", false);\n");
    return {"firefox-esr", "--no-remote", "--profile", (work / "firefox").string(), "file://" + file.string()};
}

// A document of one paragraph each, opened by the word processor.
inline std::vector<std::string> writerOn(const TemporaryFolder& work, const std::vector<std::string>& paragraphs) {
    std::string body;
    for (const auto& p : paragraphs) body += "<text:p>" + p + "</text:p>";
    const fs::path file = work.writeFile(
        "documento.fodt",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
        "<office:body><office:text>" + body + "</office:text></office:body></office:document>");
    return {"lowriter", "--norestore", "--nologo", file.string()};
}

inline void selectFromTextoToTheEnd() {
    key("ctrl+Home");
    key("--repeat 18 Right");
    key("ctrl+shift+End");
}

// How Escape gives a selection back: a plain text field gets the original
// pasted back over accessibility where the answer is found in place; a
// document or a rich-text editor, which holds more than its text, the
// program's own undo of each answer.
enum class WayBack { putBack, undoKey };

inline const char* toldAs(WayBack wayBack) {
    return wayBack == WayBack::putBack ? "Deshecho (Accesibilidad)" : "Deshecho (\u2318Z)";
}

// What the stand-in writing tool got as the text to work on. The rest of
// the prompt is left out: the instruction heard from the test's tone is
// long and says nothing.
inline std::string baseTextAsked(const fs::path& record) {
    const std::string prompt = readFile(record / "stdin");
    std::smatch found;
    static const std::regex base("<texto_base>([\\s\\S]*)</texto_base>");
    return std::regex_search(prompt, found, base) ? found[1].str() : "(no base text in the prompt)";
}

inline size_t timesLogged(const std::string& words) {
    const std::string log = logText();
    size_t count = 0;
    for (auto at = log.find(words); at != std::string::npos; at = log.find(words, at + words.size())) ++count;
    return count;
}

// The user's clipboard set, then parlox started as a user starts it, its
// model loaded, and the stand-in writing tool writing down what it is
// asked; `answer` says what it answers.
struct Road {
    TemporaryFolder work{"parlox-rich-"};
    std::unique_ptr<platform::desktop::ClipboardOwnerProcess> user;
    std::unique_ptr<Application> parlox;

    void start(const std::function<void()>& answer) {
        ASSERT_NO_FATAL_FAILURE(prepareApplication(work));
        answer();
        setenv("PARLOX_FAKE_RECORD", (work / "codex").c_str(), 1);
        user = platform::desktop::ClipboardOwnerProcess::start(platform::desktop::textForms("texto del usuario"));
        parlox = std::make_unique<Application>();
        ASSERT_GT(parlox->pid(), 0);
        ASSERT_TRUE(logSays("Modelo cargado en", 60s)) << logText();
    }
    ~Road() {
        parlox.reset();
        unsetenv("PARLOX_FAKE_RECORD");
        unsetenv("PARLOX_FAKE_ANSWER_FILE");
    }
};

// The program's process that shows its window and field, once it shows "before".
struct Opened {
    std::unique_ptr<Program> program;
    pid_t pid = -1;
};

inline void openShowing(const TemporaryFolder& work, const std::vector<std::string>& command,
                 const std::function<bool(const std::string&)>& shows, const std::string& what, Opened& opened) {
    opened.program = std::make_unique<Program>(command, work / "program.log");
    ASSERT_GT(opened.program->pid(), 0);
    ASSERT_TRUE(eventually(
        [&] {
            const auto shown = windowProcessOf(opened.program->pid());
            if (!shown || !focusWindowOf(*shown)) return false;
            opened.pid = *shown;
            return shows(focusedField(opened.pid).first);
        },
        90s))
        << "the field did not show " << what << ": " << (opened.pid > 0 ? focusedField(opened.pid).first : "")
        << "\n" << readFile(work / "program.log");
}

inline void open(const TemporaryFolder& work, const std::vector<std::string>& command, const std::string& before,
          Opened& opened) {
    openShowing(work, command, [&](const std::string& text) { return text == before; }, before, opened);
}

// A document of the user's (tests/fixtures/documents/`fixture`), copied to
// documento.fodt and opened by the word processor once its field `shows`
// (by default any text); the copy is what the program saves.
inline void openDocument(
    const TemporaryFolder& work, const std::string& fixture, Opened& opened,
    const std::function<bool(const std::string&)>& shows = [](const std::string& text) { return !text.empty(); }) {
    const fs::path document = work / "documento.fodt";
    fs::copy_file(fs::path(PARLOX_SOURCE_DIR "/tests/fixtures/documents") / fixture, document);
    openShowing(work, {"lowriter", "--norestore", "--nologo", document.string()}, shows, fixture, opened);
}

// The keys make again the selection the page made itself. That one is put
// away first and seen gone: else the program, slow to take the keys, still
// tells the page's selection when the hot key comes, and then, between the
// keys, none.
inline void selectAgainByKeys(pid_t pid, const std::function<void()>& select) {
    key("ctrl+Home");
    ASSERT_TRUE(eventually([&] { return selectedIn(pid).empty() && focusedField(pid).second.empty(); }, 20s))
        << "selected: " << selectedIn(pid) << "; told over accessibility: " << focusedField(pid).second;
    select();
}

// A triple click on the first word of the program's focused field, as a
// user selects its first paragraph.
inline void tripleClickTheFieldsFirstWord(pid_t pid) {
    std::optional<platform::Rect> word;
    ASSERT_TRUE(eventually(
        [&] {
            const auto element = parlox::testing::focusedElementOf(pid);
            word = element ? element->bounds(0, 3) : std::nullopt;
            return word && word->width > 0;
        },
        20s));
    const std::string click = "xdotool mousemove " + std::to_string(static_cast<int>(word->x + word->width / 2)) +
                              " " + std::to_string(static_cast<int>(word->y + word->height / 2)) +
                              " click --repeat 3 --delay 80 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
}

// The user's clipboard, set before the dictation, comes back.
inline void expectTheUsersClipboardBack() {
    platform::desktop::X11Pasteboard pasteboard;
    EXPECT_TRUE(eventually(
        [&] { return pasteboard.string() == std::optional<std::string>("texto del usuario"); }, 30s))
        << pasteboard.string().value_or("(nothing)") << "\n" << logText();
}

// What the program itself copies with `keys`, by default the field's whole
// text (a read over accessibility may be only part of it); its copy is on
// the clipboard after it.
inline std::string copiedByTheProgram(const std::string& keys = "ctrl+a ctrl+c") {
    platform::desktop::X11Pasteboard pasteboard;
    const auto before = pasteboard.string();
    key(keys);
    std::string copied;
    eventually(
        [&] {
            const auto now = pasteboard.string();
            copied = now.value_or("");
            return !copied.empty() && now != before;
        },
        10s);
    while (!copied.empty() && copied.back() == '\n') copied.pop_back();
    return copied;
}

// Escape's way back, told as `wayBack` goes.
inline void expectTheWayBackTold(WayBack wayBack) { EXPECT_TRUE(logSays(toldAs(wayBack), 30s)) << logText(); }

// Escape once the answer is in, until the way back is told, whichever way
// it went; `seconds`: how long after the key.
inline void escapeUntilTheWayBackIsTold(double& seconds) {
    platform::input::XTestInput keyboard;
    const auto pressed = Clock::now();
    ASSERT_TRUE(keyboard.tap({}, "Escape"));
    ASSERT_TRUE(eventually(
        [] {
            const std::string log = logText();
            return log.find("Deshecho (") != std::string::npos || log.find("No se pudo deshacer") != std::string::npos;
        },
        30s))
        << logText();
    seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
}

// Escape once the answer is in: the way back is told as `wayBack` goes,
// within 2 s of the key, as the user sees it.
inline void escapeToldAtOnce(WayBack wayBack) {
    double seconds = 0;
    ASSERT_NO_FATAL_FAILURE(escapeUntilTheWayBackIsTold(seconds));
    EXPECT_LE(seconds, 2.0) << logText();
    expectTheWayBackTold(wayBack);
}

// Escape after an answer to a selection the copy key read: the program's
// own undo is told, the user's clipboard comes back, and the program's own
// copy of the whole document reads `whole` again (its keys come after those
// of the way back: the copy is of the document as that left it).
inline void escapeGivesTheDocumentBack(const std::string& whole) {
    ASSERT_NO_FATAL_FAILURE(escapeToldAtOnce(WayBack::undoKey));
    expectTheUsersClipboardBack();
    EXPECT_EQ(copiedByTheProgram(), whole);
    const std::string log = logText();
    EXPECT_NE(log.find("m\u00E9todo \u2318C"), std::string::npos) << log;
    EXPECT_EQ(log.find("No se pudo"), std::string::npos) << log;
}

using Command = std::function<std::vector<std::string>(const TemporaryFolder&)>;
using Browser = std::vector<std::string> (*)(const TemporaryFolder&, const std::string&);

inline Command on(Browser browser, const std::string& html) {
    return [browser, html](const TemporaryFolder& work) { return browser(work, html); };
}

inline const std::string kHolaMundoRichText = page(richText("hola mundo"), 5, 10);
inline const std::string kHolaMundoOneLine = page("<input id=\"f\" size=\"60\" value=\"hola mundo\">", 5, 10);
inline const std::string kHolaMundoTextArea = page("<textarea id=\"f\" cols=\"40\">hola mundo</textarea>", 5, 10);
inline const std::string kLink = page(richText("Mira <a href=\"https://example.org/\">este enlace</a> y dime."), 0, 24);
inline const std::string kLinkRead = "Mira este enlace y dime.";
inline const std::string kBothLines = kFirstLine + "\n" + kSecondLine;
inline const std::string kFromTexto = "texto.\n" + kSecondLine;

// The document as the word processor saves it (Ctrl+S), read back from its file.
inline std::string savedByTheProgram(const fs::path& document) {
    const std::string before = readFile(document);
    key("ctrl+s");
    std::string saved;
    EXPECT_TRUE(eventually(
        [&] {
            saved = readFile(document);
            return saved != before && saved.find("</office:document>") != std::string::npos;
        },
        30s))
        << "the document was not saved";
    return saved;
}

// Each element `name` of `xml`, whole, in order (none lies in another of its name).
inline std::vector<std::string> elementsIn(const std::string& xml, const std::string& name) {
    std::vector<std::string> found;
    const std::string open = "<" + name, close = "</" + name + ">";
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const char next = xml[at + open.size()];
        if (next != ' ' && next != '>' && next != '/') continue;  // a longer name
        const size_t tagEnd = xml.find('>', at);
        const bool empty = tagEnd != std::string::npos && xml[tagEnd - 1] == '/';
        const size_t end = empty ? tagEnd + 1 : xml.find(close, at);
        if (end == std::string::npos) break;
        found.push_back(xml.substr(at, (empty ? end : end + close.size()) - at));
        at = end;
    }
    return found;
}

// The value of `attribute` in the element's opening tag; "" where it has none.
inline std::string attributeOf(const std::string& element, const std::string& attribute) {
    const std::string tag = element.substr(0, element.find('>'));
    const auto at = tag.find(" " + attribute + "=\"");
    if (at == std::string::npos) return "";
    const auto from = at + attribute.size() + 3;
    return tag.substr(from, tag.find('"', from) - from);
}

// The text an element holds as the program shows it: its tags left out, a
// space, tab or line break written as an element of its own read as itself.
inline std::string textOf(const std::string& xml) {
    const auto is = [](const std::string& tag, const std::string& name) {
        return tag.rfind(name, 0) == 0 && (tag.size() == name.size() || tag[name.size()] == ' ' ||
                                          tag[name.size()] == '/');
    };
    std::string text;
    for (size_t at = 0; at < xml.size();) {
        if (xml[at] != '<') {
            text += xml[at++];
            continue;
        }
        const size_t end = xml.find('>', at);
        const std::string tag = xml.substr(at + 1, end - at - 1);
        if (is(tag, "text:s")) {
            const std::string count = attributeOf("<" + tag, "text:c");
            text.append(count.empty() ? 1 : std::stoul(count), ' ');
        }
        if (is(tag, "text:tab")) text += '\t';
        if (is(tag, "text:line-break")) text += '\n';
        at = end + 1;
    }
    for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&apos;", "'"}, {"&quot;", "\""}, {"&amp;", "&"}})
        text = std::regex_replace(text, std::regex(entity), character);
    return text;
}

// The text of the paragraphs an element holds, one after the other.
inline std::string paragraphsTextOf(const std::string& xml) {
    std::string text;
    for (const auto& paragraph : elementsIn(xml, "text:p")) text += textOf(paragraph);
    return text;
}

// The saved document's body, each note read where its anchor is, as "[its text]".
inline std::string bodyOf(const std::string& saved) {
    const auto from = saved.find("<office:text");
    std::string body = saved.substr(from, saved.find("</office:text>") - from);
    for (const auto& note : elementsIn(body, "text:note"))
        body.replace(body.find(note), note.size(), "[" + paragraphsTextOf(note) + "]");
    return body;
}

// The texts of the saved document's paragraphs.
inline std::vector<std::string> paragraphsOf(const std::string& saved) {
    std::vector<std::string> texts;
    for (const auto& paragraph : elementsIn(bodyOf(saved), "text:p")) texts.push_back(textOf(paragraph));
    return texts;
}

// The texts of the saved document's list items, each its paragraphs' text.
inline std::vector<std::string> listItemsOf(const std::string& saved) {
    std::vector<std::string> items;
    for (const auto& item : elementsIn(bodyOf(saved), "text:list-item")) items.push_back(paragraphsTextOf(item));
    return items;
}

// Whether the paragraph of the saved body reading `text` begins a page: its style breaks the page before it.
inline bool beginsAPage(const std::string& saved, const std::string& text) {
    for (const auto& paragraph : elementsIn(bodyOf(saved), "text:p")) {
        if (textOf(paragraph) != text) continue;
        const std::string name = attributeOf(paragraph, "text:style-name");
        for (const auto& style : elementsIn(saved, "style:style"))
            if (attributeOf(style, "style:name") == name)
                return style.find("fo:break-before=\"page\"") != std::string::npos;
    }
    return false;
}

}  // namespace parlox::road
