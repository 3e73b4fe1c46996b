/*
 * Sends one selection key and tells by polling whether it took effect. The selection is read
 * before the key goes out, so that later reads have something to differ from. `press` does not
 * check `mayGo` itself: the caller asks it before each key.
 */
#include "app/Insertion/SelectionKeys.hpp"

#include "app/Insertion/HeldKeys.hpp"
#include "app/Insertion/PasteLanding.hpp"
#include "app/Support/Settle.hpp"

namespace Parlox {

bool SelectionKeys::mayGo(const DesktopServices& desktop, int32_t pid) {
    return HeldKeys::released(desktop, "seleccionar") && desktop.workspace->frontmostProcessId() == pid;
}

std::optional<int64_t> SelectionKeys::press(const DesktopServices& desktop, platform::accessibility::Element& element,
                                            int64_t caret, bool backward, const std::function<void()>& key,
                                            double limit) {
    const auto selectionBefore = element.selectedTextRange();
    key();
    std::optional<int64_t> now;
    // Each look stores its read in `now`, so the caret returned is the one that passed: going
    // forward from 10, a read of 8 or 10 waits on and 11 ends the wait.
    const auto caretMoved = [&] { return (now = element.caretOffset()) && (backward ? *now < caret : *now > caret); };
    bool selectionMoved = false;
    // A busy program moves its caret a while after the key.
    if (!Settle::within(*desktop.scheduler, limit, PasteLanding::lookInterval, [&] {
            return caretMoved() || (selectionMoved = element.selectedTextRange() != selectionBefore);
        }))
        return std::nullopt;
    // The selection may be told before the caret.
    if (selectionMoved && !Settle::within(*desktop.scheduler, caretLag, PasteLanding::lookInterval, caretMoved))
        return caret;
    return now;
}

}  // namespace Parlox
