#include "platform/accessibility/AtspiSearchReply.hpp"

#include <gio/gio.h>

#include <string_view>

namespace platform::accessibility::atspi {

namespace {

// Whether the error says no reply came. The library reports a failed request
// in its own domain with only the text of the D-Bus error: its own timer's,
// or the bus library's for a reply that never came.
bool saysNoReply(const GError* error) {
    if (error == nullptr) return false;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT))
        return true;
    const std::string_view text = error->message != nullptr ? error->message : "";
    return text.find("timeout from dbind") != std::string_view::npos || text.starts_with("Did not receive a reply");
}

}  // namespace

SearchOutcome judge(const SearchReply& reply) {
    if (reply.matches && reply.error == nullptr) return SearchOutcome::answered;
    // Whatever the error, one that came at the end of the search's time is
    // the time running out.
    if (reply.tookMs >= kSearchTimeoutMs || saysNoReply(reply.error)) return SearchOutcome::gaveUp;
    // Refused, in whichever domain the library puts it, or an answer the
    // library could not read (it gives none, and no error, for a reply of
    // another type).
    return SearchOutcome::walk;
}

}  // namespace platform::accessibility::atspi
