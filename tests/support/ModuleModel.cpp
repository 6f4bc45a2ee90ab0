#include "ModuleModel.h"

#include <chrono>

namespace testsupport {

namespace {

constexpr uint8_t CMD_START_STOP = 0x09;
constexpr uint8_t CMD_VIN_ACK = 0x17;
constexpr uint8_t REP_REAL_DATA = 0x12;
constexpr uint8_t REP_VEHICLE_ID = 0x18;
constexpr uint8_t REP_CARD = 0x16;
constexpr int STOPPED_TICKS = 5;
constexpr int16_t STOP_EV_SIDE = 35;   // stop code: the vehicle side disconnected
const QByteArray kVin = "LE2E0000000000001";

} // namespace

ModuleModel::ModuleModel(int guns, uint32_t whPerTick)
    : m_guns(guns), m_whPerTick(whPerTick), m_state(size_t(guns) + 1)
{
    m_peer.setCommandHandler([this](const CcmModulePeer::Command &c) { onCommand(c); });
}

ModuleModel::~ModuleModel()
{
    stop();
}

bool ModuleModel::connectTo(quint16 port, int timeoutMs)
{
    if (!m_peer.connectTo(port, timeoutMs))
        return false;
    // A reconnection keeps the guns' state and the running reports.
    if (!m_ticker.joinable()) {
        m_run.store(true);
        m_ticker = std::thread([this] { tickLoop(); });
    }
    return true;
}

void ModuleModel::stop()
{
    m_run.store(false);
    if (m_ticker.joinable())
        m_ticker.join();
    m_peer.setCommandHandler(nullptr);
    m_peer.close();
}

void ModuleModel::plug(int gun, bool plugged)
{
    std::vector<Event> events;
    {
        std::lock_guard<std::mutex> l(m_lock);
        Gun &g = m_state.at(size_t(gun));
        g.plugged = plugged;
        // A vehicle that leaves ends its charge at the module, which says why.
        if (!plugged && (g.status == Starting || g.status == Charging)) {
            g.stopCode = g.status == Charging ? STOP_EV_SIDE : 0;
            g.status = Stopped;
            g.stoppedTicks = 0;
            events.push_back(Event{Event::StatusChanged, gun, Stopped, true});
        }
    }
    notify(events);
    report(gun);
}

bool ModuleModel::presentCard(int gun, const QByteArray &card)
{
    if (gun < 0 || gun > m_guns)
        return false;
    return m_peer.sendReport(REP_CARD, CcmModulePeer::cardSwipePayload(uint8_t(gun), card, card, 1, 1));
}

uint8_t ModuleModel::status(int gun) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_state.at(size_t(gun)).status;
}

uint32_t ModuleModel::meterWh(int gun) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_state.at(size_t(gun)).meterWh;
}

std::vector<ModuleModel::StartStop> ModuleModel::startStops() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_startStops;
}

void ModuleModel::setObserver(std::function<void(const Event &)> observer)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_observer = std::move(observer);
}

void ModuleModel::notify(const std::vector<Event> &events)
{
    std::function<void(const Event &)> observer;
    {
        std::lock_guard<std::mutex> l(m_lock);
        observer = m_observer;
    }
    if (observer)
        for (const Event &e : events)
            observer(e);
}

void ModuleModel::onCommand(const CcmModulePeer::Command &c)
{
    if (c.payload.isEmpty())
        return;
    const int gun = uint8_t(c.payload.at(0));
    if (gun < 1 || gun > m_guns)
        return;
    bool sendVin = false;
    std::vector<Event> events;
    if (c.code == CMD_START_STOP && c.payload.size() >= 12) {
        StartStop s;
        s.atUs = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
        s.gun = gun;
        s.startSource = uint8_t(c.payload.at(1));
        s.stopSource = uint8_t(c.payload.at(11));
        std::lock_guard<std::mutex> l(m_lock);
        m_startStops.push_back(s);
        Gun &g = m_state[size_t(gun)];
        Event e;
        e.gun = gun;
        if (s.stopSource != 0) {
            e.kind = Event::StopCommand;
            if (g.status == Starting || g.status == Charging) {
                g.status = Stopped;
                g.stopCode = 0;
                g.stoppedTicks = 0;
                e.taken = true;
            }
        } else if (s.startSource != 0) {
            e.kind = Event::StartCommand;
            if (g.plugged && g.status == Idle) {
                g.status = Starting;
                sendVin = true;
                e.taken = true;
            }
        } else {
            return;
        }
        e.status = g.status;
        events.push_back(e);
    } else if (c.code == CMD_VIN_ACK) {
        std::lock_guard<std::mutex> l(m_lock);
        Gun &g = m_state[size_t(gun)];
        if (g.status == Starting) {
            g.status = Charging;
            events.push_back(Event{Event::StatusChanged, gun, Charging, true});
        }
    } else {
        return;
    }
    notify(events);
    report(gun);
    if (sendVin) {
        QByteArray p(18, '\0');
        p[0] = char(gun);
        p.replace(1, kVin.size(), kVin);
        m_peer.sendReport(REP_VEHICLE_ID, p);
    }
}

void ModuleModel::report(int gun)
{
    CcmModulePeer::RealData d;
    {
        std::lock_guard<std::mutex> l(m_lock);
        const Gun &g = m_state.at(size_t(gun));
        d.gun = uint8_t(gun);
        d.status = g.status;
        d.plugged = g.plugged;
        d.code = g.status == Stopped ? g.stopCode : 0;
        d.voltage = g.status == Charging ? 4000 : 0;   // 0.1 V
        d.current = g.status == Charging ? 1200 : 0;   // 0.1 A
        d.meterWh = g.meterWh;
        d.soc = 55;
    }
    m_peer.sendReport(REP_REAL_DATA, CcmModulePeer::realDataPayload(d));
}

void ModuleModel::tickLoop()
{
    while (m_run.load()) {
        std::vector<Event> events;
        {
            std::lock_guard<std::mutex> l(m_lock);
            for (int gun = 1; gun <= m_guns; ++gun) {
                Gun &g = m_state[size_t(gun)];
                if (g.status == Charging) {
                    g.meterWh += m_whPerTick;
                } else if (g.status == Stopped && ++g.stoppedTicks > STOPPED_TICKS) {
                    g.status = Idle;
                    events.push_back(Event{Event::StatusChanged, gun, Idle, true});
                }
            }
        }
        notify(events);
        for (int gun = 1; gun <= m_guns; ++gun)
            report(gun);
        // a module reports every 200 ms
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace testsupport
