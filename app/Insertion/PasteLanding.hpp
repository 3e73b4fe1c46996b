#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/accessibility/Accessibility.hpp"
#include "platform/concurrency/Scheduler.hpp"

namespace Parlox {

// Whether a field shows a paste yet, read without touching its selection: a
// selection set before the paste shows is what a program that reads the
// pasteboard late would replace. A paste shows `text` at `location`, with
// the selection moved off the one it replaced (it leaves the caret after
// the text); where the text was there before already, the selection's move
// is the only sign. A field that gives no text shows it by its caret right
// after the text.
class PasteLanding {
public:
    // A busy program may show a paste seconds after it took the text.
    static constexpr double readBackLimit = 5.0;
    // A field is looked at this often while its program may be busy
    // pasting: each look is work for it.
    static constexpr double lookInterval = 0.2;

    // Asks `holds` at that pace until it holds or readBackLimit has passed.
    static bool within(platform::Scheduler& scheduler, const std::function<bool()>& holds);

    // Reads the field as it is right before the paste.
    PasteLanding(platform::accessibility::ElementRef element, int64_t location, std::string text);

    bool shows() const;

private:
    bool textThere() const;

    platform::accessibility::ElementRef element_;
    int64_t location_;
    std::string text_;
    std::optional<platform::accessibility::TextRange> before_;
    bool thereBefore_;
};

}  // namespace Parlox
