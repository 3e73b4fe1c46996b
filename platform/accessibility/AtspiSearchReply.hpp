#pragma once

// How a program's answer to the search of its own objects is taken, apart
// from the objects it names. Include only from the layer's own sources and
// its tests: it brings GLib's types.
#include <glib.h>

#include <optional>

namespace platform::accessibility::atspi {

// The program searches all its objects for this one request: it may take
// longer than a plain read.
inline constexpr int kSearchTimeoutMs = 2000;

// What the search came back with.
struct SearchReply {
    std::optional<guint> matches;   // how many objects it listed; none when no list came back
    const GError* error = nullptr;  // the error it came back with, if any
    int tookMs = 0;
};

enum class SearchOutcome {
    answered,  // the list says which objects hold the focus, maybe none
    gaveUp,    // no answer came in the search's time: asking again would wait as long
    walk,      // the program lists the search but does not carry it out
};

SearchOutcome judge(const SearchReply& reply);

}  // namespace platform::accessibility::atspi
