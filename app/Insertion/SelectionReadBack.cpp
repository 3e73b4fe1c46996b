#include "app/Insertion/SelectionReadBack.hpp"

#include "app/Insertion/ShownForm.hpp"

namespace Parlox {

bool SelectionReadBack::holds(platform::accessibility::Element& element, int64_t location, int64_t length,
                              const std::string& text) {
    const auto range = element.selectedTextRange();
    // The same text selected elsewhere is not this one.
    if (range && *range != platform::accessibility::TextRange{location, length}) return false;
    if (const auto selected = element.selectedText()) return ShownForm::same(*selected, text);
    if (!range) return false;
    const auto shown = element.textInRange(*range);
    return shown && ShownForm::same(*shown, text);
}

bool SelectionReadBack::holdsAsSelected(platform::accessibility::Element& element, int64_t location, int64_t length,
                                        const std::string& text) {
    if (holds(element, location, length, text)) return true;
    const platform::accessibility::TextRange withTheBreak{location, length + 1};
    if (element.selectedTextRange() != withTheBreak) return false;
    if (element.textInRange({location + length, 1}) != std::optional<std::string>("\n")) return false;
    const auto shown = element.textInRange({location, length});
    return shown && ShownForm::same(*shown, text);
}

bool SelectionReadBack::unreadable(platform::accessibility::Element& element) {
    return element.selectionInDoubt() && element.caretOffset().has_value();
}

}  // namespace Parlox
