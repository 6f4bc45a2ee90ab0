// Meter-value sampling of the writer: periodic and clock-aligned samples on
// the 1 s timer, the Transaction.Begin/End samples of the charging thread,
// the filling and storing of a sample, and the MeterValues send.
#include "COcpp16PlatFormWritThread.h"

#include "CDb.h"
#include "Ocpp16KeyStore.h"
#include "Ocpp16MeterValueCodec.h"
#include "OcppLog.h"
#include "gun/Charge_RunStopThread.h"
#include "records/ModuleInfo.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <QDateTime>
#include <QMutexLocker>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr qint64 kSecondMs = 1000;

// The wall-clock second a tick takes: its own, or the current one.
qint64 tickSecondMs(qint64 secondMs)
{
    const qint64 ms = secondMs >= 0 ? secondMs : tcu::clock().nowMs();
    return ms - ms % kSecondMs;
}

// Seconds of the station's local wall time at wallMs (epoch based, so days
// line up at local midnight).
int64_t localSecs(qint64 wallMs)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(wallMs, Qt::LocalTime);
    return wallMs / kSecondMs + t.offsetFromUtc();
}

// "yyyy-MM-ddThh:mm:ss" of the local time at wallMs.
void localText(qint64 wallMs, char (&out)[32])
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(wallMs, Qt::LocalTime);
    const QByteArray text = t.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1();
    std::snprintf(out, sizeof out, "%s", text.constData());
}

// The last aligned instant at or before local second l.
int64_t alignedBoundary(int64_t l, int interval)
{
    const int64_t sinceMidnight = ((l % 86400) + 86400) % 86400;
    return l - sinceMidnight % interval;
}

void setValue(_OCPP16_SAMPLEDVALUE &v, const QString &text, int32_t context, int32_t measurand, int32_t location,
              int32_t unit, int32_t phase = 0)
{
    copyText(v.value, text.toLatin1());
    v.context = context;
    v.format = 1;
    v.measurand = measurand;
    v.phase = phase;
    v.location = location;
    v.unit = unit;
}

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }
QString general(double v) { return QString::number(v, 'g', 6); }

constexpr int32_t kEV = 3, kInlet = 4, kOutlet = 5;

// One sample of the gun as the store takes it; false without the gun's thread.
bool sampleToStore(COcpp16PlatFormWritThread &w, int gun, int32_t context, const char *localTime,
                   CDb::MeterValueToStore &out)
{
    Charge_RunStopThread *t = chargeThread(w.pileIndex(), gun);
    if (!t)
        return false;
    w.offLink_MeterValue_fillData(gun, out.request, context, localTime);
    const bool txSample =
        context == COcpp16PlatFormWritThread::CtxTxBegin || context == COcpp16PlatFormWritThread::CtxTxEnd;
    out.offlineFlag = !txSample && w.GetloginSignal() != LOGIN_ACCEPTED ? 1 : 0;
    out.localTransaction = uint32_t(t->gunDataCopy().TransactionSerialNo & 0xFFFFFFFFu);
    return true;
}

// Stores samples in one write, making room for them first, and has the pile
// thread replay them; true when any was kept (stored, or held in memory
// while the disk takes no writes: either way the replay sends it).
bool storeSamples(int pile, const std::vector<CDb::MeterValueToStore> &samples)
{
    if (samples.empty())
        return false;
    const int dropped =
        CDb::capOCPP16_MeterValue(COcpp16PlatFormWritThread::kMaxStoredMeterValues - int(samples.size()));
    if (dropped > 0)
        ocpp::logPlatform(QStringLiteral("MeterValue/Store"), QStringLiteral("Full"),
                          QStringLiteral("oldest %1 stored meter values dropped").arg(dropped));
    bool stored;
    if (samples.size() == 1) {
        const CDb::MeterValueToStore &one = samples.front();
        stored = CDb::saveOCPP16_MeterValue(one.localTransaction, one.request, one.offlineFlag) != 0;
    } else {
        stored = CDb::saveOCPP16_MeterValues(samples) > 0;
    }
    if (stored)
        if (Charge_RunStopThread *t = chargeThread(pile, 0))
            t->meterValuesStored();
    return stored;
}
constexpr int32_t kWh = 1, kW = 5, kA = 11, kV = 12, kCelsius = 13, kPercent = 16;

} // namespace

bool COcpp16PlatFormWritThread::Get_clockAligned(int connector, qint64 secondMs)
{
    const int interval = ocpp16_keys[m_pile].ClockAlignedDataInterval;
    if (interval <= 0 || Ocpp16KeyStore::valueText(m_pile, "MeterValuesAlignedData").trimmed().isEmpty())
        return false;
    const int64_t now = localSecs(tickSecondMs(secondMs));
    const int64_t boundary = alignedBoundary(now, interval);
    if (!validSlot(connector))
        return now == boundary;
    QMutexLocker lock(&m_mvLock);
    int64_t &last = m_mv[connector].lastAlignedSec;
    if (last < 0)
        last = alignedBoundary(now - 1, interval); // only an instant reached from now on counts
    // a late tick still takes the instant it passed; one instant is taken once
    if (boundary > last) {
        last = boundary;
        return true;
    }
    return false;
}

void COcpp16PlatFormWritThread::Timed_meterValue_Send(qint64 secondMs)
{
    // Every sample of one tick carries the tick's second: the stores of the
    // guns before it must not push a gun's stamp into the next second, and
    // a tick that runs late must not take the next tick's second.
    const qint64 second = tickSecondMs(secondMs);
    char tick[32] = {};
    localText(second, tick);
    // the samples of all guns go into the store in one write
    std::vector<CDb::MeterValueToStore> samples;
    auto take = [&](int gun, int32_t context) {
        CDb::MeterValueToStore sample;
        if (sampleToStore(*this, gun, context, tick, sample))
            samples.push_back(sample);
    };
    const int n = slotCount();
    for (int s = 1; s < n; ++s) {
        Charge_RunStopThread *t = chargeThread(m_pile, s);
        if (!t)
            continue;
        int interval = ocpp16_keys[m_pile].MeterValueSampleInterval;
        const Gun_Data_struct d = t->gunDataCopy();
        bool takeClock = false;
        bool takePeriodic = false;
        if (d.Work_Status != WORK_CHARGING) {
            QMutexLocker lock(&m_mvLock);
            MvState &mv = m_mv[s];
            mv.sampleInterval = interval;
            if (interval != 0) {
                mv.sampleEnergy[0] = mv.sampleEnergy[1] = 0;
                mv.sampleCount = 0;
                mv.sampleCounter = 0;
            }
            mv.lastAlignedSec = -1;
            continue;
        }
        const bool aligned = Get_clockAligned(s, second);
        {
            QMutexLocker lock(&m_mvLock);
            MvState &mv = m_mv[s];
            if (aligned) {
                if (++mv.clockCount == 1) {
                    mv.clockEnergy[0] = mv.clockEnergy[1] = d.R_Energy;
                } else {
                    mv.clockEnergy[0] = mv.clockEnergy[1];
                    mv.clockEnergy[1] = d.R_Energy;
                }
                takeClock = d.MeterValueEndSent == 0;
            }
            // The second of the Transaction.Begin sample is the transaction's
            // own: the periodic samples count from the second after it.
            if (interval != 0 && second > mv.beginSecondMs) {
                if (interval < 0)
                    interval = 60;
                mv.sampleInterval = interval;
                if (mv.sampleCounter < interval) {
                    ++mv.sampleCounter;
                } else {
                    if (mv.sampleCount == 0) {
                        mv.sampleEnergy[0] = mv.sampleEnergy[1] = d.R_Energy;
                    } else {
                        mv.sampleEnergy[0] = mv.sampleEnergy[1];
                        mv.sampleEnergy[1] = d.R_Energy;
                    }
                    mv.sampleCount = 1;
                    mv.sampleCounter = 1;
                    takePeriodic = true;
                }
            }
        }
        if (takeClock)
            take(s, CtxSampleClock);
        if (takePeriodic)
            take(s, CtxSamplePeriodic);
    }
    storeSamples(m_pile, samples);
}

void COcpp16PlatFormWritThread::set_MeterValue_BEGIN_New(int gun)
{
    if (!validSlot(gun) || gun == 0)
        return;
    {
        // clock-aligned readings start over with the charge
        QMutexLocker lock(&m_mvLock);
        m_mv[gun].clockCount = 0;
        m_mv[gun].clockEnergy[0] = m_mv[gun].clockEnergy[1] = 0;
    }
    const qint64 begin = tickSecondMs(-1);
    offLink_MeterValue_Save_New(gun, CtxTxBegin);
    // Periodic samples come every interval from the transaction's start:
    // the first one an interval after the Begin sample's second.
    QMutexLocker lock(&m_mvLock);
    m_mv[gun].sampleCounter = 1;
    m_mv[gun].beginSecondMs = begin;
}

void COcpp16PlatFormWritThread::set_MeterValue_End_New(int gun)
{
    if (!validSlot(gun) || gun == 0)
        return;
    offLink_MeterValue_Save_New(gun, CtxTxEnd);
}

void COcpp16PlatFormWritThread::offLink_MeterValue_fillData(int gun, _OCPP16_DATA_09_REQ &r, int32_t context,
                                                            const char *localTime)
{
    r.clear();
    Charge_RunStopThread *t = chargeThread(m_pile, gun);
    if (!t)
        return;
    const Gun_Data_struct d = t->gunDataCopy();
    r.connectorId = gun;
    bool ok = false;
    const qlonglong id = textOf(d.BatchID).toLongLong(&ok);
    r.transactionId = ok ? id : 0;
    char now[32] = {};
    if (localTime)
        std::snprintf(now, sizeof now, "%s", localTime);
    else
        COcppTime::getCurrentTime(now);
    COcppTime::transLocalTimeToUTCtime(now, r.timestamp, g_SYS_pileparam[m_pile].SYS_officetime);

    uint32_t interval;
    {
        QMutexLocker lock(&m_mvLock);
        const MvState &mv = m_mv[gun];
        const uint32_t *e = context == CtxSampleClock      ? mv.clockEnergy
                            : context == CtxSamplePeriodic ? mv.sampleEnergy
                                                           : nullptr;
        // a register that went down (meter change) gives no interval energy
        interval = e ? (e[1] >= e[0] ? e[1] - e[0] : 0) : d.used_charging_Energe;
    }
    const _SYS_Qun_PARAM &q = g_SYS_QunPARAM[m_pile * 13 + gun];
    const double volts = d.R_Voltage / 10.0;
    const double amps = d.R_Current / 10.0;
    const double power = double(d.R_Voltage) * double(d.R_Current) / 100.0;
    _OCPP16_SAMPLEDVALUE *v = r.sampledValue;
    setValue(v[0], fixed(d.R_Energy, 0), context, ocpp16::MeasEnergyImportRegister, kOutlet, kWh);
    setValue(v[1], QString::number(d.R_SOC), context, ocpp16::MeasSoC, kEV, kPercent);
    const int16_t temp = d.positiveTemp < d.negativeTemp ? d.positiveTemp : d.negativeTemp;
    setValue(v[2], general(temp / 10.0), context, ocpp16::MeasTemperature, kOutlet, kCelsius);
    setValue(v[3], general(volts), context, ocpp16::MeasVoltage, kOutlet, kV);
    setValue(v[4], general(amps), context, ocpp16::MeasCurrentImport, kOutlet, kA);
    setValue(v[5], general(power), context, ocpp16::MeasPowerActiveImport, kOutlet, kW);
    setValue(v[6], fixed(interval, 0), context, ocpp16::MeasEnergyImportInterval, kOutlet, kWh);
    setValue(v[7], fixed(std::abs(amps), 1), context, ocpp16::MeasCurrentExport, kOutlet, kA);
    setValue(v[8], fixed(q.Gun_Max_Cur / 10.0, 1), context, ocpp16::MeasCurrentOffered, kOutlet, kA);
    setValue(v[16], general(std::abs(power)), context, ocpp16::MeasPowerActiveExport, kOutlet, kW);
    setValue(v[18], general(double(q.Gun_Max_PW) * 1000.0), context, ocpp16::MeasPowerOffered, kOutlet, kW);
    setValue(v[22], general(d.R_DemandCurrent / 10.0), context, ocpp16::MeasCurrentRequested, kEV, kA);
    setValue(v[23], general(d.R_DemandVoltage / 10.0), context, ocpp16::MeasVoltageRequested, kEV, kV);
    setValue(v[24], fixed(d.R_DemandVoltage / 10.0, 1), context, ocpp16::MeasVoltage, kEV, kV);
    setValue(v[25], fixed(d.R_DemandCurrent / 10.0, 1), context, ocpp16::MeasCurrentOffered, kEV, kA);
    setValue(v[26], general(d.inletTemp), context, ocpp16::MeasTemperature, kInlet, kCelsius);
    const _SYS_ACMeter_info ac = acMeterInfoCopy();
    setValue(v[28], fixed(double(float(ac.energy)), 0), context, ocpp16::MeasEnergyImportRegister, kInlet, kWh);
    for (int p = 0; p < 3; ++p) {
        setValue(v[29 + p], fixed(ac.voltage[p] / 10.0, 1), context, ocpp16::MeasVoltage, kInlet, kV, p + 1);
        setValue(v[32 + p], fixed(ac.current[p] / 10.0, 1), context, ocpp16::MeasCurrentImport, kInlet, kA, p + 1);
    }
}

bool COcpp16PlatFormWritThread::offLink_MeterValue_Save_New(int gun, int32_t context, const char *localTime)
{
    CDb::MeterValueToStore sample;
    if (!sampleToStore(*this, gun, context, localTime, sample))
        return false;
    return storeSamples(m_pile, {sample});
}

uint8_t COcpp16PlatFormWritThread::sendMeterValueRecord(int slot, const _OCPP16_DATA_09_REQ &record)
{
    const QByteArray payload = ocpp16::meterValuesPayload(record, m_pile);
    if (!encodeCall(slot, OCPP16_MeterValues, payload)) {
        OCPP16_SendSignal_Clear(uint8_t(slot), OCPP16_MeterValues);
        return 1;
    }
    const uint8_t r = Ocpp16SendBuf(OCPP16_MeterValues, uint8_t(slot), false);
    if (r != 0)
        return r;
    if (OCPP16_RcvSignal_Get(uint8_t(slot), OCPP16_MeterValues))
        return 0;
    // the frame was not written: nothing is left pending here, the caller sends it again
    OCPP16_SendSignal_Clear(uint8_t(slot), OCPP16_MeterValues);
    return 1;
}

bool COcpp16PlatFormWritThread::replayRecordSendable(const ReplayItem &item) const
{
    const int connector = item.req.connectorId;
    return connector >= 1 && connector < slotCount() && item.req.transactionId > 0;
}

uint8_t COcpp16PlatFormWritThread::endReplayHandOver(uint8_t result)
{
    m_replayServing = false;
    m_pendingSendResult = result;
    offlineMeterValueIdle = 1;
    m_replayDone.post();
    return result;
}

uint8_t COcpp16PlatFormWritThread::nextReplayRecord()
{
    bool more;
    {
        QMutexLocker lock(&m_replayLock);
        if (!offlineMeterValueList.empty())
            offlineMeterValueList.pop_front();
        more = !offlineMeterValueList.empty();
    }
    if (!more)
        return endReplayHandOver(0);
    // the next record in a later pass: status reports and whatever else
    // waits go out between two records
    OCPP16_SendSignal_Post(0, OCPP16_MeterValues);
    if (!OCPP16_SendSignal_Get(0, OCPP16_MeterValues))
        return endReplayHandOver(1); // the link went: the rest waits listed
    return 0;
}

uint8_t COcpp16PlatFormWritThread::sendReplayHead()
{
    ReplayItem item;
    {
        QMutexLocker lock(&m_replayLock);
        if (offlineMeterValueList.empty())
            return endReplayHandOver(0);
        item = offlineMeterValueList.front();
    }
    const _OCPP16_DATA_09_REQ &record = item.req;
    const qint64 rowId = item.rowId;
    if (!replayRecordSendable(item)) {
        // no such connector on this pile, or no transaction to report it in:
        // dropped, so the records behind it move on
        ocpp::logPlatform(QStringLiteral("MeterValue/Replay"), QStringLiteral("dropped"),
                          QStringLiteral("stored meter value for connector %1, transaction %2 dropped")
                              .arg(record.connectorId)
                              .arg(record.transactionId));
        OCPP16_SendSignal_Clear(0, OCPP16_MeterValues);
        if (rowId >= 0)
            CDb::confirmOCPP16_MeterValue(rowId);
        return nextReplayRecord();
    }
    const QByteArray payload = ocpp16::meterValuesPayload(record, m_pile);
    const TxEnd end = sendTransactionMessage(
        0, OCPP16_MeterValues, [&] { return encodeCall(0, OCPP16_MeterValues, payload); },
        QStringLiteral("MeterValues of transaction %1 (connector %2, stored %3)")
            .arg(record.transactionId)
            .arg(record.connectorId)
            .arg(rowId));
    if (end == TxEnd::Paused)
        return 0; // the head until its pause is over
    if (end != TxEnd::Answered && end != TxEnd::Refused) {
        // not delivered: it and the records behind it stay listed for a later hand-over
        OCPP16_SendSignal_Clear(0, OCPP16_MeterValues);
        return endReplayHandOver(1);
    }
    // Answered: out of the store before anything else runs, so a restart
    // from here on does not send it again. Refused every time: kept in
    // the store, marked until the next login, and the records behind it go on.
    if (end == TxEnd::Answered && rowId >= 0)
        CDb::confirmOCPP16_MeterValue(rowId);
    if (end == TxEnd::Refused && rowId >= 0)
        CDb::giveUpOCPP16_MeterValue(rowId);
    return nextReplayRecord();
}

uint8_t COcpp16PlatFormWritThread::encodeSendBuf09(int slot)
{
    // Slot 0 serves the replay list handed over: taken once, then one
    // record per pass until it is through.
    if (slot == 0 && storedMeterValueSendFlag.exchange(0))
        m_replayServing = true;
    if (slot == 0 && m_replayServing)
        return sendReplayHead();
    if (slot == 0 || !validSlot(slot)) {
        OCPP16_SendSignal_Clear(uint8_t(slot), OCPP16_MeterValues);
        return 0;
    }
    std::printf("!!!---Send TriggerMeterValues---!!!\n");
    _OCPP16_DATA_09_REQ record;
    offLink_MeterValue_fillData(slot, record, CtxTrigger);
    const uint8_t r = sendMeterValueRecord(slot, record);
    mvTriggerFlag[slot] = 0;
    return r;
}
