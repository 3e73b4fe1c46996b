#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/Insertion/PasteLanding.hpp"
#include "app/Support/DesktopServices.hpp"

namespace Parlox {

// Keys that move a selection's end in another program, pressed as the user
// presses them: each goes only while Escape and the shortcut are let go and
// the program is still in front, and is seen to move the caret, or the
// selection the field tells, before the next.
struct SelectionKeys {
    // How long the caret is given to follow a selection a key moved.
    static constexpr double caretLag = 1.0;

    // Whether a key may go to the program `pid` now.
    static bool mayGo(const DesktopServices& desktop, int32_t pid);
    // Presses `key` and waits for the caret to leave `caret`, or for the
    // selection to change and then, a while, for the caret; where the caret
    // then is (still `caret` where only the selection moved: a program that
    // tells the caret late beside a line of its own, a bullet drawn apart,
    // tells it only after the next key), none where neither moved within
    // `limit` seconds (by default as long as a busy program shows a paste).
    // The key moves the caret `backward` or forward: a caret told the other
    // way is a busy program's read in the middle of its update, waited past.
    static std::optional<int64_t> press(const DesktopServices& desktop, platform::accessibility::Element& element,
                                        int64_t caret, bool backward, const std::function<void()>& key,
                                        double limit = PasteLanding::readBackLimit);
};

}  // namespace Parlox
