// Waiting in a test for something another thread does: checks the condition
// every few milliseconds of real time until it holds or the time is up.
#pragma once

#include <functional>

namespace testsupport {

// True as soon as `cond` holds; false when it still does not after
// `timeoutMs` (checked once more at the end).
bool eventually(const std::function<bool()> &cond, int timeoutMs = 5000, int pollMs = 2);

} // namespace testsupport
