#include "app/Insertion/EdgesKeptOut.hpp"

#include "app/Insertion/PasteLanding.hpp"
#include "app/Insertion/SelectionReadBack.hpp"
#include "app/Support/Settle.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {

namespace {

using platform::accessibility::TextRange;

// The UTF-16 units of white space `shown` begins (or ends) with.
int64_t whiteSpaceUnits(const std::string& shown, bool atEnd) {
    return static_cast<int64_t>(platform::utf16Length(SelectionEdges::whiteSpaceOf(shown, atEnd)));
}

}  // namespace

EdgesKeptOut EdgesKeptOut::narrow(const DesktopServices& desktop, const platform::accessibility::ElementRef& element,
                                  const std::optional<TextRange>& selection, bool toldNow,
                                  const SelectionEdges& edges) {
    if (!element || !selection || selection->length <= 0) return {};
    // Measured in the field's own text: its line ends may not be the copy's.
    const auto shown = element->textInRange(*selection);
    if (!shown) return {};
    const int64_t lead = edges.leading.empty() ? 0 : whiteSpaceUnits(*shown, false);
    const int64_t trail = edges.trailing.empty() ? 0 : whiteSpaceUnits(*shown, true);
    const TextRange between{selection->location + lead, selection->length - lead - trail};
    if (between.length <= 0) return {};
    // Selected so already (a range found without its edges): a browser's
    // editor drops a selection set over itself.
    if (between == *selection && toldNow) return {Result::narrowed, between.location};
    if (!element->setSelectedTextRange(between)) return {};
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
    if (!held && !SelectionReadBack::unreadable(*element)) return {Result::unconfirmed, between.location};
    return {Result::narrowed, between.location};
}

}  // namespace Parlox
