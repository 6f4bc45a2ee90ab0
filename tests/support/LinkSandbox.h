// What a test of a client thread on its link runs in: SIGPIPE ignored (a
// peer may close under a write), a temporary work tree, the station clock
// replaced, the recording command runner and OPERATING_ENVIRONMENT=PC.
// A fixture derives from it next to ::testing::Test, enters it first in
// SetUp and leaves it last in TearDown.
#pragma once

#include "FakeClock.h"
#include "RecordingRunner.h"
#include "TempWorkTree.h"

#include <memory>

namespace testsupport {

class LinkSandbox {
public:
    void enterSandbox(tcu::Clock &clock);
    // Undoes enterSandbox in reverse order.
    void leaveSandbox();

    std::unique_ptr<TempWorkTree> tree;
    std::unique_ptr<ScopedClock> scopedClock;
    std::unique_ptr<RecordingRunner> runner;
};

} // namespace testsupport
