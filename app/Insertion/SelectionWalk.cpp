#include "app/Insertion/SelectionWalk.hpp"

#include <cstdlib>
#include <functional>

#include "app/Insertion/PasteLanding.hpp"
#include "app/Insertion/ScreenLines.hpp"
#include "app/Insertion/SelectionKeys.hpp"

namespace Parlox {
namespace {

// The keys of a walk, worked out before the first.
struct Plan {
    int verticals = 0;       // Shift with Down or Up
    bool toTheEdge = false;  // then Shift with End or Home
    int64_t keysAtMost = 0;  // arrows included
};

Plan planned(const ScreenLines& lines, int64_t from, int64_t to) {
    const bool forward = to > from;
    // Going on, the place ends the selection: its line is the one of the character before it.
    const int toLine = lines.lineOf(forward ? to - 1 : to), fromLine = lines.lineOf(from);
    Plan plan;
    plan.toTheEdge = forward ? lines.endsAParagraph(to) : lines.beginsALine(to);
    // Down keeps the caret's place across: it lands before the place only
    // where that lies no further across, or ends its line.
    auto goal = lines.across(from);
    auto there = forward ? lines.acrossAfter(to) : lines.across(to);
    if (!goal || !there) {
        goal = static_cast<double>(lines.columnOf(from));
        there = static_cast<double>(lines.columnOf(to));
    }
    const bool landsShort = plan.toTheEdge || (forward ? *goal <= *there : *goal >= *there);
    plan.verticals = std::abs(toLine - fromLine);
    if (!landsShort && plan.verticals > 0) --plan.verticals;
    // The arrows cross at most the line the vertical keys end on, from its far side.
    const int landed = forward ? fromLine + plan.verticals : fromLine - plan.verticals;
    const int64_t arrows = forward ? to - lines.startOf(landed)
                                   : (landed < fromLine ? lines.startOf(landed + 1) : from) - to;
    plan.keysAtMost = plan.verticals + (plan.toTheEdge ? 1 : 0) + arrows + 1;
    return plan;
}

}  // namespace

bool SelectionWalk::settledCaret(const DesktopServices& desktop, platform::accessibility::Element& element,
                                 int64_t& at) {
    std::optional<int64_t> last;
    return PasteLanding::within(*desktop.scheduler, [&] {
        const auto now = element.caretOffset();
        const bool same = now && now == last;
        last = now;
        if (same) at = *now;
        return same;
    });
}

bool SelectionWalk::to(const DesktopServices& desktop, platform::accessibility::Element& element, int64_t from,
                       int64_t to, int32_t pid, int* keys) {
    int pressed = 0;
    const auto counted = [&](bool reached) {
        if (keys) *keys = pressed;
        return reached;
    };
    if (from == to) return counted(true);
    const auto text = element.value();
    if (!text) return counted(false);
    const bool forward = to > from;
    const ScreenLines lines(element, *text, from, to);
    const Plan plan = planned(lines, from, to);
    int64_t at = from;
    // A browser tells a caret at a paragraph's end as at the next one's start.
    const auto reached = [&] {
        return at == to || (forward && plan.toTheEdge && at == to + 1 && lines.endsAParagraph(to));
    };
    const auto key = [&](const std::function<void()>& press) {
        if (pressed >= plan.keysAtMost || !SelectionKeys::mayGo(desktop, pid)) return false;
        ++pressed;
        const int64_t before = at;
        const auto now = SelectionKeys::press(desktop, element, at, !forward, press);
        if (!now) return false;
        at = *now;
        // Never past the place, nor back from it.
        if (reached()) return true;
        return forward ? at >= before && at < to : at <= before && at > to;
    };
    auto& keysOut = *desktop.keys;
    for (int line = 0; line < plan.verticals && !reached(); ++line)
        if (!key([&] { keysOut.moveSelectionEndByLine(!forward); })) return counted(false);
    if (plan.toTheEdge && !reached() && !key([&] {
            forward ? keysOut.selectToLineEnd() : keysOut.selectToLineStart();
        }))
        return counted(false);
    // A busy program read in the middle of a key's update may tell a caret
    // short of where a key that goes by lines took it: an arrow sent on that
    // read would go past the place. The arrows go from a caret read alike
    // twice, and none from past the place: they would only go further.
    const auto past = [&] { return !reached() && (forward ? at > to : at < to); };
    if (!reached() && (!settledCaret(desktop, element, at) || past())) return counted(false);
    while (!reached())
        if (!key([&] { keysOut.moveSelectionEnd(!forward); })) return counted(false);
    return counted(true);
}

}  // namespace Parlox
