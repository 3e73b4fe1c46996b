#include "app/Insertion/FieldAsLeft.hpp"

namespace Parlox {

bool FieldAsLeft::metBy(const platform::accessibility::ElementRef& field, std::optional<int64_t> at,
                        const std::optional<std::string>& before) const {
    if (!element || !field || !element->isSame(*field)) return false;
    if (!location || at != location) return false;
    // Exactly: a space the user typed is a step of the program's undo too.
    return text && before && *before == *text;
}

bool FieldAsLeft::editedSince() const {
    // lastValueWhole tells of the read readsOtherwise made.
    return whole && readsOtherwise() && element->lastValueWhole();
}

bool FieldAsLeft::readsOtherwise() const {
    if (!element || !text) return false;
    const auto now = element->value();
    return now && *now != *text;
}

}  // namespace Parlox
