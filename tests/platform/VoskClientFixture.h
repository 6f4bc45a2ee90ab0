// The operator-platform client against the platform peer on 127.0.0.1: a
// temporary working tree with its databases, a station clock that moves only
// when the test (or a fixed pause of the client) moves it, the recording
// command runner, two registered guns, and the reader and writer threads.
#pragma once

#include "CVOskPlatFormReadThread.h"
#include "CVOskPlatFormWriteThread.h"
#include "FakeClock.h"
#include "LinkSandbox.h"
#include "ManualClock.h"
#include "VoskPlatformPeer.h"

#include "records/GunRecords.h"

#include <gtest/gtest.h>

#include <memory>

class VoskClientFixture : public ::testing::Test, public testsupport::LinkSandbox {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the reader and, once it is connected, the writer (through the
    // station's create functions).
    void startClient();
    // Starts the client and waits until the platform accepted its BootSign.
    void startAndBoot();
    void stopClient();

    // Moves the station clock in 1 s steps until cond holds (each step gives
    // the threads a moment of real time); false after maxSeconds.
    bool advanceUntil(const std::function<bool()> &cond, int maxSeconds);
    // The same, each step only once the writer has looked at the new second
    // and gone back to its wait and the platform has received what it wrote:
    // what fell due in a second left in it, stamped with that second, on a
    // busy machine too. For tests that time the writer's own messages.
    bool advanceSettledUntil(const std::function<bool()> &cond, int maxSeconds);
    // The answer the station sent for the request id (empty kind 0 when none).
    vosktest::Received answerTo(const QByteArray &id, int timeoutMs = 5000);
    // The UTC platform text of the station clock shifted by seconds.
    QByteArray platformNow(int skewSeconds) const;

    CVOskPlatFormReadThread *reader() const;
    CVOskPlatFormWriteThread *writer() const;

    testsupport::ManualClock clock;
    std::unique_ptr<vosktest::VoskPlatformPeer> peer;
    Gun_Data_struct guns[3];
    Gun_Data_record records[3];
};
