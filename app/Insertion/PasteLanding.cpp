/*
 * Takes a snapshot of a field before a paste, then compares later reads with it to tell whether
 * the text has landed. shows() looks for the text at its place, and changedAndSettled() accepts
 * some other change once two looks in a row agree on it. The snapshot must therefore be taken
 * before the paste is sent, and the element must not be null, for it is used unchecked.
 */
#include "app/Insertion/PasteLanding.hpp"

#include <algorithm>

#include "app/Insertion/ShownForm.hpp"
#include "app/Support/Settle.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {

PasteLanding::PasteLanding(platform::accessibility::ElementRef element, int64_t location, std::string text)
    : element_(std::move(element)), location_(location), text_(std::move(text)) {
    before_ = element_->selectedTextRange();
    valueBefore_ = element_->value();
    // Asked right after value(), since it speaks of the last read.
    wholeBefore_ = valueBefore_ && element_->lastValueWhole();
    thereBefore_ = shownLength().has_value();
}

bool PasteLanding::within(platform::Scheduler& scheduler, const std::function<bool()>& holds) {
    return Settle::within(scheduler, readBackLimit, lookInterval, holds);
}

std::optional<int64_t> PasteLanding::lengthShown(platform::accessibility::Element& element, int64_t location,
                                                  const std::string& text, bool* readable) {
    if (const auto value = element.value()) {
        if (readable) *readable = true;
        return ShownForm::lengthAt(*value, location, text);
    }
    // A field that gives no whole text may still give a range of it.
    const auto length = static_cast<int64_t>(platform::utf16Length(text));
    const auto shown = element.textInRange({location, length});
    if (readable) *readable = shown.has_value();
    if (shown && ShownForm::same(*shown, text)) return length;
    return std::nullopt;
}

std::optional<int64_t> PasteLanding::shownLength() const {
    bool readable = false;
    // Once the field gave text, its answer stands even when the paste is absent; the caret is not
    // consulted.
    if (auto length = lengthShown(*element_, location_, text_, &readable); length || readable) return length;
    // One that gives no text at all shows a paste by its caret right after it.
    const auto length = static_cast<int64_t>(platform::utf16Length(text_));
    const auto range = element_->selectedTextRange();
    if (range && range->location == location_ + length && range->length == 0) return length;
    return std::nullopt;
}

bool PasteLanding::shows() const {
    if (!shownLength()) return false;
    // The text was there already, so the selection must differ from the one read before; if none
    // was read then, having one now is enough.
    if (!thereBefore_) return true;
    const auto range = element_->selectedTextRange();
    return range && (!before_ || *range != *before_);
}

namespace {

// Whether `now` is `before` with one stretch of it taken out and nothing put in.
bool onlyTakenAway(const std::string& before, const std::string& now) {
    // Also keeps mismatch from running past the end of the shorter text.
    if (now.size() >= before.size()) return false;
    // From "abcd" to "ad", one byte is kept in front and the remaining "d" matches the old ending,
    // so "bc" was taken out.
    const size_t kept = static_cast<size_t>(std::mismatch(now.begin(), now.end(), before.begin()).first - now.begin());
    const size_t rest = now.size() - kept;
    return before.compare(before.size() - rest, rest, now, kept, rest) == 0;
}

}  // namespace

bool PasteLanding::changedAndSettled() {
    if (!valueBefore_) return false;
    const auto now = element_->value();
    const bool changed = now && *now != *valueBefore_ && !onlyTakenAway(*valueBefore_, *now);
    const bool settled = changed && lastChange_ == now;
    // A look that finds no change clears the memory, so a later change needs two equal looks
    // again.
    lastChange_ = changed ? now : std::nullopt;
    return settled;
}

}  // namespace Parlox
