// Saving a selection whose owner is slow to hand its forms over, on the
// real X server: every form is saved with its own bytes, and what does not
// come in time is named, never taken for empty.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

#include "platform/desktop/ClipboardOwnerProcess.hpp"
#include "platform/desktop/X11Pasteboard.hpp"
#include "platform/desktop/X11Selection.hpp"
#include "tests/desktop/DesktopSession.hpp"
#include "tests/desktop/SerialSelectionOwner.hpp"

namespace platform::desktop {

void PrintTo(const PasteboardSnapshot& snapshot, std::ostream* os) {
    *os << "{";
    for (const auto& item : snapshot.items)
        for (const auto& [type, bytes] : item.representations)
            *os << type << ": " << ::testing::PrintToString(bytes.size() > 40 ? bytes.substr(0, 40) + "…" : bytes)
                << " (" << bytes.size() << " bytes); ";
    *os << (snapshot.unread ? (snapshot.unlisted ? "unread, unlisted" : "unread") : "read");
    for (const auto& type : snapshot.unreadTypes) *os << ", " << type << " unread";
    *os << "}";
}

void PrintTo(const SelectionContents& contents, std::ostream* os) {
    *os << "{";
    for (const auto& form : contents.forms)
        *os << form.target << ": " << form.bytes.size() << " bytes starting "
            << ::testing::PrintToString(std::string(form.bytes.begin(),
                                                    form.bytes.begin() + std::min<size_t>(form.bytes.size(), 40)))
            << "; ";
    *os << (contents.targetsLate ? "targets late" : contents.targetsRefused ? "targets refused" : "targets read");
    for (const auto& target : contents.lateTargets) *os << ", " << target << " late";
    *os << "}";
}

}  // namespace platform::desktop

namespace {

using platform::desktop::PasteboardItem;
using platform::desktop::PasteboardSnapshot;
using platform::desktop::SelectionContents;
using platform::desktop::SelectionData;
using platform::desktop::X11Pasteboard;
using platform::desktop::X11SelectionReader;
using parlox::testing::SerialSelectionOwner;
using Answer = SerialSelectionOwner::Answer;
using namespace std::chrono_literals;

// Bytes that differ from those of every other form, and that are long
// enough to go out in several chunks.
std::string picture() {
    std::string bytes(5000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

SelectionData data(const std::string& target, const std::string& bytes) {
    return SelectionData{target, target, 8, std::vector<unsigned char>(bytes.begin(), bytes.end())};
}

size_t timesAsked(const SerialSelectionOwner& owner, const std::string& target) {
    const auto asked = owner.asked();
    return static_cast<size_t>(std::count(asked.begin(), asked.end(), target));
}

// A program that makes its forms one at a time takes more than the first
// wait (a second) for its HTML; the forms behind it wait their turn. Every
// form is saved with its own bytes, the late one too, snapshot after
// snapshot, and the slow form is not asked for twice: a second request
// would have the owner make it once more, and every form behind it would
// come later still.
TEST(LateClipboard, EveryFormIsSavedWithItsOwnBytesWhenOneIsHandedOverLate) {
    for (const bool inChunks : {false, true}) {
        SCOPED_TRACE(inChunks ? "large answers in chunks" : "answers at once");
        SerialSelectionOwner owner({{"text/plain;charset=utf-8", "texto del usuario"},
                                    {"text/html", "<b>texto del usuario</b>", 1.5, Answer::given, inChunks},
                                    {"image/png", picture(), 0, Answer::given, inChunks},
                                    {"application/x-parlox-otra", "otra forma"}});
        X11Pasteboard pasteboard;
        const PasteboardSnapshot expected{{PasteboardItem{{{"text/plain;charset=utf-8", "texto del usuario"},
                                                           {"text/html", "<b>texto del usuario</b>"},
                                                           {"image/png", picture()},
                                                           {"application/x-parlox-otra", "otra forma"}}}},
                                          false,
                                          {}};
        for (const int snapshot : {1, 2}) {
            SCOPED_TRACE("snapshot " + std::to_string(snapshot));
            EXPECT_EQ(pasteboard.snapshot(), expected);
            EXPECT_EQ(timesAsked(owner, "text/html"), static_cast<size_t>(snapshot));
        }
    }
}

// A form handed over only after its read gave up is let go: it is named as
// not read, and no form read after it takes its bytes, neither in this read
// nor in the next ones, large answers in chunks included (their chunks
// come on a property of their own while the next form's come).
TEST(LateClipboard, AnAnswerThatComesAfterItsReadGaveUpIsLetGo) {
    for (const bool inChunks : {false, true}) {
        SCOPED_TRACE(inChunks ? "large answers in chunks" : "answers at once");
        const std::string html = "<p>" + std::string(4000, 'x') + "</p>";  // several chunks
        SerialSelectionOwner owner({{"text/plain;charset=utf-8", "texto del usuario"},
                                    {"text/html", html, 3, Answer::given, inChunks},
                                    {"image/png", picture(), 0, Answer::given, inChunks},
                                    {"application/x-parlox-otra", "otra forma"}});
        // No longer wait: the HTML comes a second after its read gave up, just
        // before the picture asked for next.
        X11SelectionReader reader("CLIPBOARD", 2000ms, 0ms);
        const SelectionContents expected{{data("text/plain;charset=utf-8", "texto del usuario"),
                                          data("image/png", picture()),
                                          data("application/x-parlox-otra", "otra forma")},
                                         false,
                                         {"text/html"}};
        // Reads enough for every property the requests go out on to be
        // used again, the one the late answer in chunks came on included.
        for (int read = 1; read <= 4; ++read) {
            SCOPED_TRACE("read " + std::to_string(read));
            EXPECT_EQ(reader.readAll(), expected);
        }
    }
}

// The list of forms comes late: within the longer wait it is read, with
// every form; never, and the selection is unread, not empty (for the
// primary selection too).
TEST(LateClipboard, AListOfFormsThatDoesNotComeInTimeIsUnreadNotEmpty) {
    struct Case {
        const char* name;
        std::string selection;
        SerialSelectionOwner::List list;
        PasteboardSnapshot expected;
    };
    const PasteboardSnapshot whole{{PasteboardItem{{{"text/plain;charset=utf-8", "texto del usuario"},
                                                    {"image/png", picture()}}}},
                                   false,
                                   {}};
    for (const Case& c : {Case{"late", "CLIPBOARD", {1.5, Answer::given}, whole},
                          Case{"never", "CLIPBOARD", {0, Answer::never}, PasteboardSnapshot{{}, true, {}}},
                          Case{"never, primary selection", "PRIMARY", {0, Answer::never},
                               PasteboardSnapshot{{}, true, {}}}}) {
        SCOPED_TRACE(c.name);
        SerialSelectionOwner owner({{"text/plain;charset=utf-8", "texto del usuario"}, {"image/png", picture()}},
                                   c.list, c.selection);
        X11Pasteboard pasteboard;
        EXPECT_EQ(c.selection == "PRIMARY" ? pasteboard.primarySnapshot() : pasteboard.snapshot(), c.expected);
    }
}

// Kept apart: a form that comes within the longer wait is read, one the
// owner refuses (it has no such form) is simply not there, and only one
// that never comes is named as not read.
TEST(LateClipboard, AFormRefusedIsSkippedAndOnlyOneNeverHandedOverIsUnread) {
    SerialSelectionOwner owner({{"text/plain;charset=utf-8", "texto del usuario"},
                                {"text/html", "<b>texto del usuario</b>", 1.5},
                                {"image/png", picture(), 0, Answer::never},
                                {"application/x-parlox-rechazada", "", 0, Answer::refused},
                                {"application/x-parlox-otra", "otra forma"}});
    X11Pasteboard pasteboard;
    const PasteboardSnapshot expected{{PasteboardItem{{{"text/plain;charset=utf-8", "texto del usuario"},
                                                       {"text/html", "<b>texto del usuario</b>"},
                                                       {"application/x-parlox-otra", "otra forma"}}}},
                                      false,
                                      {"image/png"}};
    EXPECT_EQ(pasteboard.snapshot(), expected);
}

// Nobody holds the selection: that, and only that, is empty.
TEST(LateClipboard, ASelectionNobodyHoldsIsEmptyAndRead) {
    X11Pasteboard pasteboard;
    pasteboard.clearContents();
    pasteboard.writePrimaryItems({});
    EXPECT_EQ(pasteboard.snapshot(), PasteboardSnapshot{});
    EXPECT_EQ(pasteboard.primarySnapshot(), PasteboardSnapshot{});
}

// The owner answers the list of forms only after that save gave up, and
// the user then copies anew in the same program (the same window). The
// next save asks for itself: the old list, which came meanwhile, is let go,
// not taken for the new copy (whose forms it does not name).
TEST(LateClipboard, AListThatCameAfterItsSaveIsNotTakenForTheNextCopy) {
    SerialSelectionOwner owner({{"text/plain;charset=utf-8", "texto viejo"}, {"image/png", picture()}},
                               {5, Answer::given});
    X11Pasteboard pasteboard;
    EXPECT_EQ(pasteboard.snapshot(), (PasteboardSnapshot{{}, true, {}}));
    ASSERT_TRUE(parlox::testing::eventually([&] { return owner.answered() >= 1; }, 10s));
    owner.copy({{"text/html", "<b>nuevo</b>"}});
    EXPECT_EQ(pasteboard.snapshot(), (PasteboardSnapshot{{PasteboardItem{{{"text/html", "<b>nuevo</b>"}}}}, false, {}}));
}

// A program that never answers holds every property a read has asked on
// (it is there: nothing tells that its requests will never be answered).
// Once another program holds the selection, reads go on through a new
// window and read it.
TEST(LateClipboard, ReadsGoOnWhenEveryRequestWaitsOnAProgramThatNeverAnswers) {
    SerialSelectionOwner frozen({{"text/plain;charset=utf-8", "texto viejo"}}, {0, Answer::never});
    X11SelectionReader reader("CLIPBOARD", 50ms, 50ms);
    for (int read = 1; read <= 9; ++read) {
        SCOPED_TRACE("read " + std::to_string(read));
        EXPECT_TRUE(reader.readAll().targetsLate);
    }
    auto user = platform::desktop::ClipboardOwnerProcess::start(platform::desktop::textForms("texto del usuario"));
    const SelectionContents contents = reader.readAll();
    EXPECT_FALSE(contents.targetsLate);
    const auto text = std::find_if(contents.forms.begin(), contents.forms.end(),
                                   [](const SelectionData& form) { return form.target == "UTF8_STRING"; });
    ASSERT_NE(text, contents.forms.end()) << ::testing::PrintToString(contents);
    EXPECT_EQ(std::string(text->bytes.begin(), text->bytes.end()), "texto del usuario");
    user->quit();
}

// An owner that will not say which forms it holds (it refuses the list, or
// hands it over as something else) is asked for its text directly. What
// comes is saved; when nothing comes, the selection is unread, never empty.
TEST(LateClipboard, AnOwnerThatWillNotListItsFormsIsAskedForItsText) {
    struct Case {
        const char* name;
        Answer list;
        std::vector<SerialSelectionOwner::Form> forms;
        PasteboardSnapshot expected;
    };
    const PasteboardSnapshot text{{PasteboardItem{{{"UTF8_STRING", "texto del usuario"},
                                                   {"STRING", "texto del usuario"}}}},
                                  false,
                                  {}};
    const std::vector<SerialSelectionOwner::Form> textForms{{"UTF8_STRING", "texto del usuario"},
                                                            {"STRING", "texto del usuario"},
                                                            {"image/png", picture()}};
    const std::vector<SerialSelectionOwner::Form> noText{{"image/png", picture()},
                                                         {"UTF8_STRING", "", 0, Answer::refused}};
    for (const Case& c : {Case{"list refused", Answer::refused, textForms, text},
                          Case{"list as text", Answer::notAList, textForms, text},
                          Case{"list refused, no text", Answer::refused, noText, PasteboardSnapshot{{}, true, {}, true}},
                          Case{"list as text, no text", Answer::notAList, noText,
                               PasteboardSnapshot{{}, true, {}, true}}}) {
        SCOPED_TRACE(c.name);
        SerialSelectionOwner owner(c.forms, {0, c.list});
        X11Pasteboard pasteboard;
        EXPECT_EQ(pasteboard.snapshot(), c.expected);
    }
}

// The owner lists what it holds and then refuses every form it named:
// that is not an empty selection but one unread, as that of an owner that
// will not list its forms. An owner that names no content form at all
// holds nothing; one late with a form leaves only that form unread.
TEST(LateClipboard, AnOwnerThatRefusesEveryFormItListsLeavesItUnreadNotEmpty) {
    struct Case {
        const char* name;
        std::vector<SerialSelectionOwner::Form> forms;
        PasteboardSnapshot expected;
    };
    for (const Case& c : {Case{"every form refused",
                               {{"UTF8_STRING", "", 0, Answer::refused}, {"image/png", "", 0, Answer::refused}},
                               PasteboardSnapshot{{}, true, {}, true}},
                          Case{"no content form listed", {{"TIMESTAMP", "", 0, Answer::refused}}, PasteboardSnapshot{}},
                          Case{"the rest refused, one never handed over",
                               {{"UTF8_STRING", "", 0, Answer::refused}, {"image/png", "", 0, Answer::never}},
                               PasteboardSnapshot{{}, false, {"image/png"}}}}) {
        SCOPED_TRACE(c.name);
        SerialSelectionOwner owner(c.forms);
        X11Pasteboard pasteboard;
        EXPECT_EQ(pasteboard.snapshot(), c.expected);
    }
}

// The owner goes while it is being read (killed, or it gave the selection
// up), and nobody takes the selection after it: it reads as empty, not as
// unread, once the hand-over time has passed, without the long waits for
// an owner that does not answer.
TEST(LateClipboard, AnOwnerGoneDuringTheReadLeavesItEmpty) {
    struct Case {
        const char* name;
        SerialSelectionOwner::List list;
        std::vector<SerialSelectionOwner::Form> forms;
        const char* goesAt;  // the request it goes at
    };
    for (const Case& c : {Case{"while it makes its list", {0, Answer::never}, {{"UTF8_STRING", "texto"}}, "TARGETS"},
                          Case{"while it makes a form",
                               SerialSelectionOwner::List{0, Answer::given},
                               {{"UTF8_STRING", "texto"}, {"image/png", picture(), 0, Answer::never}},
                               "image/png"}}) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_unique<SerialSelectionOwner>(c.forms, c.list);
        X11Pasteboard pasteboard;
        std::thread goes([&] {
            parlox::testing::eventually(
                [&] {
                    const auto asked = owner->asked();
                    return std::find(asked.begin(), asked.end(), c.goesAt) != asked.end();
                },
                10s);
            owner.reset();
        });
        const auto start = std::chrono::steady_clock::now();
        const PasteboardSnapshot snapshot = pasteboard.snapshot();
        const auto took = std::chrono::steady_clock::now() - start;
        goes.join();
        EXPECT_EQ(snapshot, PasteboardSnapshot{});
        // An owner still waited for would take a first wait and a longer one: 4 s.
        EXPECT_LT(took, 3s);
    }
}

// The program the user copied from goes, and a clipboard manager takes the
// clipboard with its own copy a moment later: the snapshot is the
// manager's copy, read anew, nothing of what the program handed over
// before it went kept; whether the program went during the read or before
// it (before this process's reader was made, too). So too when the program
// gives the clipboard up and the manager takes it in that very instant,
// before the reader can find it held by nobody.
TEST(LateClipboard, AClipboardAManagerTakesOverFromAProgramGoneIsTheManagersCopy) {
    struct Case {
        const char* name;
        SerialSelectionOwner::List list;
        const char* goesAt;  // the request it goes at; none: before the read
        bool readerFirst;    // this process's reader made before the program goes
        bool atOnce;         // the manager takes it over as the program gives it up
    };
    const std::vector<SerialSelectionOwner::Form> managersCopy{{"UTF8_STRING", "copia del gestor"}};
    const std::vector<SerialSelectionOwner::Form> program{{"UTF8_STRING", "texto del programa"},
                                                          {"image/png", picture(), 0, Answer::never}};
    for (const Case& c : {Case{"while it makes its list", {0, Answer::never}, "TARGETS", true, false},
                          Case{"while it makes a form", {0, Answer::given}, "image/png", true, false},
                          Case{"while it makes a form, at once", {0, Answer::given}, "image/png", true, true},
                          Case{"before the read", {0, Answer::given}, nullptr, true, false},
                          Case{"before the reader was made", {0, Answer::given}, nullptr, false, false}}) {
        SCOPED_TRACE(c.name);
        SerialSelectionOwner manager(managersCopy);
        auto owner = std::make_unique<SerialSelectionOwner>(program, c.list);
        auto pasteboard = c.readerFirst ? std::make_unique<X11Pasteboard>() : nullptr;
        if (pasteboard) pasteboard->changeCount();
        if (c.goesAt == nullptr) owner.reset();
        std::thread handOver([&] {
            if (c.goesAt != nullptr) {
                parlox::testing::eventually(
                    [&] {
                        const auto asked = owner->asked();
                        return std::find(asked.begin(), asked.end(), c.goesAt) != asked.end();
                    },
                    10s);
                if (c.atOnce) return manager.takeOver(managersCopy);
                owner.reset();
            }
            std::this_thread::sleep_for(150ms);
            manager.copy(managersCopy);
        });
        if (!pasteboard) pasteboard = std::make_unique<X11Pasteboard>();
        const PasteboardSnapshot snapshot = pasteboard->snapshot();
        handOver.join();
        EXPECT_EQ(snapshot, (PasteboardSnapshot{{PasteboardItem{{{"UTF8_STRING", "copia del gestor"}}}}, false, {}}));
    }
}

// A clipboard that nobody holds for good is not waited for at each read (a
// dictation reads it more than once): only a read within the hand-over
// time of the loss waits, a loss this process's reader did not see
// counting as made when the reader was.
TEST(LateClipboard, AClipboardEmptyForGoodIsNotWaitedForAtEachRead) {
    for (const bool lossSeen : {true, false}) {
        SCOPED_TRACE(lossSeen ? "the loss seen" : "lost before the reader was made");
        auto pasteboard = std::make_unique<X11Pasteboard>();
        pasteboard->clearContents();
        if (!lossSeen) pasteboard = std::make_unique<X11Pasteboard>();
        EXPECT_EQ(pasteboard->snapshot(), PasteboardSnapshot{});
        constexpr int reads = 10;
        const auto start = std::chrono::steady_clock::now();
        for (int read = 0; read < reads; ++read) EXPECT_EQ(pasteboard->snapshot(), PasteboardSnapshot{});
        // Reads that each waited for a new owner would take the hand-over time each.
        EXPECT_LT(std::chrono::steady_clock::now() - start, reads * X11SelectionReader::handOverTime / 2);
    }
}

}  // namespace
