#pragma once

#include <optional>
#include <string>

// What every call into the AT-SPI library shares. Include only from the
// layer's own sources: it brings GLib's types.
#include <atspi/atspi.h>

namespace platform::accessibility::atspi {

// Calls into a hung program give up after these (milliseconds); the second
// applies during a program's first seconds on the bus.
inline constexpr int kCallTimeoutMs = 800;
inline constexpr int kStartupTimeoutMs = 2000;

// Frees a GError and says whether there was one, noting it for
// takeUnansweredNote(): the library reports a request that timed out, or
// whose connection broke, as an error.
bool failed(GError*& error);
// Notes a request that came back empty where a live object answers something.
void noteUnanswered();
// Whether a request made on this thread went unanswered since the last call; clears the note.
bool takeUnansweredNote();

// The string, freed.
std::string take(gchar* text);

// An object's text interface, released at the end of the scope.
struct TextIface {
    AtspiText* text;
    explicit TextIface(void* object);
    ~TextIface();
    TextIface(const TextIface&) = delete;
    TextIface& operator=(const TextIface&) = delete;
    explicit operator bool() const { return text != nullptr; }
};

// An object's states, asked of the program once.
class States {
public:
    explicit States(AtspiAccessible* object);
    ~States();
    States(const States&) = delete;
    States& operator=(const States&) = delete;
    bool has(AtspiStateType state) const;

private:
    AtspiStateSet* set_;
};

bool hasState(AtspiAccessible* object, AtspiStateType state);
// The value of `name` in a table of attributes a call returned with
// `error`, the table freed; none when the call failed or the name is absent.
std::optional<std::string> takeValue(GHashTable* attributes, GError*& error, const char* name);
// One of the object's attributes (as web content's "display"); none when it has none.
std::optional<std::string> attribute(void* object, const char* name);

}  // namespace platform::accessibility::atspi
