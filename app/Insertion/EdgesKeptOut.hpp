#pragma once

#include <cstdint>
#include <optional>

#include "app/Insertion/SelectionEdges.hpp"
#include "app/Support/DesktopServices.hpp"

namespace Parlox {

// Right before an answer's paste: the selection narrowed to what the answer
// takes the place of, so that the white space at its edges stays in the
// field (a line's end selected with its line stays a line's end).
struct EdgesKeptOut {
    enum class Result {
        narrowed,     // what lies between the edges is selected, at `location`
        notNarrowed,  // the field tells no text there or refuses the selection: the selection is as it was
        unconfirmed,  // the field took the selection but does not show it: where its selection is, is not known
    };
    // How long the narrowed selection is looked for before it is set again from a caret.
    static constexpr double firstLook = 0.6;

    Result result = Result::notNarrowed;
    int64_t location = 0;

    // `selection`: the field's selection right before the paste (`toldNow`:
    // the field told it now, rather than at the capture).
    static EdgesKeptOut narrow(const DesktopServices& desktop, const platform::accessibility::ElementRef& element,
                               const std::optional<platform::accessibility::TextRange>& selection, bool toldNow,
                               const SelectionEdges& edges);
};

}  // namespace Parlox
