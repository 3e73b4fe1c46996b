/*
 * Puts the user's selection back in up to three steps, from the least disturbing to the most:
 * leave it when the field already tells it, set its range over accessibility, or walk it again
 * with keys. Each step is judged by toldBy(), so a call that merely reports success does not
 * count.
 */
#include "app/Insertion/UsersSelection.hpp"

#include "app/Insertion/PasteLanding.hpp"
#include "app/Insertion/SelectionKeys.hpp"
#include "app/Insertion/SelectionWalk.hpp"
#include "app/Support/Settle.hpp"

namespace Parlox {

using platform::accessibility::Element;
using platform::accessibility::TextRange;

UsersSelection UsersSelection::of(Element& element, const TextRange& range) {
    // For the range {4, 3}, a caret told at 4 means backwards; one at 7, or none told, counts as
    // forwards. An empty range has both ends in one place and is never backwards.
    return {range, range.length > 0 && element.caretOffset() == range.location};
}

bool UsersSelection::toldBy(Element& element) const {
    if (element.selectedTextRange() != range) return false;
    const auto caret = element.caretOffset();
    // A field that tells no caret is accepted on its range alone.
    return !caret || *caret == (backwards ? range.location : end());
}

bool UsersSelection::madeAgain(const DesktopServices& desktop, Element& element, int32_t pid) const {
    const auto told = [&] { return toldBy(element); };
    const auto settled = [&] {
        return Settle::within(*desktop.scheduler, SelectionKeys::caretLag, PasteLanding::lookInterval, told);
    };
    if (told()) return true;
    // A range carries no direction, so a selection made backwards skips this step.
    if (!backwards && element.setSelectedTextRange(range) && settled()) return true;
    if (madeAgainByKeys(desktop, element, pid) && settled()) return true;
    element.setSelectedTextRange({range.location, 0});
    return false;
}

bool UsersSelection::madeAgainByKeys(const DesktopServices& desktop, Element& element, int32_t pid) const {
    if (range.length <= 0 || !SelectionKeys::mayGo(desktop, pid)) return false;
    // Where the user began: the first character selected, or the caret at the end.
    TextRange start{end(), 0};
    if (!backwards) {
        const auto first = element.textInRange({range.location, 1});
        // Where one unit at the start does not read as text, two are selected: with location 10,
        // the caret is then awaited at 12 instead of 11.
        start = {range.location, first && !first->empty() ? 1 : 2};
    }
    const int64_t caret = start.location + start.length;
    if (!element.setSelectedTextRange(start) ||
        !PasteLanding::within(*desktop.scheduler, [&] { return element.caretOffset() == caret; }))
        return false;
    return SelectionWalk::to(desktop, element, caret, backwards ? range.location : end(), pid);
}

}  // namespace Parlox
