#pragma once

// What the road tests on programs of the system share: the programs started
// as a user starts them (a browser, a word processor, text editors) on a
// page or a file of the test's, their focused field read over
// accessibility, and the wait for the answer to show there.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <atspi/atspi.h>

#include "platform/accessibility/AtspiClient.hpp"
#include "tests/app/X11/Program.hpp"
#include "tests/app/X11/RoadSupport.hpp"
#include "tests/support/CommandOutput.hpp"

namespace parlox::road {

using parlox::testing::eventually;
using parlox::testing::readFile;
using parlox::testing::TemporaryFolder;

// Gives the program's visible window the keyboard focus, as a click would.
inline bool focusWindowOf(pid_t pid) {
    const std::string command = "w=$(xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                " 2>/dev/null | head -n1) && [ -n \"$w\" ] && xdotool windowfocus --sync \"$w\"";
    return std::system(command.c_str()) == 0;
}

// The program's focused element, looked up again at most every 200 ms: a
// look-up has the program search its objects (thousands on a long page),
// and a test that polled it every 10 ms would keep the program busy
// answering the test rather than the application it tests.
inline std::shared_ptr<platform::accessibility::AtspiElement> focusedElementLately(pid_t pid) {
    using Clock = std::chrono::steady_clock;
    static std::map<pid_t, std::pair<Clock::time_point, std::shared_ptr<platform::accessibility::AtspiElement>>>
        looked;
    auto& [at, element] = looked[pid];
    if (!element || Clock::now() - at > std::chrono::milliseconds(200)) {
        element = parlox::testing::focusedElementOf(pid);
        at = Clock::now();
    }
    return element;
}

// The focused element's text and selected text, read over accessibility.
inline std::pair<std::string, std::string> focusedField(pid_t pid) {
    auto element = focusedElementLately(pid);
    if (!element) return {};
    std::string selected;
    if (auto range = element->selection()) selected = element->textIn(range->first, range->second).value_or("");
    return {element->text().value_or(""), selected};
}

// The text of an object read over accessibility: its text, else its name.
inline std::string accessibleText(AtspiAccessible* object) {
    GError* error = nullptr;
    std::string text;
    if (AtspiText* iface = atspi_accessible_get_text_iface(object)) {
        if (gchar* read = atspi_text_get_text(iface, 0, -1, &error)) {
            text = read;
            g_free(read);
        }
        g_clear_error(&error);
        g_object_unref(iface);
    }
    if (!text.empty()) return text;
    if (gchar* name = atspi_accessible_get_name(object, &error)) {
        text = name;
        g_free(name);
    }
    g_clear_error(&error);
    return text;
}

// Whether an object of role link reading `text` lies under `object`, a few levels down at most.
inline bool linkUnder(AtspiAccessible* object, const std::string& text, int levels) {
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(object, &error);
    g_clear_error(&error);
    bool found = false;
    for (gint i = 0; i < count && !found; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
        g_clear_error(&error);
        if (!child) continue;
        const bool link = atspi_accessible_get_role(child, &error) == ATSPI_ROLE_LINK;
        g_clear_error(&error);
        found = (link && accessibleText(child) == text) || (levels > 1 && linkUnder(child, text, levels - 1));
        g_object_unref(child);
    }
    return found;
}

inline bool editable(AtspiAccessible* object) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    const bool is = states && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
    if (states) g_object_unref(states);
    return is;
}

// Whether the program's focused field holds a link reading `text`, as an
// object of its own (its text alone is no link). The field is the editable
// whole around what has the focus (which may be the link itself).
inline bool holdsLink(pid_t pid, const std::string& text) {
    const auto element = parlox::testing::focusedElementOf(pid);
    if (!element) return false;
    auto* field = static_cast<AtspiAccessible*>(g_object_ref(element->object()));
    GError* error = nullptr;
    for (int up = 0; up < 5; ++up) {
        AtspiAccessible* parent = atspi_accessible_get_parent(field, &error);
        g_clear_error(&error);
        if (!parent || !editable(parent)) {
            if (parent) g_object_unref(parent);
            break;
        }
        g_object_unref(field);
        field = parent;
    }
    const bool found = linkUnder(field, text, 4);
    g_object_unref(field);
    return found;
}

// Waits, within answerWithin of the dictation's end, for the answer to show.
// Reading a field over accessibility costs the program and the bus work
// each time: polled through the transcription (the long part, under the
// sanitizers on two cores) it starves the application. So the log is
// watched until the answer is being written, and the field only from then on.
template <typename Shown>
inline bool answerShows(Shown shown) {
    const auto deadline = std::chrono::steady_clock::now() + answerWithin;
    const bool written = eventually(
        [] { return logText().find("Captura de la ventana: ") != std::string::npos; }, answerWithin);
    if (!written) return shown();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return eventually(shown, std::max(left, std::chrono::milliseconds(0)));
}

// A file holding "hola mundo", opened by a text editor; the end of the text
// and a word back selects "mundo".
inline std::vector<std::string> editorOpening(const char* editor, const TemporaryFolder& work) {
    return {editor, work.writeFile("texto.txt", "hola mundo").string()};
}
inline void selectLastWordByKeys(pid_t) { key("ctrl+End ctrl+shift+Left"); }

// What a command printed, its lines joined.
inline std::string outputOf(const std::string& command) {
    std::string out = parlox::testing::commandOutput(command + " 2>/dev/null");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// Where the focus is when the program's focused element cannot be found:
// the window with the keyboard focus, whether the accessibility bus lists
// the program, and what parlox logged.
inline std::string focusReport(pid_t pid) {
    const auto listed = parlox::testing::accessibleApplications();
    return "keyboard focus: " + outputOf("xdotool getwindowfocus getwindowname") + " (process " +
           outputOf("xdotool getwindowfocus getwindowpid") + ")\nprocess " + std::to_string(pid) +
           (std::find(listed.begin(), listed.end(), pid) != listed.end() ? " is" : " is not") +
           " on the accessibility bus\n" + logText();
}

// The process of the program started as `pid` that shows its window: a
// launcher (a word processor's) may start it as a child of its own, in the
// same process group; none while no window shows.
inline std::optional<pid_t> windowProcessOf(pid_t pid) {
    const auto showsAWindow = [](pid_t process) {
        return !outputOf("xdotool search --onlyvisible --pid " + std::to_string(process)).empty();
    };
    if (showsAWindow(pid)) return pid;
    for (const pid_t process : processesOfGroup(pid))
        if (process != pid && showsAWindow(process)) return process;
    return std::nullopt;
}

}  // namespace parlox::road
