#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/accessibility/Accessibility.hpp"
#include "platform/concurrency/Scheduler.hpp"

namespace Parlox {

// Whether a field has a text selected where this program put it, read back
// whole: the one reading for an answer told selected and for a way back
// that finds it as it was left.
struct SelectionReadBack {
    // Where the field tells its selection's range, that range is
    // (`location`, `length`); the text selected (where the field gives none,
    // the text in that range) is `text` in the field's form. A selection
    // that cannot be read back so does not hold.
    static bool holds(platform::accessibility::Element& element, int64_t location, int64_t length,
                      const std::string& text);
    // The same for a text this program selected itself, which may also be
    // told with the line break after it: a browser that tells its caret at
    // the next paragraph's start whether it lies there or at the end of the
    // line before leaves a reader unable to place a selection's end about a
    // break between the two. (Not for a selection whose extent matters to
    // what a key does next: there the break may really be selected.)
    static bool holdsAsSelected(platform::accessibility::Element& element, int64_t location, int64_t length,
                                const std::string& text);
    // Whether the field tells its caret and a selection whose ends it does
    // not confirm: reading it again tells no more.
    static bool unreadable(platform::accessibility::Element& element);
    // Asks `holds` a look apart (PasteLanding::lookInterval) until it holds
    // on two looks in a row, `stop` holds, or `seconds` have passed; whether
    // it held so. A busy program tells a selection in steps: one read in the
    // middle of its update is not what the user meets.
    static bool settled(platform::Scheduler& scheduler, double seconds, const std::function<bool()>& holds,
                        const std::function<bool()>& stop = {});

    // How long after a selection is set a busy document may still take the
    // line break after it: told as set on two looks, it is not settled yet.
    static constexpr double widenedWithin = 1.0;
    // Whether a selection set over (`location`, `length`) may be so widened:
    // in a field that holds more than text, where a line break follows it.
    // Only there is it watched that long; a plain field is not slowed.
    static bool mayTakeItsBreak(platform::accessibility::Element& element, int64_t location, int64_t length);
    // Asks `holds` a look apart until `seconds` have passed since `since`;
    // whether it held on every look.
    static bool keptUntil(platform::Scheduler& scheduler, platform::Scheduler::MonotonicClock::time_point since,
                          double seconds, const std::function<bool()>& holds);
};

}  // namespace Parlox
