#include "app/Context/ContextCapture.hpp"

#include <algorithm>

#include "app/Insertion/Clipboard.hpp"
#include "app/Insertion/KeyTargets.hpp"
#include "app/Insertion/SelectionEdges.hpp"
#include "app/Insertion/ShownForm.hpp"
#include "app/Support/Settle.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {
namespace {

using platform::accessibility::ElementRef;
using platform::accessibility::FocusLookup;
using platform::accessibility::TextRange;

bool isPasswordField(platform::accessibility::Element& element) {
    const std::optional<std::string> secure(platform::accessibility::roles::passwordText);
    return element.subrole() == secure || element.role() == secure;
}

// The primary selection outlives the highlight it came from: it stands for
// the selection only where the program shows a selection of its length.
std::optional<std::string> shownPrimarySelection(const std::optional<TextRange>& shown, std::optional<int32_t> pid,
                                                 const DesktopServices& desktop) {
    if (!shown || shown->length <= 0) return std::nullopt;
    auto primary = desktop.pasteboard->primarySelection();
    if (!primary || !primary->ownerProcessId || primary->ownerProcessId != pid) return std::nullopt;
    if (static_cast<int64_t>(platform::utf16Length(primary->text)) != shown->length) return std::nullopt;
    return primary->text;
}

// The one place of `found` (each a place the copy may be at, or none), none
// where both ends of the caret give one: the same text on both sides of it,
// the copy may be either.
std::optional<TextRange> onlyPlace(const std::optional<TextRange>& endingAtCaret,
                                   const std::optional<TextRange>& startingAtCaret) {
    if (endingAtCaret && startingAtCaret) return std::nullopt;
    return endingAtCaret ? endingAtCaret : startingAtCaret;
}

// Where a selection begins whose text lies in `value` from `at` on and whose
// copy's layout before that text holds `breaks` line breaks: before as many
// of the field's own, with the label and white space after them (a
// selection from a line's end down to the next item's end); none where the
// field's layout there holds fewer.
std::optional<int64_t> beforeItsLineBreaks(const std::string& value, int64_t at, size_t breaks) {
    const auto head = platform::substringUtf16(value, 0, static_cast<size_t>(at));
    if (!head) return std::nullopt;
    const std::u32string layout = platform::toUtf32(SelectionEdges::layoutOf(*head, true, true));
    std::optional<int64_t> from;
    for (size_t i = layout.size(); i-- > 0;) {
        const std::u32string_view reached = std::u32string_view(layout).substr(i);
        const size_t held = platform::lineBreaksIn(reached);
        if (held > breaks) break;
        if (held == breaks && platform::isLineBreak(layout[i]))
            from = at - static_cast<int64_t>(platform::utf16Length(platform::fromUtf32(reached)));
    }
    return from;
}

// The places next to the caret where the selection may be, each at most once.
struct NextToTheCaret {
    std::optional<TextRange> ending, starting;
};

// The copy's text within its layout (`labels`: a list's labels count as
// layout), read in the field's own form (a label within it is written
// otherwise too), next to the caret with nothing but layout between: the
// selection goes from that text to the caret. With `labels`, a copy's
// first line that opens with a label (the program draws it before the
// text) stands for a selection that opens a line of the field.
NextToTheCaret copiedNextToTheCaret(const std::string& value, int64_t caret, const std::string& copied, bool labels) {
    constexpr int64_t widestLayout = 8;
    const auto edges = SelectionEdges::around(copied, {}, labels);
    const std::string& core = edges.replaced;
    if (core.empty() || core == copied) return {};
    const auto layoutAlone = [&](int64_t from, int64_t length, bool atEnd) {
        if (length < 1 || length > widestLayout) return false;
        const auto gap = platform::substringUtf16(value, static_cast<size_t>(from), static_cast<size_t>(length));
        return gap && SelectionEdges::layoutOf(*gap, atEnd, true).size() == gap->size();
    };
    const bool labelFirst = labels && SelectionEdges::labelOnItsFirstLine(copied);
    const auto opensALine = [&](int64_t at) {
        const auto head = platform::substringUtf16(value, 0, static_cast<size_t>(at));
        return head && SelectionEdges::opensALine(*head, true);
    };
    NextToTheCaret found;
    const auto take = [&](std::optional<TextRange>& slot, TextRange range) {
        if (!slot && (!labelFirst || opensALine(range.location))) slot = range;
    };
    const size_t breaksBefore = platform::lineBreaksIn(platform::toUtf32(edges.leading));
    for (const TextRange& place : ShownForm::placesIn(value, core)) {
        const int64_t end = place.location + place.length;
        if (layoutAlone(end, caret - end, true)) take(found.ending, {place.location, caret - place.location});
        // From a line's end down to the end of the next line's text: the
        // copy's line breaks before that text are the field's.
        if (caret == end && breaksBefore > 0)
            if (const auto from = beforeItsLineBreaks(value, place.location, breaksBefore))
                take(found.ending, {*from, caret - *from});
        // The layout all at the front, a label on the selection's first
        // line (the program draws it before the text): the text is the
        // selection, from or to the caret.
        if (caret == end && breaksBefore == 0) take(found.ending, {place.location, caret - place.location});
        if (layoutAlone(caret, place.location - caret, false) || (caret == place.location && breaksBefore == 0))
            take(found.starting, {caret, end - caret});
    }
    return found;
}

// A document's copy writes its list's labels as it draws them (indented, a
// bullet and a blank), which its text over accessibility writes otherwise.
// A copy's first line may also open with the user's own text that reads as
// a label ("s." of "Dos.", selected down to the next item): where no place
// opens a line of the field, only the copy's white space is its layout.
std::optional<TextRange> copiedWithinItsLayout(const std::string& value, int64_t caret, const std::string& copied) {
    auto found = copiedNextToTheCaret(value, caret, copied, true);
    if (!found.ending && !found.starting && SelectionEdges::labelOnItsFirstLine(copied))
        found = copiedNextToTheCaret(value, caret, copied, false);
    return onlyPlace(found.ending, found.starting);
}

// Where a field whose selection cannot be read shows the text its copy
// gave: next to its caret (which stands at one end of a selection), read in
// the field's own form.
std::optional<TextRange> copiedAtCaret(platform::accessibility::Element& element, const std::string& copied) {
    if (copied.empty()) return std::nullopt;
    const auto caret = element.caretOffset();
    const auto value = element.value();
    if (!caret || !value) return std::nullopt;
    const auto units = static_cast<int64_t>(platform::utf16Length(copied));
    const auto before = *caret - units;
    // As copied, line ends and all (the program's form may trim them).
    const auto exactlyAt = [&](int64_t start) -> std::optional<TextRange> {
        if (start < 0 ||
            platform::substringUtf16(*value, static_cast<size_t>(start), static_cast<size_t>(units)) != copied)
            return std::nullopt;
        return TextRange{start, units};
    };
    auto ending = exactlyAt(before), starting = exactlyAt(*caret);
    if (!ending)
        if (const auto length = ShownForm::lengthAt(*value, before, copied); length && before + *length == *caret)
            ending = TextRange{before, *length};
    if (!starting)
        if (const auto length = ShownForm::lengthAt(*value, *caret, copied)) starting = TextRange{*caret, *length};
    if (ending || starting) return onlyPlace(ending, starting);
    if (element.holdsMoreThanText()) return copiedWithinItsLayout(*value, *caret, copied);
    return std::nullopt;
}

// Without a selected text from accessibility: the primary selection where
// the program shows it, else the copy key and the clipboard it fills (a
// program that may be a terminal gets no copy key). A field that gives its
// text and caret, but whose selection is in doubt, tells where the copy is.
CapturedContext copyFallback(CapturedContext context, const ElementRef& element,
                             const std::optional<TextRange>& shown,
                             const std::optional<platform::desktop::RunningApplication>& app,
                             const DesktopServices& desktop) {
    context.element = element;
    context.selectedRange.reset();
    context.caretRect.reset();
    const bool inDoubt = element && element->selectionInDoubt();
    std::optional<std::string> copied = shownPrimarySelection(shown, context.pid, desktop);
    if (!copied)
        copied = Clipboard(desktop).copySelection(keyTargetFor(element, app),
                                                  inDoubt ? Clipboard::inDoubtPollLimit : Clipboard::pollLimit);
    context.selectedText = copied.value_or("");
    context.method = copied ? CapturedContext::Method::clipboard : CapturedContext::Method::none;
    context.acrossTableCells = copied && !copied->empty() && element && element->selectionAcrossTableCells();
    if (inDoubt && copied)
        if ((context.selectedRange = copiedAtCaret(*element, *copied)))
            context.caretRect =
                ContextCapture::caretRect(*element, *context.selectedRange, desktop.workspace->screenFrames());
    return context;
}

// Why the road was left (or taken late), for the log.
std::string missNote(FocusLookup::Miss miss) {
    switch (miss) {
        case FocusLookup::Miss::unavailable: return "sin servicio de accesibilidad";
        case FocusLookup::Miss::notListed: return "la app no está en el bus de accesibilidad";
        case FocusLookup::Miss::nothingFocused: return "ningún elemento de la app tiene el foco";
        case FocusLookup::Miss::noAnswer: return ContextCapture::noAnswerNote;
        case FocusLookup::Miss::gaveUp: return ContextCapture::searchGaveUpNote;
        case FocusLookup::Miss::notAField: return "el foco no está en un campo de texto";
        case FocusLookup::Miss::none: break;
    }
    return {};
}

// Whether the program's focus is away from any field: nowhere, or on a
// container of its own (a word processor moves it there a moment while it
// settles a selection set over accessibility).
bool focusAway(FocusLookup::Miss miss) {
    return miss == FocusLookup::Miss::nothingFocused || miss == FocusLookup::Miss::notAField;
}

// The focused element. A program whose focus is away is asked again for a
// moment (the hot key's grab takes the focus from its window until the user
// lets go of the key); one that did not answer in time gets one more try.
FocusLookup lookUpFocus(const DesktopServices& desktop, int32_t pid, std::string& note) {
    auto& accessibility = *desktop.accessibility;
    FocusLookup focus = accessibility.lookUpFocus(pid);
    if (focusAway(focus.miss) && Settle::within(desktop, [&] {
            focus = accessibility.lookUpFocus(pid);
            return !focusAway(focus.miss);
        }))
        note = ContextCapture::focusLateNote;
    if (focus.miss == FocusLookup::Miss::noAnswer) {
        focus = accessibility.lookUpFocus(pid);
        note = ContextCapture::secondTryNote;
    }
    return focus;
}

struct SelectionRead {
    std::optional<TextRange> range;
    std::optional<std::string> text;
    bool unanswered = false;
    bool secondTry = false;
};

// The selection's range and text; when the program did not answer in time,
// once more.
SelectionRead readSelection(platform::accessibility::Element& element) {
    auto read = [&] {
        SelectionRead selection;
        selection.range = element.selectedTextRange();
        selection.unanswered = !selection.range && element.lastReadUnanswered();
        selection.text = element.selectedText();
        selection.unanswered = selection.unanswered || (!selection.text && element.lastReadUnanswered());
        return selection;
    };
    SelectionRead selection = read();
    if (!selection.unanswered) return selection;
    selection = read();
    selection.secondTry = true;
    return selection;
}

}  // namespace

CapturedContext ContextCapture::capture(const DesktopServices& desktop) {
    CapturedContext context;
    const auto app = desktop.workspace->frontmostApplication();
    if (!app) return context;
    context.pid = app->processIdentifier;
    context.appName = app->localizedName;
    context.bundleID = app->bundleIdentifier;
    if (app->processIdentifier == desktop.workspace->currentProcessId()) return context;

    desktop.accessibility->exposeApplication(app->processIdentifier);
    std::string note;
    const FocusLookup focus = lookUpFocus(desktop, app->processIdentifier, note);
    if (!focus.element) {
        context.roadNote = missNote(focus.miss);
        context = copyFallback(std::move(context), nullptr, std::nullopt, app, desktop);
        // Whole cells of a table selected: the focus stays on the frame of the document that holds them.
        context.acrossTableCells = focus.documentHeld && focus.documentHeld->selectionAcrossTableCells();
        return context;
    }
    const ElementRef& element = focus.element;

    if (isPasswordField(*element)) {
        context.element = element;
        context.isSecure = true;
        context.method = CapturedContext::Method::accessibility;
        return context;
    }

    const SelectionRead selection = readSelection(*element);
    if (selection.range) context.caretRect = caretRect(*element, *selection.range, desktop.workspace->screenFrames());
    if (selection.text) {
        context.element = element;
        context.selectedText = *selection.text;
        context.selectedRange = selection.range;
        context.method = CapturedContext::Method::accessibility;
        context.roadNote = selection.secondTry ? secondTryNote : note;
        context.acrossTableCells = !context.selectedText.empty() && element->selectionAcrossTableCells();
        return context;
    }
    context.roadNote = selection.unanswered ? noAnswerNote : noSelectionNote;
    return copyFallback(std::move(context), element, selection.range, app, desktop);
}

std::optional<platform::Rect> ContextCapture::caretRect(platform::accessibility::Element& element,
                                                        const TextRange& range,
                                                        const std::vector<platform::Rect>& screens) {
    std::vector<TextRange> candidates{range};
    if (range.length < 1) {
        candidates.push_back({range.location, 1});
        candidates.push_back({std::max<int64_t>(range.location - 1, 0), 1});
    }
    for (const TextRange& candidate : candidates) {
        const auto bounds = element.boundsForRange(candidate);
        if (!bounds || !(bounds->height > 0)) continue;
        platform::Rect result = *bounds;
        if (range.length == 0) {
            result.width = 1;
            // The character before the caret: the caret stands at its right edge.
            if (candidate.location < range.location) result.x = bounds->maxX();
        }
        const platform::Rect grown = result.grownBy(1);
        if (std::any_of(screens.begin(), screens.end(), [&](const platform::Rect& s) { return grown.intersects(s); }))
            return result;
    }
    return std::nullopt;
}

}  // namespace Parlox
