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
// pasteboard late would replace. A paste shows `text` at `location` in the
// program's form (ShownForm), with the selection moved off the one it
// replaced (it leaves the caret after the text); where the text was there
// before already, the selection's move is the only sign. A field that gives
// no text shows it by its caret right after the text.
class PasteLanding {
public:
    // A busy program may show a paste seconds after it took the text.
    static constexpr double readBackLimit = 5.0;
    // A field is looked at this often while its program may be busy
    // pasting: each look is work for it.
    static constexpr double lookInterval = 0.2;

    // Asks `holds` at that pace until it holds or readBackLimit has passed.
    static bool within(platform::Scheduler& scheduler, const std::function<bool()>& holds);
    // The UTF-16 length of `text` as `element` shows it at `location`
    // (ShownForm), read without touching its selection; none when it does
    // not show it there. `readable`: whether the field gave text to tell by.
    static std::optional<int64_t> lengthShown(platform::accessibility::Element& element, int64_t location,
                                              const std::string& text, bool* readable = nullptr);

    // Reads the field as it is right before the paste.
    PasteLanding(platform::accessibility::ElementRef element, int64_t location, std::string text);

    // The field's whole text right before the paste; none where it gave none.
    const std::optional<std::string>& valueBefore() const { return valueBefore_; }
    // Whether that read held every part of the field (none lay unread).
    bool readWholeBefore() const { return wholeBefore_; }
    bool shows() const;
    // The UTF-16 length of the text as the field shows it at `location`; none while it does not.
    std::optional<int64_t> shownLength() const;
    // Whether the field's text changed since before the paste, in a way
    // that held from the last look to this one (a paste the program shows
    // in a form that cannot be matched: cut at a length limit, a word
    // corrected). A change that only took text away is none: the program
    // dropped the selection and pasted nothing. Looks once per call.
    bool changedAndSettled();

private:
    platform::accessibility::ElementRef element_;
    int64_t location_;
    std::string text_;
    std::optional<platform::accessibility::TextRange> before_;
    bool thereBefore_;
    std::optional<std::string> valueBefore_;
    bool wholeBefore_ = false;
    std::optional<std::string> lastChange_;
};

}  // namespace Parlox
