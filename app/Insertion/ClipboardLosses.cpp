/*
 * Gathers distinct notices under one mutex and hands them over as a single text, emptying the list
 * under the same lock.
 */
#include "app/Insertion/ClipboardLosses.hpp"

#include <algorithm>
#include <utility>

namespace Parlox {

void ClipboardLosses::note(const std::string& notice) {
    std::lock_guard lock(mutex_);
    if (std::find(notices_.begin(), notices_.end(), notice) == notices_.end()) notices_.push_back(notice);
}

std::optional<std::string> ClipboardLosses::take() {
    std::lock_guard lock(mutex_);
    if (notices_.empty()) return std::nullopt;
    std::string joined;
    // Notices A and B give "A · B".
    for (const auto& notice : std::exchange(notices_, {})) joined += (joined.empty() ? "" : " · ") + notice;
    return joined;
}

}  // namespace Parlox
