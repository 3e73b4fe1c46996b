/*
 * Hands one capture result from a worker thread to waiters on the main thread; the mutex guards
 * just the picture and the let-go flag.
 */
#include "app/Context/PendingWindowPicture.hpp"

#include <utility>

namespace Parlox {

void PendingWindowPicture::arrive(SharedWindowPicture picture) {
    std::lock_guard lock(mutex_);
    // Let go of already: `picture` is dropped, and with it the file.
    if (!letGo_) picture_ = std::move(picture);
}

void PendingWindowPicture::announce() {
    announced_ = true;
    const SharedWindowPicture arrived = picture();
    // The list is emptied before the calls, and a waiter that calls whenDone again runs at once,
    // so the loop is not disturbed.
    for (auto& waiter : std::exchange(waiters_, {})) waiter(arrived);
}

void PendingWindowPicture::whenDone(Waiter waiter) {
    if (announced_)
        waiter(picture());
    else
        waiters_.push_back(std::move(waiter));
}

void PendingWindowPicture::letGo() {
    std::lock_guard lock(mutex_);
    letGo_ = true;
    picture_.reset();
}

SharedWindowPicture PendingWindowPicture::picture() const {
    std::lock_guard lock(mutex_);
    return picture_;
}

}  // namespace Parlox
