#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "app/Context/WindowPicture.hpp"

namespace Parlox {

// The picture a dictation starts taking at the hot key, off the main
// thread, for its writing step to wait for. Once the dictation lets go of
// it, it keeps nothing: a picture that arrives later goes at once, on the
// capture's own thread, so none stays behind a main loop that has ended.
class PendingWindowPicture {
public:
    using Waiter = std::function<void(SharedWindowPicture)>;

    // Any thread: the capture's result, none when it took nothing.
    void arrive(SharedWindowPicture picture);
    // Main thread, after arrive: the waiters get the picture (none once let go).
    void announce();
    // Main thread: runs `waiter` once the capture has ended, at once if it has.
    void whenDone(Waiter waiter);
    // Main thread: the dictation is done with the picture, or the user's yes
    // is gone. A waiter still gets told the capture ended, with no picture.
    void letGo();

private:
    SharedWindowPicture picture() const;

    mutable std::mutex mutex_;
    SharedWindowPicture picture_;
    bool letGo_ = false;
    // Main thread only.
    bool announced_ = false;
    std::vector<Waiter> waiters_;
};

}  // namespace Parlox
