/*
 * Plays a charger module towards the station: it keeps a state for each gun, takes commands and
 * sends reports through m_peer. Commands come in through onCommand, while the thread started by
 * connectTo runs tickLoop for meters, timed state changes and periodic reports. A charge goes from
 * Idle to Starting, to Charging once the identification is acknowledged, then to Stopped and after
 * some ticks back to Idle. Both paths change the state under m_lock, collect events, and release
 * it before notify, report or sendVin run, as notify and report take the lock themselves.
 */
#include "ModuleModel.h"

#include <QtGlobal>

#include <chrono>

namespace testsupport {

namespace {

constexpr uint8_t CMD_START_STOP = 0x09;
constexpr uint8_t CMD_VIN_ACK = 0x17;
constexpr uint8_t CMD_AC_METER = 0x49;
constexpr uint8_t REP_REAL_DATA = 0x12;
constexpr uint8_t REP_VEHICLE_ID = 0x18;
constexpr uint8_t REP_CARD = 0x16;
constexpr uint8_t REP_MODULES = 0x50;
// The count must pass this number, so a gun returns to Idle on the sixth tick after its stop,
// about 1.2 s at 200 ms.
constexpr int STOPPED_TICKS = 5;
constexpr int TICK_MS = 200;
constexpr int TICKS_PER_REPORT_50 = 5;
constexpr uint8_t LAST_START_STEP = 9;
constexpr int16_t STOP_EV_SIDE = 35; // stop code: the vehicle side disconnected
const QByteArray kVin = "LE2E0000000000001";

// 0x12 block (from payload byte 17) and 0x50 layout.
constexpr int BLOCK_SIZE = 90;
constexpr int REPORT_50_SIZE = 719;
constexpr int MODULE_RECORD = 17;
// Records start at byte 12, so 39 of 17 bytes end at 675, before the meter at 680; a fortieth
// would end at 692 and overlap it.
constexpr int MAX_MODULES = 39;
constexpr int METER_AT = 680;
constexpr int METER_SETTINGS_AT = 709;
constexpr int METER_SETTINGS_SIZE = 10; // enable, resolution, ratio (2), address (6)
// Lets a byte carry temperatures below zero: -10 is sent as 40.
constexpr int TEMPERATURE_OFFSET = 50;
// The AC side: efficiency of the power stage, power factors, idle draw.
constexpr double EFFICIENCY = 0.95;
constexpr int PF_LOADED = 990; // 0.001
constexpr int PF_IDLE = 900;
constexpr int IDLE_AC_CURRENT = 12; // 0.1 A
constexpr int MODULE_INPUT_VOLTAGE = 3800; // 0.1 V

int64_t wallUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Low byte first: 4050 (0x0FD2) is stored as D2 0F. The array must already reach at + 1.
void put16(QByteArray &a, int at, uint16_t v)
{
    a[at] = char(v & 0xFF);
    a[at + 1] = char(v >> 8);
}

void put32(QByteArray &a, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        a[at + i] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

ModuleModel::GunValues ModuleModel::vehicleValues()
{
    GunValues v;
    v.demandVoltage = 4050;
    v.demandCurrent = 1250;
    v.maxVoltage = 7500;
    v.maxCurrent = 2500;
    v.vehicleVoltage = 3995;
    v.vehicleCurrent = 1198;
    v.cellVoltage = 385;
    v.maxCellVoltage = 420;
    v.capacity = 1500;
    v.batteryType = 3; // LiFePO4
    v.remainingMinutes = 45;
    v.tempPlus = 355;
    v.tempMinus = 342;
    v.insulationPlus = 3000;
    v.insulationMinus = 2900;
    return v;
}

// The lock has its own block because report() takes it again, and a std::mutex cannot be locked
// twice by one thread. An index outside the state table throws from at().
void ModuleModel::setGunValues(int gun, const GunValues &values)
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_state.at(size_t(gun)).values = values;
    }
    report(gun);
}

ModuleModel::GunValues ModuleModel::gunValues(int gun) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_state.at(size_t(gun)).values;
}

void ModuleModel::setPileValues(const PileValues &values)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_pile = values;
    // Keeps the records of reportModules inside their part of the payload.
    m_pile.modules = qBound(0, m_pile.modules, MAX_MODULES);
}

ModuleModel::PileValues ModuleModel::pileValues() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_pile;
}

void ModuleModel::setStartingMs(int ms)
{
    std::lock_guard<std::mutex> l(m_lock);
    // Rounds up to whole ticks: 500 ms gives 699 / 200 = 3 ticks, so 600 ms. Zero or less means no
    // starting phase, and the identification then follows the start command at once.
    m_startingTicks = ms > 0 ? (ms + TICK_MS - 1) / TICK_MS : 0;
}

// tickLoop reads the period once when its thread begins, so it has to be set before the first
// connectTo.
void ModuleModel::setReportMs(int ms)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_reportMs = qMax(0, ms);
}

// The caller holds m_lock. Entering Charging opens a span with end 0, leaving it fills in the end;
// a span whose toUs is 0 is therefore still running. Setting Charging again opens no second span.
void ModuleModel::setStatus(Gun &g, uint8_t status)
{
    if (status == Charging && g.status != Charging)
        g.charging.push_back(ChargingSpan{wallUs(), 0});
    else if (status != Charging && g.status == Charging && !g.charging.empty())
        g.charging.back().toUs = wallUs();
    g.status = status;
}

std::vector<ModuleModel::ChargingSpan> ModuleModel::chargingSpans(int gun) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_state.at(size_t(gun)).charging;
}

// Guns count from 1 and index m_state directly, hence the one extra entry.
ModuleModel::ModuleModel(int guns, uint32_t whPerTick) : m_guns(guns), m_whPerTick(whPerTick), m_state(size_t(guns) + 1)
{
    m_peer.setCommandHandler([this](const CcmModulePeer::Command &c) { onCommand(c); });
}

ModuleModel::~ModuleModel() { stop(); }

bool ModuleModel::connectTo(quint16 port, int timeoutMs)
{
    if (!m_peer.connectTo(port, timeoutMs))
        return false;
    // A reconnection keeps the guns' state and the running reports.
    if (!m_ticker.joinable()) {
        // Set before the thread starts, or its loop could end at once.
        m_run.store(true);
        m_ticker = std::thread([this] { tickLoop(); });
    }
    return true;
}

// The ticker is joined first, so none of its reports meets a closed peer. Must not be called from
// the observer: that can run on the ticker thread, which would then join itself.
void ModuleModel::stop()
{
    m_run.store(false);
    if (m_ticker.joinable())
        m_ticker.join();
    m_peer.setCommandHandler(nullptr);
    m_peer.close();
}

// While held, the stopped ticks do not count on; after the release the gun still waits for those
// that remain.
void ModuleModel::holdStopped(int gun, bool hold)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_state.at(size_t(gun)).holdStopped = hold;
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
            // Only a running charge gets the vehicle-side code; a gun that was still starting
            // stops with 0.
            g.stopCode = g.status == Charging ? STOP_EV_SIDE : 0;
            setStatus(g, Stopped);
            g.stoppedTicks = 0;
            events.push_back(Event{Event::StatusChanged, gun, Stopped, true});
        }
    }
    notify(events);
    report(gun);
}

bool ModuleModel::presentCard(int gun, const QByteArray &card)
{
    // Gun 0 passes here, while onCommand takes guns from 1 on.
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

// Works on a copy of the observer and calls it without the lock, so the observer may ask for
// status() or meterWh(). One replaced meanwhile can still get the events of this round.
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
    // Handled before the gun check, since the first byte is not read as a gun here.
    if (c.code == CMD_AC_METER) {
        // The meter settings the module holds and reports back in 0x50.
        std::lock_guard<std::mutex> l(m_lock);
        // mid() returns fewer bytes for a short payload; reportModules then sends its default
        // settings, as it wants exactly ten.
        m_meterSettings = c.payload.mid(1, METER_SETTINGS_SIZE);
        return;
    }
    // The cast keeps bytes above 127 positive where char is signed, so the range check sees the
    // real number.
    const int gun = uint8_t(c.payload.at(0));
    if (gun < 1 || gun > m_guns)
        return;
    bool sendVin = false;
    std::vector<Event> events;
    // Byte 11 holds the stop source, so at least 12 bytes are needed.
    if (c.code == CMD_START_STOP && c.payload.size() >= 12) {
        StartStop s;
        s.atUs = wallUs();
        s.gun = gun;
        s.startSource = uint8_t(c.payload.at(1));
        s.stopSource = uint8_t(c.payload.at(11));
        std::lock_guard<std::mutex> l(m_lock);
        // Recorded before the state is checked, so startStops() also shows commands the gun does
        // not act on.
        m_startStops.push_back(s);
        Gun &g = m_state[size_t(gun)];
        Event e;
        e.gun = gun;
        // A stop source wins when both are set. With both zero the command is recorded, but
        // neither an event nor a report follows.
        if (s.stopSource != 0) {
            e.kind = Event::StopCommand;
            if (g.status == Starting || g.status == Charging) {
                setStatus(g, Stopped);
                g.stopCode = 0;
                g.stoppedTicks = 0;
                e.taken = true;
            }
        } else if (s.startSource != 0) {
            e.kind = Event::StartCommand;
            // A gun still in Stopped does not take a start; it must first be back in Idle.
            if (g.plugged && g.status == Idle) {
                setStatus(g, Starting);
                g.startingTicks = 0;
                // With a starting phase the identification comes at its end.
                g.startStep = m_startingTicks > 0 ? 1 : 0;
                sendVin = m_startingTicks == 0;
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
        // Taken at any step of the starting phase. Once Charging, the gun's starting ticks no
        // longer run, so an early acknowledgement also ends the wait for the identification.
        if (g.status == Starting) {
            setStatus(g, Charging);
            events.push_back(Event{Event::StatusChanged, gun, Charging, true});
        }
    } else {
        return;
    }
    // The lock is free again here. The report goes out before the identification, so the station
    // sees Starting first.
    notify(events);
    report(gun);
    if (sendVin)
        this->sendVin(gun);
}

void ModuleModel::sendVin(int gun)
{
    // One byte for the gun and 17 for the identification.
    QByteArray p(18, '\0');
    p[0] = char(gun);
    p.replace(1, kVin.size(), kVin);
    m_peer.sendReport(REP_VEHICLE_ID, p);
}

void ModuleModel::report(int gun)
{
    CcmModulePeer::RealData d;
    {
        std::lock_guard<std::mutex> l(m_lock);
        const Gun &g = m_state.at(size_t(gun));
        const GunValues &v = g.values;
        d.gun = uint8_t(gun);
        d.status = g.status;
        d.subStatus = g.status == Starting ? g.startStep : 0;
        d.plugged = g.plugged;
        d.code = g.status == Stopped ? g.stopCode : 0;
        // Outside Charging both are sent as zero, whatever the gun's values hold.
        d.voltage = g.status == Charging ? v.voltage : 0;
        d.current = g.status == Charging ? v.current : 0;
        d.meterWh = g.meterWh;
        d.soc = v.soc;
        // Block offsets are payload offsets less 17.
        QByteArray b(BLOCK_SIZE, '\0');
        b[0] = char(v.soc);
        put16(b, 1, uint16_t(v.tempPlus));
        put16(b, 3, uint16_t(v.tempMinus));
        put16(b, 5, v.batteryType);
        put16(b, 7, v.capacity);
        put16(b, 11, v.maxCellVoltage);
        put16(b, 13, v.maxCurrent);
        put16(b, 17, v.maxVoltage);
        // Byte 25 of the block is byte 42 of the payload.
        put16(b, 25, v.demandVoltage);
        put16(b, 27, v.demandCurrent);
        put16(b, 29, v.vehicleVoltage);
        put16(b, 31, v.vehicleCurrent);
        put16(b, 33, v.cellVoltage);
        put16(b, 38, v.remainingMinutes);
        put16(b, 72, v.insulationPlus);
        put16(b, 74, v.insulationMinus);
        d.block = b;
    }
    m_peer.sendReport(REP_REAL_DATA, CcmModulePeer::realDataPayload(d));
}

void ModuleModel::reportModules()
{
    QByteArray p(REPORT_50_SIZE, '\0');
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (!m_pile.report)
            return;
        // What the charging guns draw, shared by the modules.
        double dcWatts = 0;
        uint16_t outputVoltage = 0;
        int outputCurrent = 0;
        for (int gun = 1; gun <= m_guns; ++gun) {
            const Gun &g = m_state[size_t(gun)];
            if (g.status != Charging)
                continue;
            // Both values are in tenths: 4000 and 1000 are 400.0 V and 100.0 A, so 40000 W. For
            // the modules the highest voltage counts, while the currents add up.
            dcWatts += g.values.voltage / 10.0 * (g.values.current / 10.0);
            outputVoltage = qMax(outputVoltage, g.values.voltage);
            outputCurrent += g.values.current;
        }
        const bool loaded = dcWatts > 0;
        p[0] = char(m_pile.cabinetTemp + TEMPERATURE_OFFSET);
        p[1] = char(m_pile.cabinetTemp + 1 + TEMPERATURE_OFFSET);
        p[2] = char(2); // fans, no alarm
        p[11] = char(m_pile.modules);
        // With no modules the loop body does not run, so the divisions by their number are never
        // reached with zero.
        for (int i = 0; i < m_pile.modules; ++i) {
            const int at = 12 + i * MODULE_RECORD;
            const int current = loaded ? outputCurrent / m_pile.modules : 0;
            const double moduleWatts = dcWatts / m_pile.modules;
            p[at] = char(1); // group
            p[at + 1] = char(i + 1); // address
            put16(p, at + 2, loaded ? outputVoltage : 0);
            put16(p, at + 4, uint16_t(current));
            put16(p, at + 6, MODULE_INPUT_VOLTAGE);
            // Input current in 0.1 A from three-phase power: 10000 W / (380 V * 1.732 * 0.95) is
            // 15.99 A, sent as 159.
            put16(p, at + 8, uint16_t(moduleWatts / (MODULE_INPUT_VOLTAGE / 10.0 * 1.732 * EFFICIENCY) * 10));
            p[at + 10] = char(loaded ? 1 : 0); // output on
            p[at + 11] = char((loaded ? 45 : 32) + TEMPERATURE_OFFSET);
            p[at + 12] = char((loaded ? 43 : 31) + TEMPERATURE_OFFSET);
        }
        // The meter: three phases, the station's draw.
        const double phaseVolts = m_pile.acVoltage / 10.0;
        // In 0.1 A for each phase: 40000 W at 230 V is 42105 W on the AC side, 61.0 A a phase, so
        // 610 plus the idle 12 gives 622.
        const int current = IDLE_AC_CURRENT + int(dcWatts / EFFICIENCY / (3 * phaseVolts) * 10);
        const int pf = loaded ? PF_LOADED : PF_IDLE;
        // Those 62.2 A at 230 V and power factor 0.99 are 14163 W, sent as 141.
        const int power = int(phaseVolts * current / 10.0 * pf / 1000.0 / 100.0); // 0.1 kW
        // The fields follow one another: powers from 680, power factors from 686, fault byte at
        // 692, energy from 693, voltages from 697, currents from 703. They end at 709, where the
        // settings begin, so a change of one field's size shifts all behind it.
        int at = METER_AT;
        for (int i = 0; i < 3; ++i, at += 2)
            put16(p, at, uint16_t(power));
        for (int i = 0; i < 3; ++i, at += 2)
            put16(p, at, uint16_t(pf));
        p[at++] = char(m_pile.meterFault ? 1 : 0);
        put32(p, at, uint32_t(m_acMeterWh));
        at += 4;
        for (int i = 0; i < 3; ++i, at += 2)
            put16(p, at, uint16_t(m_pile.acVoltage + i * 5));
        for (int i = 0; i < 3; ++i, at += 2)
            put16(p, at, uint16_t(current));
        if (m_meterSettings.size() == METER_SETTINGS_SIZE)
            p.replace(METER_SETTINGS_AT, METER_SETTINGS_SIZE, m_meterSettings);
        else
            p[METER_SETTINGS_AT + 4] = char(1); // address 000000000001, meter off
    }
    m_peer.sendReport(REP_MODULES, p);
}

void ModuleModel::tickLoop()
{
    using Clock = std::chrono::steady_clock;
    const auto tick = std::chrono::milliseconds(TICK_MS);
    int reportMs = 0;
    {
        std::lock_guard<std::mutex> l(m_lock);
        reportMs = m_reportMs;
    }
    // With a report period each gun has its own due time, the guns spread
    // evenly over the period; without one every gun goes out on each tick.
    const auto start = Clock::now();
    auto nextTick = start;
    std::vector<Clock::time_point> reportDue(size_t(m_guns) + 1, start);
    // For 1000 ms and four guns the first reports are due after 0, 250, 500 and 750 ms.
    for (int gun = 1; gun <= m_guns; ++gun)
        reportDue[size_t(gun)] += std::chrono::milliseconds(reportMs * (gun - 1) / m_guns);
    while (m_run.load()) {
        const auto now = Clock::now();
        if (now >= nextTick) {
            nextTick += tick;
            // The next tick is counted from now when the loop has fallen behind, so meters and
            // phases lose the missed ticks.
            if (nextTick < now) // a late tick is not made up in a burst
                nextTick = now + tick;
            std::vector<Event> events;
            std::vector<int> vinDue;
            bool modulesDue = false;
            {
                std::lock_guard<std::mutex> l(m_lock);
                for (int gun = 1; gun <= m_guns; ++gun) {
                    Gun &g = m_state[size_t(gun)];
                    if (g.status == Charging) {
                        g.meterWh += m_whPerTick;
                        // Cut to whole Wh on each tick: 20 Wh on the DC side add 21 here, not
                        // 21.05.
                        m_acMeterWh += uint64_t(m_whPerTick / EFFICIENCY);
                    } else if (g.status == Stopped && !g.holdStopped && ++g.stoppedTicks > STOPPED_TICKS) {
                        setStatus(g, Idle);
                        events.push_back(Event{Event::StatusChanged, gun, Idle, true});
                    } else if (g.status == Starting && m_startingTicks > 0 && g.startingTicks < m_startingTicks) {
                        ++g.startingTicks;
                        // Rises from 1 to 9 over the phase. With ten ticks, tick 5 gives 1 + 45 /
                        // 10 = 5, tick 9 gives 9, and tick 10 would give 10 but is capped at 9.
                        g.startStep = uint8_t(
                            qMin<int>(LAST_START_STEP, 1 + g.startingTicks * LAST_START_STEP / m_startingTicks));
                        // Reached once in each start, as the condition above fails from the next
                        // tick on. The gun then stays in Starting until the acknowledgement comes.
                        if (g.startingTicks == m_startingTicks)
                            vinDue.push_back(gun);
                    }
                }
                modulesDue = ++m_ticks % TICKS_PER_REPORT_50 == 0;
            }
            // From here on the lock is free, as the observer and report() need it.
            notify(events);
            if (reportMs == 0)
                for (int gun = 1; gun <= m_guns; ++gun)
                    report(gun);
            for (int gun : vinDue)
                sendVin(gun);
            if (modulesDue)
                reportModules();
        }
        auto wakeAt = nextTick;
        if (reportMs > 0) {
            const auto period = std::chrono::milliseconds(reportMs);
            for (int gun = 1; gun <= m_guns; ++gun) {
                auto &due = reportDue[size_t(gun)];
                // At most one report goes out for each gun and round; when the next due time has
                // passed already, it is set a full period from now.
                if (Clock::now() >= due) {
                    report(gun);
                    due += period;
                    if (due < Clock::now())
                        due = Clock::now() + period;
                }
                wakeAt = qMin(wakeAt, due);
            }
        }
        // a module reports on its own clock
        std::this_thread::sleep_until(wakeAt);
    }
}

} // namespace testsupport
