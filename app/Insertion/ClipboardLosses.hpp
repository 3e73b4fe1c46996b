#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Parlox {

// What the give-backs of the user's clipboard could not keep, as short
// texts for the user, until the dictation controller shows them. Noted by
// the clipboard code in background jobs, taken on the main thread.
class ClipboardLosses {
public:
    // A text the same as one waiting is noted once.
    void note(const std::string& notice);
    // Every text noted since the last take, in order, joined; none when
    // there is none.
    std::optional<std::string> take();

private:
    std::mutex mutex_;
    std::vector<std::string> notices_;
};

}  // namespace Parlox
