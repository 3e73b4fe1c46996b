#include "app/Insertion/EdgesKeptOut.hpp"

#include <algorithm>

#include "app/Insertion/PasteLanding.hpp"
#include "app/Insertion/SelectionKeys.hpp"
#include "app/Insertion/SelectionReadBack.hpp"
#include "app/Insertion/SelectionWalk.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/Settle.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {

namespace {

using platform::accessibility::TextRange;

// Whether a list's label stands on a line of its own right before `at`:
// read back over the line break before it, an indent, a number of three
// digits and its point, and white space.
bool afterALabelOfItsOwn(platform::accessibility::Element& element, int64_t at) {
    constexpr int64_t lineOfALabel = 16;
    const int64_t from = std::max<int64_t>(at - lineOfALabel, 0);
    const auto before = element.textInRange({from, at - from});
    if (!before || before->empty() || before->back() != '\n') return false;
    const auto layout = SelectionEdges::layoutOf(*before, true, true);
    return layout.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

}  // namespace

EdgesKeptOut EdgesKeptOut::confirmed(const DesktopServices& desktop, platform::accessibility::Element& element,
                                     const TextRange& between, int64_t caretAt) {
    // Told where the field tells it: a selection across objects may be in
    // doubt, its caret still told. A busy editor's script may set the
    // selection again a moment after the caret moved.
    const bool shown = Settle::within(*desktop.scheduler, SelectionKeys::caretLag, PasteLanding::lookInterval, [&] {
        if (element.caretOffset() != caretAt) return false;
        const auto told = element.selectedTextRange();
        return !told || *told == between;
    });
    if (!shown) return {Result::unconfirmed, between.location, between.length, true};
    return {Result::narrowed, between.location, between.length, true};
}

EdgesKeptOut EdgesKeptOut::byKeys(const DesktopServices& desktop, platform::accessibility::Element& element,
                                  const TextRange& selection, const TextRange& between, int32_t pid) {
    const auto caret = element.caretOffset();
    const int64_t end = selection.location + selection.length, betweenEnd = between.location + between.length;
    if (!caret) return {};
    bool backward = false;
    if (*caret == end && between.location == selection.location)
        backward = true;
    else if (!(*caret == selection.location && betweenEnd == end))
        return {};
    const int64_t target = backward ? betweenEnd : between.location;
    const int64_t presses = (backward ? end - betweenEnd : between.location - selection.location) + keysBeyondTheEdge;
    const EdgesKeptOut unconfirmed{Result::unconfirmed, between.location, between.length, true};
    // No narrowing key reaches past the selection: one that did, the editor took for its own.
    const auto widened = [&] {
        const auto told = element.selectedTextRange();
        return told && (told->location < selection.location || told->location + told->length > end);
    };
    int64_t at = *caret;
    // A key that crosses a line of its own whole (a bullet drawn apart) is
    // one step. So is one from right after such a line that moves nothing
    // told, once: such a bullet before an item's text has a caret place on
    // each side of that element, which the field tells as one. After a
    // bullet drawn in an element of its own the field reads no text of,
    // twice: an item laid out as a row has one more, between it and its
    // text. Such a key is given only as long as a caret that lags, on top
    // of the keys the selection's edges take.
    int silentSteps = 0;
    for (int64_t press = 0; at != target; ++press) {
        if (press == presses + silentSteps || !SelectionKeys::mayGo(desktop, pid))
            return press == 0 ? EdgesKeptOut{} : unconfirmed;
        const int silentPlaces = !backward                            ? 0
                                 : element.bulletDrawnApartBefore(at) ? 2
                                 : afterALabelOfItsOwn(element, at)   ? 1
                                                                      : 0;
        const bool mayBeSilent = silentSteps < silentPlaces;
        const auto now = SelectionKeys::press(
            desktop, element, at, backward, [&] { desktop.keys->moveSelectionEnd(backward); },
            mayBeSilent ? SelectionKeys::caretLag : PasteLanding::readBackLimit);
        if (widened()) {
            EdgesKeptOut taken = unconfirmed;
            taken.widened = true;
            return taken;
        }
        if (!now && mayBeSilent) {
            ++silentSteps;
            continue;
        }
        if (!now || (backward ? *now < target : *now > target)) return unconfirmed;
        at = *now;
    }
    return confirmed(desktop, element, between, target);
}

EdgesKeptOut EdgesKeptOut::remadeByKeys(const DesktopServices& desktop, platform::accessibility::Element& element,
                                        const TextRange& between, int32_t pid) {
    const auto first = element.textInRange({between.location, 1});
    // A character beyond the Basic Multilingual Plane is two units.
    const TextRange anchor{between.location, first && !first->empty() ? 1 : 2};
    const int64_t anchorEnd = anchor.location + anchor.length;
    // Without a caret to follow the keys by, a paste would go over the layout too.
    if (!element.caretOffset()) return {Result::unconfirmed, between.location, between.length};
    if (anchor.length > between.length || !SelectionKeys::mayGo(desktop, pid) || !element.setSelectedTextRange(anchor))
        return {};
    // From here on the selection is no longer the user's: a narrowing that does not come is no paste.
    const EdgesKeptOut unconfirmed{Result::unconfirmed, between.location, between.length, true};
    if (!PasteLanding::within(*desktop.scheduler, [&] { return element.caretOffset() == anchorEnd; })) return unconfirmed;
    int keys = 0;
    const bool walked =
        SelectionWalk::to(desktop, element, anchorEnd, between.location + between.length, pid, &keys);
    Log::info("Selecci\u00F3n hecha de nuevo con " + std::to_string(keys) + " teclas");
    if (!walked) return unconfirmed;
    return confirmed(desktop, element, between, between.location + between.length);
}

EdgesKeptOut EdgesKeptOut::narrow(const DesktopServices& desktop, const platform::accessibility::ElementRef& element,
                                  const std::optional<TextRange>& selection, bool toldNow,
                                  const SelectionEdges& edges, int32_t pid) {
    if (!element || !selection || selection->length <= 0) return {};
    // Measured in the field's own text: its line ends may not be the copy's.
    const auto shown = element->textInRange(*selection);
    if (!shown) return {};
    const TextRange between =
        edges.within(*shown, *selection, SelectionEdges::opensALineOf(*element, selection->location));
    if (between.length <= 0) return {};
    // Selected so already (a range found without its edges): a browser's
    // editor drops a selection set over itself.
    if (between == *selection && toldNow) return {Result::narrowed, between.location, between.length};
    // A document or a rich-text editor may take no selection across its
    // objects over accessibility, or take it and not show it: there the
    // selection is narrowed as the user would narrow it.
    if (element->holdsMoreThanText()) {
        const auto kept = byKeys(desktop, *element, *selection, between, pid);
        if (kept.widened)
            return overAccessibility(desktop, *element, *selection, *shown, between, edges).value_or(kept);
        if (kept.result != Result::notNarrowed) return kept;
    }
    if (const auto set = overAccessibility(desktop, *element, *selection, *shown, between, edges)) return *set;
    // The layout at the end away from the caret, and no selection that
    // leaves it out taken over accessibility: the selection is made again
    // from the narrowed start.
    if (!element->holdsMoreThanText())
        if (const auto kept = byKeys(desktop, *element, *selection, between, pid); kept.result != Result::notNarrowed)
            return kept;
    return remadeByKeys(desktop, *element, between, pid);
}

std::optional<EdgesKeptOut> EdgesKeptOut::overAccessibility(const DesktopServices& desktop,
                                                            platform::accessibility::Element& element,
                                                            const TextRange& selection, const std::string& shown,
                                                            const TextRange& between, const SelectionEdges& edges) {
    if (!element.setSelectedTextRange(between)) return std::nullopt;
    const auto lead = static_cast<size_t>(between.location - selection.location);
    const std::string replaced =
        platform::substringUtf16(shown, lead, static_cast<size_t>(between.length)).value_or("");
    // A word processor draws the label the answer's takes the place of:
    // asked to select from it, it selects from after it.
    const size_t label = edges.labelTaken ? SelectionEdges::layoutOf(replaced, false, true).size() : 0;
    const auto labelUnits = static_cast<int64_t>(platform::utf16Length(replaced.substr(0, label)));
    const TextRange afterItsLabel{between.location + labelUnits, between.length - labelUnits};
    bool held = false, fromAfterItsLabel = false;
    const auto shows = [&] {
        held = SelectionReadBack::holds(element, between.location, between.length, replaced);
        fromAfterItsLabel = !held && label > 0 && label < replaced.size() &&
                            SelectionReadBack::holds(element, afterItsLabel.location, afterItsLabel.length,
                                                     replaced.substr(label));
        return held || fromAfterItsLabel || SelectionReadBack::unreadable(element);
    };
    // A browser's editor that tells the line and its end as the line alone
    // takes the line's range for the selection it has: from a caret, shown
    // first, it is one.
    if (!Settle::within(*desktop.scheduler, firstLook, PasteLanding::lookInterval, shows)) {
        const TextRange caret{between.location, 0};
        if (element.setSelectedTextRange(caret))
            PasteLanding::within(*desktop.scheduler, [&] { return element.selectedTextRange() == caret; });
        element.setSelectedTextRange(between);
        PasteLanding::within(*desktop.scheduler, shows);
    }
    if (fromAfterItsLabel) {
        EdgesKeptOut narrowed{Result::narrowed, afterItsLabel.location, afterItsLabel.length, true};
        narrowed.labelDrawn = true;
        return narrowed;
    }
    // One the field does not confirm (its offsets in doubt) was taken all the same.
    if (!held && !SelectionReadBack::unreadable(element))
        return EdgesKeptOut{Result::unconfirmed, between.location, between.length, true};
    return EdgesKeptOut{Result::narrowed, between.location, between.length, true};
}

}  // namespace Parlox
