#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numeric>

#include "app/Insertion/Clipboard.hpp"
#include "app/Insertion/HeldKeys.hpp"
#include "app/Insertion/PasteLanding.hpp"
#include "app/Insertion/SessionText.hpp"
#include "app/Insertion/TextInserter.hpp"
#include "app/Support/Settle.hpp"
#include "tests/app/Dictation/DictationFixture.hpp"

namespace Parlox {
inline void PrintTo(const TextInserter::Outcome& o, std::ostream* os) {
    if (o.kind == TextInserter::Outcome::Kind::inserted)
        *os << "inserted(" << (o.at ? std::to_string(*o.at) : "nil") << ", " << o.selected << ")";
    else if (o.kind == TextInserter::Outcome::Kind::calledOff)
        *os << "calledOff";
    else
        *os << (o.kind == TextInserter::Outcome::Kind::copied ? "copied(" : "failed(") << o.message << ")";
}
}  // namespace Parlox

namespace dictation_test {
namespace {

using Outcome = Parlox::TextInserter::Outcome;
using Parlox::CapturedContext;
using Parlox::TextInserter;
using platform::input::KeyTarget;

// The waits after a paste's hold (its polls and, when it went on, its
// settle), less the one before the selection is set: the read-back's looks
// at the field.
std::vector<double> readBackWaits(const std::vector<double>& sleeps) {
    std::vector<double> looks;
    auto from = std::find(sleeps.begin(), sleeps.end(), Parlox::Clipboard::pollInterval);
    if (from == sleeps.end()) return looks;
    while (from != sleeps.end() && *from == Parlox::Clipboard::pollInterval) ++from;
    // A hold that went on past its first look ends with a settle.
    if (from != sleeps.end() && *from == Parlox::Clipboard::takeSettle) ++from;
    std::copy_if(from, sleeps.end(), std::back_inserter(looks),
                 [](double s) { return s != Parlox::TextInserter::selectDelay; });
    return looks;
}

class TextInserterTest : public ::testing::Test {
public:
    void SetUp() override {
        desktop.pasteboard->setContents(FakeDesktop::userClipboard());
        field = desktop.focusField(42, "Editor", "hola mundo", {5, 5});
        context.pid = 42;
        context.element = field;
        context.selectedRange = TextRange{5, 5};
        context.method = CapturedContext::Method::accessibility;
    }
    Outcome insert(const std::string& text) { return TextInserter::insert(text, context, desktop.services()); }

    // The roads an answer can take: pasted into a field or a terminal, or
    // copied for want of permission or because another app is in front.
    struct Road {
        const char* name;
        std::function<void(TextInserterTest&)> arrange;
    };
    static std::vector<Road> roads() {
        return {
            {"into a field", [](TextInserterTest&) {}},
            {"into a terminal",
             [](TextInserterTest& t) {
                 t.field->setRole(std::string(platform::accessibility::roles::terminal));
                 t.field->setTerminalCursor(10);
             }},
            {"copied for want of permission", [](TextInserterTest& t) { t.desktop.accessibility->trusted = false; }},
            {"copied for another app in front", [](TextInserterTest& t) { t.context.pid = 43; }},
        };
    }
    // Runs `check` on each road, from a fresh field on a trusted desktop.
    void onEachRoad(const std::function<void()>& check) {
        for (const auto& road : roads()) {
            SCOPED_TRACE(road.name);
            SetUp();
            desktop.accessibility->trusted = true;
            desktop.keys->clear();
            road.arrange(*this);
            check();
        }
    }

    // The field a terminal's shell shows, "mundo" selected, the cursor at the end.
    void makeATerminal() {
        field->setText("$ hola mundo", {7, 5});
        field->setRole(std::string(platform::accessibility::roles::terminal));
        field->setTerminalCursor(12);
        context.selectedRange = TextRange{7, 5};
    }
    // The front program as the window system tells it, changed by `change`.
    void setFrontProgram(const std::function<void(platform::desktop::RunningApplication&)>& change) {
        auto app = *desktop.workspace->frontmostApplication();
        change(app);
        desktop.workspace->addApplication(app);
    }
    // Anything written to either selection, or cleared.
    bool wroteThePasteboard() const {
        using Operation = platform::desktop::FakePasteboard::Operation;
        for (const auto operation : desktop.pasteboard->operations())
            if (operation == Operation::setString || operation == Operation::setPrimaryString ||
                operation == Operation::writeItems || operation == Operation::writePrimaryItems ||
                operation == Operation::clear)
                return true;
        return false;
    }

    size_t timesLogged(const std::string& line) const {
        const auto lines = log.lines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    FakeDesktop desktop;
    std::shared_ptr<FakeTextField> field;
    CapturedContext context;
    LogCapture log;
};

TEST_F(TextInserterTest, PastesOverTheSelectionAndSelectsThePastedText) {
    EXPECT_EQ(insert("planeta 🌍"), Outcome::inserted(5, true));
    EXPECT_EQ(field->text(), "hola planeta 🌍");
    EXPECT_EQ(field->selection(), (TextRange{5, 10}));  // the globe counts two UTF-16 units
    EXPECT_EQ(field->selectionText(), "planeta 🌍");
    EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
    // The hold, the wait before the selection, then a look more: the selection read alike twice.
    auto waits = std::vector<double>(Parlox::Clipboard::holdPolls, Parlox::Clipboard::pollInterval);
    waits.push_back(Parlox::TextInserter::selectDelay);
    waits.push_back(Parlox::PasteLanding::lookInterval);
    EXPECT_EQ(desktop.scheduler->sleeps(), waits);
}

// The field's whole text right before the paste key and as the insertion
// left it, however the text landed: what a next round must meet.
TEST_F(TextInserterTest, TellsTheFieldsWholeTextBeforeThePasteAndAsItWasLeft) {
    struct Case {
        const char* name;
        std::function<void(TextInserterTest&)> arrange;
        bool selected;
        const char* left;
    };
    const std::vector<Case> cases{
        {"selected", [](TextInserterTest&) {}, true, "hola planeta"},
        {"its selection refused", [](TextInserterTest& t) { t.field->setSelectable(false); }, false,
         "hola planeta"},
        {"in a form that cannot be matched",
         [](TextInserterTest& t) { t.field->setPasteForm([](const std::string& text) { return text.substr(0, 4); }); },
         false, "hola plan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange(*this);
        const auto outcome = insert("planeta");
        EXPECT_EQ(outcome, Outcome::inserted(5, c.selected));
        EXPECT_EQ(outcome.fieldBefore, "hola mundo");
        EXPECT_EQ(outcome.fieldLeft, c.left);
    }
}

TEST_F(TextInserterTest, TheFreshSelectionWinsOverTheCapturedOne) {
    field->setSelectedTextRange({10, 0});
    EXPECT_EQ(insert("!"), Outcome::inserted(10, true));
    EXPECT_EQ(field->text(), "hola mundo!");
}

TEST_F(TextInserterTest, CopiesInsteadWhenItCannotPasteSafely) {
    struct Case {
        const char* name;
        std::function<void(TextInserterTest&)> arrange;
        const char* message;
    };
    const std::vector<Case> cases{
        {"untrusted", [](TextInserterTest& t) { t.desktop.accessibility->trusted = false; },
         TextInserter::noPermissionMessage},
        {"no pid", [](TextInserterTest& t) { t.context.pid.reset(); }, TextInserter::switchedAppMessage},
        {"nothing in front", [](TextInserterTest& t) { t.desktop.workspace->setFrontmost(std::nullopt); },
         TextInserter::switchedAppMessage},
        {"another app in front",
         [](TextInserterTest& t) {
             t.desktop.workspace->addApplication({43, "Otra", "otra", false});
             t.desktop.workspace->setFrontmost(43);
         },
         TextInserter::switchedAppMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        desktop.accessibility->trusted = true;
        desktop.keys->clear();
        c.arrange(*this);
        EXPECT_EQ(insert("texto"), Outcome::copied(c.message));
        EXPECT_TRUE(desktop.keys->events().empty());
        EXPECT_EQ(desktop.pasteboard->string(), "texto");
        EXPECT_EQ(field->text(), "hola mundo");
    }
}

TEST_F(TextInserterTest, WithoutAnElementTheLocationComesFromTheCaptureOrIsUnknown) {
    context.element = nullptr;
    EXPECT_EQ(insert("gente"), Outcome::inserted(5, false));
    EXPECT_TRUE(field->selectionRequests().empty());
    context.selectedRange.reset();
    EXPECT_EQ(insert("x"), Outcome::inserted(std::nullopt, false));
}

TEST_F(TextInserterTest, ARefusedSelectionIsReportedNotRetried) {
    field->setSelectable(false);
    EXPECT_EQ(insert("gente"), Outcome::inserted(5, false));
    EXPECT_EQ(field->selectionRequests().size(), 1u);
}

TEST_F(TextInserterTest, AFieldThatIgnoresThePasteGetsTheTextCopiedInstead) {
    struct Case {
        const char* name;
        bool selectable;
    };
    for (const Case c : {Case{"selectable", true}, Case{"not selectable", false}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        field->setAcceptsPaste(false);
        field->setSelectable(c.selectable);
        EXPECT_EQ(insert("planeta"), Outcome::copied(TextInserter::notPastedMessage));
        EXPECT_EQ(field->text(), "hola mundo");
        EXPECT_EQ(desktop.pasteboard->string(), "planeta");
    }
}

// A browser takes the selection at once but shows it a moment later: the
// read-back waits for it, up to about a second, before calling the paste failed.
TEST_F(TextInserterTest, ASelectionAppliedLateCountsOnceItShows) {
    field->setSelectionLag(5);
    EXPECT_EQ(insert("planeta"), Outcome::inserted(5, true));
    EXPECT_EQ(field->selectionText(), "planeta");
    EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
}

// A busy program shows the paste seconds after its key: that is an
// insertion, waited for, and selected. The selection is set only once the
// paste shows: a program that reads the pasteboard late pastes over the
// selection it has then, and one set before would cut the user's text.
TEST_F(TextInserterTest, APasteShownLateIsWaitedForAndSelectedOnlyOnceItShows) {
    struct Case {
        const char* name;
        double shownAfter;
        bool intoSelectionAtShow;
    };
    for (const Case& c : {Case{"over the selection at its key, 3 s late", 3, false},
                          Case{"over the selection it has then, half a second late", 0.5, true},
                          Case{"over the selection it has then, 4 s late", 4, true},
                          Case{"past the hold's wait for the field, 7 s late", 7, true}}) {
        SCOPED_TRACE(c.name);
        FakeDesktop fresh;
        fresh.pasteboard->setContents(FakeDesktop::userClipboard());
        auto late = fresh.focusField(42, "Editor", "hola mundo entero", {5, 12});
        late->setPasteDelay([scheduler = fresh.scheduler] { return scheduler->elapsed(); }, c.shownAfter,
                            c.intoSelectionAtShow);
        context.element = late;
        context.selectedRange = TextRange{5, 12};
        EXPECT_EQ(TextInserter::insert("tierra", context, fresh.services()), Outcome::inserted(5, true));
        EXPECT_EQ(late->text(), "hola tierra");
        EXPECT_EQ(late->selectionText(), "tierra");
        EXPECT_EQ(fresh.pasteboard->contents(), FakeDesktop::userClipboard());
        // Waited for, and looked at as often as the hold looks, not at each of its polls.
        EXPECT_GE(fresh.scheduler->elapsed(), c.shownAfter);
        EXPECT_THAT(readBackWaits(fresh.scheduler->sleeps()),
                    ::testing::Each(::testing::DoubleEq(Parlox::PasteLanding::lookInterval)));
    }
}

// The answer is told selected only where its selection reads back whole:
// as the selected text, or, from a field that gives no selected text, as
// the range it tells, at once. A field whose selection cannot be read at
// all (its ends are not confirmed) leaves it told unselected, with the
// caret put right after it: whatever its caret tells, the answer may still
// be selected there.
TEST_F(TextInserterTest, TheAnswerIsToldSelectedOnlyWhereItsSelectionReadsBackWhole) {
    struct Case {
        const char* name;
        std::function<void(FakeTextField&)> arrange;
        bool selected;
    };
    const std::vector<Case> cases{
        {"its selected text", [](FakeTextField&) {}, true},
        {"the range it tells", [](FakeTextField& f) { f.setSelectedTextReadable(false); }, true},
        {"nothing it can confirm", [](FakeTextField& f) { f.setSelectionInDoubt(true); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange(*field);
        const double before = desktop.scheduler->elapsed();
        EXPECT_EQ(insert("planeta"), Outcome::inserted(5, c.selected));
        EXPECT_EQ(field->text(), "hola planeta");
        if (c.selected) {
            EXPECT_LT(desktop.scheduler->elapsed() - before, 1.0);
        } else {
            EXPECT_EQ(field->selectionRequests().back(), (TextRange{12, 0}));
            EXPECT_EQ(field->selection(), (TextRange{12, 0}));
        }
        EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
    }
}

// A program busy pasting may apply the selection late or never: the paste
// has shown, so the answer is in the field, unselected (the undo still
// knows where it is), and the user's clipboard stays given back. The
// selection is waited for as long as the paste, at the hold's pace.
TEST_F(TextInserterTest, APasteShownWhoseSelectionNeverShowsIsInsertedUnselected) {
    field->setSelectionLag(-1);
    EXPECT_EQ(insert("planeta"), Outcome::inserted(5, false));
    EXPECT_EQ(field->text(), "hola planeta");
    EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
    const auto looks = readBackWaits(desktop.scheduler->sleeps());
    ASSERT_FALSE(looks.empty());
    EXPECT_THAT(looks, ::testing::Each(::testing::DoubleEq(Parlox::PasteLanding::lookInterval)));
    const double waited = std::accumulate(looks.begin(), looks.end(), 0.0);
    EXPECT_GE(waited, Parlox::PasteLanding::readBackLimit - 1e-9);
    EXPECT_LE(waited, Parlox::PasteLanding::readBackLimit + Parlox::PasteLanding::lookInterval + 1e-9);
}

// A program shows a paste in a form of its own: a one-line field joins the
// answer's lines with a space, a rich-text editor makes a line break a
// paragraph, a web editor keeps a blank as a no-break space. It has taken
// the answer: an insertion, selected as it shows, the user's clipboard back
// as soon as it shows, no read-back waited out.
TEST_F(TextInserterTest, APasteShownInTheProgramsOwnFormIsAnInsertionSelectedAsItShows) {
    const auto replacing = [](std::string from, std::string to) {
        return [from, to](const std::string& text) {
            std::string out = text;
            for (auto at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
                out.replace(at, from.size(), to);
            return out;
        };
    };
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> form;
        std::string shown;
    };
    for (const Case& c : {Case{"a one-line field", replacing("\n", " "), "planeta Segunda l\u00EDnea."},
                          Case{"a rich-text editor", replacing("\n", "\n\n"), "planeta\n\nSegunda l\u00EDnea."},
                          Case{"a web editor", replacing(" ", "\u00A0"), "planeta\nSegunda\u00A0l\u00EDnea."}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        field->setPasteForm(c.form);
        const double start = desktop.scheduler->elapsed();
        EXPECT_EQ(insert("planeta\nSegunda l\u00EDnea."), Outcome::inserted(5, true));
        EXPECT_EQ(field->text(), "hola " + c.shown);
        EXPECT_EQ(field->selectionText(), c.shown);
        EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
        EXPECT_LT(desktop.scheduler->elapsed() - start, 1.0);
    }
}

// The program read the answer and the field changed where it went, but
// shows it in no form that can be matched (a length limit cut it): an
// insertion all the same, unselected, told without waiting out the
// read-backs, the user's clipboard back.
TEST_F(TextInserterTest, APasteShownInNoFormThatCanBeMatchedIsAnInsertionAllTheSame) {
    field->setPasteForm([](const std::string& text) { return text.substr(0, 4); });
    EXPECT_EQ(insert("planeta"), Outcome::inserted(5, false));
    EXPECT_EQ(field->text(), "hola plan");
    EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
    EXPECT_LT(desktop.scheduler->elapsed(), 1.0);
    EXPECT_TRUE(field->selectionRequests().empty());
    EXPECT_EQ(timesLogged(std::string("El programa no tom\u00F3 el texto en 15 s: se queda en el portapapeles")), 0u);
}

// The program read the answer and only took the selection away, pasting
// nothing: nothing of the answer is there, so it is no insertion; the
// answer stays on the clipboard for the user to paste.
TEST_F(TextInserterTest, AFieldThatOnlyLostTheSelectionIsNoInsertion) {
    field->setPasteForm([](const std::string&) { return std::string(); });
    EXPECT_EQ(insert("planeta"), Outcome::copied(TextInserter::notPastedMessage));
    EXPECT_EQ(field->text(), "hola ");
    EXPECT_EQ(desktop.pasteboard->string(), "planeta");
}

// It told its range at the capture and tells nothing now: hung or gone, so
// whether the paste landed is unknown and the answer must not be lost.
TEST_F(TextInserterTest, AFieldThatStopsAnsweringAfterTheCaptureGetsTheTextCopied) {
    for (const bool tookThePaste : {false, true}) {
        SCOPED_TRACE(tookThePaste ? "took the paste" : "did not take it");
        SetUp();
        field->setAcceptsPaste(tookThePaste);
        field->setSelectable(false);
        field->setRangeReadable(false);
        EXPECT_EQ(insert("planeta"), Outcome::copied(TextInserter::notPastedMessage));
        EXPECT_EQ(desktop.pasteboard->string(), "planeta");
    }
}

// The pasteboard takes nothing: no key is posted (it would paste the user's
// own contents), the user's contents stay, and the outcome says the text
// could not be copied rather than that it was.
TEST_F(TextInserterTest, AnAnswerThePasteboardDoesNotTakeIsReportedNotCopied) {
    onEachRoad([&] {
        desktop.pasteboard->failWrites(true);
        EXPECT_EQ(insert("planeta"), Outcome::failed(TextInserter::notCopiedMessage));
        EXPECT_TRUE(desktop.keys->events().empty());
        EXPECT_EQ(field->text(), "hola mundo");
        EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
    });
}

// A field that ignores the paste, with a pasteboard that stops taking
// writes during the paste: the user's contents cannot come back, and the
// answer, still there, counts as copied.
TEST_F(TextInserterTest, AnAnswerLeftOnAPasteboardThatStoppedTakingWritesCountsAsCopied) {
    field->setAcceptsPaste(false);
    desktop.keys->setHandler([&](const auto&) { desktop.pasteboard->failWrites(true); });
    EXPECT_EQ(insert("planeta"), Outcome::copied(TextInserter::notPastedMessage));
    EXPECT_EQ(desktop.pasteboard->string(), "planeta");
}

// A terminal pastes at its cursor, whatever is selected: the answer is
// found there, left unselected, and the user's clipboard comes back.
TEST_F(TextInserterTest, ATerminalTakesTheAnswerAtItsCursor) {
    field->setText("$ hola mundo", {7, 5});
    field->setRole(std::string(platform::accessibility::roles::terminal));
    field->setTerminalCursor(12);
    context.selectedRange = TextRange{7, 5};
    EXPECT_EQ(insert("planeta"), Outcome::inserted(12, false));
    EXPECT_EQ(field->text(), "$ hola mundoplaneta");
    EXPECT_EQ(desktop.keys->events(), (std::vector<platform::input::FakeKeySynth::Event>{
                                          {platform::input::FakeKeySynth::Key::paste, KeyTarget::terminal}}));
    EXPECT_TRUE(field->selectionRequests().empty());
    EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
}

// A busy terminal echoes the paste seconds after its key, past the hold's
// wait for it: the read-back waits for it, looking at the hold's pace.
TEST_F(TextInserterTest, ATerminalThatShowsTheAnswerLateTakesItAtItsCursor) {
    makeATerminal();
    field->setPasteDelay([scheduler = desktop.scheduler] { return scheduler->elapsed(); }, 7);
    EXPECT_EQ(insert("planeta"), Outcome::inserted(12, false));
    EXPECT_EQ(field->text(), "$ hola mundoplaneta");
    EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
    const auto looks = readBackWaits(desktop.scheduler->sleeps());
    ASSERT_FALSE(looks.empty());
    EXPECT_THAT(looks, ::testing::Each(::testing::DoubleEq(Parlox::PasteLanding::lookInterval)));
}

TEST_F(TextInserterTest, ATerminalThatDoesNotShowTheAnswerGetsItCopied) {
    struct Case {
        const char* name;
        std::function<void(FakeTextField&)> arrange;
    };
    const std::vector<Case> cases{
        {"ignores the paste", [](FakeTextField& f) { f.setAcceptsPaste(false); }},
        {"stops answering", [](FakeTextField& f) { f.setRangeReadable(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        field->setRole(std::string(platform::accessibility::roles::terminal));
        field->setTerminalCursor(10);
        c.arrange(*field);
        EXPECT_EQ(insert("planeta"), Outcome::copied(TextInserter::notPastedMessage));
        EXPECT_EQ(desktop.pasteboard->string(), "planeta");
    }
}

// Without accessibility a terminal cannot be read back: a paste it took is
// reported as made, unselected, at an unknown place. One it never took
// (it ignored the key) leaves the answer on the pasteboard, and says so.
TEST_F(TextInserterTest, ATerminalWithoutAccessibilityIsPastedIntoUnchecked) {
    for (const bool takes : {true, false}) {
        SCOPED_TRACE(takes ? "takes the paste" : "ignores the key");
        SetUp();
        desktop.keys->clear();
        desktop.workspace->addApplication({42, "Terminal", "XTerm", true});
        desktop.accessibility->setFocusedElement(42, nullptr);
        context.element = nullptr;
        desktop.keys->setHandler([&](const auto&) {
            if (takes) desktop.pasteboard->deliverPrimary(42);
        });
        EXPECT_EQ(insert("planeta"),
                  takes ? Outcome::inserted(std::nullopt, false) : Outcome::copied(TextInserter::notPastedMessage));
        ASSERT_EQ(desktop.keys->events().size(), 1u);
        EXPECT_EQ(desktop.keys->events()[0].target, KeyTarget::terminal);
        if (takes) {
            EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
        } else {
            EXPECT_EQ(desktop.pasteboard->string(), "planeta");
        }
    }
}

// An editor with a terminal inside shows a text field: it gets its own
// paste key and the answer replaces the selection there as in any field.
TEST_F(TextInserterTest, AProgramThatMayBeATerminalKeepsItsOwnPasteKeyInATextField) {
    auto app = *desktop.workspace->frontmostApplication();
    app.holdsPseudoTerminal = true;
    desktop.workspace->addApplication(app);
    EXPECT_EQ(insert("planeta"), Outcome::inserted(5, true));
    EXPECT_EQ(field->text(), "hola planeta");
    ASSERT_EQ(desktop.keys->events().size(), 1u);
    EXPECT_EQ(desktop.keys->events()[0].target, KeyTarget::mayBeTerminal);
}

// A shell without bracketed paste runs every line but the last as it
// arrives (and a last line break runs that one too): such a text is left
// on the pasteboard for the user instead.
TEST_F(TextInserterTest, ATextOfSeveralLinesForATerminalIsCopiedNotPasted) {
    for (const char* text : {"ls\nrm -r build", "uno\r\ndos", "ls\n", "ls\r"}) {
        SCOPED_TRACE(text);
        SetUp();
        desktop.keys->clear();
        field->setText("$ ", {2, 0});
        field->setRole(std::string(platform::accessibility::roles::terminal));
        field->setTerminalCursor(2);
        EXPECT_EQ(insert(text), Outcome::copied(TextInserter::severalLinesMessage));
        EXPECT_TRUE(desktop.keys->events().empty());
        EXPECT_EQ(field->text(), "$ ");
        EXPECT_EQ(desktop.pasteboard->string(), text);
    }
    // In a text field the lines are only text.
    SetUp();
    EXPECT_EQ(insert("uno\ndos"), Outcome::inserted(5, true));
    EXPECT_EQ(field->text(), "hola uno\ndos");
}

// Called off before its key or its copy, an insertion does nothing at all:
// not even write the answer where a clipboard manager would keep it.
TEST_F(TextInserterTest, AnInsertionCalledOffBeforehandDoesNothing) {
    onEachRoad([&] {
        desktop.pasteboard->clearLog();
        Parlox::PointOfNoReturn point;
        EXPECT_TRUE(point.callOff());
        EXPECT_EQ(TextInserter::insert("planeta", context, desktop.services(), &point), Outcome::calledOff());
        EXPECT_TRUE(desktop.keys->events().empty());
        EXPECT_EQ(field->text(), "hola mundo");
        EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
        EXPECT_FALSE(wroteThePasteboard());
    });
}

// The point is passed just before the key goes out (a call-off as the key
// lands is refused), and says whether the key went to a terminal.
TEST_F(TextInserterTest, ThePointOfNoReturnIsPassedRightBeforeThePasteKey) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "field");
        SetUp();
        if (terminal) {
            field->setRole(std::string(platform::accessibility::roles::terminal));
            field->setTerminalCursor(10);
        }
        Parlox::PointOfNoReturn point;
        std::optional<bool> calledOffAtTheKey, intoTerminal;
        desktop.afterKey = [&](const platform::input::FakeKeySynth::Event&) {
            calledOffAtTheKey = point.callOff();
            intoTerminal = point.passedIntoTerminal();
        };
        EXPECT_EQ(TextInserter::insert("planeta", context, desktop.services(), &point).kind,
                  Outcome::Kind::inserted);
        EXPECT_EQ(calledOffAtTheKey, false);
        EXPECT_EQ(intoTerminal, terminal);
    }
}

// The user holds Escape or the dictation shortcut down as the paste key is
// about to go out; its grab would take the key. The key waits until it is
// let go, then goes, into a field read back, one that cannot be read back
// and a terminal. The key goes down as the point of no return is passed, or
// later, during the mark of the paste key (a round trip to the clipboard
// helper, after the look that the point's key waits on).
TEST_F(TextInserterTest, ThePasteKeyWaitsUntilEscapeOrTheShortcutIsLetGo) {
    struct Road {
        const char* name;
        std::function<void(TextInserterTest&)> arrange;
        Outcome outcome;
        const char* text;
    };
    const std::vector<Road> roads{
        {"a field read back", [](TextInserterTest&) {}, Outcome::inserted(5, true), "hola planeta"},
        {"a field that cannot be read back",
         [](TextInserterTest& t) {
             t.context.element = nullptr;
             t.context.selectedRange.reset();
             t.context.method = CapturedContext::Method::clipboard;
         },
         Outcome::inserted(std::nullopt, false), "hola planeta"},
        {"a terminal", [](TextInserterTest& t) { t.makeATerminal(); }, Outcome::inserted(12, false),
         "$ hola mundoplaneta"},
    };
    constexpr double held = 0.3;
    const std::string waited = "Esperado 0.3 s a que se soltara Esc o el atajo antes de pegar";
    for (const bool atTheMark : {false, true})
        for (const int key : {FakeDesktop::escapeKey, FakeDesktop::shortcutKey})
            for (const auto& road : roads) {
                SCOPED_TRACE(std::string(road.name) + (key == FakeDesktop::escapeKey ? ", Escape" : ", the shortcut") +
                             (atTheMark ? ", at the mark" : ", at the point"));
                SetUp();
                desktop.keys->clear();
                road.arrange(*this);
                auto& scheduler = *desktop.scheduler;
                std::optional<double> pressedAt, keyAt;
                const auto press = [&] {
                    pressedAt = scheduler.elapsed();
                    desktop.keyboard->press(key);
                };
                std::shared_ptr<Parlox::PointOfNoReturn> point;
                point = std::make_shared<Parlox::PointOfNoReturn>([&] {
                    if (!atTheMark) press();
                    point->handOverEscape();  // as the controller does for a terminal
                });
                desktop.pasteboard->onMarkPasteKey([&] {
                    if (atTheMark && !pressedAt) press();
                });
                desktop.keyboard->setOnLook([&] {
                    if (pressedAt && scheduler.elapsed() - *pressedAt >= held - 1e-9) desktop.keyboard->release(key);
                });
                desktop.afterKey = [&](const platform::input::FakeKeySynth::Event&) { keyAt = scheduler.elapsed(); };
                const size_t waitsBefore = timesLogged(waited);

                EXPECT_EQ(TextInserter::insert("planeta", context, desktop.services(), point.get()), road.outcome);
                EXPECT_EQ(field->text(), road.text);
                ASSERT_TRUE(keyAt && pressedAt);
                EXPECT_GE(*keyAt - *pressedAt, held - 1e-9);
                EXPECT_EQ(desktop.pasteboard->contents(), FakeDesktop::userClipboard());
                EXPECT_EQ(timesLogged(waited), waitsBefore + 1);
                desktop.pasteboard->onMarkPasteKey(nullptr);
            }
}

// Still held when the wait ends, from before the insertion, from its point
// of no return on, or from the mark of its paste key on: no key goes out,
// the field keeps its text, and the answer is left on the pasteboard with
// the reason.
TEST_F(TextInserterTest, AKeyStillHeldAfterTheWaitLeavesTheAnswerOnThePasteboard) {
    enum class Pressed { before, atThePoint, atTheMark };
    for (const Pressed pressed : {Pressed::before, Pressed::atThePoint, Pressed::atTheMark}) {
        SCOPED_TRACE(pressed == Pressed::before       ? "held before"
                     : pressed == Pressed::atThePoint ? "pressed at the point"
                                                      : "pressed at the mark");
        SetUp();
        desktop.keys->clear();
        const auto pressAt = [&](Pressed moment) {
            if (pressed == moment) desktop.keyboard->press(FakeDesktop::escapeKey);
        };
        Parlox::PointOfNoReturn point([&] { pressAt(Pressed::atThePoint); });
        desktop.pasteboard->onMarkPasteKey([&] { pressAt(Pressed::atTheMark); });
        pressAt(Pressed::before);
        const std::string stillHeld = "Esc o el atajo siguen pulsados tras 2 s: sin pegar";
        const size_t heldBefore = timesLogged(stillHeld);
        const double before = desktop.scheduler->elapsed();
        EXPECT_EQ(TextInserter::insert("planeta", context, desktop.services(), &point),
                  Outcome::copied(TextInserter::keyHeldMessage));
        EXPECT_NEAR(desktop.scheduler->elapsed() - before, Parlox::HeldKeys::limit, 2 * Parlox::Settle::interval);
        EXPECT_TRUE(desktop.keys->events().empty());
        EXPECT_EQ(field->text(), "hola mundo");
        EXPECT_EQ(desktop.pasteboard->string(), "planeta");
        EXPECT_EQ(timesLogged(stillHeld), heldBefore + 1);
        desktop.keyboard->release(FakeDesktop::escapeKey);
        desktop.pasteboard->onMarkPasteKey(nullptr);
    }
}

// The user switches to another program as the paste key is about to go
// out: the key is not sent there, and the answer is left on the pasteboard.
TEST_F(TextInserterTest, TheFrontProgramIsCheckedRightBeforeThePasteKey) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "field");
        SetUp();
        desktop.keys->clear();
        if (terminal) makeATerminal();
        desktop.pasteboard->setPrimary(platform::desktop::PrimarySelection{"seleccionado antes", 42});
        const auto primaryBefore = desktop.pasteboard->primaryContents();
        auto other = std::make_shared<FakeTextField>("otra nota", TextRange{9, 0});
        desktop.workspace->addApplication({43, "Otra", "org.example.Otra", false});
        desktop.accessibility->setFocusedElement(43, other);
        Parlox::PointOfNoReturn point([&] { desktop.workspace->setFrontmost(43); });

        EXPECT_EQ(TextInserter::insert("planeta", context, desktop.services(), &point),
                  Outcome::copied(TextInserter::switchedAppMessage));
        EXPECT_TRUE(desktop.keys->events().empty());
        EXPECT_EQ(other->text(), "otra nota");
        EXPECT_EQ(desktop.pasteboard->string(), "planeta");
        EXPECT_EQ(desktop.pasteboard->primaryContents(), primaryBefore);
    }
}

// A program in doubt (a helper of it may run a terminal) whose focus is not
// a field read over accessibility is taken as a terminal: several lines are
// copied, not pasted, and no undo is to follow the paste. One whose field
// was read is pasted into as any field.
TEST_F(TextInserterTest, AProgramInDoubtIsTakenAsATerminalUnlessItsFieldWasRead) {
    using App = platform::desktop::RunningApplication;
    struct Case {
        const char* name;
        std::function<void(TextInserterTest&)> arrange;
        bool asTerminal;
    };
    const auto inDoubt = [](TextInserterTest& t) { t.setFrontProgram([](App& a) { a.terminalInDoubt = true; }); };
    const auto notRead = [](TextInserterTest& t) {
        t.context.method = CapturedContext::Method::none;
        t.context.selectedRange.reset();
    };
    const std::vector<Case> cases{
        {"in doubt, its field not read",
         [&](TextInserterTest& t) {
             inDoubt(t);
             notRead(t);
         },
         true},
        {"in doubt, no focus known",
         [&](TextInserterTest& t) {
             inDoubt(t);
             notRead(t);
             t.context.element = nullptr;
         },
         true},
        {"with a terminal inside, its text field not read",
         [&](TextInserterTest& t) {
             t.setFrontProgram([](App& a) { a.holdsPseudoTerminal = true; });
             t.field->setRole(std::string(platform::accessibility::roles::text));
             notRead(t);
         },
         true},
        {"in doubt, its field read", [&](TextInserterTest& t) { inDoubt(t); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        desktop.keys->clear();
        c.arrange(*this);
        const Outcome lines = insert("uno\ndos");
        if (c.asTerminal) {
            EXPECT_EQ(lines, Outcome::copied(TextInserter::severalLinesMessage));
            EXPECT_TRUE(desktop.keys->events().empty());
            EXPECT_EQ(field->text(), "hola mundo");
            EXPECT_EQ(desktop.pasteboard->string(), "uno\ndos");
        } else {
            EXPECT_EQ(lines, Outcome::inserted(5, true));
            EXPECT_EQ(field->text(), "hola uno\ndos");
        }

        SetUp();
        desktop.keys->clear();
        c.arrange(*this);
        Parlox::PointOfNoReturn point;
        EXPECT_EQ(TextInserter::insert("planeta", context, desktop.services(), &point).kind, Outcome::Kind::inserted);
        EXPECT_EQ(field->text(), "hola planeta");
        EXPECT_EQ(point.passedIntoTerminal(), c.asTerminal);
        ASSERT_EQ(desktop.keys->events().size(), 1u);
        EXPECT_EQ(desktop.keys->events()[0].target, KeyTarget::mayBeTerminal);
    }
}

// The scheduler of a desktop whose main thread runs while a job waits: the
// work posted to it runs during each of the job's sleeps.
class MainRunsWhileJobsSleep final : public platform::Scheduler {
public:
    explicit MainRunsWhileJobsSleep(std::shared_ptr<platform::ManualScheduler> manual) : manual_(std::move(manual)) {}
    void post(Work work) override { manual_->post(std::move(work)); }
    platform::TimerHandle after(double seconds, Work work) override { return manual_->after(seconds, std::move(work)); }
    platform::TimerHandle every(double seconds, Work work) override { return manual_->every(seconds, std::move(work)); }
    void background(Work job) override { manual_->background(std::move(job)); }
    bool sleep(double seconds, std::stop_token stop) override {
        manual_->runPosted();
        return manual_->sleep(seconds, stop);
    }
    platform::Date now() override { return manual_->now(); }
    MonotonicClock::time_point uptime() override { return manual_->uptime(); }

private:
    std::shared_ptr<platform::ManualScheduler> manual_;
};

// The terminal's paste key waits until the controller has let Escape go
// (an Escape as the answer shows is the terminal's), and not for ever.
TEST_F(TextInserterTest, TheTerminalsPasteKeyWaitsUntilEscapeIsHandedOver) {
    for (const bool handedOver : {true, false}) {
        SCOPED_TRACE(handedOver ? "the main thread hands it over" : "the main thread never answers");
        SetUp();
        field->setRole(std::string(platform::accessibility::roles::terminal));
        field->setTerminalCursor(10);
        auto services = desktop.services();
        services.scheduler = std::make_shared<MainRunsWhileJobsSleep>(desktop.scheduler);
        std::shared_ptr<Parlox::PointOfNoReturn> point;
        point = std::make_shared<Parlox::PointOfNoReturn>([&] {
            if (handedOver) services.scheduler->post([&] { point->handOverEscape(); });
        });
        std::optional<bool> handedOverAtTheKey;
        desktop.afterKey = [&](const platform::input::FakeKeySynth::Event&) {
            handedOverAtTheKey = point->escapeHandedOver();
        };
        EXPECT_EQ(TextInserter::insert("planeta", context, services, point.get()), Outcome::inserted(10, false));
        EXPECT_EQ(handedOverAtTheKey, handedOver);
    }
}

TEST(SessionText, ComparesNormalisedText) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    for (const Case& c : {Case{"Hola mundo", "  Hola mundo\r\n", true}, Case{"uno\r\ndos", "uno\ndos", true},
                          Case{"uno\rdos", "uno\ndos", true}, Case{"Hola", "hola", false},
                          Case{"caf\u00E9", "cafe\u0301", true}, Case{"", " \n", true}, Case{"a b", "ab", false}}) {
        EXPECT_EQ(Parlox::SessionText::same(c.a, c.b), c.same) << c.a << " | " << c.b;
    }
}

}  // namespace
}  // namespace dictation_test
