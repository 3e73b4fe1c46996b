#include "app/Insertion/EdgesKeptOut.hpp"

#include "app/Insertion/HeldKeys.hpp"
#include "app/Insertion/PasteLanding.hpp"
#include "app/Insertion/SelectionReadBack.hpp"
#include "app/Support/Settle.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {

namespace {

using platform::accessibility::TextRange;

}  // namespace

bool EdgesKeptOut::keysGo(const DesktopServices& desktop, int32_t pid) {
    return HeldKeys::released(desktop, "seleccionar") && desktop.workspace->frontmostProcessId() == pid;
}

std::optional<int64_t> EdgesKeptOut::afterKey(const DesktopServices& desktop, platform::accessibility::Element& element,
                                              int64_t caret, const std::function<void()>& press) {
    const auto selectionBefore = element.selectedTextRange();
    press();
    std::optional<int64_t> now;
    const auto caretMoved = [&] { return (now = element.caretOffset()) && *now != caret; };
    bool selectionMoved = false;
    // A busy program moves its caret a while after the key.
    if (!PasteLanding::within(*desktop.scheduler, [&] {
            return caretMoved() || (selectionMoved = element.selectedTextRange() != selectionBefore);
        }))
        return std::nullopt;
    if (selectionMoved) {
        // The selection may be told before the caret: the caret is given a
        // while to follow. One that tells it late beside a line of its own (a
        // bullet drawn apart) tells it only after the next key: the key
        // moved the selection all the same.
        if (!Settle::within(*desktop.scheduler, caretLag, PasteLanding::lookInterval, caretMoved)) return caret;
    }
    return now;
}

EdgesKeptOut EdgesKeptOut::confirmed(platform::accessibility::Element& element, const TextRange& between,
                                     int64_t caretAt) {
    const EdgesKeptOut unconfirmed{Result::unconfirmed, between.location, between.length};
    if (element.caretOffset() != caretAt) return unconfirmed;
    // Told where the field tells it: a selection across objects may be in doubt, its caret still told.
    const auto told = element.selectedTextRange();
    if (told && *told != between) return unconfirmed;
    return {Result::narrowed, between.location, between.length};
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
    const EdgesKeptOut unconfirmed{Result::unconfirmed, between.location, between.length};
    int64_t at = *caret;
    // A key that crosses a line of its own whole (a bullet drawn apart) is one step.
    for (int64_t press = 0; at != target; ++press) {
        if (press == presses || !keysGo(desktop, pid)) return press == 0 ? EdgesKeptOut{} : unconfirmed;
        const auto now = afterKey(desktop, element, at, [&] { desktop.keys->moveSelectionEnd(backward); });
        if (!now || (backward ? *now < target : *now > target)) return unconfirmed;
        at = *now;
    }
    return confirmed(element, between, target);
}

EdgesKeptOut EdgesKeptOut::remadeByKeys(const DesktopServices& desktop, platform::accessibility::Element& element,
                                        const TextRange& between, int32_t pid) {
    const int64_t target = between.location + between.length;
    const auto first = element.textInRange({between.location, 1});
    const int64_t anchorWidth = first && !first->empty() ? 1 : 2;  // a character beyond the BMP is two units
    const TextRange anchor{between.location, anchorWidth};
    if (anchorWidth > between.length || !keysGo(desktop, pid) || !element.setSelectedTextRange(anchor)) return {};
    const EdgesKeptOut unconfirmed{Result::unconfirmed, between.location, between.length};
    // From here on the selection is no longer the user's: a narrowing that does not come is no paste.
    if (!PasteLanding::within(*desktop.scheduler, [&] { return element.caretOffset() == anchor.location + anchorWidth; }))
        return unconfirmed;
    const auto text = element.textInRange(between);
    if (!text) return unconfirmed;
    int64_t at = anchor.location + anchorWidth;
    // Each key is checked before the next, and there are never more than the units to go.
    int64_t keysLeft = between.length + 2 * keysBeyondTheEdge;
    const auto key = [&](const std::function<void()>& press) -> bool {
        if (keysLeft-- <= 0 || !keysGo(desktop, pid)) return false;
        const auto now = afterKey(desktop, element, at, press);
        if (!now) return false;
        at = *now;
        return true;
    };
    const auto lineBreakBefore = [&](int64_t to) {
        const auto rest = platform::substringUtf16(*text, static_cast<size_t>(at - between.location),
                                                   static_cast<size_t>(to - at));
        return rest && rest->find('\n') != std::string::npos;
    };
    // A line at a time while a line break lies ahead; one too far is taken back.
    while (at < target && lineBreakBefore(target)) {
        const int64_t from = at;
        if (!key([&] { desktop.keys->moveSelectionEndByLine(false); })) return unconfirmed;
        if (at > target) {
            if (!key([&] { desktop.keys->moveSelectionEndByLine(true); }) || at != from) return unconfirmed;
            break;
        }
    }
    // Then to the line's end, and a character at a time to the narrowed end.
    if (at < target && !lineBreakBefore(target))
        if (!key([&] { desktop.keys->selectToLineEnd(); })) return unconfirmed;
    while (at != target) {
        const bool back = at > target;
        if (!key([&] { desktop.keys->moveSelectionEnd(back); })) return unconfirmed;
        if (back ? at < target : at > target) return unconfirmed;
    }
    return confirmed(element, between, target);
}

EdgesKeptOut EdgesKeptOut::narrow(const DesktopServices& desktop, const platform::accessibility::ElementRef& element,
                                  const std::optional<TextRange>& selection, bool toldNow,
                                  const SelectionEdges& edges, int32_t pid) {
    if (!element || !selection || selection->length <= 0) return {};
    // Measured in the field's own text: its line ends may not be the copy's.
    const auto shown = element->textInRange(*selection);
    if (!shown) return {};
    const TextRange between = edges.within(*shown, *selection);
    if (between.length <= 0) return {};
    // Selected so already (a range found without its edges): a browser's
    // editor drops a selection set over itself.
    if (between == *selection && toldNow) return {Result::narrowed, between.location, between.length};
    // A document or a rich-text editor may take no selection across its
    // objects over accessibility, or take it and not show it: there the
    // selection is narrowed as the user would narrow it.
    if (element->holdsMoreThanText())
        if (const auto kept = byKeys(desktop, *element, *selection, between, pid); kept.result != Result::notNarrowed)
            return kept;
    // The layout at the end away from the caret, and no selection that
    // leaves it out taken over accessibility: the selection is made again
    // from the narrowed start.
    if (!element->setSelectedTextRange(between)) {
        if (!element->holdsMoreThanText())
            if (const auto kept = byKeys(desktop, *element, *selection, between, pid);
                kept.result != Result::notNarrowed)
                return kept;
        return remadeByKeys(desktop, *element, between, pid);
    }
    const auto lead = static_cast<size_t>(between.location - selection->location);
    const std::string replaced =
        platform::substringUtf16(*shown, lead, static_cast<size_t>(between.length)).value_or("");
    bool held = false;
    const auto shows = [&] {
        return (held = SelectionReadBack::holds(*element, between.location, between.length, replaced)) ||
               SelectionReadBack::unreadable(*element);
    };
    // A browser's editor that tells the line and its end as the line alone
    // takes the line's range for the selection it has: from a caret, shown
    // first, it is one.
    if (!Settle::within(*desktop.scheduler, firstLook, PasteLanding::lookInterval, shows)) {
        const TextRange caret{between.location, 0};
        if (element->setSelectedTextRange(caret))
            PasteLanding::within(*desktop.scheduler, [&] { return element->selectedTextRange() == caret; });
        element->setSelectedTextRange(between);
        PasteLanding::within(*desktop.scheduler, shows);
    }
    // One the field does not confirm (its offsets in doubt) was taken all the same.
    if (!held && !SelectionReadBack::unreadable(*element))
        return {Result::unconfirmed, between.location, between.length};
    return {Result::narrowed, between.location, between.length};
}

}  // namespace Parlox
