/*
 * Wraps raw AT-SPI library calls: it frees what they return and keeps a per-thread note of
 * requests that failed or came back empty. A caller clears the note before a read and takes it
 * afterwards, to learn whether silence lay behind an empty answer.
 */
#include "platform/accessibility/AtspiCalls.hpp"

#include <utility>

namespace platform::accessibility::atspi {

namespace {

// Set when a request of this thread failed.
thread_local bool requestUnanswered = false;

}  // namespace

bool failed(GError*& error) {
    if (error == nullptr) return false;
    requestUnanswered = true;
    g_error_free(error);
    // GLib wants a null error pointer at the start of a call, so this lets callers reuse one
    // variable in a loop.
    error = nullptr;
    return true;
}

void noteUnanswered() { requestUnanswered = true; }

bool takeUnansweredNote() { return std::exchange(requestUnanswered, false); }

std::string take(gchar* text) {
    // A null string becomes an empty one, and g_free() accepts null.
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

TextIface::TextIface(void* object) : text(atspi_accessible_get_text_iface(static_cast<AtspiAccessible*>(object))) {}

TextIface::~TextIface() {
    if (text != nullptr) g_object_unref(text);
}

States::States(AtspiAccessible* object) : set_(atspi_accessible_get_state_set(object)) {
    if (set_ == nullptr) {
        noteUnanswered();
        // set_ stays null, and has() then answers false for any state.
        return;
    }
    // The library gives an empty set, and no error, for a request that went
    // unanswered; a live object always has some state.
    GArray* all = atspi_state_set_get_states(set_);
    if (all == nullptr || all->len == 0) noteUnanswered();
    if (all != nullptr) g_array_free(all, TRUE);
}

States::~States() {
    if (set_ != nullptr) g_object_unref(set_);
}

bool States::has(AtspiStateType state) const { return set_ != nullptr && atspi_state_set_contains(set_, state); }

bool hasState(AtspiAccessible* object, AtspiStateType state) { return States(object).has(state); }

std::optional<std::string> takeValue(GHashTable* attributes, GError*& error, const char* name) {
    std::optional<std::string> value;
    if (!failed(error) && attributes != nullptr)
        if (const auto* found = static_cast<const gchar*>(g_hash_table_lookup(attributes, name))) value = found;
    // Released only now: the string found belongs to the table, and `value` holds its own copy by
    // this point.
    if (attributes != nullptr) g_hash_table_unref(attributes);
    return value;
}

std::optional<std::string> attribute(void* object, const char* name) {
    GError* error = nullptr;
    GHashTable* attributes = atspi_accessible_get_attributes(static_cast<AtspiAccessible*>(object), &error);
    return takeValue(attributes, error, name);
}

}  // namespace platform::accessibility::atspi
