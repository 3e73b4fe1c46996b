#include "platform/accessibility/AtspiFocusSearch.hpp"

#include <chrono>
#include <optional>

#include "platform/accessibility/AtspiCalls.hpp"
#include "platform/accessibility/AtspiSearchReply.hpp"

namespace platform::accessibility::atspi {

namespace {

// A walk looks into no container of more objects than this, and at no more
// objects than that in all: each is a request to the program.
constexpr int kMaxChildren = 500;
constexpr int kMaxVisited = 4000;

// Matches the objects that hold the focus.
AtspiMatchRule* focusedRule() {
    GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    const AtspiStateType focused = ATSPI_STATE_FOCUSED;
    g_array_append_val(wanted, focused);
    AtspiStateSet* states = atspi_state_set_new(wanted);
    g_array_free(wanted, TRUE);
    AtspiMatchRule* rule =
        atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                             ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
    g_object_unref(states);
    return rule;
}

// The last of the matches, which holds the focus itself; the others released.
AtspiAccessible* takeLast(GArray* matches) {
    if (matches == nullptr) return nullptr;
    AtspiAccessible* last = nullptr;
    for (guint i = 0; i < matches->len; ++i) {
        if (last != nullptr) g_object_unref(last);
        last = g_array_index(matches, AtspiAccessible*, i);
    }
    g_array_free(matches, TRUE);
    return last;
}

// The focused objects of `window` as the program lists them, each after the
// objects that hold it: the last one holds the focus itself. Its own
// search, in one request; none where it offers none or does not carry it out.
std::optional<FocusFound> askProgram(AtspiAccessible* window) {
    AtspiCollection* collection = atspi_accessible_get_collection_iface(window);
    if (collection == nullptr) return std::nullopt;
    AtspiMatchRule* rule = focusedRule();
    GError* error = nullptr;
    atspi_set_timeout(kSearchTimeoutMs, kStartupTimeoutMs);
    const auto start = std::chrono::steady_clock::now();
    GArray* matches =
        atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 0, TRUE, &error);
    const auto took = std::chrono::steady_clock::now() - start;
    atspi_set_timeout(kCallTimeoutMs, kStartupTimeoutMs);
    g_object_unref(rule);
    g_object_unref(collection);
    const SearchReply reply{matches != nullptr ? std::optional<guint>(matches->len) : std::nullopt, error,
                            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())};
    const SearchOutcome outcome = judge(reply);
    // Not noted as unanswered: asked again, a search that ran out of time
    // would only wait as long once more.
    if (error != nullptr) g_error_free(error);
    AtspiAccessible* last = takeLast(matches);
    if (outcome == SearchOutcome::answered) return FocusFound{last};
    if (last != nullptr) g_object_unref(last);
    if (outcome == SearchOutcome::walk) return std::nullopt;
    return FocusFound{nullptr, true};
}

// The walk a screen reader makes of the shown objects: a focused container
// (a panel) is looked into for a focused object inside, and so is an object
// that manages its descendants (a document of paragraphs), whose children
// that have the focus are looked for without walking all they hold. Each
// object's states are asked once: under load every request waits for the
// program.
AtspiAccessible* walk(AtspiAccessible* node, const States& states, int& visited, bool& gaveUp) {
    if (++visited > kMaxVisited) {
        gaveUp = true;
        return nullptr;
    }
    const bool manages = states.has(ATSPI_STATE_MANAGES_DESCENDANTS);
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(node, &error);
    if (!failed(error) && count > kMaxChildren) gaveUp = true;
    for (int i = 0; !gaveUp && i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        if (failed(error) || child == nullptr) continue;
        const States childStates(child);
        const bool focused = childStates.has(ATSPI_STATE_FOCUSED);
        AtspiAccessible* found = nullptr;
        if (manages) {
            ++visited;
            if (focused) found = walk(child, childStates, visited, gaveUp);
        } else if (focused || childStates.has(ATSPI_STATE_SHOWING)) {
            found = walk(child, childStates, visited, gaveUp);
        }
        g_object_unref(child);
        if (found != nullptr) return found;
    }
    if (gaveUp) return nullptr;
    return states.has(ATSPI_STATE_FOCUSED) ? static_cast<AtspiAccessible*>(g_object_ref(node)) : nullptr;
}

}  // namespace

FocusFound findFocusIn(AtspiAccessible* window) {
    if (auto asked = askProgram(window)) return *asked;
    FocusFound found;
    int visited = 0;
    const States states(window);
    found.object = walk(window, states, visited, found.gaveUp);
    return found;
}

}  // namespace platform::accessibility::atspi
