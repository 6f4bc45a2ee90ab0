/*
 * Polls on the steady clock, which a change of the system time does not move; a timeout of 0 still
 * checks once.
 */
#include "Eventually.h"

#include <chrono>
#include <thread>

namespace testsupport {

bool eventually(const std::function<bool()> &cond, int timeoutMs, int pollMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return cond();
}

} // namespace testsupport
