/*
 * Polls a condition on the calling thread, sleeping between questions, until it holds or time runs
 * out.
 */
#include "app/Support/Settle.hpp"

namespace Parlox {

bool Settle::within(platform::Scheduler& scheduler, double seconds, double every,
                    const std::function<bool()>& holds) {
    const auto start = scheduler.uptime();
    while (!holds()) {
        // Checked after asking, so `holds` is asked once even when `seconds` is 0.
        if (scheduler.secondsSince(start) >= seconds) return false;
        scheduler.sleep(every);
    }
    return true;
}

}  // namespace Parlox
