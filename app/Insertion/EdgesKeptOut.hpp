#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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
    // Keys that narrow a selection as a user would: one more than the
    // white space at its moving end, each seen to move it before the next.
    static constexpr int keysBeyondTheEdge = 1;

    Result result = Result::notNarrowed;
    int64_t location = 0;  // where what lies between begins,
    int64_t length = 0;    // and its UTF-16 length
    // The selection is no longer as the user left it: a key or a selection set moved it.
    bool moved = false;
    // narrowed: the program draws the label the answer's takes the place of
    // and selected from after it, asked to select it: its label stands for
    // the answer's, which does not go in.
    bool labelDrawn = false;
    // A narrowing key widened the selection instead: the editor took the key for its own.
    bool widened = false;

    // `selection`: the field's selection right before the paste (`toldNow`:
    // the field told it now, rather than at the capture).
    static EdgesKeptOut narrow(const DesktopServices& desktop, const platform::accessibility::ElementRef& element,
                               const std::optional<platform::accessibility::TextRange>& selection, bool toldNow,
                               const SelectionEdges& edges, int32_t pid);

private:
    // Where the field takes no such selection over accessibility (it
    // spans objects that cannot be selected together), and first in a
    // document or a rich-text editor (which may take one and not show it,
    // or apply it to its own model otherwise): the selection's
    // moving end, where its caret is, goes over the white space at that end
    // by keys, Shift with the arrow, as the user would (SelectionKeys), a
    // key that crosses a bullet drawn apart being one step, and so, once, a
    // key that moves nothing the field tells; the caret must then
    // stand at the end of `between`, and the selection, where the field
    // tells it, be `between`. Only the layout at the moving end can go so:
    // notNarrowed where there is more, with no key sent; unconfirmed where
    // a key went and that did not follow. A key after which the field tells
    // a selection reaching past the one the keys began from (an editor that
    // took the key for its own) is the last: unconfirmed, widened.
    static EdgesKeptOut byKeys(const DesktopServices& desktop, platform::accessibility::Element& element,
                               const platform::accessibility::TextRange& selection,
                               const platform::accessibility::TextRange& between, int32_t pid);
    // The selection narrowed to `between` over accessibility (`shown`: the
    // text of `selection`, which `between` lies in), seen so, or not
    // confirmed; none where the field refuses that range. Where the answer's
    // label takes the place of one the program draws (`edges`), a selection
    // from after that label counts too (labelDrawn).
    static std::optional<EdgesKeptOut> overAccessibility(const DesktopServices& desktop,
                                                         platform::accessibility::Element& element,
                                                         const platform::accessibility::TextRange& selection,
                                                         const std::string& shown,
                                                         const platform::accessibility::TextRange& between,
                                                         const SelectionEdges& edges);
    // Where the layout lies at the end away from the caret (a selection
    // made upwards, or down from a line's end) and the field takes no
    // narrowed selection over accessibility: the selection is made again as
    // the user would make it, from the narrowed start (its first character
    // selected over accessibility) forwards to the narrowed end by keys
    // (SelectionWalk). notNarrowed where nothing was set; unconfirmed where
    // the field tells no caret to follow the keys by, or the selection
    // changed and did not become `between`.
    static EdgesKeptOut remadeByKeys(const DesktopServices& desktop, platform::accessibility::Element& element,
                                     const platform::accessibility::TextRange& between, int32_t pid);
    // Narrowed where the caret stands at `caretAt` and the selection, where
    // the field tells it, is `between`, within SelectionKeys::caretLag; else
    // unconfirmed.
    static EdgesKeptOut confirmed(const DesktopServices& desktop, platform::accessibility::Element& element,
                                  const platform::accessibility::TextRange& between, int64_t caretAt);
};

}  // namespace Parlox
