// LinkFixture against the strict OCPP 2.0.1 central system (ocpp-rpc checks
// every message both ways against the schemas), on a clock whose waits can
// jump to their due time on one chosen thread.
#pragma once

#include "CentralSystem.h"
#include "LinkFixture.h"

#include <QJsonObject>
#include <QStringList>

#include <mutex>
#include <thread>

// Waits of one thread (the upload's) end at their due time at once: the
// station clock jumps there. Every other thread waits as on ManualClock.
class JumpClock : public testsupport::ManualClock {
public:
    using ManualClock::ManualClock;
    void jumpOn(std::thread::id id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jumper = id;
    }
    void waitOn(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, qint64 dueMs, quint32 stepMs) override
    {
        bool jump;
        {
            std::lock_guard<std::mutex> l(m_lock);
            jump = std::this_thread::get_id() == m_jumper;
        }
        if (jump && dueMs != tcu::NO_DUE && dueMs > nowMs())
            advanceMs(dueMs - nowMs());
        ManualClock::waitOn(cv, lock, dueMs, stepMs);
    }

private:
    std::mutex m_lock;
    std::thread::id m_jumper;
};

class StrictLinkFixture : public LinkFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // The station connected to the strict central system and logged in.
    void startStrict();
    // "status requestId" of every call of the action from peer line `from`
    // on ("-" for no requestId); a frame sent again after a missed answer
    // (same message id) counts once.
    QStringList reports(const QString &action, int from = 0) const;
    bool waitReports(const QString &action, int n, int from = 0);
    // No schema or framing complaint of the peer, but those about the ids
    // of raw requests.
    void expectNoComplaints(const QStringList &rawIds = {}) const;

    JumpClock jumpClock{1709280303000LL};
    e2e::CentralSystem strict;
};
