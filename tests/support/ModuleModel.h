// A charger control module on the module peer, for end-to-end runs and the
// PC simulator: it
// reports every gun's live data several times a second and follows the
// station's commands — a start goes to starting with the vehicle's
// identification, the acknowledged identification to charging with rising
// energy; a stop, or the vehicle unplugged (stop code 35, the vehicle side
// disconnected, when it was charging), goes to stopped and, a moment later,
// to idle.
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
    // Reports a card presented at the gun, or at the pile with no gun named
    // for gun 0 (0x16: card and physical number alike, start mode 1); false
    // when it cannot be sent.
    bool presentCard(int gun, const QByteArray &card);
    uint8_t status(int gun) const;
    uint32_t meterWh(int gun) const;

    struct StartStop {
        int gun = 0;
        uint8_t startSource = 0;   // byte 1 of the command
        uint8_t stopSource = 0;    // byte 11 of the command
        int64_t atUs = 0;          // wall time it arrived, microseconds since the epoch
    };
    // Start and stop commands (0x09) received so far.
    std::vector<StartStop> startStops() const;

    // What happened at a gun, for a simulator to show: a start or stop
    // command (taken: it changed the gun's status) or a new status.
    struct Event {
        enum Kind { StartCommand, StopCommand, StatusChanged } kind = StatusChanged;
        int gun = 0;
        uint8_t status = Idle;   // the status after the event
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
        int16_t stopCode = 0;   // reported while stopped
    };
    void onCommand(const CcmModulePeer::Command &c);
    void report(int gun);
    void tickLoop();
    void notify(const std::vector<Event> &events);

    const int m_guns;
    const uint32_t m_whPerTick;
    CcmModulePeer m_peer;
    mutable std::mutex m_lock;
    std::vector<Gun> m_state;
    std::vector<StartStop> m_startStops;
    std::function<void(const Event &)> m_observer;
    std::atomic<bool> m_run{false};
    std::thread m_ticker;
};

} // namespace testsupport
