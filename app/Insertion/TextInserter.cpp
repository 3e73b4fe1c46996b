#include "app/Insertion/TextInserter.hpp"

#include "app/Insertion/BulletTakenIn.hpp"
#include "app/Insertion/Clipboard.hpp"
#include "app/Insertion/DrawnItemLabels.hpp"
#include "app/Insertion/EdgesKeptOut.hpp"
#include "app/Insertion/HeldKeys.hpp"
#include "app/Insertion/KeyTargets.hpp"
#include "app/Insertion/NumberedByPlace.hpp"
#include "app/Insertion/OutsideTheAnswer.hpp"
#include "app/Insertion/PasteLanding.hpp"
#include "app/Insertion/SelectionKeys.hpp"
#include "app/Insertion/SelectionReadBack.hpp"
#include "app/Insertion/SelectionWalk.hpp"
#include "app/Insertion/SessionText.hpp"
#include "app/Insertion/ShownForm.hpp"
#include "app/Insertion/TextReplacement.hpp"
#include "app/Insertion/UsersSelection.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/Settle.hpp"
#include "platform/foundation/Trim.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {

bool TextInserter::select(const platform::accessibility::ElementRef& element, int64_t location, int64_t length) {
    if (!element) return false;
    return element->setSelectedTextRange({location, length});
}

namespace {

using platform::accessibility::TextRange;
using platform::input::KeyTarget;

bool passes(PointOfNoReturn* point, bool intoTerminal) { return !point || point->pass(intoTerminal); }

// The text goes to the pasteboard for the user, unless it does not take it.
TextInserter::Outcome copyInstead(Clipboard& clipboard, const std::string& text, const char* message,
                                  PointOfNoReturn* point) {
    if (!passes(point, false)) return TextInserter::Outcome::calledOff();
    if (clipboard.put(text)) return TextInserter::Outcome::copied(message);
    return TextInserter::Outcome::failed(TextInserter::notCopiedMessage);
}

// Past the point into a terminal, the key waits (a second at most) until
// Escape is the terminal's again.
bool passesIntoTerminal(PointOfNoReturn* point, platform::Scheduler& scheduler) {
    if (!passes(point, true)) return false;
    if (point) Settle::within(scheduler, [&] { return point->escapeHandedOver(); });
    return true;
}

// Why a paste stopped before its key.
enum class HeldBack { notWritten, calledOff, keyHeld, switchedApp };

// Pastes into the program `pid`, the key going out only past `point`, with
// Escape and the shortcut let go and the program still in front; when it
// did not go, or the program did not take the text (`shown`: the field
// shows it), what became of the insertion.
std::optional<TextInserter::Outcome> pasteFailure(Clipboard& clipboard, const std::string& text, KeyTarget keys,
                                                  bool asTerminal, int32_t pid, PointOfNoReturn* point,
                                                  const DesktopServices& desktop, std::function<bool()> shown,
                                                  std::function<bool()> changed) {
    HeldBack heldBack = HeldBack::notWritten;
    const auto holdBack = [&](HeldBack why) {
        heldBack = why;
        return false;
    };
    Clipboard::Gates gates;
    // A held Escape's call-off comes in while the key waits for its release.
    gates.mayWrite = [&] {
        if (!HeldKeys::released(desktop, "pegar")) return holdBack(HeldBack::keyHeld);
        return point && point->calledOff() ? holdBack(HeldBack::calledOff) : true;
    };
    gates.mayPost = [&] {
        if (!(asTerminal ? passesIntoTerminal(point, *desktop.scheduler) : passes(point, false)))
            return holdBack(HeldBack::calledOff);
        if (!HeldKeys::released(desktop, "pegar")) return holdBack(HeldBack::keyHeld);
        if (desktop.workspace->frontmostProcessId() != pid) return holdBack(HeldBack::switchedApp);
        return true;
    };
    gates.keyHeld = [&] { heldBack = HeldBack::keyHeld; };
    gates.shown = std::move(shown);
    gates.changed = std::move(changed);
    switch (clipboard.paste(text, keys, pid, gates)) {
        case Clipboard::Paste::taken:
            return std::nullopt;
        case Clipboard::Paste::notTaken:
            // The text stays where a late paste finds it.
            return copyInstead(clipboard, text, TextInserter::notPastedMessage, point);
        case Clipboard::Paste::heldBack:
            break;
    }
    switch (heldBack) {
        case HeldBack::calledOff:
            return TextInserter::Outcome::calledOff();
        case HeldBack::keyHeld:
            return copyInstead(clipboard, text, TextInserter::keyHeldMessage, point);
        case HeldBack::switchedApp:
            return copyInstead(clipboard, text, TextInserter::switchedAppMessage, point);
        case HeldBack::notWritten:
            break;
    }
    return TextInserter::Outcome::failed(TextInserter::notCopiedMessage);
}

bool hasSeveralLines(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

TextInserter::Outcome TextInserter::insert(const std::string& text, const CapturedContext& context,
                                           const DesktopServices& desktop, PointOfNoReturn* point) {
    Clipboard clipboard(desktop);
    // A look the desktop leaves unanswered keeps the road the capture found.
    if (platform::accessibility::isMissing(desktop.accessibility->trustGap()))
        return copyInstead(clipboard, text, noPermissionMessage, point);
    const auto front = desktop.workspace->frontmostApplication();
    if (!context.pid || !front || front->processIdentifier != *context.pid)
        return copyInstead(clipboard, text, switchedAppMessage, point);
    if (context.acrossTableCells) return copyInstead(clipboard, text, tableCellsMessage, point);
    const KeyTarget keys = keyTargetFor(context.element, front);
    const bool asTerminal = takenAsTerminal(keys, context);
    if (asTerminal && hasSeveralLines(text)) return copyInstead(clipboard, text, severalLinesMessage, point);
    if (keys == KeyTarget::terminal) return insertAtCursor(text, context, desktop, point);

    // The selection just before the paste: where the text lands.
    std::optional<TextRange> selection;
    if (context.element) selection = context.element->selectedTextRange();
    const bool toldNow = selection.has_value();
    if (!selection) selection = context.selectedRange;
    // The white space at the selection's edges stays: the selection is
    // narrowed to what lies between, or, where the field does not let it
    // be, the white space goes in again with the answer.
    const bool holdsMore = context.element && context.element->holdsMoreThanText();
    Road road{text, context, desktop, point, clipboard, keys, asTerminal, {}, text, false,
              SelectionEdges::around(context.selectedText, text, holdsMore), {}, false, {}};
    if (selection) road.location = selection->location;
    // What the answer takes the place of, where the selection is known.
    road.replaced = placeReplaced(context, selection, road.edges);
    if (!road.edges.keepsAny()) {
        intoDrawnItems(road, selection, false);
        return asWritten(pastedOnto(road), road, text);
    }
    const auto users =
        context.element && selection ? UsersSelection::of(*context.element, *selection) : UsersSelection{};
    const auto kept = EdgesKeptOut::narrow(desktop, context.element, selection, toldNow, road.edges, *context.pid);
    // Whatever does not go in leaves the selection as the user left it.
    const auto notPutIn = [&](Outcome outcome) {
        if (kept.moved && outcome.kind != Outcome::Kind::inserted && fieldAsBefore(road))
            users.madeAgain(desktop, *context.element, *context.pid);
        return outcome;
    };
    switch (kept.result) {
        case EdgesKeptOut::Result::narrowed:
            road.location = kept.location;
            road.edgesKept = true;
            break;
        // Only a plain field's copy is its text: a document's writes its
        // list labels' indents as white space too.
        case EdgesKeptOut::Result::notNarrowed:
            if (holdsMore) break;
            road.pasted = road.edges.leading + text + road.edges.trailing;
            road.edgesGoInAgain = true;
            road.edgesKept = true;
            break;
        // A paste now would go over what the field selects, which is not known.
        case EdgesKeptOut::Result::unconfirmed:
            return notPutIn(copyInstead(clipboard, text, notPastedMessage, point));
    }
    intoDrawnItems(road, selection, kept.labelDrawn);
    return notPutIn(asWritten(pastedOnto(road), road, text));
}

void TextInserter::intoDrawnItems(Road& road, const std::optional<TextRange>& selection, bool labelDrawn) {
    if (!road.location || road.edgesGoInAgain) return;
    const auto labels = DrawnItemLabels::at(road.context, selection, *road.location, labelDrawn);
    if (!labels) return;
    road.pasted = labels->withoutLabels(road.text);
    road.text = labels->shown(road.pasted);
}

TextInserter::Outcome TextInserter::asWritten(Outcome outcome, const Road& road, const std::string& written) {
    if (road.text == written) return outcome;
    if (outcome.kind == Outcome::Kind::inserted) outcome.putIn = road.text;
    // The user gets the answer as written, its labels too.
    if (outcome.kind == Outcome::Kind::copied && !road.clipboard.put(written))
        outcome = Outcome::failed(notCopiedMessage);
    return outcome;
}

bool TextInserter::fieldAsBefore(const Road& road) {
    // Where the paste changed the field, the user's selection is not there to make again.
    if (!road.fieldBefore) return true;
    const auto now = road.context.element->value();
    return !now || *now == *road.fieldBefore;
}

TextInserter::Outcome TextInserter::pastedOnto(Road& road) {
    auto& [text, context, desktop, point, clipboard, keys, asTerminal, location, pasted, edgesGoInAgain, edges,
           replaced, edgesKept, fieldBefore] = road;
    const auto told = [&](Outcome outcome) {
        outcome.edgesKept = edgesKept && outcome.kind == Outcome::Kind::inserted;
        if (outcome.edgesKept) outcome.replaced = edges.replaced;
        return outcome;
    };
    // The field as it is before the key, to tell when the paste shows and what it changed.
    std::optional<PasteLanding> landing;
    if (context.element && location) landing.emplace(context.element, *location, edgesGoInAgain ? pasted : text);
    const FieldRead before = landing ? FieldRead{landing->valueBefore(), landing->readWholeBefore()}
                                     : FieldRead::of(context.element.get());
    fieldBefore = before.text;
    const auto shown = [&] { return landing->shows(); };
    const auto changed = [&] { return landing->changedAndSettled(); };

    // The insertion is never cut short once its key is out: the user's pasteboard must come back.
    if (auto failure = pasteFailure(clipboard, pasted, keys, asTerminal, *context.pid, point, desktop,
                                    landing ? std::function<bool()>(shown) : nullptr,
                                    landing ? std::function<bool()>(changed) : nullptr))
        return *failure;
    // Nothing is told before the field is seen changed only where the answer went.
    const auto spread = [&]() -> std::optional<Outcome> {
        return takenBackWhereItSpread(desktop, context, before, replaced, edges.replaced, text, clipboard, point);
    };
    // The field as this insertion leaves it, on every road that puts the answer in.
    const auto left = [&](Outcome outcome) {
        if (context.element) outcome = withFieldReads(std::move(outcome), before, *context.element);
        return told(std::move(outcome));
    };
    if (edgesGoInAgain) {
        const Outcome outcome = answerWithItsEdges(desktop, landing, location, edges, clipboard, text, point);
        if (outcome.kind == Outcome::Kind::inserted)
            if (auto takenBack = spread()) return *takenBack;
        return outcome.kind == Outcome::Kind::inserted ? left(outcome) : told(outcome);
    }
    if (!landing) {
        // Where the answer went is not known: the field is judged once it has changed.
        if (context.element && changedFrom(desktop, *context.element, before))
            if (auto takenBack = spread()) return *takenBack;
        return left(Outcome::inserted(location, false));
    }
    Landed landed = selectOnceShown(desktop, context.element, *location, text, *landing);
    // A program that holds more than text may change a list's labels with
    // the paste: make the answer an item, its label before it, or take the
    // label that opened the selection with the item the answer replaced
    // whole. Where the field reads only so, the answer is at its one place.
    if (landed == Landed::changed && context.element->holdsMoreThanText()) {
        if (const auto place = placeAlone(context, before, replaced, edges.replaced, text)) {
            location = place->location;
            landed = selectShown(desktop, context.element, *place, text);
        } else if (const auto end = endWhereOnlyReplaced(context, before, replaced, edges.replaced, text)) {
            caretAfter(desktop, *context.element, *end);
        }
    }
    // Told selected, it is left as the user's keys leave a selection (BulletTakenIn), or not at all.
    if (landed == Landed::selected &&
        !BulletTakenIn::selectedAsByKeys(desktop, *context.element, *location, text, *context.pid)) {
        landed = Landed::unselected;
        caretAfterTheAnswer(desktop, *context.element, *location, text);
    } else if (landed == Landed::unselected &&
               selectedByKeys(desktop, *context.element, *location, text, *context.pid)) {
        landed = Landed::selected;
    }
    if (landed == Landed::nowhere) return copyInstead(clipboard, text, notPastedMessage, point);
    if (auto takenBack = spread()) return *takenBack;
    // Shown, its selection not confirmed: in the field all the same, where the undo finds it.
    return left(Outcome::inserted(location, landed == Landed::selected));
}

std::optional<TextRange> TextInserter::placeReplaced(const CapturedContext& context,
                                                     const std::optional<TextRange>& selection,
                                                     const SelectionEdges& edges) {
    if (!selection || !context.element) return selection;
    if (!edges.keepsAny()) return selection;
    // Measured in the field's own text: its line ends and labels may not be the copy's.
    const auto shown = context.element->textInRange(*selection);
    if (!shown) return std::nullopt;
    return edges.within(*shown, *selection, SelectionEdges::opensALineOf(*context.element, selection->location));
}

// What the field read before the paste and reads as the insertion leaves
// it: a next round is one more step of the program's undo only where
// nothing else changed the field between.
TextInserter::Outcome TextInserter::withFieldReads(Outcome outcome, const FieldRead& before,
                                                   platform::accessibility::Element& element) {
    outcome.fieldBefore = before.text;
    outcome.fieldBeforeWhole = before.whole;
    outcome.fieldLeft = element.value();
    outcome.fieldLeftWhole = outcome.fieldLeft && element.lastValueWhole();
    return outcome;
}

TextInserter::FieldRead TextInserter::FieldRead::of(platform::accessibility::Element* element) {
    if (!element) return {};
    FieldRead read{element->value(), false};
    read.whole = read.text && element->lastValueWhole();
    return read;
}

bool TextInserter::changedFrom(const DesktopServices& desktop, platform::accessibility::Element& element,
                               const FieldRead& before) {
    if (!before.text || !before.whole) return false;
    // Changed, and read so twice in a row: a program may show a paste in steps.
    std::optional<std::string> last;
    return PasteLanding::within(*desktop.scheduler, [&] {
        const auto now = element.value();
        const bool settled = now && *now != *before.text && now == last;
        last = now;
        return settled;
    });
}

std::optional<bool> TextInserter::onlyReplaced(const CapturedContext& context, const FieldRead& before,
                                               const std::optional<std::string>& now,
                                               const std::optional<TextRange>& place, const std::string& replaced,
                                               const std::string& text) {
    // A field read in part (a document longer than its window) may read
    // otherwise after the paste for what it then shows: it cannot tell.
    if (!context.element || !before.text || !before.whole) return std::nullopt;
    if (!now || !context.element->lastValueWhole()) return std::nullopt;
    return OutsideTheAnswer::onlyReplaced(*before.text, *now, place, replaced, text,
                                          FieldLabels::of(context.selectedText, context.element->holdsMoreThanText()));
}

std::optional<TextRange> TextInserter::placeAlone(const CapturedContext& context, const FieldRead& before,
                                                  const std::optional<TextRange>& place, const std::string& replaced,
                                                  const std::string& text) {
    const auto now = context.element->value();
    if (onlyReplaced(context, before, now, place, replaced, text) != std::optional<bool>(true)) return std::nullopt;
    const auto places = ShownForm::placesIn(*now, text);
    // The paste's own place only: the same text of the user's elsewhere is not the answer.
    if (places.size() != 1 || !ShownForm::placesIn(*before.text, text).empty()) return std::nullopt;
    return places.front();
}

std::optional<int64_t> TextInserter::endWhereOnlyReplaced(const CapturedContext& context, const FieldRead& before,
                                                          const std::optional<TextRange>& place,
                                                          const std::string& replaced, const std::string& text) {
    if (!place) return std::nullopt;
    const auto now = context.element->value();
    if (onlyReplaced(context, before, now, place, replaced, text) != std::optional<bool>(true)) return std::nullopt;
    // What followed the place replaced follows the answer, its list's items numbered again.
    const auto end = NumberedByPlace::restIn(*before.text, place->location + place->length, *now);
    if (!end || *end < place->location) return std::nullopt;
    return end;
}

std::optional<TextInserter::Outcome> TextInserter::takenBackWhereItSpread(
    const DesktopServices& desktop, const CapturedContext& context, const FieldRead& before,
    const std::optional<TextRange>& place, const std::string& replaced, const std::string& text,
    Clipboard& clipboard, PointOfNoReturn* point) {
    if (!context.element) return std::nullopt;
    const auto now = context.element->value();
    const auto only = onlyReplaced(context, before, now, place, replaced, text);
    if (!only || *only) return std::nullopt;
    // The program's undo would take back whatever changed the field last:
    // where the answer shows no more often than before, that was not the
    // paste (the user typed while the program ignored it).
    if (ShownForm::placesIn(*now, text).size() <= ShownForm::placesIn(*before.text, text).size())
        return copyInstead(clipboard, text, changedMoreLeftMessage, point);
    const TextReplacement::Target target{*context.pid, context.element, std::nullopt, text, {}};
    const auto back = TextReplacement::takeBackPaste(desktop, target, *before.text);
    const bool taken = back.kind == TextReplacement::Outcome::Kind::commandZ;
    return copyInstead(clipboard, text, taken ? changedMoreMessage : changedMoreLeftMessage, point);
}

TextInserter::Landed TextInserter::awaitShown(const DesktopServices& desktop, PasteLanding& landing,
                                              const std::function<bool()>& shows) {
    const auto showsNow = [&] { return shows ? shows() : landing.shows(); };
    bool shown = false;
    if (!PasteLanding::within(*desktop.scheduler, [&] { return (shown = showsNow()) || landing.changedAndSettled(); }))
        return Landed::nowhere;
    return shown ? Landed::unselected : Landed::changed;
}

TextInserter::Outcome TextInserter::answerWithItsEdges(const DesktopServices& desktop,
                                                       std::optional<PasteLanding>& landing,
                                                       std::optional<int64_t> location, const SelectionEdges& edges,
                                                       Clipboard& clipboard, const std::string& text,
                                                       PointOfNoReturn* point) {
    // Where the answer begins, after the white space that went in before it.
    if (location) *location += static_cast<int64_t>(platform::utf16Length(edges.leading));
    if (!landing) return Outcome::inserted(location, false);
    // Its edges' white space around it is the user's: it is left unselected.
    if (awaitShown(desktop, *landing) == Landed::nowhere)
        return copyInstead(clipboard, text, notPastedMessage, point);
    return Outcome::inserted(location, false);
}

TextInserter::Landed TextInserter::selectOnceShown(const DesktopServices& desktop,
                                                   const platform::accessibility::ElementRef& element,
                                                   int64_t location, const std::string& text, PasteLanding& landing,
                                                   const std::function<bool()>& shows) {
    // Selected only once the paste shows: a selection set before is what a
    // program that pastes late would replace.
    const Landed landed = awaitShown(desktop, landing, shows);
    if (landed != Landed::unselected) return landed;
    desktop.scheduler->sleep(selectDelay);
    const auto length = landing.shownLength();
    if (!length) return Landed::unselected;
    return selectShown(desktop, element, {location, *length}, text);
}

TextInserter::Landed TextInserter::selectShown(const DesktopServices& desktop,
                                               const platform::accessibility::ElementRef& element,
                                               const TextRange& shown, const std::string& text) {
    const auto set = desktop.scheduler->uptime();
    if (!select(element, shown.location, shown.length)) return Landed::unselected;
    const auto holds = [&] { return SelectionReadBack::holds(*element, shown.location, shown.length, text); };
    // A program busy pasting applies the selection late, or never: the text is there either way.
    bool held = SelectionReadBack::settled(*desktop.scheduler, PasteLanding::readBackLimit, holds,
                                           [&] { return SelectionReadBack::unreadable(*element); });
    // A busy document may take the line break after it later still.
    if (held && SelectionReadBack::mayTakeItsBreak(*element, shown.location, shown.length))
        held = SelectionReadBack::keptUntil(*desktop.scheduler, set, SelectionReadBack::widenedWithin, holds);
    return held ? Landed::selected : Landed::unselected;
}

bool TextInserter::selectedByKeys(const DesktopServices& desktop, platform::accessibility::Element& element,
                                  int64_t location, const std::string& text, int32_t pid) {
    const auto value = element.value();
    const auto length = value ? ShownForm::lengthAt(*value, location, text) : std::nullopt;
    if (!length) return false;
    const int64_t end = location + *length;
    // The answer begins its line and ends it: its line's end is its own.
    const auto breakAt = [&](int64_t at) {
        return at < 0 || at >= static_cast<int64_t>(platform::utf16Length(*value)) ||
               platform::substringUtf16(*value, static_cast<size_t>(at), 1) == std::optional<std::string>("\n");
    };
    // Asked to select the answer, the field selected on from its start.
    const auto told = element.selectedTextRange();
    bool held = false;
    if (told && told->location == location && told->length > *length && breakAt(location - 1) && breakAt(end) &&
        SelectionKeys::mayGo(desktop, pid)) {
        desktop.keys->collapseSelectionToStart();
        if (PasteLanding::within(*desktop.scheduler, [&] { return element.caretOffset() == location; }) &&
            SelectionWalk::to(desktop, element, location, end, pid))
            held = SelectionReadBack::settled(
                *desktop.scheduler, PasteLanding::readBackLimit,
                [&] { return SelectionReadBack::holdsAsSelected(element, location, *length, text); },
                [&] { return SelectionReadBack::unreadable(element); });
    }
    // Whole or not at all: no more and no less is left selected, else the caret after it.
    if (!held) caretAfter(desktop, element, end);
    return held;
}

void TextInserter::caretAfterTheAnswer(const DesktopServices& desktop, platform::accessibility::Element& element,
                                       int64_t location, const std::string& text) {
    const auto value = element.value();
    if (const auto length = value ? ShownForm::lengthAt(*value, location, text) : std::nullopt)
        caretAfter(desktop, element, location + *length);
}

void TextInserter::caretAfter(const DesktopServices& desktop, platform::accessibility::Element& element,
                              int64_t end) {
    // A browser tells a caret at a paragraph's end as at the next one's start.
    const auto atTheEnd = [&](int64_t at) {
        return at == end || (at == end + 1 && element.textInRange({end, 1}) == std::optional<std::string>("\n"));
    };
    // A selection in doubt may still be the answer, whatever its caret tells.
    const auto there = [&] {
        if (const auto told = element.selectedTextRange()) return told->length == 0 && atTheEnd(told->location);
        if (element.selectionInDoubt()) return false;
        const auto caret = element.caretOffset();
        return caret && atTheEnd(*caret);
    };
    if (SelectionReadBack::settled(*desktop.scheduler, PasteLanding::lookInterval, there)) return;
    element.setSelectedTextRange({end, 0});
    if (!SelectionReadBack::settled(*desktop.scheduler, SelectionKeys::caretLag, there))
        Log::info("La respuesta no qued\u00F3 sin seleccionar");
}

// A terminal pastes at its cursor and cannot replace a selection.
TextInserter::Outcome TextInserter::insertAtCursor(const std::string& text, const CapturedContext& context,
                                                   const DesktopServices& desktop, PointOfNoReturn* point) {
    Clipboard clipboard(desktop);
    const auto cursor = context.element ? context.element->caretOffset() : std::nullopt;
    const auto shown = [&] { return shownAtCursor(context.element, *cursor, text).has_value(); };
    if (auto failure = pasteFailure(clipboard, text, KeyTarget::terminal, true, *context.pid, point, desktop,
                                    cursor ? std::function<bool()>(shown) : nullptr, nullptr))
        return *failure;
    // A terminal without accessibility cannot be read back.
    if (!context.element) return Outcome::inserted(std::nullopt, false);
    // One that no longer tells its cursor has hung or gone: the text may be nowhere.
    if (cursor)
        if (const auto at = landedAtCursor(context.element, *cursor, text, *desktop.scheduler))
            return Outcome::inserted(at, false);
    return copyInstead(clipboard, text, notPastedMessage, point);
}

std::optional<int64_t> TextInserter::shownAtCursor(const platform::accessibility::ElementRef& element,
                                                   int64_t cursorBefore, const std::string& text) {
    const auto length = static_cast<int64_t>(platform::utf16Length(text));
    const auto cursor = element->caretOffset();
    if (!cursor || *cursor < cursorBefore + length) return std::nullopt;
    const auto shown = element->textInRange({*cursor - length, length});
    if (!shown || !SessionText::same(*shown, text)) return std::nullopt;
    return *cursor - length;
}

std::optional<int64_t> TextInserter::landedAtCursor(const platform::accessibility::ElementRef& element,
                                                    int64_t cursorBefore, const std::string& text,
                                                    platform::Scheduler& scheduler) {
    std::optional<int64_t> at;
    // The program echoes the paste a while after the terminal sent it, on a busy machine seconds after.
    PasteLanding::within(scheduler, [&] { return (at = shownAtCursor(element, cursorBefore, text)).has_value(); });
    return at;
}

}  // namespace Parlox
