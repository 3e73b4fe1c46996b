/*
 * Replaces a selection that takes in a drawn bullet with one made by keys: it measures the text in
 * the field, sets a caret at its start, extends to its end and reads the result back. A step that
 * fails ends the attempt with false.
 */
#include "app/Insertion/BulletTakenIn.hpp"

#include "app/Insertion/PasteLanding.hpp"
#include "app/Insertion/SelectionKeys.hpp"
#include "app/Insertion/SelectionReadBack.hpp"
#include "app/Insertion/SelectionWalk.hpp"
#include "app/Insertion/ShownForm.hpp"

namespace Parlox {

bool BulletTakenIn::selectedAsByKeys(const DesktopServices& desktop, platform::accessibility::Element& element,
                                     int64_t location, const std::string& text, int32_t pid) {
    if (!element.selectionTakesADrawnBullet()) return true;
    const auto value = element.value();
    const auto length = value ? ShownForm::lengthAt(*value, location, text) : std::nullopt;
    // Without a length the walk has no end to aim for, so the selection is left untouched.
    if (!length || !SelectionKeys::mayGo(desktop, pid)) return false;
    // The caret at the item's text, after its bullet, where Home puts it.
    const auto caretThere = [&] {
        const auto told = element.selectedTextRange();
        return told && told->location == location && told->length == 0;
    };
    // The walk starts from the caret, so it waits until the field reports it there.
    if (!element.setSelectedTextRange({location, 0}) || !PasteLanding::within(*desktop.scheduler, caretThere))
        return false;
    if (!SelectionWalk::to(desktop, element, location, location + *length, pid)) return false;
    return SelectionReadBack::settled(
        *desktop.scheduler, PasteLanding::readBackLimit,
        [&] {
            return SelectionReadBack::holdsAsSelected(element, location, *length, text) &&
                   !element.selectionTakesADrawnBullet();
        },
        [&] { return SelectionReadBack::unreadable(element); });
}

}  // namespace Parlox
