// Customer reports of the writer, sent as DataTransfer CALLs without waiting
// right after the standard message they follow: the station reports of the
// Qor option (use_shelf) and the vehicle report of the kyb option
// (kyb_ocpp16_addition), both read from the DC pile record.
#include "COcpp16PlatFormWritThread.h"

#include "CDb.h"
#include "Ocpp16DataTransfer.h"
#include "Ocpp16StationReports.h"
#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "runtime/My_Timestamp.h"
#include "json/CJsonObject.h"

#include <string>

namespace {

// Every use blocks the calling thread for 10 ms, so a stop with the Qor option on holds it for 20
// ms in addition to the sends.
constexpr quint32 kReportPauseMs = 10;
// reportU16 subtracts this from a payload offset to get the index into R_BMS_Block, so payload
// offset 73 is index 56 and offset 93 is index 76.
constexpr int kBlockStart = 17; // payload offset of the battery block in the real-time report
// Payload offsets of the real-time report's values the reports read.
constexpr int kVoltageSetOffset = 73;
constexpr int kVoltageToContactorOffset = 75;
constexpr int kModuleStateOffset = 81;
constexpr int kInputVoltageOffset = 93;
constexpr uint16_t kDoorOpenBit = 1u << 6;

// Both options are read from entry 0 of the pile table, not from the writer's own m_pile, so one
// setting there switches the reports for whichever pile this writer serves.
bool qorOn() { return g_SYS_pileparam[0].use_shelf != 0; }
bool kybOn() { return g_SYS_pileparam[0].kyb_ocpp16_addition != 0; }

// The little-endian 16-bit value at a payload offset of the gun's last real-time report.
uint16_t reportU16(const Gun_Data_struct &d, int payloadOffset)
{
    // No bounds are checked here. A new offset constant must be at least 17, and both of its bytes
    // must lie inside R_BMS_Block; the highest offset in use, 93, reads indexes 76 and 77.
    const int k = payloadOffset - kBlockStart;
    // The low byte comes first: the bytes 0xA0 and 0x0F give 0x0FA0, which is 4000.
    return uint16_t(d.R_BMS_Block[k] | (d.R_BMS_Block[k + 1] << 8));
}

// A live data copy of the gun; cleared values for a gun without a thread.
Gun_Data_struct liveData(int pile, int gun, bool *present = nullptr)
{
    // The thread pointer may be null. The optional present flag lets a caller tell a gun without a
    // thread from one whose values really are zero, which get06Data_mID00 needs before it stores a
    // first meter register.
    Charge_RunStopThread *t = chargeThread(pile, gun);
    if (present)
        *present = t != nullptr;
    return t ? t->gunDataCopy() : Gun_Data_struct();
}

// Turns the batch id text into the numeric session id of the reports. An empty text, one that is
// not a number or one too large for an int makes toInt fail, and the id is then 0.
int32_t sessionIdOf(const Gun_Data_struct &d)
{
    bool ok = false;
    const int32_t id = textOf(d.BatchID).toInt(&ok);
    return ok ? id : 0;
}

// Charging_Time holds hours, minutes and seconds in that order: 1, 2 and 3 give 3600 + 120 + 3 =
// 3723 seconds.
int32_t chargingSeconds(const Gun_Data_struct &d)
{
    return int32_t(d.Charging_Time[0]) * 3600 + int32_t(d.Charging_Time[1]) * 60 + int32_t(d.Charging_Time[2]);
}

// Taking the array by reference makes the compiler reject a buffer of any other size. The station
// reports carry this local time, while the vehicle report converts its times to UTC.
void localNow(char (&out)[ocpp16::kReportTimeSize]) { My_Timestamp().Get_MY_localcurrenttime(out, 0); }

// Connector numbers are used unchanged, so entry 0 becomes "connector0", a key that only the
// station status report writes.
std::string connectorKey(int c) { return "connector" + std::to_string(c); }

// Builds one object with a member per connector from first to last inclusive: 1 and 2 give
// connector1 and connector2. If last is below first the object stays empty. The caller must keep
// last below kReportEntries, which the encoders do by clamping the count first.
template <typename T>
ocpp::CJsonObject perConnector(const T (&values)[ocpp16::kReportEntries], int first, int last)
{
    ocpp::CJsonObject o;
    for (int c = first; c <= last; ++c)
        o.add(connectorKey(c), values[c]);
    return o;
}

// The text counterpart of perConnector. With skipEmpty a connector without a text gets no member;
// otherwise its member is written with an empty string, so the set of keys depends only on the
// range.
ocpp::CJsonObject perConnectorText(const char (&texts)[ocpp16::kReportEntries][ocpp16::kReportAlarmTimeSize], int first,
                                   int last, bool skipEmpty)
{
    ocpp::CJsonObject o;
    for (int c = first; c <= last; ++c)
        if (!skipEmpty || texts[c][0])
            o.add(connectorKey(c), textOf(texts[c]).toStdString());
    return o;
}

// The flags of the status report go out as the strings "true" and "false", not as JSON booleans.
std::string flag(bool on) { return on ? "true" : "false"; }

// Limits a configured or stored gun count to 0 to MAX_GUNS, because the count is used as the last
// index into the fixed report arrays: -1 becomes 0, and MAX_GUNS + 1 becomes MAX_GUNS.
int clampedConnectors(int n) { return n < 0 ? 0 : (n > MAX_GUNS ? MAX_GUNS : n); }

// The UTC text of a local record time with the milliseconds the vehicle report carries.
std::string reportUtc(const char *localText, int offsetMinutes)
{
    char utc[32] = {};
    COcppTime::transLocalTimeToUTCtime(localText, utc, offsetMinutes);
    QByteArray text(utc);
    // The Z is removed first so that the suffix added next does not double it: a time ending in
    // 08:00:00Z becomes 08:00:00.000Z. The milliseconds are a constant, not a measured value.
    text.replace("Z", "");
    return (text + ".000Z").toStdString();
}

// Alarm statistics of one gun and alarm type (0 failure, 1 maintenance).
struct AlarmStats {
    // Only the failure statistics of the representative gun pass this on, as errorId of the status
    // report.
    int lastId = 0;
    QString start;
    QString end;
    int totalSeconds = 0;
    // Kept apart from totalSeconds because the status report sends both, the monthly value under
    // its own member names.
    int monthSeconds = 0;
};

// The query fills the fields by reference. Whatever it leaves untouched keeps its default, so a
// gun without alarms can be reported with zeros and empty texts.
AlarmStats alarmStats(int gun, int type)
{
    AlarmStats s;
    CDb::GetAlarmRecordCounts(gun, type, s.lastId, s.start, s.end, s.totalSeconds, s.monthSeconds);
    return s;
}

} // namespace

namespace ocpp16 {

// Gives the DataTransfer messageId for a report kind. The kinds must match the cases of
// encodeSendBuf06Ext, so a new report needs an entry in both. The returned literals stay valid for
// the whole run, and an unknown kind gives an empty text.
const char *stationReportMessageId(int kind)
{
    switch (kind) {
    case StationMeters:
        return "stationMeters";
    case SessionStatus:
        return "sessionStatus";
    case SessionComplete:
        return "sessionComplete";
    case StationStatus:
        return "stationStatus";
    default:
        return "";
    }
}

} // namespace ocpp16

// Picks the reports by the action of the standard message and returns without looking at the send
// results, so a failed report does not affect that message. The slot is used as an index into
// slotChargeRecord and kybStopSent without a check here, so the caller must pass a valid one.
void COcpp16PlatFormWritThread::sendFollowingReports(int slot, int action)
{
    const bool qor = qorOn();
    const bool kyb = kybOn();
    switch (action) {
    case OCPP16_Heartbeat:
        if (qor) {
            // Slot 0 stands for the whole station: the meters report ignores the slot and loops
            // over the guns itself.
            encodeSendBuf06Ext(0, ocpp16::StationMeters);
            tcu::sleepMs(kReportPauseMs);
        }
        break;
    case OCPP16_StartTransaction:
        // The vehicle report needs a charge record, so it is skipped while the slot has none. It
        // gets a copy, so the record may change while the report is being encoded.
        if (kyb && slotChargeRecord[slot].load())
            encodeSendBuf06Ext_kyb(slot, 0, slotRecordCopy(slot));
        break;
    case OCPP16_StopTransaction:
        // The flag below is raised even if the slot has no record or the send fails. With the kyb
        // option on, OCPP16_Post_StopTransaction does not accept the stop's answer until it is
        // set, so tying it to success would leave that caller waiting until its time limit.
        if (kyb) {
            if (slotChargeRecord[slot].load())
                encodeSendBuf06Ext_kyb(slot, 1, slotRecordCopy(slot));
            // the stop hand-off waits for this beside the StopTransaction answer
            kybStopSent[slot] = 1;
            // Posted after the flag is stored, so the woken caller finds its condition already
            // met.
            m_wake.post();
        }
        // Slot 0 is no gun and has no session to report. For a gun, the last status goes out
        // before the summary that closes the session.
        if (qor && slot > 0) {
            tcu::sleepMs(kReportPauseMs);
            encodeSendBuf06Ext(slot, ocpp16::SessionStatus);
            tcu::sleepMs(kReportPauseMs);
            encodeSendBuf06Ext(slot, ocpp16::SessionComplete);
        }
        break;
    case OCPP16_MeterValues:
        // slot 0 carries the replayed stored samples, which no report follows
        if (qor && slot > 0) {
            tcu::sleepMs(kReportPauseMs);
            encodeSendBuf06Ext(slot, ocpp16::SessionStatus);
        }
        break;
    case OCPP16_StatusNotification:
        if (qor) {
            tcu::sleepMs(kReportPauseMs);
            // The station status covers the whole pile, so it is sent for slot 0 whichever
            // connector the notification was about.
            encodeSendBuf06Ext(0, ocpp16::StationStatus);
        }
        break;
    default:
        break;
    }
}

// Each report takes the same path: a get06Data method fills a cleared struct from live data and
// the database, the matching encodeJson06 method turns it into JSON text, and that text goes out
// as the data of a DataTransfer. An invalid slot or unknown kind returns 0 without sending, so 0
// alone does not prove that a report went out.
uint8_t COcpp16PlatFormWritThread::encodeSendBuf06Ext(int slot, int kind)
{
    if (!validSlot(slot))
        return 0;
    QByteArray data;
    switch (kind) {
    case ocpp16::StationMeters: {
        _OCPP16_DATA_06Data_mID00 r;
        get06Data_mID00(slot, r);
        encodeJson06_ExtData00(data, r);
        break;
    }
    case ocpp16::SessionStatus: {
        _OCPP16_DATA_06Data_mID01 r;
        get06Data_mID01(slot, r);
        encodeJson06_ExtData01(data, r);
        break;
    }
    case ocpp16::SessionComplete: {
        _OCPP16_DATA_06Data_mID02 r;
        get06Data_mID02(slot, r);
        encodeJson06_ExtData02(data, r);
        break;
    }
    case ocpp16::StationStatus: {
        _OCPP16_DATA_06Data_mID03 r;
        get06Data_mID03(slot, r);
        encodeJson06_ExtData03(data, r);
        break;
    }
    default:
        return 0;
    }
    // The pile's configured vendor text and the name derived from kind identify the report to the
    // receiver, so kind must be the same one that selected the data above.
    return ocpp16::sendDataTransfer(*this, pileText(m_pile, &_SYS_pile_PARAM::chargePointVendor),
                                    ocpp16::stationReportMessageId(kind), data);
}

// Collects the station meters gun by gun. Consumed energy is the live meter register less a stored
// first register, summed over the guns; delivered energy and session counts come from the charge
// records and stay separate per gun.
void COcpp16PlatFormWritThread::get06Data_mID00(int, _OCPP16_DATA_06Data_mID00 &r)
{
    r = _OCPP16_DATA_06Data_mID00();
    const int n = clampedConnectors(g_SYS_pileparam[m_pile].Qun_Cnt);
    r.connectors = n;
    char today[16] = {};
    My_Timestamp().Get_MY_localcurrentDate(today);
    // The sums are kept in 64 bits while adding and are cut to 32 bits only when stored in the
    // report after the loop.
    quint64 daily = 0, total = 0, uptime = 0, uptimeDaily = 0, uptimeCurrent = 0;
    for (int g = 1; g <= n; ++g) {
        bool present = false;
        const Gun_Data_struct d = liveData(m_pile, g, &present);
        if (present) {
            // A gun without a first register of today (or none at all) gets
            // one now, with its current register: it adds 0 this time.
            const uint32_t reg = d.R_MeterEnergy;
            unsigned int first = 0;
            // Selector 0 with today's date asks for the first register of the day, and selector 1
            // further down, without a date, for the one behind the overall total. With a first
            // register of 12000 and a current one of 12500 the gun adds 500.
            if (CDb::GetDBNewDataDb(uint8_t(m_pile), uint8_t(g), 0, QString::fromLatin1(today), first)) {
                // The values are unsigned, so a register below its stored start, for instance
                // after a meter was replaced, must be skipped; the subtraction would otherwise
                // wrap to a huge number.
                if (reg > first)
                    daily += reg - first;
            } else {
                CDb::UpdateDBNewDataDb(uint8_t(m_pile), uint8_t(g), reg);
            }
            // Cleared so that the day's register cannot leak into the lookup for the total.
            first = 0;
            if (CDb::GetDBNewDataDb(uint8_t(m_pile), uint8_t(g), 1, QString(), first) && reg > first)
                total += reg - first;
        }
        unsigned int energy = 0, stops = 0, count = 0, seconds = 0;
        // Runs for guns without a thread too, because the figures come from stored records. The
        // last argument selects the day with 0 and the total with 1; when the query fails, the
        // gun's entries keep the zeros of the cleared report.
        if (CDb::getChargeDTMsg_fromRecord(uint8_t(m_pile), uint8_t(g), energy, stops, count, seconds, 0)) {
            r.deliveredEnergyDailyWh[g] = energy;
            r.successfulSessionDaily[g] = stops;
            r.sessionCountDaily[g] = count;
            uptimeDaily += seconds;
        }
        // The same variables serve both queries, so the day's figures are wiped before the totals
        // are read.
        energy = stops = count = seconds = 0;
        if (CDb::getChargeDTMsg_fromRecord(uint8_t(m_pile), uint8_t(g), energy, stops, count, seconds, 1)) {
            r.deliveredEnergyWh[g] = energy;
            r.successfulSession[g] = stops;
            r.sessionCount[g] = count;
            uptime += seconds;
        }
        // Adds the charging times of the guns together: two guns at 600 and 900 seconds give 1500,
        // which can exceed the time that has really passed.
        uptimeCurrent += quint64(chargingSeconds(d));
        // The raw value is in tenths of a volt and the division drops the fraction: 3996 becomes
        // 399.
        r.voltageToContactorV[g] = reportU16(d, kVoltageToContactorOffset) / 10;
        r.voltageAftrContactorV[g] = d.R_Voltage / 10;
        // The input voltage is one value for the station, taken from gun 1, and unlike the
        // contactor voltage it is used without dividing by ten.
        if (g == 1)
            r.inputVoltageV = reportU16(d, kInputVoltageOffset);
    }
    r.consumedEnergyDailyWh = uint32_t(daily);
    r.consumedEnergyWh = uint32_t(total);
    r.uptime = uint32_t(uptime);
    r.uptimeDaily = uint32_t(uptimeDaily);
    r.uptimeCurrent = uint32_t(uptimeCurrent);
    localNow(r.timestamp);
}

void COcpp16PlatFormWritThread::get06Data_mID01(int slot, _OCPP16_DATA_06Data_mID01 &r)
{
    r = _OCPP16_DATA_06Data_mID01();
    // The thread is fetched directly instead of through liveData because the start level of the
    // battery comes from its charge record, not from the gun data. The two copies are taken one
    // after the other and may differ by a moment.
    Charge_RunStopThread *t = chargeThread(m_pile, slot);
    const Gun_Data_struct d = t ? t->gunDataCopy() : Gun_Data_struct();
    r.connectorId = slot;
    r.sessionId = sessionIdOf(d);
    // The text is cut to the report's limit before it is copied into the fixed field.
    copyText(r.evId, textOf(d.R_VIN).left(ocpp16::kReportEvIdMax));
    r.outputVoltageV = d.R_Voltage / 10;
    r.sessionTimeS = chargingSeconds(d);
    r.requestedCurrentA = d.R_DemandCurrent / 10;
    r.requestedVoltageV = d.R_DemandVoltage / 10;
    // Charging takes precedence over the link state: a charging gun reports 6 whatever R_GunLink
    // says. Otherwise a link value of 1 gives 9 and any other value gives 12.
    r.signalLevel = d.Work_Status == WORK_CHARGING ? 6 : (d.R_GunLink == 1 ? 9 : 12);
    r.startBatteryLevel = t ? t->chargeRecordCopy().Start_Soc : 0;
    localNow(r.timestamp);
}

// Reads the maxima and the batch id from the gun's live data, not from the charge record, so those
// values must still belong to the finished session when the report is built.
void COcpp16PlatFormWritThread::get06Data_mID02(int slot, _OCPP16_DATA_06Data_mID02 &r)
{
    r = _OCPP16_DATA_06Data_mID02();
    const Gun_Data_struct d = liveData(m_pile, slot);
    r.sessionId = sessionIdOf(d);
    r.maxCurrentA = d.MaxCurrent / 10;
    r.maxVoltageV = d.MaxVoltage / 10;
    // Already in watts, so it is not scaled, while the current and voltage maxima above are held
    // in tenths.
    r.maxPowerW = d.MaxPowerW;
}

// Combines two sources: alarm times and durations from the database for each gun, and hardware
// states from the live data of one representative gun.
void COcpp16PlatFormWritThread::get06Data_mID03(int, _OCPP16_DATA_06Data_mID03 &r)
{
    r = _OCPP16_DATA_06Data_mID03();
    const int n = clampedConnectors(g_SYS_pileparam[m_pile].Qun_Cnt);
    r.connectors = n;
    // The representative gun: the first with a fault code, gun 1 when none has one.
    int rep = 1;
    // A fault on gun 1 settles the choice at once and the scan is skipped. With fault codes 0, 0
    // and 7 on guns 1 to 3, gun 3 is chosen.
    if (n > 0 && liveData(m_pile, 1).Fault_Code == 0) {
        for (int g = 2; g <= n; ++g) {
            if (liveData(m_pile, g).Fault_Code != 0) {
                rep = g;
                break;
            }
        }
    }
    // Each connector's entries carry its own gun's alarms; entry 0 the representative's.
    auto fill = [&r](int entry, const AlarmStats &failure, const AlarmStats &maintenance) {
        copyText(r.failureStart[entry], failure.start.toLatin1());
        copyText(r.failureEnd[entry], failure.end.toLatin1());
        copyText(r.maintenanceStart[entry], maintenance.start.toLatin1());
        copyText(r.maintenanceEnd[entry], maintenance.end.toLatin1());
        r.failureDurationS[entry] = failure.totalSeconds;
        r.maintenanceDurationS[entry] = maintenance.totalSeconds;
        r.failureDurationMonthlyS[entry] = failure.monthSeconds;
        r.maintenanceDurationMonthlyS[entry] = maintenance.monthSeconds;
    };
    for (int g = 1; g <= n; ++g)
        fill(g, alarmStats(g, 0), alarmStats(g, 1));
    // Kept in a variable because errorId needs its lastId, which fill does not store. Entry 0 is
    // filled even when the pile has no guns, since rep is then still 1.
    const AlarmStats repFailure = alarmStats(rep, 0);
    fill(0, repFailure, alarmStats(rep, 1));
    r.errorId = repFailure.lastId;

    // A fresh copy, taken after the database queries, so its state can be newer than the fault
    // code that selected the gun.
    const Gun_Data_struct d = liveData(m_pile, rep);
    const uint16_t moduleState = reportU16(d, kModuleStateOffset);
    r.switchOperationCounter = 0;
    // The current limit is the parameter of gun 1 even when another gun is the representative; it
    // is held in tenths, so 2500 becomes 250.
    r.currentSetByStationA = g_SYS_QunPARAM[gunIndex(m_pile, 1)].Gun_Max_Cur / 10;
    r.voltageSetByStationV = reportU16(d, kVoltageSetOffset) / 10;
    r.fanOK = false;
    // The mask is 0x40, so signal bits of 0x48 mean an open door and 0x08 a closed one.
    r.doorOpen = (d.R_SignalBits & kDoorOpenBit) != 0;
    // Bit 0 is the module power and bit 1 the contactor: a state of 2 reports the contactor closed
    // with the power off.
    r.controlModulPowerON = (moduleState & 0x1) != 0;
    r.outputContactorClose = (moduleState & 0x2) != 0;
    localNow(r.timestamp);
}

// The count is clamped again because it is used as an array index here and the struct does not
// guarantee its range. The per-connector members start at 1, as entry 0 is not filled for this
// report.
void COcpp16PlatFormWritThread::encodeJson06_ExtData00(QByteArray &text, const _OCPP16_DATA_06Data_mID00 &r)
{
    const int n = clampedConnectors(r.connectors);
    ocpp::CJsonObject o;
    o.add("consumedEnergyDailyWh", unsigned(r.consumedEnergyDailyWh));
    o.add("consumedEnergyWh", unsigned(r.consumedEnergyWh));
    o.add("deliveredEnergyDailyWh", perConnector(r.deliveredEnergyDailyWh, 1, n));
    o.add("deliveredEnergyWh", perConnector(r.deliveredEnergyWh, 1, n));
    o.add("inputVoltageV", int(r.inputVoltageV));
    o.add("uptime", unsigned(r.uptime));
    o.add("uptimeDaily", unsigned(r.uptimeDaily));
    o.add("uptimeCurrent", unsigned(r.uptimeCurrent));
    o.add("successfulSession", perConnector(r.successfulSession, 1, n));
    o.add("successfulSessionDaily", perConnector(r.successfulSessionDaily, 1, n));
    o.add("sessionCount", perConnector(r.sessionCount, 1, n));
    o.add("sessionCountDaily", perConnector(r.sessionCountDaily, 1, n));
    o.add("voltageToContactorV", perConnector(r.voltageToContactorV, 1, n));
    o.add("voltageAftrContactorV", perConnector(r.voltageAftrContactorV, 1, n));
    o.add("timestamp", textOf(r.timestamp).toStdString());
    text = QByteArray::fromStdString(o.toString());
}

void COcpp16PlatFormWritThread::encodeJson06_ExtData01(QByteArray &text, const _OCPP16_DATA_06Data_mID01 &r)
{
    ocpp::CJsonObject o;
    o.add("connectorId", int(r.connectorId));
    // Goes out as 0 when the gun's batch id was empty or not a number.
    o.add("sessionId", int(r.sessionId));
    o.add("evId", textOf(r.evId).toStdString());
    o.add("outputVoltageV", int(r.outputVoltageV));
    o.add("sessionTimeS", int(r.sessionTimeS));
    o.add("requestedCurrentA", int(r.requestedCurrentA));
    o.add("requestedVoltageV", int(r.requestedVoltageV));
    o.add("signalLevel", int(r.signalLevel));
    o.add("startBatteryLevel", int(r.startBatteryLevel));
    o.add("timestamp", textOf(r.timestamp).toStdString());
    text = QByteArray::fromStdString(o.toString());
}

// Carries neither a connector nor a timestamp, so the sessionId is what ties it to the session
// status sent just before it.
void COcpp16PlatFormWritThread::encodeJson06_ExtData02(QByteArray &text, const _OCPP16_DATA_06Data_mID02 &r)
{
    ocpp::CJsonObject o;
    o.add("sessionId", int(r.sessionId));
    o.add("maxCurrentA", int(r.maxCurrentA));
    o.add("maxVoltageV", int(r.maxVoltageV));
    o.add("maxPowerW", int(r.maxPowerW));
    text = QByteArray::fromStdString(o.toString());
}

void COcpp16PlatFormWritThread::encodeJson06_ExtData03(QByteArray &text, const _OCPP16_DATA_06Data_mID03 &r)
{
    // The ranges below start at 0, so each list holds up to n + 1 members, with connector0 showing
    // the representative gun.
    const int n = clampedConnectors(r.connectors);
    ocpp::CJsonObject o;
    o.add("errorId", int(r.errorId));
    // Failure texts are written for every entry, as empty strings where there was no failure,
    // unlike the maintenance texts below.
    o.add("failureStart", perConnectorText(r.failureStart, 0, n, false));
    o.add("failureEnd", perConnectorText(r.failureEnd, 0, n, false));
    // maintenance entries only where a maintenance alarm was recorded, the members only with one
    const ocpp::CJsonObject maintenanceStart = perConnectorText(r.maintenanceStart, 0, n, true);
    if (!maintenanceStart.isEmpty()) {
        ocpp::CJsonObject maintenanceEnd;
        // Tests the start text, not the end text, so both maintenance objects get the same keys.
        // An alarm that is still open appears with its start and an empty end.
        for (int c = 0; c <= n; ++c)
            if (r.maintenanceStart[c][0])
                maintenanceEnd.add(connectorKey(c), textOf(r.maintenanceEnd[c]).toStdString());
        o.add("maintenanceStart", maintenanceStart);
        o.add("maintenanceEnd", maintenanceEnd);
    }
    o.add("failureDurationS", perConnector(r.failureDurationS, 0, n));
    o.add("maintenanceDurationS", perConnector(r.maintenanceDurationS, 0, n));
    o.add("failureDurationMonthlyS", perConnector(r.failureDurationMonthlyS, 0, n));
    o.add("maintenanceDurationMonthlyS", perConnector(r.maintenanceDurationMonthlyS, 0, n));
    o.add("switchOperationCounter", int(r.switchOperationCounter));
    o.add("currentSetByStationA", int(r.currentSetByStationA));
    o.add("voltageSetByStationV", int(r.voltageSetByStationV));
    o.add("fanOK", flag(r.fanOK));
    o.add("doorOpen", flag(r.doorOpen));
    o.add("controlModulPowerON", flag(r.controlModulPowerON));
    o.add("outputContactorClose", flag(r.outputContactorClose));
    o.add("timestamp", textOf(r.timestamp).toStdString());
    text = QByteArray::fromStdString(o.toString());
}

// Kind 0 reports the start of a charge and kind 1 its stop, both under the same messageId, so the
// receiver tells them apart by the energy, time and reason members that only a stop has. The slot
// is only checked; the connector number comes from the record.
uint8_t COcpp16PlatFormWritThread::encodeSendBuf06Ext_kyb(int slot, int kind, const Gun_Data_record &record)
{
    if (!validSlot(slot) || (kind != 0 && kind != 1))
        return 0;
    ocpp::CJsonObject o;
    // The member named Mac carries the text of the record's VIN field.
    o.add("Mac", textOf(record.VIN).toStdString());
    o.add("connectorID", int(record.Gun_cn));
    if (kind == 0) {
        o.add("transactionId", textOf(record.BatchID).toStdString());
    } else {
        const int offset = g_SYS_pileparam[m_pile].SYS_officetime;
        char reason[32] = {};
        // The same two-step translation as in encodeSendBuf15, so the vehicle report and the
        // StopTransaction give the same reason for the same record.
        COcpp16Util::transReasonToString(COcpp16Util::translateStopReasonToCocppReason(0, record), reason);
        // The energies are sent as strings here, while StartTransaction and StopTransaction send
        // their meter values as numbers.
        o.add("startenergy", std::to_string(record.start_Energe));
        o.add("endenergy", std::to_string(record.Energe_NOW));
        o.add("starttime", reportUtc(record.start_time, offset));
        o.add("endtime", reportUtc(record.End_Time, offset));
        o.add("transactionId", textOf(record.BatchID).toStdString());
        o.add("stopReason", std::string(reason));
    }
    return ocpp16::sendDataTransfer(*this, pileText(m_pile, &_SYS_pile_PARAM::chargePointVendor), "VehicleMac",
                                    QByteArray::fromStdString(o.toString()));
}
