/*
 * Asks the X server, through the X-Resource extension, which process is behind a client, and gives
 * nothing when the extension is absent, the query fails or no positive id comes back.
 */
#include "platform/desktop/X11ClientProcess.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <sys/types.h>

namespace platform::desktop {

namespace {

// `id` names the client by its client bits alone: it need not be a resource that exists.
std::optional<int> processOfClient(Display* display, XID id) {
    int event = 0, error = 0;
    if (id == None || !XResQueryExtension(display, &event, &error)) return std::nullopt;
    XResClientIdSpec spec{id, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    std::optional<int> pid;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
        for (long i = 0; i < count; ++i) {
            const pid_t p = XResGetClientPid(&values[i]);
            if (p > 0) pid = static_cast<int>(p);
        }
        XResClientIdsDestroy(count, values);
    }
    return pid;
}

}  // namespace

std::optional<int> clientProcessId(Display* display, unsigned long window) { return processOfClient(display, window); }

// XAllocID takes an id from this connection's own range without creating anything, and its client
// bits are enough for the server to find us.
std::optional<int> ownClientProcessId(Display* display) { return processOfClient(display, XAllocID(display)); }

}  // namespace platform::desktop
