// A charger control module on the module peer, for end-to-end runs, the
// PC simulator and the benchmark: it reports every gun's live data
// (several times a second as built, see setReportMs) and follows the
// station's commands — a start goes to starting with the vehicle's
// identification, the acknowledged identification to charging with rising
// energy; a stop, or the vehicle unplugged (stop code 35, the vehicle side
// disconnected, when it was charging), goes to stopped and, a moment later,
// to idle.
//
// As built it reports no more than that, at once: tests keep their speed.
// The simulator adds a starting phase (the start-up steps one after another,
// the identification at its end), the battery, gun temperature and
// insulation values of a charging vehicle, and the power modules and AC
// meter (0x50).
#pragma once

#include "CcmModulePeer.h"

#include <QByteArray>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class ModuleModel {
public:
    enum Status : uint8_t { Idle = 0, Starting = 1, Charging = 2, Stopped = 3 };

    // whPerTick: energy added to a charging gun every 0.2 s tick.
    explicit ModuleModel(int guns, uint32_t whPerTick = 25);
    ~ModuleModel();
    ModuleModel(const ModuleModel &) = delete;
    ModuleModel &operator=(const ModuleModel &) = delete;

    // Connects to the station's module port and starts reporting.
    bool connectTo(quint16 port, int timeoutMs);
    void stop();

    void plug(int gun, bool plugged);
    // A stopped gun stays stopped, not going idle, while held: the station's
    // gun stays at the end of its charge (its bill up) until the test lets go.
    void holdStopped(int gun, bool hold);
    // Reports a card presented at the gun, or at the pile with no gun named
    // for gun 0 (0x16: card and physical number alike, start mode 1); false
    // when it cannot be sent.
    bool presentCard(int gun, const QByteArray &card);
    uint8_t status(int gun) const;
    uint32_t meterWh(int gun) const;

    // A gun's values in the real-time report (0x12), in the units of the
    // frame; the voltage and current while charging, the rest always.
    struct GunValues {
        uint8_t soc = 55; // percent
        uint16_t voltage = 4000; // output, 0.1 V
        int16_t current = 1200; // output, 0.1 A
        uint16_t demandVoltage = 0; // asked by the vehicle, 0.1 V
        uint16_t demandCurrent = 0; // 0.1 A
        uint16_t maxVoltage = 0; // highest allowed charging voltage, 0.1 V
        uint16_t maxCurrent = 0; // 0.1 A
        uint16_t vehicleVoltage = 0; // measured by the vehicle, 0.1 V
        uint16_t vehicleCurrent = 0; // 0.1 A
        uint16_t cellVoltage = 0; // highest cell, 0.01 V
        uint16_t maxCellVoltage = 0; // highest allowed cell, 0.01 V
        uint16_t capacity = 0; // rated, 0.1 Ah
        uint16_t batteryType = 0; // 1..8
        uint16_t remainingMinutes = 0;
        int16_t tempPlus = 0; // gun terminals, 0.1 degC
        int16_t tempMinus = 0;
        uint16_t insulationPlus = 0; // kOhm
        uint16_t insulationMinus = 0;
    };
    // What a charging vehicle and its gun report.
    static GunValues vehicleValues();
    void setGunValues(int gun, const GunValues &values);
    GunValues gunValues(int gun) const;

    // The pile's power modules and AC meter (0x50, once a second when on).
    struct PileValues {
        bool report = false;
        int modules = 4; // 0..39
        uint16_t acVoltage = 2300; // each phase, 0.1 V
        int cabinetTemp = 30; // degC
        bool meterFault = false;
    };
    void setPileValues(const PileValues &values);
    PileValues pileValues() const;

    // The starting phase: the start-up steps 1..9 one after another over
    // this time, then the vehicle's identification. 0 (as built): at once.
    void setStartingMs(int ms);

    // Each gun's live data (0x12) once per this time, the guns spread over
    // it as a real module sends them (1000: each gun once a second). 0 (as
    // built): every gun on every 0.2 s tick, all at once. Set it before
    // connecting.
    void setReportMs(int ms);

    // When a gun's energy was rising (charging), wall time in microseconds
    // since the epoch; a span still running ends at 0.
    struct ChargingSpan {
        int64_t fromUs = 0;
        int64_t toUs = 0;
    };
    std::vector<ChargingSpan> chargingSpans(int gun) const;

    struct StartStop {
        int gun = 0;
        uint8_t startSource = 0; // byte 1 of the command
        uint8_t stopSource = 0; // byte 11 of the command
        int64_t atUs = 0; // wall time it arrived, microseconds since the epoch
    };
    // Start and stop commands (0x09) received so far.
    std::vector<StartStop> startStops() const;

    // What happened at a gun, for a simulator to show: a start or stop
    // command (taken: it changed the gun's status) or a new status.
    struct Event {
        enum Kind { StartCommand, StopCommand, StatusChanged } kind = StatusChanged;
        int gun = 0;
        uint8_t status = Idle; // the status after the event
        bool taken = false;
    };
    // Called without the model's lock, from the peer's reader thread or the
    // report thread; set it before connecting.
    void setObserver(std::function<void(const Event &)> observer);
    bool connected() const { return m_peer.isConnected() && !m_peer.peerClosed(); }
    CcmModulePeer &peer() { return m_peer; }

private:
    struct Gun {
        uint8_t status = Idle;
        bool plugged = false;
        uint32_t meterWh = 250000;
        int stoppedTicks = 0;
        bool holdStopped = false;
        int startingTicks = 0;
        uint8_t startStep = 0;
        int16_t stopCode = 0; // reported while stopped
        GunValues values;
        std::vector<ChargingSpan> charging;
    };
    // Under the lock: the gun's status, its charging spans kept with it.
    static void setStatus(Gun &g, uint8_t status);
    void onCommand(const CcmModulePeer::Command &c);
    void report(int gun);
    void reportModules();
    void sendVin(int gun);
    void tickLoop();
    void notify(const std::vector<Event> &events);

    const int m_guns;
    const uint32_t m_whPerTick;
    CcmModulePeer m_peer;
    mutable std::mutex m_lock;
    std::vector<Gun> m_state;
    std::vector<StartStop> m_startStops;
    PileValues m_pile;
    int m_startingTicks = 0; // of the starting phase; 0 none
    int m_reportMs = 0; // each gun's report period; 0 every tick
    uint64_t m_acMeterWh = 260000;
    int m_ticks = 0;
    QByteArray m_meterSettings; // 0x49 bytes 1..10 as last received
    std::function<void(const Event &)> m_observer;
    std::atomic<bool> m_run{false};
    std::thread m_ticker;
};

} // namespace testsupport
