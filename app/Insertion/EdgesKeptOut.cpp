#include "app/Insertion/EdgesKeptOut.hpp"

#include "app/Insertion/HeldKeys.hpp"
#include "app/Insertion/PasteLanding.hpp"
#include "app/Insertion/SelectionReadBack.hpp"
#include "app/Support/Settle.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {

namespace {

using platform::accessibility::TextRange;

// The UTF-16 units of layout `shown` begins (or ends) with.
int64_t layoutUnits(const std::string& shown, bool atEnd, bool labels) {
    return static_cast<int64_t>(platform::utf16Length(SelectionEdges::layoutOf(shown, atEnd, labels)));
}

}  // namespace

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
    for (int64_t press = 0; at != target; ++press) {
        if (press == presses) return press == 0 ? EdgesKeptOut{} : unconfirmed;
        if (!HeldKeys::released(desktop, "seleccionar") || desktop.workspace->frontmostProcessId() != pid)
            return press == 0 ? EdgesKeptOut{} : unconfirmed;
        desktop.keys->moveSelectionEnd(backward);
        std::optional<int64_t> now;
        // A busy program moves its caret a while after the key.
        if (!PasteLanding::within(*desktop.scheduler, [&] { return (now = element.caretOffset()) && *now != at; }))
            return unconfirmed;
        at = *now;
        if (backward ? at < target : at > target) return unconfirmed;
    }
    // Told where the field tells it: a selection across objects may be in doubt, its caret still told.
    const auto told = element.selectedTextRange();
    if (told && *told != between) return unconfirmed;
    return {Result::narrowed, between.location, between.length};
}

EdgesKeptOut EdgesKeptOut::narrow(const DesktopServices& desktop, const platform::accessibility::ElementRef& element,
                                  const std::optional<TextRange>& selection, bool toldNow,
                                  const SelectionEdges& edges, int32_t pid) {
    if (!element || !selection || selection->length <= 0) return {};
    // Measured in the field's own text: its line ends may not be the copy's.
    const auto shown = element->textInRange(*selection);
    if (!shown) return {};
    const int64_t lead = edges.leading.empty() ? 0 : layoutUnits(*shown, false, edges.labels);
    const int64_t trail = edges.trailing.empty() ? 0 : layoutUnits(*shown, true, edges.labels);
    const TextRange between{selection->location + lead, selection->length - lead - trail};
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
    if (!element->setSelectedTextRange(between)) return byKeys(desktop, *element, *selection, between, pid);
    const std::string replaced = platform::substringUtf16(*shown, static_cast<size_t>(lead),
                                                          static_cast<size_t>(between.length))
                                     .value_or("");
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
