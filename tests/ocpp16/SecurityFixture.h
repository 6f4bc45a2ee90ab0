// The remote-request fixture with the security extension: the security-log
// database, a clock that moves only when the test moves it (sleeps add one
// millisecond), a link whose port and TLS the test can change, and helpers
// for the SecurityEventNotifications on the wire.
#pragma once

#include "RemoteFixture.h"

#include "ManualClock.h"

#include <QStringList>

#include <atomic>

// Time stands still until the test moves it, except for the millisecond
// each sleep adds (unique ids stay distinct); sleeps take at most 5 ms of
// real time.
class CrawlingClock : public testsupport::ManualClock {
public:
    CrawlingClock() : ManualClock(1709647629000LL) {}
    void sleepMs(quint32 ms) override;
};

class SecurityFixture : public RemoteFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    void passTimerSecond() override { crawl.advanceMs(1000); }
    testsupport::ManualClock &stationClock() override { return crawl; }

    // Logged in with a Heartbeat interval of 45 s.
    void startLoggedIn45();
    // Ticks the writer's timer until a Heartbeat goes out; its line index.
    int heartbeat();
    // The SecurityEventNotification calls from a line on.
    QList<QJsonObject> events(int from = 0) const { return calls(QStringLiteral("SecurityEventNotification"), from); }
    QStringList eventTypes(int from = 0) const;
    // Waits until at least n events were sent from the line on, and a moment
    // longer for any further one; their types.
    QStringList waitEventTypes(int n, int from = 0);
    // Rows of the security log: EventName, TriggleTime, TechInfo.
    QList<QStringList> securityLogRows() const;
    // A port on 127.0.0.1 with nothing listening.
    static int closedPort();

    CrawlingClock crawl;
    std::atomic<int> linkPort{0};
    std::atomic<bool> linkTls{false};
};
