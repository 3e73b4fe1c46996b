/*
 * Decides from two environment variables whether the session is Wayland; a WAYLAND_DISPLAY that is
 * set but empty does not count.
 */
#include "platform/input/SessionType.hpp"

#include <cstdlib>
#include <cstring>

namespace platform::input {

bool isWaylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (type != nullptr && std::strcmp(type, "wayland") == 0) || (wayland != nullptr && *wayland != '\0');
}

}  // namespace platform::input
