#include <gtest/gtest.h>

#include <algorithm>

#include "app/Insertion/Clipboard.hpp"
#include "app/Insertion/ClipboardLosses.hpp"
#include "tests/app/Dictation/DictationFixture.hpp"
#include "tests/app/Dictation/FakeDesktop.hpp"

namespace dictation_test {
namespace {

using Parlox::Clipboard;
using Parlox::ClipboardLosses;
using Operation = platform::desktop::FakePasteboard::Operation;
using platform::input::KeyTarget;

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { desktop.pasteboard->setContents(FakeDesktop::userClipboard()); }
    FakeDesktop desktop;
    Clipboard clipboard{desktop.services()};
};

TEST_F(ClipboardTest, SnapshotAndRestoreKeepEveryItemAndType) {
    const std::vector<PasteboardItem> items{
        PasteboardItem{{{"text/plain;charset=utf-8", "uno"}, {"text/html", "<i>uno</i>"}, {"image/png", "PNG"}}},
        PasteboardItem{{}}};
    desktop.pasteboard->setContents(items);
    const auto saved = clipboard.snapshot();
    EXPECT_EQ(saved.items, items);
    desktop.pasteboard->setContents(FakeDesktop::userClipboard());
    desktop.pasteboard->clearLog();
    EXPECT_TRUE(clipboard.restore(saved));
    EXPECT_EQ(desktop.pasteboard->contents(), items);
    // In one write: the pasteboard is never left empty on the way.
    EXPECT_EQ(desktop.pasteboard->operations(), (std::vector<Operation>{Operation::writeItems}));
}

TEST_F(ClipboardTest, AnEmptySnapshotLeavesThePasteboardEmpty) {
    EXPECT_TRUE(clipboard.restore({}));
    EXPECT_TRUE(desktop.pasteboard->contents().empty());
}

// A pasteboard that takes nothing: no write empties it first, so the
// user's contents stay, and every write says it failed. A paste posts no
// key, which would paste the user's contents instead.
TEST_F(ClipboardTest, WritesThatFailKeepTheUsersContentsAndSaySo) {
    auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
    desktop.pasteboard->failWrites(true);
    EXPECT_FALSE(clipboard.put("respuesta"));
    EXPECT_FALSE(clipboard.restore(Clipboard::Snapshot{{PasteboardItem{{{"text/plain;charset=utf-8", "otro"}}}}}));
    for (const auto target : {KeyTarget::ordinary, KeyTarget::terminal}) {
        EXPECT_EQ(clipboard.paste("respuesta", target, 42), Clipboard::Paste::heldBack);
    }
    EXPECT_TRUE(desktop.keys->events().empty());
    EXPECT_EQ(field->text(), "hola");
    EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
    const auto operations = desktop.pasteboard->operations();
    EXPECT_EQ(std::count(operations.begin(), operations.end(), Operation::clear), 0);
}

TEST_F(ClipboardTest, CopySelectionPollsFifteenTimesOrAsAskedAndAlwaysRestores) {
    struct Case {
        int copiesOnRead;  // 0: the application never copies
        int polls;
        std::optional<std::string> expected;
        double waited;
    };
    // Read 1 is the count before the key; polls are reads 2 to 16, and read
    // 17, after them, still finds a copy that came in between.
    constexpr int fifteen = Clipboard::pollLimit, fifty = Clipboard::inDoubtPollLimit;
    for (const Case& c : {Case{2, fifteen, "seleccionado", 0.02}, Case{16, fifteen, "seleccionado", 0.30},
                          Case{17, fifteen, std::nullopt, 0.30}, Case{0, fifteen, std::nullopt, 0.30},
                          Case{40, fifty, "seleccionado", 0.78}, Case{0, fifty, std::nullopt, 1.0}}) {
        SCOPED_TRACE(::testing::Message() << c.copiesOnRead << " of " << c.polls);
        desktop.pasteboard->setContents(FakeDesktop::userClipboard());
        if (c.copiesOnRead) desktop.pasteboard->copyOnChangeCountRead(c.copiesOnRead, "seleccionado");
        const double before = desktop.scheduler->elapsed();
        EXPECT_EQ(clipboard.copySelection(KeyTarget::ordinary, c.polls), c.expected);
        EXPECT_NEAR(desktop.scheduler->elapsed() - before, c.waited, 1e-9);
        EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
        desktop.pasteboard->copyOnChangeCountRead(0, "");
    }
}

TEST_F(ClipboardTest, ACopyWithoutTextGivesNone) {
    desktop.keys->setHandler([this](const auto&) {
        desktop.pasteboard->setContents({PasteboardItem{{{"image/png", "PNG"}}}});
    });
    EXPECT_EQ(clipboard.copySelection(KeyTarget::ordinary), std::nullopt);
    EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
}

TEST_F(ClipboardTest, AProgramThatMayBeATerminalIsNotAskedToCopy) {
    for (const auto target : {KeyTarget::mayBeTerminal, KeyTarget::terminal}) {
        desktop.pasteboard->clearLog();
        EXPECT_EQ(clipboard.copySelection(target), std::nullopt);
        EXPECT_TRUE(desktop.keys->events().empty());
        const auto operations = desktop.pasteboard->operations();
        for (const auto write : {Operation::writeItems, Operation::giveBackItems, Operation::setString})
            EXPECT_EQ(std::count(operations.begin(), operations.end(), write), 0);
        EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
    }
}

// A browser checks, a while after its read, that the pasteboard still holds
// what it read, and drops the paste if not: on a busy machine a second later.
TEST_F(ClipboardTest, PasteHoldsTheTextASecondAndAHalfPastTheProgramsReadWhereTheFieldCannotBeLookedAt) {
    auto field = desktop.focusField(42, "Editor", "hola", {0, 4});
    std::optional<std::string> heldDuringPaste, heldAtTheCheck;
    std::optional<double> readAt;
    desktop.keys->setHandler([&](const auto& event) {
        heldDuringPaste = desktop.pasteboard->deliver(42);
        readAt = desktop.scheduler->elapsed();
        field->paste(*heldDuringPaste);
        EXPECT_EQ(event.target, KeyTarget::ordinary);
    });
    desktop.pasteboard->onQuery([&] {
        if (readAt && !heldAtTheCheck && desktop.scheduler->elapsed() >= *readAt + 1.0)
            heldAtTheCheck = desktop.pasteboard->string();
    });
    EXPECT_EQ(clipboard.paste("adiós", KeyTarget::ordinary, 42), Clipboard::Paste::taken);
    EXPECT_EQ(heldDuringPaste, "adiós");
    EXPECT_EQ(heldAtTheCheck, "adiós");
    EXPECT_EQ(field->text(), "adiós");
    // From the read, which is seen at the first poll.
    EXPECT_NEAR(desktop.scheduler->elapsed(), Clipboard::pollInterval + 1.5, 1e-6);
    EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
}

// A busy program handles the paste key late: the user's contents come back
// only once that program has had the text for readHold (a clipboard manager
// that reads it at once is another program), seconds later on a busy
// machine: a browser drops a paste whose pasteboard changes right after its
// read. One that never asks within the limit finds the text, not the
// user's contents, if it asks later still: the text stays.
TEST_F(ClipboardTest, PasteWaitsForTheProgramThatPastesUpToALimit) {
    struct Case {
        const char* name;
        int takesOnQuery;  // 0: never; one query every poll, from the key
        Clipboard::Paste result;
        std::vector<std::string> delivered;  // to the clipboard manager, then to the program
        std::optional<std::string> left;     // none: the user's contents are back
    };
    for (const Case& c :
         {Case{"at the end of the hold", Clipboard::holdPolls - 1, Clipboard::Paste::taken, {"adiós", "adiós"},
               std::nullopt},
          Case{"a second late", 51, Clipboard::Paste::taken, {"adiós", "adiós"}, std::nullopt},
          Case{"six seconds late", 301, Clipboard::Paste::taken, {"adiós", "adiós"}, std::nullopt},
          Case{"never", 0, Clipboard::Paste::notTaken, {"adiós"}, "adiós"}}) {
        SCOPED_TRACE(c.name);
        FakeDesktop fresh;
        fresh.pasteboard->setContents(FakeDesktop::userClipboard());
        fresh.focusField(42, "Editor", "hola", {0, 4});
        std::optional<double> readAt;
        fresh.keys->setHandler([&](const auto&) {
            fresh.pasteboard->deliver(99);  // a clipboard manager
            if (c.takesOnQuery)
                fresh.pasteboard->takeOnQuery(c.takesOnQuery, 42, [&] { readAt = fresh.scheduler->elapsed(); });
        });
        Clipboard late(fresh.services());
        EXPECT_EQ(late.paste("adiós", KeyTarget::ordinary, 42), c.result);
        EXPECT_EQ(fresh.pasteboard->delivered(), c.delivered);
        if (c.takesOnQuery) {
            ASSERT_TRUE(readAt);
            EXPECT_NEAR(fresh.scheduler->elapsed() - *readAt, Clipboard::readHold, 1e-6);
        } else {
            EXPECT_NEAR(fresh.scheduler->elapsed(), Clipboard::takeLimit, 1e-6);
        }
        if (c.left) {
            EXPECT_EQ(fresh.pasteboard->string(), *c.left);
        } else {
            EXPECT_EQ(fresh.pasteboard->contents(), FakeDesktop::userClipboard());
        }
    }
}

// The user copies (or, for a terminal, selects) anew right after the key,
// before the program reads: the program pastes that, however long the
// wait, so the wait ends there, and what the user made stays.
TEST_F(ClipboardTest, WhatTheUserMakesAnewBeforeTheProgramReadsEndsTheWait) {
    for (const auto target : {KeyTarget::ordinary, KeyTarget::terminal}) {
        const bool terminal = target == KeyTarget::terminal;
        SCOPED_TRACE(terminal ? "a terminal" : "a field");
        FakeDesktop fresh;
        fresh.pasteboard->setContents(FakeDesktop::userClipboard());
        fresh.keys->setHandler([&](const auto&) {
            if (terminal)
                fresh.pasteboard->setPrimary(platform::desktop::PrimarySelection{"seleccionado después", 7});
            else
                fresh.pasteboard->receiveCopy("copiado después");
        });
        Clipboard clipboard(fresh.services());
        EXPECT_EQ(clipboard.paste("adiós", target, 42), Clipboard::Paste::taken);
        EXPECT_NEAR(fresh.scheduler->elapsed(), Clipboard::pasteHold, 1e-6);
        if (terminal) {
            EXPECT_EQ(fresh.pasteboard->primarySelection()->text, "seleccionado después");
        } else {
            EXPECT_EQ(fresh.pasteboard->string(), "copiado después");
        }
    }
}

// A program whose read the desktop names as another's (or not at all):
// the field showing the text tells that it took it. The field is looked at
// once every few polls, not at each.
TEST_F(ClipboardTest, AFieldThatShowsTheTextEndsTheWait) {
    int looks = 0;
    desktop.keys->setHandler([&](const auto&) { desktop.pasteboard->deliver(77); });
    EXPECT_EQ(clipboard.paste("adiós", KeyTarget::ordinary, 42, {.shown = [&] { return ++looks >= 3; }}),
              Clipboard::Paste::taken);
    EXPECT_EQ(looks, 3);
    EXPECT_NEAR(desktop.scheduler->elapsed(),
                Clipboard::pasteHold + 2 * Clipboard::pollsPerLook * Clipboard::pollInterval + Clipboard::takeSettle,
                1e-6);
    EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
}

// A busy browser reads the text, then reads it again for the paste itself:
// where the field can be looked at, the first read does not give the
// user's contents back; the field showing the text does. A field that never
// shows it keeps the text no longer than the read-back's limit after the read.
TEST_F(ClipboardTest, AReadEndsTheWaitOnlyOnceTheFieldShowsTheText) {
    struct Case {
        const char* name;
        int showsAtLook;  // 0: never
        double waited;
    };
    const double look = Clipboard::pollsPerLook * Clipboard::pollInterval;
    // The read is seen at the first poll.
    for (const Case& c : {Case{"shown at the third look", 3, Clipboard::pasteHold + 2 * look + Clipboard::takeSettle},
                          Case{"never shown", 0, Clipboard::pollInterval + Parlox::PasteLanding::readBackLimit}}) {
        SCOPED_TRACE(c.name);
        FakeDesktop fresh;
        fresh.pasteboard->setContents(FakeDesktop::userClipboard());
        fresh.keys->setHandler([&](const auto&) { fresh.pasteboard->deliver(42); });
        int looks = 0;
        std::vector<std::string> readsForThePaste;
        const auto shown = [&] {
            if (++looks != c.showsAtLook) return false;
            readsForThePaste.push_back(*fresh.pasteboard->deliver(42));
            return true;
        };
        Clipboard clipboard(fresh.services());
        EXPECT_EQ(clipboard.paste("adiós", KeyTarget::ordinary, 42, {.shown = shown}), Clipboard::Paste::taken);
        if (c.showsAtLook) {
            EXPECT_EQ(readsForThePaste, std::vector<std::string>{"adiós"});
        }
        EXPECT_NEAR(fresh.scheduler->elapsed(), c.waited, Clipboard::pollInterval / 2);
        EXPECT_EQ(fresh.pasteboard->contents(), FakeDesktop::userClipboard());
    }
}

// A clipboard manager reads every new content at once, before the paste
// key, or while the key waits for its turn (a terminal's), or for Escape
// pressed as the key was marked. Where the desktop cannot name who reads,
// that read counts as any program's: it must not end the wait for a program
// that pastes late, or that program would paste the user's contents again.
TEST_F(ClipboardTest, AReadBeforeThePasteKeyIsNotTheProgramsPaste) {
    struct Case {
        const char* name;
        KeyTarget target;
        bool readsEveryWrite;   // the manager reads as the text is written
        bool readsWhileWaiting;  // and while the key waits for its turn
        double escapeAtTheMark;  // held this long from the mark, the manager reading meanwhile; 0: not pressed
        std::vector<std::string> delivered;
    };
    // The manager read the answer (and, later, the user's contents put
    // back); the program got the answer in between.
    for (const Case& c : {Case{"as it is written", KeyTarget::ordinary, true, false, 0,
                               {"adiós", "adiós", "portapapeles del usuario"}},
                          Case{"while the key waits", KeyTarget::terminal, false, true, 0, {"adiós", "adiós"}},
                          Case{"while the key waits for Escape pressed at its mark", KeyTarget::ordinary, false, false,
                               0.1, {"adiós", "adiós"}}}) {
        SCOPED_TRACE(c.name);
        FakeDesktop fresh;
        fresh.pasteboard->setContents(FakeDesktop::userClipboard());
        fresh.focusField(42, "Editor", "hola", {0, 4});
        if (c.readsEveryWrite) fresh.pasteboard->addClipboardManager(std::nullopt);
        std::optional<double> readAt;
        fresh.keys->setHandler([&](const auto&) {
            fresh.pasteboard->takeOnQuery(31, 42, [&] { readAt = fresh.scheduler->elapsed(); });
        });
        const auto mayPost = [&] {
            if (c.readsWhileWaiting) fresh.pasteboard->deliver(std::nullopt);
            return true;
        };
        std::optional<double> pressedAt;
        fresh.pasteboard->onMarkPasteKey([&] {
            if (!c.escapeAtTheMark || pressedAt) return;
            pressedAt = fresh.scheduler->elapsed();
            fresh.keyboard->press(FakeDesktop::escapeKey);
            fresh.pasteboard->deliver(std::nullopt);
        });
        fresh.keyboard->setOnLook([&] {
            if (pressedAt && fresh.scheduler->elapsed() - *pressedAt >= c.escapeAtTheMark - 1e-9)
                fresh.keyboard->release(FakeDesktop::escapeKey);
        });
        Clipboard late(fresh.services());
        EXPECT_EQ(late.paste("adiós", c.target, 42, {.mayPost = mayPost}), Clipboard::Paste::taken);
        EXPECT_EQ(fresh.pasteboard->delivered(), c.delivered);
        ASSERT_TRUE(readAt);
        EXPECT_NEAR(*readAt, c.escapeAtTheMark + 31 * Clipboard::pollInterval, 1e-6);
        EXPECT_NEAR(fresh.scheduler->elapsed() - *readAt, Clipboard::readHold, 1e-6);
        EXPECT_EQ(fresh.pasteboard->contents(), FakeDesktop::userClipboard());
    }
}

// A terminal pastes the primary selection with its own key: both hold the
// text during the paste, and both come back after it.
TEST_F(ClipboardTest, ATerminalPastesThePrimarySelectionAndBothComeBack) {
    auto field = desktop.focusField(42, "Terminal", "$ ls", {4, 0});
    desktop.pasteboard->setPrimary(platform::desktop::PrimarySelection{"seleccionado antes", 42});
    const auto primaryBefore = desktop.pasteboard->primaryContents();
    std::optional<std::string> clipboardDuringPaste;
    desktop.keys->setHandler([&](const auto& event) {
        EXPECT_EQ(event.target, KeyTarget::terminal);
        clipboardDuringPaste = desktop.pasteboard->string();
        field->paste(desktop.pasteboard->deliverPrimary(42).value_or(""));
    });
    EXPECT_EQ(clipboard.paste(" -l", KeyTarget::terminal, 42), Clipboard::Paste::taken);
    EXPECT_EQ(field->text(), "$ ls -l");
    EXPECT_EQ(clipboardDuringPaste, " -l");
    EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
    EXPECT_EQ(desktop.pasteboard->primaryContents(), primaryBefore);
}

// Held back at the last moment, a paste posts no key and both selections
// are the user's again, as they were before it.
TEST_F(ClipboardTest, APasteHeldBackAtItsKeyGivesBothSelectionsBack) {
    desktop.pasteboard->setPrimary(platform::desktop::PrimarySelection{"seleccionado antes", 42});
    const auto primaryBefore = desktop.pasteboard->primaryContents();
    for (const auto target : {KeyTarget::ordinary, KeyTarget::terminal}) {
        std::optional<std::string> clipboardWhenAsked;
        EXPECT_EQ(clipboard.paste("respuesta", target, 42, {.mayPost = [&] {
                                                                clipboardWhenAsked = desktop.pasteboard->string();
                                                                return false;
                                                            }}),
                  Clipboard::Paste::heldBack);
        EXPECT_EQ(clipboardWhenAsked, "respuesta");
        EXPECT_TRUE(desktop.keys->events().empty());
        EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
        EXPECT_EQ(desktop.pasteboard->primaryContents(), primaryBefore);
    }
}

TEST_F(ClipboardTest, PasteRestoresOnlyWhatNobodyReplacedMeanwhile) {
    const std::vector<platform::desktop::PasteboardItem> copiedLater{{{{"text/plain;charset=utf-8", "nuevo"}}}};
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        std::vector<platform::desktop::PasteboardItem> expected;
    };
    const std::vector<Case> cases{
        {"untouched", [] {}, FakeDesktop::userClipboard()},
        {"the user copied anew", [&] { desktop.pasteboard->setContents(copiedLater); }, copiedLater},
        {"a clipboard manager took the same text over",
         [&] { desktop.pasteboard->receiveCopy("adiós"); }, FakeDesktop::userClipboard()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.pasteboard->setContents(FakeDesktop::userClipboard());
        desktop.keys->setHandler([&](const auto&) {
            desktop.pasteboard->deliver(42);
            c.meanwhile();
        });
        EXPECT_EQ(clipboard.paste("adiós", KeyTarget::ordinary, 42), Clipboard::Paste::taken);
        EXPECT_EQ(desktop.pasteboard->contents(), c.expected);
    }
}

// The user copies something else, or selects something in a terminal, just
// as the contents before are being given back (on the desktop: while the
// helper that puts them back starts up). What the user did stays, and that
// is no failure: nothing is logged.
TEST_F(ClipboardTest, WhatTheUserCopiesAsTheContentsAreGivenBackStays) {
    const auto userSelection = platform::desktop::PrimarySelection{"seleccionado antes", 7};
    const auto userSelectsLater = platform::desktop::PrimarySelection{"seleccionado después", 7};
    struct Case {
        const char* name;
        KeyTarget target;
        bool copyKey;    // the copy fallback, else a paste
        bool heldBack;   // a paste held back at its key
        bool selects;    // the user selects text rather than copies it
    };
    for (const Case& c : {Case{"after a paste", KeyTarget::ordinary, false, false, false},
                          Case{"after a paste held back at its key", KeyTarget::terminal, false, true, false},
                          Case{"after the copy key", KeyTarget::ordinary, true, false, false},
                          Case{"the clipboard after a terminal's paste", KeyTarget::terminal, false, false, false},
                          Case{"the primary selection after a terminal's paste", KeyTarget::terminal, false, false,
                               true}}) {
        SCOPED_TRACE(c.name);
        FakeDesktop fresh;
        fresh.pasteboard->setContents(FakeDesktop::userClipboard());
        fresh.pasteboard->setPrimary(userSelection);
        fresh.focusField(42, "Editor", "hola mundo", {5, 5});
        const auto userActs = [&] {
            if (c.selects) fresh.pasteboard->selectAtNextPrimaryWrite(userSelectsLater.text, 7);
            else fresh.pasteboard->copyAtNextWrite("copiado después");
        };
        fresh.afterKey = [&](const auto&) { userActs(); };
        const LogCapture log;
        Clipboard clipboard(fresh.services());
        if (c.copyKey) {
            EXPECT_EQ(clipboard.copySelection(c.target), "mundo");
        } else {
            EXPECT_EQ(clipboard.paste("planeta", c.target, 42, {.mayPost = [&] {
                if (c.heldBack) userActs();
                return !c.heldBack;
            }}), c.heldBack ? Clipboard::Paste::heldBack : Clipboard::Paste::taken);
        }
        EXPECT_EQ(fresh.pasteboard->string(), c.selects ? "portapapeles del usuario" : "copiado después");
        EXPECT_EQ(fresh.pasteboard->primarySelection()->text, (c.selects ? userSelectsLater : userSelection).text);
        EXPECT_EQ(log.lines(), std::vector<std::string>{});
    }
}

// A desktop with the user's clipboard, whose clipboard losses are noted for
// the user to be told.
struct NotingDesktop : FakeDesktop {
    NotingDesktop() { pasteboard->setContents(userClipboard()); }
    Parlox::DesktopServices noting() const {
        auto desktop = services();
        desktop.clipboardLosses = losses;
        return desktop;
    }
    std::shared_ptr<ClipboardLosses> losses = std::make_shared<ClipboardLosses>();
};

// The owner did not tell in time what the clipboard holds: that is not an
// empty clipboard. The give-back leaves what is there (the answer written,
// or the selection copied) rather than nothing, the log says so, and so is
// the user told. Unless the user copied something anew meanwhile: that stays,
// and nothing was lost to tell.
TEST_F(ClipboardTest, AClipboardNotReadInTimeIsNotGivenBackAsNothing) {
    struct Case {
        const char* name;
        KeyTarget target;
        bool copyKey;         // the copy fallback, else a paste
        bool userCopies;      // the user copies anew right after the key
        std::vector<std::string> late;  // the types late; none: the whole list
        bool unlisted;        // the whole list refused rather than late
        std::string left;     // the clipboard's text afterwards
        std::vector<std::string> logged;
        std::optional<std::string> told;
    };
    const std::vector<std::string> notKeptLog{"No se pudo conservar el portapapeles: no respondió a tiempo"};
    const std::vector<std::string> unlistedLog{"No se pudo conservar el portapapeles: no entregó lo que contiene"};
    for (const Case& c :
         {Case{"after a paste", KeyTarget::ordinary, false, false, {}, false, "respuesta", notKeptLog,
               "No se pudo conservar tu portapapeles"},
          Case{"after a terminal's paste", KeyTarget::terminal, false, false, {}, false, "respuesta", notKeptLog,
               "No se pudo conservar tu portapapeles"},
          Case{"after the copy key", KeyTarget::ordinary, true, false, {}, false, "mundo", notKeptLog,
               "No se pudo conservar tu portapapeles"},
          Case{"none of its types came", KeyTarget::ordinary, false, false,
               {"text/plain;charset=utf-8", "text/html"}, false, "respuesta", notKeptLog,
               "No se pudo conservar tu portapapeles"},
          Case{"it would not hand over what it holds", KeyTarget::ordinary, false, false, {}, true, "respuesta",
               unlistedLog, "No se pudo conservar tu portapapeles"},
          Case{"the user copied anew", KeyTarget::ordinary, false, true, {}, false, "copiado después", {},
               std::nullopt}}) {
        SCOPED_TRACE(c.name);
        NotingDesktop fresh;
        fresh.focusField(42, "Editor", "hola mundo", {5, 5});
        if (c.unlisted)
            fresh.pasteboard->refuseToList();
        else
            fresh.pasteboard->answerLate(c.late.empty(), c.late);
        if (c.userCopies) fresh.afterKey = [&](const auto&) { fresh.pasteboard->receiveCopy("copiado después"); };
        const LogCapture log;
        Clipboard clipboard(fresh.noting());
        if (c.copyKey) {
            EXPECT_EQ(clipboard.copySelection(c.target), "mundo");
        } else {
            EXPECT_EQ(clipboard.paste("respuesta", c.target, 42), Clipboard::Paste::taken);
        }
        EXPECT_EQ(fresh.pasteboard->string(), c.left);
        const auto operations = fresh.pasteboard->operations();
        for (const auto write : {Operation::giveBackItems, Operation::clear, Operation::writeItems})
            EXPECT_EQ(std::count(operations.begin(), operations.end(), write), 0);
        EXPECT_EQ(log.lines(), c.logged);
        EXPECT_EQ(fresh.losses->take(), c.told);
    }
}

// Some types did not come in time: the others come back, and the log and
// the user are told which were not kept.
TEST_F(ClipboardTest, TypesNotReadInTimeAreNamedAndTheRestComesBack) {
    for (const bool copyKey : {false, true}) {
        SCOPED_TRACE(copyKey ? "after the copy key" : "after a paste");
        NotingDesktop fresh;
        fresh.focusField(42, "Editor", "hola mundo", {5, 5});
        fresh.pasteboard->answerLate(false, {"text/html"});
        const LogCapture log;
        Clipboard clipboard(fresh.noting());
        if (copyKey) {
            EXPECT_EQ(clipboard.copySelection(KeyTarget::ordinary), "mundo");
        } else {
            EXPECT_EQ(clipboard.paste("respuesta", KeyTarget::ordinary, 42), Clipboard::Paste::taken);
        }
        EXPECT_EQ(fresh.pasteboard->contents(),
                  (std::vector<PasteboardItem>{{{{"text/plain;charset=utf-8", "portapapeles del usuario"}}}}));
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{"Del portapapeles no se conservó (no respondió a tiempo): text/html"});
        EXPECT_EQ(fresh.losses->take(), "Del portapapeles no se conservó: text/html");
    }
}

// A terminal pastes the primary selection, which is saved and given back
// as the clipboard is: not read in time, it keeps the answer; read in part,
// the rest comes back; and the user hears of each selection's loss.
TEST_F(ClipboardTest, ATerminalsPrimarySelectionNotReadInTimeIsNotGivenBackAsNothing) {
    const std::vector<PasteboardItem> selected{
        {{{"text/plain;charset=utf-8", "seleccionado antes"}, {"text/html", "<i>seleccionado antes</i>"}}}};
    struct Case {
        const char* name;
        bool clipboardLate;
        std::optional<std::vector<std::string>> primaryLate;  // none: the whole list
        std::vector<PasteboardItem> primaryLeft;
        std::vector<std::string> logged;
        std::string told;
    };
    for (const Case& c :
         {Case{"the whole selection", false, std::nullopt, {{{{"text/plain;charset=utf-8", " -l"}}}},
               {"No se pudo conservar la selección primaria: no respondió a tiempo"},
               "No se pudo conservar tu selección"},
          Case{"one of its types", false, std::vector<std::string>{"text/html"},
               {{{{"text/plain;charset=utf-8", "seleccionado antes"}}}},
               {"De la selección primaria no se conservó (no respondió a tiempo): text/html"},
               "De tu selección no se conservó: text/html"},
          Case{"both selections", true, std::nullopt, {{{{"text/plain;charset=utf-8", " -l"}}}},
               {"No se pudo conservar el portapapeles: no respondió a tiempo",
                "No se pudo conservar la selección primaria: no respondió a tiempo"},
               "No se pudo conservar tu portapapeles · No se pudo conservar tu selección"}}) {
        SCOPED_TRACE(c.name);
        NotingDesktop fresh;
        fresh.focusField(42, "Terminal", "$ ls", {4, 0});
        fresh.pasteboard->writePrimaryItems(selected);
        fresh.pasteboard->answerLate(c.clipboardLate);
        fresh.pasteboard->answerPrimaryLate(!c.primaryLate, c.primaryLate.value_or(std::vector<std::string>{}));
        const LogCapture log;
        Clipboard clipboard(fresh.noting());
        EXPECT_EQ(clipboard.paste(" -l", KeyTarget::terminal, 42), Clipboard::Paste::taken);
        EXPECT_EQ(fresh.focused()->text(), "$ ls -l");
        EXPECT_EQ(fresh.pasteboard->primaryContents(), c.primaryLeft);
        EXPECT_EQ(fresh.pasteboard->string(), c.clipboardLate ? " -l" : "portapapeles del usuario");
        EXPECT_EQ(log.lines(), c.logged);
        EXPECT_EQ(fresh.losses->take(), c.told);
    }
}

}  // namespace
}  // namespace dictation_test
