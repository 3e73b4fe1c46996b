/*
 * Compares what a field tells of its selection with an expected place and text, and repeats such
 * checks over time. `holds` is the strict single read; `holdsAsSelected` falls back from it to a
 * range one unit longer. `settled` and `keptUntil` take a check as a callback: the first waits for
 * it to come true, the second watches that it stays so.
 */
#include "app/Insertion/SelectionReadBack.hpp"

#include "app/Insertion/PasteLanding.hpp"
#include "app/Insertion/ShownForm.hpp"
#include "app/Support/Settle.hpp"

namespace Parlox {

bool SelectionReadBack::holds(platform::accessibility::Element& element, int64_t location, int64_t length,
                              const std::string& text) {
    const auto range = element.selectedTextRange();
    // The same text selected elsewhere is not this one.
    if (range && *range != platform::accessibility::TextRange{location, length}) return false;
    if (const auto selected = element.selectedText()) return ShownForm::same(*selected, text);
    // Without a range there is no place to read the text from, so nothing can be confirmed.
    if (!range) return false;
    const auto shown = element.textInRange(*range);
    return shown && ShownForm::same(*shown, text);
}

bool SelectionReadBack::holdsAsSelected(platform::accessibility::Element& element, int64_t location, int64_t length,
                                        const std::string& text) {
    if (holds(element, location, length, text)) return true;
    const platform::accessibility::TextRange withTheBreak{location, length + 1};
    // For (5, 3) only (5, 4) is accepted here, and only if the unit at 8 is a line break; a field
    // that tells no range fails too.
    if (element.selectedTextRange() != withTheBreak) return false;
    if (element.textInRange({location + length, 1}) != std::optional<std::string>("\n")) return false;
    const auto shown = element.textInRange({location, length});
    return shown && ShownForm::same(*shown, text);
}

bool SelectionReadBack::unreadable(platform::accessibility::Element& element) {
    return element.selectionInDoubt() && element.caretOffset().has_value();
}

bool SelectionReadBack::settled(platform::Scheduler& scheduler, double seconds, const std::function<bool()>& holds,
                                const std::function<bool()>& stop) {
    int inARow = 0;
    Settle::within(scheduler, seconds, PasteLanding::lookInterval, [&] {
        // Looks that give yes, no, yes, yes count 1, 0, 1, 2 and end at the fourth; `stop` is
        // asked only after a look that failed.
        if (holds()) return ++inARow == 2;
        inARow = 0;
        return stop && stop();
    });
    // The count decides, not the wait's own result, which `stop` can end as well.
    return inARow == 2;
}

bool SelectionReadBack::mayTakeItsBreak(platform::accessibility::Element& element, int64_t location,
                                        int64_t length) {
    return element.holdsMoreThanText() &&
           element.textInRange({location + length, 1}) == std::optional<std::string>("\n");
}

// When `seconds` have already passed since `since`, this answers true without a single look.
bool SelectionReadBack::keptUntil(platform::Scheduler& scheduler,
                                  platform::Scheduler::MonotonicClock::time_point since, double seconds,
                                  const std::function<bool()>& holds) {
    // The look that settled it was the last: the next comes a look later.
    while (scheduler.secondsSince(since) < seconds) {
        scheduler.sleep(PasteLanding::lookInterval);
        if (!holds()) return false;
    }
    return true;
}

}  // namespace Parlox
