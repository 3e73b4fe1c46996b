#include "app/Insertion/PasteLanding.hpp"

#include "app/Insertion/SessionText.hpp"
#include "app/Support/Settle.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {

PasteLanding::PasteLanding(platform::accessibility::ElementRef element, int64_t location, std::string text)
    : element_(std::move(element)), location_(location), text_(std::move(text)) {
    before_ = element_->selectedTextRange();
    thereBefore_ = textThere();
}

bool PasteLanding::within(platform::Scheduler& scheduler, const std::function<bool()>& holds) {
    return Settle::within(scheduler, readBackLimit, lookInterval, holds);
}

bool PasteLanding::textThere() const {
    const auto length = static_cast<int64_t>(platform::utf16Length(text_));
    if (const auto shown = element_->textInRange({location_, length})) return SessionText::same(*shown, text_);
    const auto range = element_->selectedTextRange();
    return range && range->location == location_ + length && range->length == 0;
}

bool PasteLanding::shows() const {
    if (!textThere()) return false;
    if (!thereBefore_) return true;
    const auto range = element_->selectedTextRange();
    return range && (!before_ || *range != *before_);
}

}  // namespace Parlox
