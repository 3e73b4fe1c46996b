// The whole road on the fields people write letters and messages in, each
// shown in the program's own form: the rich-text editors of two web browsers
// (an element made editable, as web mail composers are), their one-line
// fields, a word processor's document, and text areas holding characters
// beyond the Basic Multilingual Plane; answers of two paragraphs,
// selections across two paragraphs and over a link, a list, a note, a page
// break or a page's end, each given back by Escape. The parlox program
// itself, the stand-in Codex answering what each case says (and writing
// down what it was asked), the hot keys pressed with xdotool.
#include <cctype>

#include "app/Insertion/PasteLanding.hpp"
#include "tests/app/X11/RichFieldsRoad.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace parlox::road;

// One field of a program, how the user gets its selection, the answer, and
// what the field shows after.
struct RichField {
    const char* name;
    std::function<std::vector<std::string>(const TemporaryFolder&)> command;
    std::string before;    // the field's text, as a user reads it
    std::string selected;  // what the user selects, which reaches the writing tool whole
    std::function<void()> select;  // keys that select it again; none where the page's own selection is read
    std::string answer;
    std::string shown;  // the field with the answer in, in the program's form
    WayBack wayBack;
    // The answer is left selected, said within this many seconds of showing;
    // none: said within the read-back's limit, selected or not.
    std::optional<double> selectedWithin;
    const char* method = "Accesibilidad";
    std::string link;  // the text of a link the field holds, a link again after Escape
};

void PrintTo(const RichField& field, std::ostream* os) { *os << field.name; }

class RichFieldRealProgramRoad : public ::testing::TestWithParam<RichField> {};

TEST_P(RichFieldRealProgramRoad, TheSelectionGoesWholeTheAnswerIsToldAndEscapeGivesTheFieldBack) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    const RichField& field = GetParam();
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([&] { setenv("PARLOX_FAKE_ANSWER", field.answer.c_str(), 1); }));
    const TemporaryFolder& work = road.work;
    Opened opened;
    ASSERT_NO_FATAL_FAILURE(open(work, field.command(work), field.before, opened));
    const pid_t pid = opened.pid;
    if (!field.link.empty()) {
        ASSERT_TRUE(eventually([&] { return holdsLink(pid, field.link); }, 20s)) << "no link before the dictation";
    }
    if (field.select) {
        ASSERT_NO_FATAL_FAILURE(selectAgainByKeys(pid, field.select));
    }
    const bool byCopyKey = std::string(field.method) == "\u2318C";
    if (byCopyKey && !pageTellsTheSelection(pid)) {
        // Only the program's own copy tells a selection it leaves in doubt;
        // the user's clipboard is set again after it.
        ASSERT_EQ(copiedByTheProgram("ctrl+c"), field.selected);
        road.user =
            platform::desktop::ClipboardOwnerProcess::start(platform::desktop::textForms("texto del usuario"));
        expectTheUsersClipboardBack();
    } else {
        ASSERT_TRUE(eventually([&] { return selectedIn(pid) == field.selected; }, 20s))
            << "selected: " << selectedIn(pid) << "; the window says " << windowTitleOf(pid);
    }
    ASSERT_TRUE(eventually([&] { return toldAsTheCaptureReadsIt(pid, field.selected, byCopyKey); }, 20s))
        << "told over accessibility: " << focusedField(pid).second;

    platform::input::XTestInput keyboard;
    ASSERT_NO_FATAL_FAILURE(dictate());
    const bool shown = answerShows([&] { return focusedField(pid).first == field.shown; });
    const auto shownAt = Clock::now();
    // A field that holds a link gets Escape once the answer is in, its way
    // back timed as every document's is.
    const bool escapeTimed = !field.link.empty();
    // The user presses Escape the moment the answer shows, unless it is to be seen selected first.
    if (shown && !field.selectedWithin && !escapeTimed) {
        ASSERT_TRUE(keyboard.tap({}, "Escape"));
    }
    ASSERT_TRUE(shown) << focusedField(pid).first << "\n" << logText();
    EXPECT_EQ(baseTextAsked(work / "codex"), field.selected) << logText();

    ASSERT_TRUE(logSays("Insertado", 60s)) << logText();
    const double told = std::chrono::duration<double>(Clock::now() - shownAt).count();
    EXPECT_LE(told, field.selectedWithin.value_or(Parlox::PasteLanding::readBackLimit)) << logText();
    if (field.selectedWithin) {
        EXPECT_TRUE(logSays("Insertado y seleccionado", 1s)) << logText();
        EXPECT_TRUE(eventually([&] { return selectedIn(pid) == field.answer; }, 2s)) << selectedIn(pid);
        ASSERT_TRUE(keyboard.tap({}, "Escape"));
    }
    if (escapeTimed) {
        ASSERT_NO_FATAL_FAILURE(escapeToldAtOnce(field.wayBack));
    }

    EXPECT_TRUE(eventually([&] { return focusedField(pid).first == field.before; }, 60s))
        << focusedField(pid).first << "\n" << logText();
    expectTheWayBackTold(field.wayBack);
    if (!field.link.empty()) {
        EXPECT_TRUE(eventually([&] { return holdsLink(pid, field.link); }, 20s)) << "no link after Escape";
    }
    expectTheUsersClipboardBack();
    const std::string log = logText();
    EXPECT_EQ(log.find("No se pudo pegar"), std::string::npos) << log;
    EXPECT_EQ(log.find("No se pudo deshacer"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("m\u00E9todo ") + field.method), std::string::npos) << log;
    EXPECT_TRUE(road.parlox->running());
}

// Firefox's selections are made by keys, as a user makes them: one its page
// made before its accessibility woke up may reach its accessible text late.
void lastWord() { selectLastWordByKeys(0); }
void all() { key("ctrl+a"); }
void allText() { key("ctrl+Home ctrl+shift+End"); }

const std::string kList = page(richText("<ul><li>uno</li><li>dos</li></ul>"), 0, 6);
// A quote whose first paragraph is a bullet the user typed: no list draws it.
const std::string kTypedBulletRead = "Antes.\n\u2022\nDos.";
const std::string kQuoteOpenedByABullet =
    page(richText("<div>Antes.</div><blockquote><div>\u2022</div><div>Dos.</div></blockquote>"), 0, 11);
const std::string kTwoThumbs = "hola " + kThumb + kThumb + " mundo feliz";
// Selected with the keys from its end back to its start: the caret at the start.
void thumbsAndMundoBackwards() {
    key("ctrl+End");
    key("--repeat 6 Left");
    key("--repeat 8 shift+Left");
}
// A reply box at the end of a long thread.
std::string afterALongThread(const std::string& field) {
    std::string thread;
    for (int i = 1; i <= 3000; ++i)
        thread += "<p>Comentario " + std::to_string(i) + " de la conversaci\xC3\xB3n.</p>";
    return thread + field;
}
const std::string kHolaMundoAfterALongThread =
    page(afterALongThread("<textarea id=\"f\" cols=\"40\">hola mundo</textarea>"), 5, 10);
const std::string kFirstLineAnswered = "Primera l\xC3\xAD" "nea del RESPUESTA.";
const std::string kJoined = "hola planeta Segunda l\xC3\xAD" "nea.";
const std::string kEmojiAnswer = "planeta " + kThumb + " \xC3\xB1" "and\xC3\xBA";

INSTANTIATE_TEST_SUITE_P(
    Fields, RichFieldRealProgramRoad,
    ::testing::Values(
        RichField{"ChromiumRichTextTwoParagraphs", on(chromiumOn, kHolaMundoRichText), "hola mundo", "mundo", nullptr,
                  kTwoParagraphs, "hola " + kTwoParagraphs, WayBack::undoKey, std::nullopt},
        RichField{"ChromiumOneLineTwoLines", on(chromiumOn, kHolaMundoOneLine), "hola mundo", "mundo", nullptr,
                  kTwoParagraphs, kJoined, WayBack::putBack, std::nullopt},
        RichField{"FirefoxOneLineTwoLines", on(firefoxOn, kHolaMundoOneLine), "hola mundo", "mundo", lastWord,
                  kTwoParagraphs, kJoined, WayBack::putBack, std::nullopt},
        RichField{"WriterTwoParagraphs", [](const TemporaryFolder& w) { return writerOn(w, {"hola mundo"}); },
                  "hola mundo", "mundo", [] { selectLastWordByKeys(0); }, kTwoParagraphs,
                  "hola " + kTwoParagraphs, WayBack::undoKey, std::nullopt},
        // Each browser's editor as it holds two lines typed into it.
        RichField{"ChromiumRichTextAcrossParagraphs",
                  on(chromiumOn, page(richText(kFirstLine + "<div>" + kSecondLine + "</div>"), 18, 48)), kBothLines,
                  kFromTexto, nullptr, "RESPUESTA.", kFirstLineAnswered, WayBack::undoKey, std::nullopt},
        RichField{"FirefoxRichTextAcrossParagraphs",
                  on(firefoxOn, page(richText("<div>" + kFirstLine + "</div><div>" + kSecondLine + "</div>"), 18, 48)),
                  kBothLines, kFromTexto, selectFromTextoToTheEnd, "RESPUESTA.", kFirstLineAnswered, WayBack::undoKey,
                  std::nullopt},
        // The word processor lists each paragraph apart: its copy key reads a selection across two.
        RichField{"WriterAcrossParagraphs",
                  [](const TemporaryFolder& w) { return writerOn(w, {kFirstLine, kSecondLine}); }, kBothLines,
                  kFromTexto, selectFromTextoToTheEnd, "RESPUESTA.", kFirstLineAnswered, WayBack::undoKey,
                  std::nullopt, "\u2318C"},
        RichField{"GtkTextEditorAcrossParagraphs",
                  [](const TemporaryFolder& w) {
                      return std::vector<std::string>{"mousepad", w.writeFile("texto.txt", kBothLines)};
                  },
                  kBothLines, kFromTexto, selectFromTextoToTheEnd, "RESPUESTA.", kFirstLineAnswered, WayBack::putBack,
                  std::nullopt},
        // The same, seen selected before Escape: the way back finds the answer as the insertion left it.
        RichField{"ChromiumRichTextAcrossParagraphsToldSelected",
                  on(chromiumOn, page(richText(kFirstLine + "<div>" + kSecondLine + "</div>"), 18, 48)), kBothLines,
                  kFromTexto, nullptr, "RESPUESTA.", kFirstLineAnswered, WayBack::undoKey, 2.0},
        RichField{"FirefoxRichTextAcrossParagraphsToldSelected",
                  on(firefoxOn, page(richText("<div>" + kFirstLine + "</div><div>" + kSecondLine + "</div>"), 18, 48)),
                  kBothLines, kFromTexto, selectFromTextoToTheEnd, "RESPUESTA.", kFirstLineAnswered, WayBack::undoKey,
                  2.0},
        RichField{"WriterAcrossParagraphsToldSelected",
                  [](const TemporaryFolder& w) { return writerOn(w, {kFirstLine, kSecondLine}); }, kBothLines,
                  kFromTexto, selectFromTextoToTheEnd, "RESPUESTA.", kFirstLineAnswered, WayBack::undoKey, 2.0,
                  "\u2318C"},
        RichField{"GtkTextEditorAcrossParagraphsToldSelected",
                  [](const TemporaryFolder& w) {
                      return std::vector<std::string>{"mousepad", w.writeFile("texto.txt", kBothLines)};
                  },
                  kBothLines, kFromTexto, selectFromTextoToTheEnd, "RESPUESTA.", kFirstLineAnswered, WayBack::putBack,
                  2.0},
        // The link comes back a link, not only its text.
        RichField{"ChromiumRichTextLink", on(chromiumOn, kLink), kLinkRead, kLinkRead, nullptr, "RESPUESTA.",
                  "RESPUESTA.", WayBack::undoKey, std::nullopt, "Accesibilidad", "este enlace"},
        RichField{"FirefoxRichTextLink", on(firefoxOn, kLink), kLinkRead, kLinkRead, all, "RESPUESTA.",
                  "RESPUESTA.", WayBack::undoKey, std::nullopt, "Accesibilidad", "este enlace"},
        // A list's markers ("• ") are the program's, not the user's text.
        RichField{"ChromiumRichTextList", on(chromiumOn, kList), "uno\ndos", "uno\ndos", nullptr, "RESPUESTA.",
                  "RESPUESTA.", WayBack::undoKey, std::nullopt},
        RichField{"FirefoxRichTextList", on(firefoxOn, kList), "uno\ndos", "uno\ndos", allText, "RESPUESTA.",
                  "RESPUESTA.", WayBack::undoKey, std::nullopt},
        // A bullet the user typed to open a quote is the user's text.
        RichField{"ChromiumRichTextQuoteOpenedByABullet", on(chromiumOn, kQuoteOpenedByABullet), kTypedBulletRead,
                  kTypedBulletRead, nullptr, "RESPUESTA.", "RESPUESTA.", WayBack::undoKey, std::nullopt},
        RichField{"ChromiumTextAreaEmojiAnswer", on(chromiumOn, kHolaMundoTextArea), "hola mundo", "mundo", nullptr,
                  kEmojiAnswer, "hola " + kEmojiAnswer, WayBack::putBack, 2.0},
        RichField{"FirefoxTextAreaEmojiAnswer", on(firefoxOn, kHolaMundoTextArea), "hola mundo", "mundo", lastWord,
                  kEmojiAnswer, "hola " + kEmojiAnswer, WayBack::putBack, 2.0},
        // The program counts the emoji before the selection one way in its
        // text and another in its selection: the copy key reads it, and the
        // answer, whose place is not confirmed either, goes back by the
        // program's own undo.
        RichField{"ChromiumTextAreaEmojiBeforeTheSelection",
                  on(chromiumOn, page("<textarea id=\"f\" cols=\"40\">" + kThumb + " hola mundo</textarea>", 8, 13)),
                  kThumb + " hola mundo", "mundo", nullptr, "planeta", kThumb + " hola planeta", WayBack::undoKey,
                  std::nullopt, "\u2318C"},
        // Selected backwards, its caret before the emojis, where the
        // program's counts agree: its end is not confirmed.
        RichField{"ChromiumTextAreaEmojisSelectedBackwards",
                  on(chromiumOn, page("<textarea id=\"f\" cols=\"40\">" + kTwoThumbs + "</textarea>", 0, 0)),
                  kTwoThumbs, kThumb + kThumb + " mundo", thumbsAndMundoBackwards, "planeta", "hola planeta feliz",
                  WayBack::putBack, std::nullopt, "\u2318C"},
        // The answer's last character beyond the Basic Multilingual Plane is selected whole.
        RichField{"ChromiumTextAreaAnswerEndingInAnEmoji", on(chromiumOn, kHolaMundoTextArea), "hola mundo", "mundo",
                  nullptr, "planeta " + kThumb, "hola planeta " + kThumb, WayBack::putBack, 2.0},
        RichField{"FirefoxTextAreaAnswerEndingInAnEmoji", on(firefoxOn, kHolaMundoTextArea), "hola mundo", "mundo",
                  lastWord, "planeta " + kThumb, "hola planeta " + kThumb, WayBack::putBack, 2.0},
        // The field is found after thousands of other objects of the page.
        RichField{"ChromiumTextAreaAfterALongThread", on(chromiumOn, kHolaMundoAfterALongThread), "hola mundo",
                  "mundo", nullptr, "planeta", "hola planeta", WayBack::putBack, 2.0},
        RichField{"FirefoxTextAreaAfterALongThread", on(firefoxOn, kHolaMundoAfterALongThread), "hola mundo",
                  "mundo", lastWord, "planeta", "hola planeta", WayBack::putBack, 2.0}),
    [](const ::testing::TestParamInfo<RichField>& info) { return std::string(info.param.name); });

// A field holding "hola mundo" whose answer is left selected, and the keys
// that select "mundo" (none where its page selects it itself).
struct RewrittenField {
    const char* name;
    Command command;
    std::function<void()> select;
};

void PrintTo(const RewrittenField& field, std::ostream* os) { *os << field.name; }

// "hola mundo" in a field whose answer is left selected, its user's
// clipboard set, and the stand-in writing tool answering what `respuesta` says.
class AnswerRewrittenRealProgramRoad : public ::testing::TestWithParam<RewrittenField> {
protected:
    // "mundo" selected and the first answer, "planeta", in and left selected.
    void answerTheFirstRound() {
        ASSERT_TRUE(parlox::testing::Microphone::available());
        const RewrittenField& field = GetParam();
        const TemporaryFolder& work = road.work;
        ASSERT_NO_FATAL_FAILURE(road.start([&] {
            setenv("PARLOX_FAKE_ANSWER_FILE", work.writeFile("respuesta", "planeta").c_str(), 1);
        }));
        ASSERT_NO_FATAL_FAILURE(open(work, field.command(work), "hola mundo", opened));
        pid = opened.pid;
        if (field.select) field.select();
        ASSERT_TRUE(eventually([&] { return focusedField(pid).second == "mundo"; }, 20s));
        ASSERT_NO_FATAL_FAILURE(dictate());
        ASSERT_TRUE(answerShows([&] { return focusedField(pid).first == "hola planeta"; })) << logText();
        ASSERT_TRUE(logSays("Insertado y seleccionado", 30s)) << logText();
    }

    Road road;
    Opened opened;
    pid_t pid = -1;
};

// A word processor's document or a web editor: the answer of one paragraph
// is left selected, so a second dictation rewrites it, and Escape then puts
// back what the user had, by the program's own undo of each answer.
TEST_P(AnswerRewrittenRealProgramRoad, TheAnswerIsLeftSelectedAndASecondDictationRewritesIt) {
    ASSERT_NO_FATAL_FAILURE(answerTheFirstRound());
    EXPECT_EQ(focusedField(pid).second, "planeta");

    road.work.writeFile("respuesta", "planeta rojo");
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(answerShows([&] { return focusedField(pid).first == "hola planeta rojo"; }))
        << focusedField(pid).first << "\n" << logText();
    EXPECT_EQ(baseTextAsked(road.work / "codex"), "planeta");
    EXPECT_TRUE(logSays("Iteraci\u00F3n", 1s)) << logText();
    expectTheUsersClipboardBack();

    // The second answer too is left selected before Escape undoes the whole session.
    ASSERT_TRUE(eventually([] { return timesLogged("Insertado y seleccionado") == 2; }, 30s)) << logText();
    ASSERT_NO_FATAL_FAILURE(escapeToldAtOnce(WayBack::undoKey));
    EXPECT_TRUE(eventually([&] { return focusedField(pid).first == "hola mundo"; }, 60s))
        << focusedField(pid).first << "\n" << logText();
    EXPECT_EQ(logText().find("No se pudo"), std::string::npos) << logText();
}

// The field's text as a user reads it: a web editor keeps a space typed
// at the end of a line as a no-break space.
std::string asRead(std::string text) {
    return std::regex_replace(text, std::regex("\xC2\xA0"), " ");
}

// After the first answer the user writes on in the field (" Fin" at the
// end), selects the answer again and dictates a second round: the program's
// own undo would take back the user's words too, so Escape either gives
// back exactly what was there before both rounds or leaves the field alone
// and copies the original; the user's words stay.
TEST_P(AnswerRewrittenRealProgramRoad, TheUsersOwnWordsBetweenTheRoundsStayThroughEscape) {
    ASSERT_NO_FATAL_FAILURE(answerTheFirstRound());
    key("End");
    ASSERT_EQ(std::system("xdotool type --delay 80 ' Fin'"), 0);
    ASSERT_TRUE(eventually([&] { return asRead(focusedField(pid).first) == "hola planeta Fin"; }, 20s))
        << focusedField(pid).first;
    key("Home");
    key("--repeat 5 Right");
    key("--repeat 7 shift+Right");
    ASSERT_TRUE(eventually([&] { return focusedField(pid).second == "planeta"; }, 20s)) << focusedField(pid).second;
    road.work.writeFile("respuesta", "planeta rojo");
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(answerShows([&] { return asRead(focusedField(pid).first) == "hola planeta rojo Fin"; }))
        << focusedField(pid).first << "\n" << logText();
    ASSERT_TRUE(eventually([] { return timesLogged("Insertado") == 2; }, 30s)) << logText();
    expectTheUsersClipboardBack();

    double seconds = 0;
    ASSERT_NO_FATAL_FAILURE(escapeUntilTheWayBackIsTold(seconds));
    const std::string log = logText();
    if (log.find("Deshecho (") != std::string::npos) {
        EXPECT_TRUE(eventually([&] { return asRead(focusedField(pid).first) == "hola mundo Fin"; }, 30s))
            << focusedField(pid).first << "\n" << log;
    } else {
        // Nothing touched: the field as the second round left it, the original on the clipboard.
        EXPECT_NE(log.find("No se pudo deshacer: "), std::string::npos) << log;
        EXPECT_NE(log.find(". Original al portapapeles"), std::string::npos) << log;
        EXPECT_EQ(asRead(focusedField(pid).first), "hola planeta rojo Fin");
        platform::desktop::X11Pasteboard pasteboard;
        EXPECT_TRUE(eventually([&] { return pasteboard.string() == std::optional<std::string>("mundo"); }, 10s))
            << pasteboard.string().value_or("(nothing)");
    }
    EXPECT_EQ(log.find("del todo"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AnswerRewrittenRealProgramRoad,
    ::testing::Values(
        RewrittenField{"Writer", [](const TemporaryFolder& w) { return writerOn(w, {"hola mundo"}); }, lastWord},
        RewrittenField{"ChromiumRichText", on(chromiumOn, kHolaMundoRichText), nullptr}),
    [](const ::testing::TestParamInfo<RewrittenField>& info) { return std::string(info.param.name); });

// A document longer than the screen, all of it selected: the word
// processor lists over accessibility only the paragraphs on screen, so its
// copy key reads the selection, which goes whole to the writing tool, and
// Escape gives the whole document back.
TEST(WriterRealProgramRoad, ADocumentLongerThanTheScreenAllSelectedGoesWholeAndComesBackWhole) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([] { setenv("PARLOX_FAKE_ANSWER", "RESPUESTA.", 1); }));
    std::vector<std::string> paragraphs;
    for (int i = 1; i <= 60; ++i) paragraphs.push_back("P\xC3\xA1rrafo " + std::to_string(i) + " del documento largo.");
    paragraphs.push_back(kFirstLine);
    paragraphs.push_back(kSecondLine);
    std::string whole;
    for (const auto& paragraph : paragraphs) whole += (whole.empty() ? "" : "\n") + paragraph;
    Opened opened;
    ASSERT_NO_FATAL_FAILURE(openShowing(
        road.work, writerOn(road.work, paragraphs),
        [&](const std::string& text) { return text.rfind(paragraphs.front(), 0) == 0; }, paragraphs.front(), opened));
    const pid_t pid = opened.pid;
    key("ctrl+a");
    // All of it selected, the program keeps the focus in a container of the
    // document, or in a paragraph whose selection runs off the screen.
    ASSERT_TRUE(eventually(
        [&] {
            const auto element = parlox::testing::focusedElementOf(pid);
            return !element || element->selectionInDoubt();
        },
        20s))
        << "told over accessibility: " << focusedField(pid).second;

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(answerShows([&] { return focusedField(pid).first == "RESPUESTA."; }))
        << focusedField(pid).first << "\n" << logText();
    EXPECT_EQ(baseTextAsked(road.work / "codex"), whole) << logText();
    ASSERT_TRUE(logSays("Insertado", 60s)) << logText();
    ASSERT_NO_FATAL_FAILURE(escapeGivesTheDocumentBack(whole));
}

// A document of the user's (tests/fixtures/documents) that holds more than
// its text, the keys that select across that, and what the document as the
// word processor saves it holds again after Escape. Each selection reaches
// across two objects the program lists: its copy key reads it.
struct WriterDocument {
    const char* name;
    const char* fixture;
    std::string whole;  // the program's own copy of the whole document
    std::function<void()> select;
    // Its own copy of the selection; none where only the program's line breaks say where it begins.
    std::optional<std::string> selected;
    std::string shown;  // the field with the answer in; "": its copy of the whole, the selection answered
    std::function<void(const std::string& saved)> savedAsBefore;
};

void PrintTo(const WriterDocument& document, std::ostream* os) { *os << document.name; }

std::string withoutWhiteSpace(std::string text) {
    std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
    return text;
}

class WriterDocumentRealProgramRoad : public ::testing::TestWithParam<WriterDocument> {};

// The instruction gets what the word processor's own copy of the selection
// reads, and Escape gives the document back as it was: the same copy of the
// whole, and what it holds besides its text.
TEST_P(WriterDocumentRealProgramRoad, TheSelectionGoesAsItsCopyReadsAndEscapeGivesTheDocumentBack) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    const WriterDocument& row = GetParam();
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([] { setenv("PARLOX_FAKE_ANSWER", "RESPUESTA.", 1); }));
    const fs::path document = road.work / "documento.fodt";
    Opened opened;
    // Read once it shows the whole text: a slow program lays out its list's
    // labels and a page's parts after the first paragraph shows.
    ASSERT_NO_FATAL_FAILURE(openDocument(road.work, row.fixture, opened, [&](const std::string& text) {
        return withoutWhiteSpace(text) == withoutWhiteSpace(row.whole);
    }));
    const pid_t pid = opened.pid;
    const std::string fieldBefore = focusedField(pid).first;
    const std::string whole = copiedByTheProgram();
    ASSERT_EQ(whole, row.whole);
    row.select();
    const std::string selected = copiedByTheProgram("ctrl+c");
    if (row.selected) {
        ASSERT_EQ(selected, *row.selected);
    } else {
        // Up to the document's end: its own copy of the whole ends so.
        ASSERT_EQ(whole.substr(whole.size() - std::min(whole.size(), selected.size())), selected) << whole;
    }
    road.user = platform::desktop::ClipboardOwnerProcess::start(platform::desktop::textForms("texto del usuario"));
    expectTheUsersClipboardBack();
    // Across two objects the program lists: only its copy key reads it whole.
    ASSERT_TRUE(eventually([&] { return toldAsTheCaptureReadsIt(pid, selected, true); }, 20s))
        << "told over accessibility: " << focusedField(pid).second;

    ASSERT_NO_FATAL_FAILURE(dictate());
    const std::string shown =
        row.shown.empty() ? whole.substr(0, whole.size() - selected.size()) + "RESPUESTA." : row.shown;
    ASSERT_TRUE(answerShows([&] { return focusedField(pid).first == shown; }))
        << focusedField(pid).first << "\n" << logText();
    EXPECT_EQ(baseTextAsked(road.work / "codex"), selected) << logText();
    ASSERT_TRUE(logSays("Insertado", 60s)) << logText();
    ASSERT_NO_FATAL_FAILURE(escapeGivesTheDocumentBack(whole));
    EXPECT_TRUE(eventually([&] { return focusedField(pid).first == fieldBefore; }, 30s))
        << focusedField(pid).first << "\nbefore:\n" << fieldBefore;
    const std::string saved = savedByTheProgram(document);
    row.savedAsBefore(saved);
}

// From the end back to "texto." of the first paragraph: the caret there.
void backToTexto() {
    key("ctrl+End");
    key("--repeat 31 shift+Left");
}

// From the end up three lines: the second page holds two or three of them.
void upThreeLines() {
    key("ctrl+End");
    key("--repeat 3 shift+Up");
}

void expectListItems(const std::string& saved) {
    EXPECT_EQ(listItemsOf(saved), (std::vector<std::string>{kFirstLine, kSecondLine})) << bodyOf(saved);
}

const std::string kNoted = "Segunda l\xC3\xAD" "nea[Una nota al pie que el usuario escribi\xC3\xB3.] del texto.";
const std::string kLongParagraph =
    "Este p\xC3\xA1rrafo es uno solo y no cabe en su p\xC3\xA1gina: sigue en la siguiente sin que nadie haya "
    "puesto un salto en medio, y quien lo lee lo ve entero, de una p\xC3\xA1gina a la otra, tal como lo "
    "escribi\xC3\xB3.";

INSTANTIATE_TEST_SUITE_P(
    Documents, WriterDocumentRealProgramRoad,
    ::testing::Values(
        // Each item's label is the program's: its copy and its text over
        // accessibility write it, the document holds it apart from the
        // item's text, and it comes back, once, with the item.
        WriterDocument{"NumberedList", "lista-numerada.fodt", "    1. " + kFirstLine + "\n    2. " + kSecondLine,
                       backToTexto, "     texto.\n    2. " + kSecondLine, "1. " + kFirstLineAnswered, expectListItems},
        WriterDocument{"BulletedList", "lista-con-vinetas.fodt",
                       "    \xE2\x80\xA2 " + kFirstLine + "\n    \xE2\x80\xA2 " + kSecondLine, backToTexto,
                       "    \xE2\x80\xA2 texto.\n    \xE2\x80\xA2 " + kSecondLine, "\xE2\x80\xA2 " + kFirstLineAnswered,
                       expectListItems},
        // The selection runs over the note's anchor, one step of the caret
        // (so it begins at "exto."): the note and its text come back.
        WriterDocument{"Footnote", "nota-al-pie.fodt", kFirstLine + "\nSegunda l\xC3\xAD" "nea1 del texto.",
                       backToTexto, "exto.\nSegunda l\xC3\xAD" "nea1 del texto.", "",
                       [](const std::string& saved) {
                           EXPECT_EQ(paragraphsOf(saved), (std::vector<std::string>{kFirstLine, kNoted}))
                               << bodyOf(saved);
                       }},
        // Small pages whose footers show their number, the second paragraph
        // beginning the second page: the footer between the selection's ends
        // is no text of the user's, and the page break comes back.
        WriterDocument{"PageBreakAndFooters", "paginas-con-pie.fodt", kBothLines, backToTexto, kFromTexto, "",
                       [](const std::string& saved) {
                           EXPECT_EQ(paragraphsOf(saved), (std::vector<std::string>{kFirstLine, kSecondLine}))
                               << bodyOf(saved);
                           EXPECT_TRUE(beginsAPage(saved, kSecondLine)) << saved;
                       }},
        // One paragraph from the end of a page onto the next: each page's
        // part is an object of its own, and its copy has no line break.
        WriterDocument{"OneParagraphAcrossTwoPages", "parrafo-entre-paginas.fodt", kLongParagraph, upThreeLines,
                       std::nullopt, "",
                       [](const std::string& saved) {
                           EXPECT_EQ(paragraphsOf(saved), std::vector<std::string>{kLongParagraph}) << bodyOf(saved);
                       }}),
    [](const ::testing::TestParamInfo<WriterDocument>& info) { return std::string(info.param.name); });

// A web editor holding more paragraphs than a read over accessibility
// takes in, a selection across its last two (the page selects it and says
// in its title what is selected, how many paragraphs it holds and what the
// last one reads): the copy key reads it, and Escape gives the editor back.
TEST(ChromiumRealProgramRoad, ASelectionAcrossTheLastParagraphsOfALongEditorGoesWholeAndComesBack) {
    ASSERT_TRUE(parlox::testing::Microphone::available());
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start([] { setenv("PARLOX_FAKE_ANSWER", "RESPUESTA.", 1); }));
    std::string inner;
    for (int i = 1; i <= 600; ++i) inner += "<div>P\xC3\xA1rrafo " + std::to_string(i) + " del editor.</div>";
    const std::string html =
        "<!doctype html><meta charset=\"utf-8\"><title>Campo</title>" + richText(inner) +
        "<script>const f = document.getElementById('f'); f.focus();"
        "const last = f.lastElementChild.firstChild, before = f.lastElementChild.previousElementSibling.firstChild;"
        "const r = document.createRange(); r.setStart(before, 12); r.setEnd(last, last.data.length);"
        "getSelection().removeAllRanges(); getSelection().addRange(r);"
        "const tell = () => { document.title = '[' + getSelection().toString().replace(/\\n/g, '\\\\n') + '] ' +"
        "  f.children.length + ' ' + f.lastElementChild.textContent; };"
        "document.addEventListener('selectionchange', tell); f.addEventListener('input', tell); tell();</script>";
    const std::string selected = "del editor.\nP\xC3\xA1rrafo 600 del editor.";
    // The window's name is the page's title and the program's name.
    const auto editorEnds = [&](pid_t pid, const std::string& count, const std::string& last) {
        return windowTitleOf(pid).find("] " + count + " " + last + " - ") != std::string::npos;
    };
    Opened opened;
    ASSERT_NO_FATAL_FAILURE(openShowing(
        road.work, chromiumOn(road.work, html),
        [](const std::string& text) { return text.rfind("P\xC3\xA1rrafo 1 del editor.", 0) == 0; }, "its paragraphs",
        opened));
    const pid_t pid = opened.pid;
    ASSERT_TRUE(eventually([&] { return selectedIn(pid) == selected; }, 20s)) << windowTitleOf(pid);
    ASSERT_TRUE(eventually([&] { return toldAsTheCaptureReadsIt(pid, selected, true); }, 20s));

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(answerShows([&] { return editorEnds(pid, "599", "P\xC3\xA1rrafo 599 RESPUESTA."); }))
        << windowTitleOf(pid) << "\n" << logText();
    EXPECT_EQ(baseTextAsked(road.work / "codex"), selected) << logText();
    ASSERT_TRUE(logSays("Insertado", 60s)) << logText();
    platform::input::XTestInput keyboard;
    ASSERT_TRUE(keyboard.tap({}, "Escape"));
    expectTheWayBackTold(WayBack::undoKey);
    EXPECT_TRUE(eventually([&] { return editorEnds(pid, "600", "P\xC3\xA1rrafo 600 del editor."); }, 60s))
        << windowTitleOf(pid) << "\n" << logText();
    expectTheUsersClipboardBack();
    const std::string log = logText();
    EXPECT_NE(log.find("m\u00E9todo \u2318C"), std::string::npos) << log;
    EXPECT_EQ(log.find("No se pudo"), std::string::npos) << log;
}

}  // namespace
