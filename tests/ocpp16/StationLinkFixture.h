// The remote-request fixture with the rest of the station around it: the
// charger-module link against the module peer and the charging threads of
// the pile running, so gun states come from the module's reports through
// the charging state machine. The clock can be held still for checks that
// need the exact current second: then not even the station's fixed pauses
// move it.
#pragma once

#include "RemoteFixture.h"

#include "CcmModulePeer.h"
#include "FakeClock.h"
#include "ManualClock.h"
#include "Ocpp16ChargingClient.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class CCM_ReadThread;
class CCM_WriteThread;

// Runs like the fixture's clock (it stands until the test moves it, a
// station's sleep moves it on) until held; while held, sleeps and the
// timer's seconds do not move it either, only the test's own steps.
class HoldableClock : public testsupport::ManualClock {
public:
    using ManualClock::ManualClock;
    void sleepMs(quint32 ms) override;
    void hold(bool on) { m_held.store(on); }
    bool held() const { return m_held.load(); }
    void advanceSecs(qint64 secs) { advanceMs(secs * 1000); }

private:
    std::atomic<bool> m_held{false};
};

class StationLinkFixture : public RemoteFixture {
protected:
    // The station clock (local wall time; the pile runs 8 h east of UTC)
    // starts at 21:00 local, 13:00 UTC.
    static constexpr qint64 kStartLocalSecs = 1709672400; // 2024-03-05 21:00:00
    static constexpr qint64 kOffsetSecs = 8 * 3600;

    void SetUp() override;
    void TearDown() override;
    void passTimerSecond() override
    {
        if (!clock.held())
            clock.advanceMs(1000);
    }
    testsupport::ManualClock &stationClock() override { return clock; }

    // Boots and logs in, brings the module link up with both guns idle and
    // unplugged, and starts the charging threads.
    void startStation();
    // One real-time report of a gun from the module; returns once the gun
    // record shows the module's status.
    void report(int gun, uint8_t status, bool plugged, int16_t code = 0);
    // Measured values the module reports for the gun from now on: output
    // voltage and current, meter register and (when not empty) the battery
    // and gun data block from payload byte 17 on.
    void setModuleValues(int gun, uint16_t voltage, int16_t current, uint32_t meterWh,
                         const QByteArray &block = QByteArray());
    // The module stops (or goes on) reporting the gun of its own: no
    // real-time report of it, neither in its rounds nor after a command,
    // until the test sends one (report) or turns this off. Returns once the
    // station has taken every report of the gun sent before (another gun's
    // register moves on by 1 Wh to show it, or on a one-gun station a pile
    // report's mark).
    void quiet(int gun, bool on);
    // The gun's charging thread (the pile's for 0).
    Charge_RunStopThread *gun(int g) const;
    // A card swiped at the gun's reader; the module then starts, identifies
    // the vehicle and charges when the station asks it to.
    void swipeCard(int gun, const QByteArray &card);
    // Sends CALLs as they stand (the strict central system would refuse to
    // send them) and returns the station's answers as "id:status" or
    // "id:error code", in order.
    QStringList rawCalls(const QList<QByteArray> &texts);
    // Waits until the charging thread shows the work status.
    bool waitWorkStatus(int gun, int workStatus, int timeoutMs = 15000);
    // UTC text of the current station time moved by the seconds given.
    QString utcIn(qint64 secs);
    // The StatusNotifications of a connector from peer line `from` on.
    QStringList statusesOf(int connector, int from) const;
    // Waits for a StatusNotification of the connector with the status.
    bool waitStatus(int connector, const QString &status, int from);
    // The same for a change no post announces (a gun coming free, the stop
    // sequence's states): the writer reports it at its next look, a second
    // on the station clock, which the test brings now with a post instead,
    // the clock standing still.
    bool waitStatusAtNextLook(int connector, const QString &status, int from);
    // Rows of the reservation table (pile 0): connector, id, idTag, parent, expiry.
    QList<QVariantList> reserveRows() const;
    // Makes the authorisation database refuse a statement on a table.
    void refuse(const QString &event, const QString &table) const;
    void allow() const;
    static void clearRequestHandlers();

    // Guns of the pile and of the module; a fixture sets it in its
    // constructor (at most 12).
    int moduleGuns = 2;
    // The module's answer to a stop: idle, or stopped until the test reports
    // otherwise (the gun then stays in its finished state).
    bool stopLeavesStopped = false;
    // What the module reports as the vehicle's identification.
    QByteArray vehicleId = "LSVAB4187E2123456";

    HoldableClock clock{kStartLocalSecs * 1000};
    std::unique_ptr<testsupport::ScopedClock> heldScope;
    testsupport::CcmModulePeer module;
    CCM_WriteThread *ccmWriter = nullptr;
    CCM_ReadThread *ccmReader = nullptr;
    std::unique_ptr<Ocpp16ChargingClient> chargingClient;
    quint16 modulePort = 0;

private:
    void moduleAnswers();
    std::atomic<bool> m_keepAlive{false};
    std::thread m_keepThread;
    bool m_gunsRunning = false;
    uint8_t m_pileMark = 0; // the last mark quiet() sent on a one-gun station
    std::vector<Charge_RunStopThread *> m_moreGuns; // guns 3 .. moduleGuns
};
