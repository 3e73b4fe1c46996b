#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/accessibility/Accessibility.hpp"
#include "platform/foundation/Unicode.hpp"

namespace platform::accessibility {

// An editable text field in another application, for tests: its text, its
// selection (UTF-16 units), its role, the rectangles it reports per range,
// and what it does with keys a test routes to it (paste, delete, undo).
class FakeTextField final : public Element {
public:
    explicit FakeTextField(std::string text = {}, TextRange selection = {}) : text_(std::move(text)), selection_(selection) {}

    // ---- What tests set ----
    void setText(std::string text, TextRange selection) {
        std::lock_guard lock(mutex_);
        latePaste_.reset();
        text_ = std::move(text);
        selection_ = selection;
        bulletTaken_ = false;
        selectedBackwards_ = false;
        forgetSelectionKeys();
    }
    void setRole(std::optional<std::string> role, std::optional<std::string> subrole = std::nullopt) {
        std::lock_guard lock(mutex_);
        role_ = std::move(role);
        subrole_ = std::move(subrole);
    }
    // The field gives no selected text (it still gives its range).
    void setSelectedTextReadable(bool readable) {
        std::lock_guard lock(mutex_);
        selectedTextReadable_ = readable;
    }
    // The field's selection cannot be read, for its offsets disagree with
    // its text (no selected text, no range); its text and caret still hold.
    void setSelectionInDoubt(bool inDoubt) {
        std::lock_guard lock(mutex_);
        selectionInDoubt_ = inDoubt;
    }
    // Only a selection that begins where a line begins, its caret at its
    // end, reads in doubt (a word processor's paragraph before it tells no
    // selection of its own end).
    void setSelectionInDoubtFromALineStart(bool inDoubt) {
        std::lock_guard lock(mutex_);
        inDoubtFromALineStart_ = inDoubt;
    }
    // Its selection in doubt is told once one is set over accessibility (a
    // word processor's across paragraphs, asked for within one).
    void setSelectionToldOnceSet(bool told) {
        std::lock_guard lock(mutex_);
        toldOnceSet_ = told;
    }
    void setRangeReadable(bool readable) {
        std::lock_guard lock(mutex_);
        rangeReadable_ = readable;
    }
    // The field tells no caret (its text and selection still hold).
    void setCaretReadable(bool readable) {
        std::lock_guard lock(mutex_);
        caretReadable_ = readable;
    }
    // The field refuses selection changes.
    void setSelectable(bool selectable) {
        std::lock_guard lock(mutex_);
        selectable_ = selectable;
    }
    // Bounds reported per range; ranges without an entry give none.
    void setBounds(TextRange range, std::optional<Rect> bounds) {
        std::lock_guard lock(mutex_);
        if (bounds)
            bounds_[key(range)] = *bounds;
        else
            bounds_.erase(key(range));
    }
    // A terminal: a paste goes in at its cursor `caret`, whatever is
    // selected, and the cursor moves past it.
    void setTerminalCursor(int64_t caret) {
        std::lock_guard lock(mutex_);
        cursor_ = caret;
    }
    // A selection the field takes shows only after `reads` more reads of
    // the selection (as a browser applies it a moment later); -1: never.
    void setSelectionLag(int reads) {
        std::lock_guard lock(mutex_);
        selectionLag_ = reads;
    }
    // A selection the field takes shows only once `seconds` have passed on
    // `clock` after it was set (a busy program).
    void setSelectionShownAfter(std::function<double()> clock, double seconds) {
        std::lock_guard lock(mutex_);
        selectionClock_ = std::move(clock);
        selectionDelay_ = seconds;
    }
    // The next `reads` reads of the selection go unanswered (the program
    // did not answer in time): they give none.
    void setUnansweredReads(int reads) {
        std::lock_guard lock(mutex_);
        unansweredReads_ = reads;
    }
    // The field shows a paste in a form of its own: `form` makes what it
    // shows of the pasted text (a one-line field joins lines, a field with a
    // length limit cuts the text).
    void setPasteForm(std::function<std::string(const std::string&)> form) {
        std::lock_guard lock(mutex_);
        pasteForm_ = std::move(form);
    }
    // The field's lines are objects of their own (the paragraphs of a rich
    // text): it refuses a selection across a line break.
    void setLinesSelectableApart(bool apart) {
        std::lock_guard lock(mutex_);
        linesApart_ = apart;
    }
    // A selection set over the very range the field shows selected
    // collapses to its end (a browser's rich-text editor drops it so).
    void setDropsASelectionSetOverItself(bool drops) {
        std::lock_guard lock(mutex_);
        dropsReselection_ = drops;
    }
    // The field's selection spans cells of a table.
    void setSelectionAcrossTableCells(bool across) {
        std::lock_guard lock(mutex_);
        acrossTableCells_ = across;
    }
    // A selection of a line and its end is, as the field's objects tell it,
    // the line alone: asked to select the line alone, the field keeps the
    // selection it has (a browser's rich-text editor).
    void setKeepsALineForItsLineAndEnd(bool keeps) {
        std::lock_guard lock(mutex_);
        keepsLineForLineAndEnd_ = keeps;
    }
    // Stretches of its text that are a list's labels the program draws (a
    // word processor's): a selection asked to begin within one begins after it.
    void setDrawnLabels(std::vector<TextRange> labels) {
        std::lock_guard lock(mutex_);
        drawnLabels_ = std::move(labels);
    }
    // The field holds more than plain text (a document, a rich-text editor).
    void setHoldsMoreThanText(bool holds) {
        std::lock_guard lock(mutex_);
        holdsMoreThanText_ = holds;
    }
    // Read as a program is whose offsets count a character beyond the Basic
    // Multilingual Plane otherwise than its text: a selection that ends
    // where the range last asked for ends reads as that range, until the
    // reader forgets what it asked.
    void setReadsTheAskedRangeByItsEnd(bool reads) {
        std::lock_guard lock(mutex_);
        readsAskedByEnd_ = reads;
    }
    // Its value reads only part of its text (a document longer than its window).
    void setReadInPart(bool inPart) {
        std::lock_guard lock(mutex_);
        readInPart_ = inPart;
    }
    // A paste changes more than the selection: `effect` makes the field's
    // text and selection after it from those the plain paste left, the
    // selection it replaced and the text put in (a program that joins the
    // next paragraph to the paste, or pastes twice); `stepOfItsOwn`: that
    // change is a step of the field's undo apart from the paste's.
    struct FieldState {
        std::string text;
        TextRange selection;
    };
    using PasteEffect = std::function<FieldState(const FieldState& pasted, TextRange replaced,
                                                 const std::string& inserted)>;
    void setPasteEffect(PasteEffect effect, bool stepOfItsOwn = false) {
        std::lock_guard lock(mutex_);
        pasteEffect_ = std::move(effect);
        pasteEffectApart_ = stepOfItsOwn;
    }
    // The field ignores pasted text.
    void setAcceptsPaste(bool accepts) {
        std::lock_guard lock(mutex_);
        acceptsPaste_ = accepts;
    }
    // A paste shows only once `seconds` have passed on `clock` after its
    // key (a busy program): until then the field shows what it showed, and
    // a selection set meanwhile goes when the paste shows. 0: at once. With
    // `intoSelectionAtShow`, the paste replaces the selection the field has
    // when it shows (a program that reads the pasteboard late and pastes
    // where its selection is then), not the one it had at the key.
    void setPasteDelay(std::function<double()> clock, double seconds, bool intoSelectionAtShow = false) {
        std::lock_guard lock(mutex_);
        clock_ = std::move(clock);
        pasteDelay_ = seconds;
        intoSelectionAtShow_ = intoSelectionAtShow;
    }

    // ---- What the keys do (routed here by the test's desktop) ----
    // Replaces the selection with `text` and puts the caret after it.
    bool paste(const std::string& pasted) {
        std::lock_guard lock(mutex_);
        catchUp();
        if (!acceptsPaste_) return false;
        const std::string inserted = pasteForm_ ? pasteForm_(pasted) : pasted;
        undo_.push_back({text_, selection_});
        const auto cursorBefore = cursor_;
        if (cursor_) {
            selection_ = {*cursor_, 0};
            replaceSelection(inserted);
            cursor_ = selection_.location;
        } else {
            const TextRange replaced = selection_;
            replaceSelection(inserted);
            if (pasteEffect_) {
                if (pasteEffectApart_) undo_.push_back({text_, selection_});
                const auto effect = pasteEffect_({text_, selection_}, replaced, inserted);
                text_ = effect.text;
                selection_ = effect.selection;
            }
        }
        if (pasteDelay_ > 0) holdBackPaste(cursorBefore, inserted);
        return true;
    }
    // Deletes the selection, or the character before the caret.
    void deleteBackward() {
        std::lock_guard lock(mutex_);
        catchUp();
        undo_.push_back({text_, selection_});
        if (selection_.length == 0 && selection_.location > 0) {
            // One code point back (two units for a surrogate pair).
            int64_t back = 1;
            auto before = substringUtf16(text_, static_cast<size_t>(selection_.location - 1), 1);
            if (!before) back = 2;
            selection_ = {selection_.location - back, back};
        }
        replaceSelection("");
    }
    // Shift with an arrow: the selection's moving end (its end, or its start
    // where the selection was made backwards) one code point back or on.
    void moveSelectionEnd(bool backward) {
        std::lock_guard lock(mutex_);
        catchUp();
        if (!movesSelectionByKeys_) return;
        noteSelectionKey();
        if (selectionKeys_ >= silentKey_ && selectionKeys_ < silentKey_ + silentKeys_) return;
        if (backward && widensOnShiftLeft_) {
            const int64_t units = static_cast<int64_t>(utf16Length(text_));
            selection_.length = std::min(selection_.length + 1, units - selection_.location);
            return;
        }
        const auto step = [&](int64_t at) {
            const int64_t units = static_cast<int64_t>(utf16Length(text_));
            int64_t width = 1;
            const int64_t from = backward ? at - 1 : at;
            if (from >= 0 && !substringUtf16(text_, static_cast<size_t>(from), 1)) width = 2;
            return std::clamp<int64_t>(backward ? at - width : at + width, 0, units);
        };
        moveTo(step(movingEnd()));
    }
    // Shift with the up or down arrow: the moving end to the same column of
    // the line on screen above or below (that line's end where it is
    // shorter); on the first or last line, nowhere.
    void moveSelectionEndByLine(bool up) {
        std::lock_guard lock(mutex_);
        catchUp();
        if (!movesSelectionByKeys_) return;
        noteSelectionKey();
        const int64_t moving = movingEnd();
        const int64_t start = lineStartFrom(moving), end = lineEndFrom(moving);
        const int64_t row = screenLineStart(moving), column = moving - row;
        if (!up && wrapsAt_ > 0 && row + wrapsAt_ < end) return moveTo(std::min(row + wrapsAt_ + column, end));
        if (up && row > start) return moveTo(row - wrapsAt_ + column);
        if (up ? start == 0 : end >= static_cast<int64_t>(utf16Length(text_))) return;
        if (up) return moveTo(std::min(screenLineStart(start - 1) + column, start - 1));
        const int64_t next = end + 1, nextEnd = lineEndFrom(next);
        moveTo(std::min(next + column, wrapsAt_ > 0 ? std::min(nextEnd, next + wrapsAt_) : nextEnd));
    }
    // The caret the field tells stays where it was after the `key`th
    // Shift-key since the selection was last set, until the next one (a
    // browser that tells the selection before the caret beside a bullet
    // that is a line of its own).
    void setCaretToldLateAtKey(int key) {
        std::lock_guard lock(mutex_);
        caretLateAtKey_ = key;
    }
    // The first read of the caret after the `key`th Shift-key since the
    // selection was last set tells `at`, where the key did not go (a busy
    // browser's accessibility read in the middle of its update).
    void setCaretToldAstrayAtKey(int key, int64_t at) {
        std::lock_guard lock(mutex_);
        caretAstrayAtKey_ = key;
        caretAstray_ = at;
    }
    // The `key`th Shift-key since the selection was last set, and the
    // `count` - 1 after it, move nothing the field tells (a browser's caret
    // stepping over a bullet drawn in an element of its own before an item's
    // text: both sides are one place).
    void setSelectionKeyMovingNothingToldAt(int key, int count = 1) {
        std::lock_guard lock(mutex_);
        silentKey_ = key;
        silentKeys_ = count;
    }
    // A list item's bullet drawn in an element of its own, not in the text,
    // stands right before `at`, where the item's text begins.
    void setBulletDrawnApartBefore(int64_t at) {
        std::lock_guard lock(mutex_);
        bulletDrawnApartBefore_ = at;
    }
    // A selection set over accessibility from right after that bullet
    // begins before it, the bullet taken in (a browser maps a range across
    // a list's items so); one the keys make from a caret there does not.
    void setSelectionSetTakesTheDrawnBullet(bool takes) {
        std::lock_guard lock(mutex_);
        takesTheBulletWhenSet_ = takes;
    }
    // After each Shift-key the field tells the selection it had before the
    // key until `seconds` have passed on `clock`, its caret moved at once (a
    // busy editor whose script sets the selection again after the browser's).
    void setSelectionToldLateAfterKeys(std::function<double()> clock, double seconds) {
        std::lock_guard lock(mutex_);
        afterKey_ = {std::move(clock), seconds};
    }
    // A selection set over accessibility that ends where a line ends takes
    // that line's break too, told as it was set until `seconds` have passed
    // on `clock` (a busy browser read in the middle of its update).
    void setSelectionWidenedToTheLineBreakAfter(std::function<double()> clock, double seconds) {
        std::lock_guard lock(mutex_);
        widened_ = {std::move(clock), seconds};
    }
    // From now on, each selection the field takes, set over accessibility or
    // by a Shift-key, it holds, caret and all, until `seconds` have passed on
    // `clock`, then puts back the one it had before (a busy editor whose
    // script sets its own selection again after the browser's).
    void setPutsTheSelectionBackAfter(std::function<double()> clock, double seconds) {
        std::lock_guard lock(mutex_);
        putBack_ = {std::move(clock), seconds};
    }
    // Shift with the left arrow widens the selection at its end instead, one
    // character (an editor that takes the key for its own: one whose list
    // items begin with an element of their own, where a selection begins one).
    void setWidensTheSelectionOnShiftLeft(bool widens) {
        std::lock_guard lock(mutex_);
        widensOnShiftLeft_ = widens;
    }
    // The field ignores Shift with an arrow (a program that takes no keys now).
    void setMovesSelectionByKeys(bool moves) {
        std::lock_guard lock(mutex_);
        movesSelectionByKeys_ = moves;
    }
    // The left arrow: a selection gives way to the caret at its start.
    void collapseSelectionToStart() {
        std::lock_guard lock(mutex_);
        catchUp();
        if (!movesSelectionByKeys_) return;
        selection_ = {selection_.location, 0};
        bulletTaken_ = false;
        selectedBackwards_ = false;
    }
    // Shift with End: the moving end to the end of its line.
    void selectToLineEnd() {
        std::lock_guard lock(mutex_);
        catchUp();
        if (!movesSelectionByKeys_) return;
        noteSelectionKey();
        const int64_t moving = movingEnd(), end = lineEndFrom(moving);
        if (wrapsAt_ <= 0) return moveTo(end);
        const int64_t start = lineStartFrom(moving);
        moveTo(std::min(end, start + ((moving - start) / wrapsAt_ + 1) * wrapsAt_));
    }
    // Shift with Home: the moving end to the start of the line it shows.
    void selectToLineStart() {
        std::lock_guard lock(mutex_);
        catchUp();
        if (!movesSelectionByKeys_) return;
        noteSelectionKey();
        moveTo(screenLineStart(movingEnd()));
    }
    // The field shows each line wrapped every `columns` characters: End and
    // the down arrow go by the lines it shows.
    void setWrapsAt(int64_t columns) {
        std::lock_guard lock(mutex_);
        wrapsAt_ = columns;
    }
    // The field tells where it shows each character (bounds of a range of
    // one character or none, where no rectangle was set for it): ten units
    // a column, twenty a line on screen.
    void setTellsCharacterBounds(bool tells) {
        std::lock_guard lock(mutex_);
        tellsCharacterBounds_ = tells;
    }
    // A selection set over accessibility that ends where a line ends
    // reaches over the line's break to the next line's end (a browser that
    // counts the place before a paragraph it embeds as that paragraph's start).
    void setSelectionAtALineEndReachesTheNextLine(bool reaches) {
        std::lock_guard lock(mutex_);
        selectionReachesNextLine_ = reaches;
    }
    // The same for a selection that ends anywhere in a line: it reaches on
    // over that line's end to the next line's end.
    void setSelectionReachesTheNextLineFromAnywhere(bool reaches) {
        std::lock_guard lock(mutex_);
        selectionReachesNextLine_ = reaches;
        reachesFromAnywhere_ = reaches;
    }
    // The selection was made backwards: its caret is at its start.
    void setSelectedBackwards(bool backwards) {
        std::lock_guard lock(mutex_);
        selectedBackwards_ = backwards;
    }
    // Takes back the last edit made through paste, delete or by hand.
    bool undo() {
        std::lock_guard lock(mutex_);
        catchUp();
        if (undo_.empty()) return false;
        text_ = undo_.back().first;
        selection_ = undo_.back().second;
        bulletTaken_ = false;
        undo_.pop_back();
        return true;
    }
    // What the user does by hand: one more step of the program's undo, as
    // the user's typing is in a real program.
    void edit(std::string text, TextRange selection) {
        std::lock_guard lock(mutex_);
        latePaste_.reset();
        undo_.push_back({text_, selection_});
        text_ = std::move(text);
        selection_ = selection;
        bulletTaken_ = false;
        forgetSelectionKeys();
    }

    // ---- What tests read ----
    std::string text() const {
        std::lock_guard lock(mutex_);
        return shownUnlocked().first;
    }
    TextRange selection() const {
        std::lock_guard lock(mutex_);
        return shownUnlocked().second;
    }
    std::string selectionText() const {
        std::lock_guard lock(mutex_);
        const auto [text, selection] = shownUnlocked();
        return substringUtf16(text, static_cast<size_t>(selection.location), static_cast<size_t>(selection.length))
            .value_or("");
    }
    // How many times the selection or its text was read.
    int selectionReads() const {
        std::lock_guard lock(mutex_);
        return selectionReads_;
    }
    std::vector<TextRange> selectionRequests() const {
        std::lock_guard lock(mutex_);
        return selectionRequests_;
    }
    std::vector<TextRange> boundsRequests() const {
        std::lock_guard lock(mutex_);
        return boundsRequests_;
    }

    // ---- Element ----
    std::optional<std::string> role() override {
        std::lock_guard lock(mutex_);
        return role_;
    }
    std::optional<std::string> subrole() override {
        std::lock_guard lock(mutex_);
        return subrole_;
    }
    std::optional<std::string> selectedText() override {
        std::lock_guard lock(mutex_);
        if (unanswered()) return std::nullopt;
        if (!selectedTextReadable_ || inDoubtNow()) return std::nullopt;
        catchUp();
        applyLateSelection();
        const TextRange told = toldSelection();
        return substringUtf16(text_, static_cast<size_t>(told.location), static_cast<size_t>(told.length));
    }
    std::optional<TextRange> selectedTextRange() override {
        std::lock_guard lock(mutex_);
        if (unanswered()) return std::nullopt;
        if (!rangeReadable_ || inDoubtNow()) return std::nullopt;
        catchUp();
        applyLateSelection();
        return toldSelection();
    }
    bool selectionInDoubt() override {
        std::lock_guard lock(mutex_);
        return inDoubtNow();
    }
    std::optional<int64_t> caretOffset() override {
        std::lock_guard lock(mutex_);
        if (!rangeReadable_ || !caretReadable_) return std::nullopt;
        catchUp();
        if (cursor_) return *cursor_;
        if (strayCaret_) return std::exchange(strayCaret_, std::nullopt);
        if (lateCaret_) return *lateCaret_;
        return selectedBackwards_ ? selection_.location : selection_.location + selection_.length;
    }
    std::optional<std::string> textInRange(const TextRange& range) override {
        std::lock_guard lock(mutex_);
        if (unanswered() || !rangeReadable_ || range.location < 0 || range.length < 0) return std::nullopt;
        catchUp();
        return substringUtf16(text_, static_cast<size_t>(range.location), static_cast<size_t>(range.length));
    }
    std::optional<std::string> value() override {
        std::lock_guard lock(mutex_);
        if (unanswered() || !rangeReadable_) return std::nullopt;
        catchUp();
        return text_;
    }
    bool setSelectedTextRange(const TextRange& range) override {
        std::lock_guard lock(mutex_);
        selectionRequests_.push_back(range);
        catchUp();
        if (!selectable_ || range.location < 0 || range.length < 0 ||
            range.location + range.length > static_cast<int64_t>(utf16Length(text_)))
            return false;
        if (linesApart_ && substringUtf16(text_, static_cast<size_t>(range.location), static_cast<size_t>(range.length))
                                   .value_or("")
                                   .find('\n') != std::string::npos)
            return false;
        asked_ = range;
        if (toldOnceSet_) selectionInDoubt_ = false;
        TextRange taken = range;
        for (const TextRange& label : drawnLabels_) {
            const int64_t after = label.location + label.length;
            if (taken.location >= label.location && taken.location < after && taken.location + taken.length >= after)
                taken = {after, taken.location + taken.length - after};
        }
        if (selectionReachesNextLine_ && range.length > 0) {
            const int64_t lineEnd = reachesFromAnywhere_ ? lineEndFrom(range.location + range.length)
                                                         : range.location + range.length;
            if (substringUtf16(text_, static_cast<size_t>(lineEnd), 1) == std::string("\n"))
                taken.length = lineEndFrom(lineEnd + 1) - range.location;
        }
        const bool lineOfTheSelection =
            range.location == selection_.location && range.length == selection_.length - 1 &&
            substringUtf16(text_, static_cast<size_t>(range.location + range.length), 1) == std::string("\n");
        if (keepsLineForLineAndEnd_ && lineOfTheSelection) {
            // Kept as it is.
        } else if (dropsReselection_ && range == selection_ && range.length > 0) {
            selection_ = {range.location + range.length, 0};
        } else if (selectionDelay_ > 0) {
            lateSelection_ = range;
            selectionDueAt_ = selectionClock_() + selectionDelay_;
        } else if (selectionLag_ != 0) {
            lateSelection_ = range;
            readsUntilApplied_ = selectionLag_;
        } else {
            const auto before = std::pair(selection_, selectedBackwards_);
            selection_ = taken;
            selectedBackwards_ = false;
            bulletTaken_ = takesTheBulletWhenSet_ && taken.length > 0 && bulletDrawnApartBefore_ == taken.location;
            forgetSelectionKeys();
            putBack_.note(before.first, before.second);
            widenToTheLineBreak();
        }
        return true;
    }
    bool lastReadUnanswered() override {
        std::lock_guard lock(mutex_);
        return lastReadUnanswered_;
    }
    bool lastValueWhole() override {
        std::lock_guard lock(mutex_);
        return !readInPart_;
    }
    bool holdsMoreThanText() override {
        std::lock_guard lock(mutex_);
        return holdsMoreThanText_;
    }
    bool bulletDrawnApartBefore(int64_t at) override {
        std::lock_guard lock(mutex_);
        return bulletDrawnApartBefore_ == at;
    }
    bool selectionTakesADrawnBullet() override {
        std::lock_guard lock(mutex_);
        catchUp();
        return bulletTaken_ && selection_.length > 0 && bulletDrawnApartBefore_ == selection_.location;
    }
    bool selectionAcrossTableCells() override {
        std::lock_guard lock(mutex_);
        return acrossTableCells_;
    }
    void forgetAskedSelection() override {
        std::lock_guard lock(mutex_);
        asked_.reset();
    }
    std::optional<Rect> boundsForRange(const TextRange& range) override {
        std::lock_guard lock(mutex_);
        boundsRequests_.push_back(range);
        auto it = bounds_.find(key(range));
        if (it != bounds_.end()) return it->second;
        if (tellsCharacterBounds_ && range.length <= 1) return laidOut(range.location);
        return std::nullopt;
    }

private:
    static std::pair<int64_t, int64_t> key(TextRange range) { return {range.location, range.length}; }

    int64_t movingEnd() const {
        return selectedBackwards_ ? selection_.location : selection_.location + selection_.length;
    }
    // The moving end to `moving`, the anchor where it is.
    void moveTo(int64_t moving) {
        const int64_t anchor = selectedBackwards_ ? selection_.location + selection_.length : selection_.location;
        selectedBackwards_ = moving < anchor;
        selection_ = {std::min(anchor, moving), std::abs(moving - anchor)};
    }
    void forgetSelectionKeys() {
        putBack_.selection.reset();
        selectionKeys_ = 0;
        lateCaret_.reset();
        widened_.told.reset();
    }
    void widenToTheLineBreak() {
        const int64_t end = selection_.location + selection_.length;
        if (!widened_.on() || selection_.length == 0 ||
            substringUtf16(text_, static_cast<size_t>(end), 1) != std::string("\n"))
            return;
        widened_.tell(selection_);
        selection_.length += 1;
    }
    void noteSelectionKey() {
        putBack_.note(selection_, selectedBackwards_);
        ++selectionKeys_;
        widened_.told.reset();
        if (afterKey_.on()) afterKey_.tell(selection_);
        lateCaret_.reset();
        if (selectionKeys_ == caretLateAtKey_) lateCaret_ = movingEnd();
        if (selectionKeys_ == caretAstrayAtKey_) strayCaret_ = caretAstray_;
    }
    // Where the line that `at` lies in begins (UTF-16 units).
    int64_t lineStartFrom(int64_t at) const {
        const auto from = utf16OffsetToByteOffset(text_, static_cast<size_t>(at));
        if (!from || *from == 0) return 0;
        const auto start = text_.rfind('\n', *from - 1);
        return start == std::string::npos ? 0 : static_cast<int64_t>(utf16Length(text_.substr(0, start + 1)));
    }
    // Where the line that `at` lies in ends (UTF-16 units).
    int64_t lineEndFrom(int64_t at) const {
        const auto from = utf16OffsetToByteOffset(text_, static_cast<size_t>(at));
        if (!from) return at;
        const auto end = text_.find('\n', *from);
        return static_cast<int64_t>(utf16Length(text_.substr(0, end == std::string::npos ? text_.size() : end)));
    }

    // Where the line on screen that `at` lies in begins: a line wraps
    // every wrapsAt_ columns, and a place where it wraps begins the next.
    int64_t screenLineStart(int64_t at) const {
        const int64_t start = lineStartFrom(at);
        if (wrapsAt_ <= 0) return start;
        const int64_t lastRow = std::max<int64_t>(lineEndFrom(at) - start - 1, 0) / wrapsAt_;
        return start + std::min((at - start) / wrapsAt_, lastRow) * wrapsAt_;
    }
    int64_t screenLinesOf(int64_t length) const {
        return wrapsAt_ > 0 && length > 0 ? (length - 1) / wrapsAt_ + 1 : 1;
    }
    // The rectangle of the character at `at` as the field lays it out.
    std::optional<Rect> laidOut(int64_t at) const {
        if (at < 0 || at > static_cast<int64_t>(utf16Length(text_))) return std::nullopt;
        int64_t row = 0, start = 0;
        for (int64_t end = lineEndFrom(start); at > end; end = lineEndFrom(start)) {
            row += screenLinesOf(end - start);
            start = end + 1;
        }
        const int64_t lineStart = screenLineStart(at);
        if (wrapsAt_ > 0) row += (lineStart - start) / wrapsAt_;
        return Rect{static_cast<double>((at - lineStart) * 10), static_cast<double>(row * 20), 10, 20};
    }

    bool inDoubtNow() const {
        if (selectionInDoubt_) return true;
        const auto [text, selection] = shownUnlocked();
        return inDoubtFromALineStart_ && selection.length > 0 && !selectedBackwards_ && selection.location > 0 &&
               substringUtf16(text, static_cast<size_t>(selection.location - 1), 1) == std::string("\n");
    }

    bool unanswered() {
        lastReadUnanswered_ = unansweredReads_ > 0;
        if (lastReadUnanswered_) --unansweredReads_;
        return lastReadUnanswered_;
    }

    using State = std::pair<std::string, TextRange>;
    struct LatePaste {
        double showsAt;
        State before, after;
        std::optional<int64_t> cursorBefore, cursorAfter;
        std::string inserted;
    };

    // The paste just made waits to show; the field shows what it did before.
    void holdBackPaste(std::optional<int64_t> cursorBefore, const std::string& inserted) {
        latePaste_ = LatePaste{clock_() + pasteDelay_, undo_.back(), {text_, selection_}, cursorBefore, cursor_,
                               inserted};
        undo_.pop_back();
        std::tie(text_, selection_) = latePaste_->before;
        cursor_ = cursorBefore;
    }
    bool latePasteDue() const { return latePaste_ && clock_() >= latePaste_->showsAt; }
    // What the field shows once the late paste is in.
    State afterLatePaste() const {
        if (!intoSelectionAtShow_) return latePaste_->after;
        return replaced({text_, selection_}, latePaste_->inserted);
    }
    void showLatePaste() {
        if (!latePasteDue()) return;
        const State after = afterLatePaste();
        undo_.push_back(intoSelectionAtShow_ ? State{text_, selection_} : latePaste_->before);
        std::tie(text_, selection_) = after;
        cursor_ = latePaste_->cursorAfter;
        latePaste_.reset();
    }
    State shownUnlocked() const {
        if (latePasteDue()) return afterLatePaste();
        return {text_, putBack_.due() ? putBack_.selection->first : selection_};
    }
    // What fell due by now shows.
    void catchUp() {
        showLatePaste();
        if (!putBack_.due()) return;
        std::tie(selection_, selectedBackwards_) = *std::exchange(putBack_.selection, std::nullopt);
    }

    void applyLateSelection() {
        ++selectionReads_;
        if (lateSelection_ && selectionDelay_ > 0) {
            if (selectionClock_() < selectionDueAt_) return;
            selection_ = *lateSelection_;
            lateSelection_.reset();
            return;
        }
        if (!lateSelection_ || readsUntilApplied_ < 0) return;
        if (readsUntilApplied_-- > 0) return;
        selection_ = *lateSelection_;
        lateSelection_.reset();
    }

    // The selection as the reader tells it.
    TextRange toldSelection() const {
        const auto end = [](const TextRange& range) { return range.location + range.length; };
        if (readsAskedByEnd_ && asked_ && selection_.length > 0 && end(selection_) == end(*asked_)) return *asked_;
        if (const auto told = afterKey_.now()) return *told;
        if (const auto told = widened_.now()) return *told;
        return selection_;
    }

    void replaceSelection(const std::string& inserted) {
        selectedBackwards_ = false;
        bulletTaken_ = false;
        forgetSelectionKeys();
        std::tie(text_, selection_) = replaced({text_, selection_}, inserted);
    }
    // `state` with its selection replaced by `inserted`, the caret after it.
    static State replaced(State state, const std::string& inserted) {
        auto& [text, selection] = state;
        const auto begin = utf16OffsetToByteOffset(text, static_cast<size_t>(selection.location));
        const auto end = utf16OffsetToByteOffset(text, static_cast<size_t>(selection.location + selection.length));
        if (!begin || !end) return state;
        text = text.substr(0, *begin) + inserted + text.substr(*end);
        selection = {selection.location + static_cast<int64_t>(utf16Length(inserted)), 0};
        return state;
    }

    mutable std::mutex mutex_;
    std::string text_;
    TextRange selection_;
    std::optional<std::string> role_ = std::string(roles::text);
    std::optional<std::string> subrole_;
    bool selectedTextReadable_ = true;
    bool selectionInDoubt_ = false;
    bool inDoubtFromALineStart_ = false;
    bool toldOnceSet_ = false;
    bool rangeReadable_ = true;
    bool caretReadable_ = true;
    bool selectable_ = true;
    bool acceptsPaste_ = true;
    bool readInPart_ = false;
    bool selectedBackwards_ = false;
    bool movesSelectionByKeys_ = true;
    bool widensOnShiftLeft_ = false;
    int selectionKeys_ = 0;
    int64_t wrapsAt_ = 0;
    bool tellsCharacterBounds_ = false;
    int caretLateAtKey_ = 0;
    int caretAstrayAtKey_ = 0;
    int64_t caretAstray_ = 0;
    std::optional<int64_t> strayCaret_;
    int silentKey_ = 0;
    int silentKeys_ = 1;
    std::optional<int64_t> lateCaret_;
    // A selection the field tells for `delay` seconds on `clock` after
    // tell(), in place of the one it has.
    struct ToldLate {
        std::function<double()> clock;
        double delay = 0;
        double dueAt = 0;
        std::optional<TextRange> told;

        bool on() const { return clock && delay > 0; }
        void tell(const TextRange& selection) {
            told = selection;
            dueAt = clock() + delay;
        }
        std::optional<TextRange> now() const { return told && clock() < dueAt ? told : std::nullopt; }
    };
    // The selection a taken one puts back once `delay` seconds have passed on `clock`.
    struct PutBack {
        std::function<double()> clock;
        double delay = 0;
        std::optional<std::pair<TextRange, bool>> selection;  // and whether made backwards
        double dueAt = 0;

        void note(const TextRange& before, bool backwards) {
            if (!clock || delay <= 0) return;
            selection = {before, backwards};
            dueAt = clock() + delay;
        }
        bool due() const { return selection && clock() >= dueAt; }
    };
    PutBack putBack_;
    ToldLate afterKey_;  // the selection before a Shift-key
    ToldLate widened_;   // the selection as set, before it took its line's break
    bool selectionReachesNextLine_ = false;
    bool reachesFromAnywhere_ = false;
    PasteEffect pasteEffect_;
    bool pasteEffectApart_ = false;
    std::function<std::string(const std::string&)> pasteForm_;
    bool linesApart_ = false;
    bool dropsReselection_ = false;
    bool holdsMoreThanText_ = false;
    std::optional<int64_t> bulletDrawnApartBefore_;
    bool takesTheBulletWhenSet_ = false;
    bool bulletTaken_ = false;  // the selection, set over accessibility, begins before that bullet
    bool acrossTableCells_ = false;
    bool keepsLineForLineAndEnd_ = false;
    bool readsAskedByEnd_ = false;
    std::optional<TextRange> asked_;
    std::optional<int64_t> cursor_;
    int selectionLag_ = 0;
    std::function<double()> selectionClock_;
    double selectionDelay_ = 0;
    double selectionDueAt_ = 0;
    int selectionReads_ = 0;
    int unansweredReads_ = 0;
    bool lastReadUnanswered_ = false;
    std::optional<TextRange> lateSelection_;
    std::function<double()> clock_;
    double pasteDelay_ = 0;
    bool intoSelectionAtShow_ = false;
    std::optional<LatePaste> latePaste_;
    int readsUntilApplied_ = 0;
    std::map<std::pair<int64_t, int64_t>, Rect> bounds_;
    std::vector<std::pair<std::string, TextRange>> undo_;
    std::vector<TextRange> selectionRequests_;
    std::vector<TextRange> boundsRequests_;
    std::vector<TextRange> drawnLabels_;
};

// The accessibility service for tests: a trust flag and the focused element
// of each process.
class FakeAccessibility final : public Accessibility {
public:
    bool trusted = true;
    // Why it is not trusted while `trusted` is false.
    TrustGap untrustedBecause = TrustGap::assistiveTechnologiesOff;
    // What requestTrust() turns `trusted` into.
    bool grantsTrustOnRequest = false;

    void setFocusedElement(int32_t pid, ElementRef element) {
        std::lock_guard lock(mutex_);
        if (element)
            focused_[pid] = std::move(element);
        else
            focused_.erase(pid);
    }

    bool isProcessTrusted() override {
        std::lock_guard lock(mutex_);
        ++trustChecks_;
        return trusted;
    }
    TrustGap trustGap() override { return isProcessTrusted() ? TrustGap::none : untrustedBecause; }
    bool requestTrust() override {
        std::lock_guard lock(mutex_);
        ++trustRequests_;
        if (grantsTrustOnRequest) trusted = true;
        return trusted;
    }
    void exposeApplication(int32_t pid) override {
        std::lock_guard lock(mutex_);
        exposed_.push_back(pid);
    }
    ElementRef focusedElement(int32_t pid) override {
        std::lock_guard lock(mutex_);
        auto it = focused_.find(pid);
        return it == focused_.end() ? nullptr : it->second;
    }
    // The scripted misses first, one per look-up, then the focused element.
    FocusLookup lookUpFocus(int32_t pid) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            hook = onLookUp_;
        }
        if (hook) hook();
        {
            std::lock_guard lock(mutex_);
            ++lookUps_;
            if (!misses_.empty()) {
                const auto miss = misses_.front();
                misses_.erase(misses_.begin());
                return {nullptr, miss};
            }
            if (const auto held = containerHolding_.find(pid); held != containerHolding_.end())
                return {nullptr, FocusLookup::Miss::notAField, held->second};
        }
        return Accessibility::lookUpFocus(pid);
    }
    // The focus is on a container of `pid` that holds `document` (none:
    // back to the focused element): look-ups find no field, and that document.
    void setFocusOnContainerHolding(int32_t pid, ElementRef document) {
        std::lock_guard lock(mutex_);
        if (document)
            containerHolding_[pid] = std::move(document);
        else
            containerHolding_.erase(pid);
    }
    // Runs at every look-up, before it is answered: the desktop moving on meanwhile.
    void onLookUp(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        onLookUp_ = std::move(hook);
    }
    // The next look-ups find nothing, for these reasons in turn.
    void scriptMisses(std::vector<FocusLookup::Miss> misses) {
        std::lock_guard lock(mutex_);
        misses_ = std::move(misses);
    }
    int lookUps() const {
        std::lock_guard lock(mutex_);
        return lookUps_;
    }

    std::vector<int32_t> exposedApplications() const {
        std::lock_guard lock(mutex_);
        return exposed_;
    }
    int trustChecks() const {
        std::lock_guard lock(mutex_);
        return trustChecks_;
    }
    int trustRequests() const {
        std::lock_guard lock(mutex_);
        return trustRequests_;
    }

private:
    mutable std::mutex mutex_;
    std::map<int32_t, ElementRef> focused_;
    std::map<int32_t, ElementRef> containerHolding_;
    std::vector<int32_t> exposed_;
    std::vector<FocusLookup::Miss> misses_;
    std::function<void()> onLookUp_;
    int lookUps_ = 0;
    int trustChecks_ = 0;
    int trustRequests_ = 0;
};

}  // namespace platform::accessibility
