// Meter-value sampling of the OCPP 2.0.1 send thread: the fixed sample of a
// gun, the clock-aligned and periodic samplers of the 1 s timer, the
// Transaction.Begin/End samples of the charging control, and the MeterValues
// queue with its sender.
#include "COcpp20PlatFormWriteThread.h"

#include "Ocpp201Components.h"
#include "Ocpp201Log.h"
#include "gun/Charge_RunStopThread.h"
#include "records/ModuleInfo.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <QDateTime>
#include <QMutexLocker>

#include <cstdlib>
#include <cstring>

namespace {

// Seconds of the station's local wall time, epoch based, so that days line
// up at local midnight.
int64_t localSecs()
{
    // The clock is read once, so the seconds and the UTC offset belong to the same instant even
    // when the offset changes.
    const qint64 ms = tcu::clock().nowMs();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    return ms / 1000 + t.offsetFromUtc();
}

// The last aligned instant at or before local second l.
int64_t alignedBoundary(int64_t l, int interval)
{
    // The second modulo keeps the result in 0..86399 for a negative l as well: -1 gives -1, then
    // 86399.
    const int64_t sinceMidnight = ((l % 86400) + 86400) % 86400;
    // interval must be above zero, which the callers check first. With 900 at 10:10:10, 36610 %
    // 900 is 610, so the boundary is 10:00:00. An interval that does not divide a day starts again
    // at midnight.
    return l - sinceMidnight % interval;
}

// Whether an aligned instant was reached since the last one taken; a late
// tick still takes the instant it passed, and each instant is taken once.
bool instantReached(int64_t &last, int interval)
{
    const int64_t now = localSecs();
    const int64_t boundary = alignedBoundary(now, interval);
    // A negative last means no instant was looked at yet. Starting from now - 1 lets a first call
    // exactly on a boundary count: at 36000 with 900, last becomes 35100 and the instant is taken,
    // while at 36010 last becomes 36000 and it is not.
    if (last < 0)
        last = alignedBoundary(now - 1, interval);
    // Several instants missed between two calls yield one sample. If local time steps back,
    // nothing is taken until it passes the stored instant again.
    if (boundary > last) {
        last = boundary;
        return true;
    }
    return false;
}

void set(_OCPP201_SampledValueType &v, float value, int context, int measurand, const char *unit, int location,
         int phase = -1)
{
    v.value = value;
    v.context = context;
    v.measurand = measurand;
    v.phase = phase;
    v.location = location;
    // strncpy leaves no terminator when the unit fills the array, so the last byte is set
    // separately.
    std::strncpy(v.unit, unit, sizeof v.unit - 1);
    v.unit[sizeof v.unit - 1] = 0;
}

bool on(const Ocpp201Var &v) { return v.boolValue.load() != 0; }

} // namespace

void COcpp20PlatFormWriteThread::offLink_MeterValue_fillData(uint8_t gun, _OCPP201_MeterValueType &mv, int context)
{
    // Entries not set below keep their default-constructed state, whatever the caller's object
    // held before.
    mv = _OCPP201_MeterValueType();
    // Samples of the timer carry the second their tick was planned for, even if the tick runs
    // late. A negative value means no planned second; then, and for other contexts, the current
    // time is used.
    const qint64 tickSecond = m_tickSecondMs.load();
    if (tickSecond >= 0 && (context == CTX_SAMPLE_CLOCK || context == CTX_SAMPLE_PERIODIC)) {
        const QByteArray local = QDateTime::fromMSecsSinceEpoch(tickSecond, Qt::LocalTime)
                                     .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))
                                     .toLatin1();
        COcpp201Util::transLocalTimeToUTCtime(local.constData(), mv.timestamp, g_SYS_pileparam[m_pile].SYS_officetime);
    } else {
        COcpp201Util::currentUtcTime(mv.timestamp, g_SYS_pileparam[m_pile].SYS_officetime);
    }
    Charge_RunStopThread *t = chargeThread(m_pile, gun);
    // One copy serves the whole sample, so its values belong together. Without a charge thread the
    // sample is built from a default-constructed struct rather than skipped.
    const Gun_Data_struct d = t ? t->gunDataCopy() : Gun_Data_struct();
    const _SYS_Qun_PARAM &q = g_SYS_QunPARAM[gunIndex(m_pile, gun)];
    const _SYS_ACMeter_info meter = acMeterInfoCopy();
    // This energy stands for contexts other than clock and periodic, which replace it with the
    // increase of their own pair. The pairs are just read here; Timed_meterValue_Send advances
    // them beforehand.
    uint32_t interval = d.used_charging_Energe;
    {
        // Because the lock is taken here, callers build their samples before or after their own
        // sampleLock sections, not inside them.
        QMutexLocker lock(&tx.sampleLock);
        if (context == CTX_SAMPLE_CLOCK)
            interval = tx.clockEnergyPair[gun].increase();
        else if (context == CTX_SAMPLE_PERIODIC)
            interval = tx.periodicEnergyPair[gun].increase();
    }
    // Both readings are in tenths, so their product is in hundredths of a watt: 4000 and 1250 are
    // 400.0 V and 125.0 A, and 5000000 / 100 gives 50000 W.
    const int v = d.R_Voltage;
    const int i = d.R_Current;
    // The indexes are fixed positions in the array. Entry 0 must be filled in every sample,
    // because measurandList reads the sample's context from it.
    _OCPP201_SampledValueType *s = mv.sampledValue;
    // Only measured values: the entries the table fills with copies or
    // stand-ins (export and reactive registers, frequency, power factor,
    // RPM) and the station's own measurands are never filled.
    set(s[0], float(d.R_Energy), context, MEAS_ENERGY_ACTIVE_IMPORT_REGISTER, "Wh", LOC_OUTLET);
    set(s[1], float(d.R_SOC), context, MEAS_SOC, "Percent", LOC_EV);
    set(s[3], float(v) / 10.0f, context, MEAS_VOLTAGE, "V", LOC_OUTLET);
    set(s[4], float(i) / 10.0f, context, MEAS_CURRENT_IMPORT, "A", LOC_OUTLET);
    set(s[5], float(v * i) / 100.0f, context, MEAS_POWER_ACTIVE_IMPORT, "W", LOC_OUTLET);
    set(s[6], float(interval), context, MEAS_ENERGY_ACTIVE_IMPORT_INTERVAL, "Wh", LOC_OUTLET);
    set(s[8], float(q.Gun_Max_Cur) / 10.0f, context, MEAS_CURRENT_OFFERED, "A", LOC_OUTLET);
    set(s[18], float(q.Gun_Max_PW * 1000), context, MEAS_POWER_OFFERED, "W", LOC_OUTLET);
    set(s[28], float(meter.energy), context, MEAS_ENERGY_ACTIVE_IMPORT_REGISTER, "Wh", LOC_INLET);
    // Phase p goes to entry 29 + p for voltage and 32 + p for current, so the two groups occupy 29
    // to 31 and 32 to 34 without overlap.
    for (int p = 0; p < 3; ++p) {
        set(s[29 + p], float(meter.voltage[p]) / 10.0f, context, MEAS_VOLTAGE, "V", LOC_INLET, p);
        set(s[32 + p], float(meter.current[p]) / 10.0f, context, MEAS_CURRENT_IMPORT, "A", LOC_INLET, p);
    }
}

void COcpp20PlatFormWriteThread::createMeterValues_allData_new(int gun, int context, int destination)
{
    // Gun 0 is accepted here, unlike in the Begin and End methods, which start at 1.
    if (gun < 0 || gun >= slotCount())
        return;
    _OCPP201_MeterValueType mv;
    // The sample is complete before queueLock or sampleLock is taken below, which keeps the device
    // reads out of both locked sections.
    offLink_MeterValue_fillData(uint8_t(gun), mv, context);
    if (destination == SAMPLE_TO_METER_VALUES) {
        _OCPP201_CMD32_MeterValuesRequest r;
        r.evseId = gun;
        r.meterValue = mv;
        bool dropped = false;
        {
            QMutexLocker lock(&tx.queueLock);
            // The queue is bounded: at the limit the oldest request makes room for the new one, so
            // a long time without a link costs old samples rather than memory.
            if (tx.meterValuesQueue.size() >= Ocpp201TxStore::kMaxMeterValues) {
                tx.meterValuesQueue.pop_front();
                dropped = true;
            }
            tx.meterValuesQueue.push_back(r);
        }
        if (dropped)
            ocpp201::logPlatform(QStringLiteral("MeterValues"), QStringLiteral("Queue"),
                                 QStringLiteral("full: oldest request dropped"));
        // The request is in the queue and the lock released before the wake-up.
        wake();
        return;
    }
    QMutexLocker lock(&tx.sampleLock);
    switch (destination) {
    case SAMPLE_TO_TX_ENDED_CLOCK:
        tx.txEndedClockSamples[gun].push_back(mv);
        break;
    case SAMPLE_TO_TX_UPDATED:
        // a periodic sample the ended transaction's Ended event overtook
        if (context != CTX_SAMPLE_PERIODIC || !tx.transactionEnded[gun].load())
            tx.txUpdatedSamples[gun].push_back(mv);
        break;
    case SAMPLE_TO_TX_ENDED:
        tx.txEndedSamples[gun].push_back(mv);
        break;
    default:
        // Other destinations share a single place per gun, so a newer sample replaces one not yet
        // used.
        tx.triggerSample[gun] = mv;
        break;
    }
}

// This is more than a query: a reached instant is recorded as taken, so a second call in the same
// tick returns 0.
int COcpp20PlatFormWriteThread::Get_clockAligned(uint8_t gun)
{
    const _OCPP201_AlignedDataCtrlr &a = ocpp20_Components[m_pile].AlignedDataCtrlr;
    const int interval = a.Interval.intValue.load();
    // These checks come before the boundary arithmetic, which would divide by zero with an
    // interval of 0. While they fail, the stored instant stays as it was.
    if (!on(a.Enabled) || !on(a.Available) || interval <= 0 || ocpp201Text(a.Measurands).trimmed().isEmpty())
        return 0;
    bool held = false;
    if (on(a.SendDuringIdle)) {
        // With evse 0, one gun that is not idle holds the samples of all guns. With a gun's own
        // number just that gun is held, and just by its own state.
        const int evse = a.SendDuringIdle.evse.load();
        if (evse == 0) {
            for (int g = 1; g < slotCount() && !held; ++g)
                if (Charge_RunStopThread *t = chargeThread(m_pile, g))
                    held = t->gunDataCopy().Work_Status != WORK_IDLE;
        } else if (evse == gun) {
            Charge_RunStopThread *t = chargeThread(m_pile, gun);
            held = t && t->gunDataCopy().Work_Status != WORK_IDLE;
        }
    }
    // The gun states are gathered before this lock, so no gun data is copied while it is held.
    QMutexLocker lock(&tx.sampleLock);
    // the instant passes for a held gun too: it is not taken late
    const bool reached = instantReached(tx.lastClockSec[gun], interval);
    return reached && !held ? 1 : 0;
}

// No lock is taken here, as the caller already holds sampleLock.
int COcpp20PlatFormWriteThread::Get_periodicSample(uint8_t workStatus)
{
    const _OCPP201_SampledDataCtrlr &s = ocpp20_Components[m_pile].SampledDataCtrlr;
    return on(s.Enabled) && on(s.Available) && s.TxUpdatedInterval.intValue.load() > 0
                   && !ocpp201Text(s.TxUpdatedMeasurands).trimmed().isEmpty() && workStatus == WORK_CHARGING
               ? 1
               : 0;
}

int COcpp20PlatFormWriteThread::Get_clockAligned_EndTx(uint8_t gun, uint8_t workStatus)
{
    const _OCPP201_AlignedDataCtrlr &a = ocpp20_Components[m_pile].AlignedDataCtrlr;
    const int interval = a.TxEndedInterval.intValue.load();
    if (!on(a.Enabled) || !on(a.Available) || interval <= 0 || ocpp201Text(a.TxEndedMeasurands).trimmed().isEmpty())
        return 0;
    QMutexLocker lock(&tx.sampleLock);
    // The Ended series has its own interval and its own stored instant, so it cannot use up those
    // of Get_clockAligned. An instant that falls outside starting or charging is consumed without
    // a sample.
    const bool reached = instantReached(tx.lastEndTxClockSec[gun], interval);
    return reached && (workStatus == WORK_STARTING || workStatus == WORK_CHARGING) ? 1 : 0;
}

int COcpp20PlatFormWriteThread::Get_periodicSample_EndTx(uint8_t mark)
{
    const _OCPP201_SampledDataCtrlr &s = ocpp20_Components[m_pile].SampledDataCtrlr;
    // The gate is the mark passed in, not the work status, so these samples can go on while the
    // gun is not in WORK_CHARGING.
    return on(s.Enabled) && on(s.Available) && s.TxEndedInterval.intValue.load() > 0
                   && !ocpp201Text(s.TxEndedMeasurands).trimmed().isEmpty() && mark != 0
               ? 1
               : 0;
}

int COcpp20PlatFormWriteThread::Get_meterValues_beginEnd_periodicSample_enable(bool begin)
{
    const _OCPP201_SampledDataCtrlr &s = ocpp20_Components[m_pile].SampledDataCtrlr;
    const QByteArray list = ocpp201Text(begin ? s.TxStartedMeasurands : s.TxEndedMeasurands).trimmed();
    return on(s.Enabled) && on(s.Available) && !list.isEmpty() ? 1 : 0;
}

namespace {

constexpr qint64 kSecondMs = 1000;

// The wall second of a tick: the one it was planned for, or the current one.
qint64 secondOfTick(qint64 tickSecondMs)
{
    const qint64 ms = tickSecondMs >= 0 ? tickSecondMs : tcu::clock().nowMs();
    // Cutting to the whole second makes ticks and Begin samples comparable: 12345678 becomes
    // 12345000.
    return ms - ms % kSecondMs;
}

} // namespace

void COcpp20PlatFormWriteThread::Timed_meterValue_Send()
{
    const int interval = ocpp20_Components[m_pile].SampledDataCtrlr.TxUpdatedInterval.intValue.load();
    const qint64 second = secondOfTick(m_tickSecondMs.load());
    for (int g = 1; g < slotCount(); ++g) {
        Charge_RunStopThread *t = chargeThread(m_pile, g);
        if (!t)
            continue;
        // Status and energy come from the same copy, so the decision to sample and the energy used
        // for the pair agree.
        const Gun_Data_struct d = t->gunDataCopy();
        if (Get_clockAligned(uint8_t(g)) == 1) {
            {
                QMutexLocker lock(&tx.sampleLock);
                // The pair must advance before the sample is built, since the interval energy is
                // read from it there.
                tx.clockEnergyPair[g].advance(d.R_Energy);
            }
            createMeterValues_allData_new(g, CTX_SAMPLE_CLOCK, SAMPLE_TO_METER_VALUES);
        }
        bool take = false;
        {
            QMutexLocker lock(&tx.sampleLock);
            if (Get_periodicSample(d.Work_Status) == 1 && !tx.transactionEnded[g].load()) {
                // the Begin sample's own second does not count
                if (second > tx.txBeginSecondMs[g]) {
                    // With an interval of 5 and the counter set to 1 by the Begin sample, the next
                    // four ticks raise it to 5 and the fifth takes the sample, five seconds after
                    // the start.
                    if (tx.periodicTxUpdatedTicks[g] >= interval) {
                        tx.periodicEnergyPair[g].advance(d.R_Energy);
                        tx.periodicTxUpdatedTicks[g] = 0;
                        take = true;
                    }
                    // Counting also after the reset to 0 makes the sampling tick the first of the
                    // next interval; otherwise the samples would come every interval + 1 ticks.
                    ++tx.periodicTxUpdatedTicks[g];
                }
            } else {
                // Outside charging, or once the transaction has ended, counter and pair are
                // cleared so that no partial interval carries over.
                tx.periodicTxUpdatedTicks[g] = 0;
                tx.periodicEnergyPair[g].reset();
            }
        }
        // The sample is built after the lock is released. The transaction may end in that gap,
        // which is why createMeterValues_allData_new tests transactionEnded again under the lock.
        if (take) {
            createMeterValues_allData_new(g, CTX_SAMPLE_PERIODIC, SAMPLE_TO_TX_UPDATED);
            t->setTriggerReason(9); // MeterValuePeriodic
        }
    }
}

void COcpp20PlatFormWriteThread::Timed_meterValueEndTx_Send()
{
    const int interval = ocpp20_Components[m_pile].SampledDataCtrlr.TxEndedInterval.intValue.load();
    for (int g = 1; g < slotCount(); ++g) {
        Charge_RunStopThread *t = chargeThread(m_pile, g);
        if (!t)
            continue;
        const Gun_Data_struct d = t->gunDataCopy();
        if (Get_clockAligned_EndTx(uint8_t(g), d.Work_Status) == 1)
            createMeterValues_allData_new(g, CTX_SAMPLE_CLOCK, SAMPLE_TO_TX_ENDED_CLOCK);
        bool take = false;
        {
            QMutexLocker lock(&tx.sampleLock);
            if (Get_periodicSample_EndTx(d.TxStartSent) == 1) {
                // Same counting as for the Updated samples, but with its own counter and interval,
                // and without advancing an energy pair.
                if (tx.periodicTxEndedTicks[g] >= interval) {
                    tx.periodicTxEndedTicks[g] = 0;
                    take = true;
                }
                ++tx.periodicTxEndedTicks[g];
            } else {
                tx.periodicTxEndedTicks[g] = 0;
            }
        }
        if (take)
            createMeterValues_allData_new(g, CTX_SAMPLE_PERIODIC, SAMPLE_TO_TX_ENDED);
    }
}

void COcpp20PlatFormWriteThread::set_MeterValue_BEGIN_New(uint8_t gun)
{
    if (gun < 1 || gun >= slotCount())
        return;
    // a new transaction begins: the periodic sampler runs for it again
    tx.transactionEnded[gun] = false;
    // The ended flag is cleared before this test, so periodic sampling resumes even when no Begin
    // sample is configured.
    if (Get_meterValues_beginEnd_periodicSample_enable(true) != 1)
        return;
    // The second is noted before the sample is built. If building runs into the next second, that
    // second's tick still counts.
    const qint64 begin = secondOfTick(-1);
    createMeterValues_allData_new(gun, CTX_TRANSACTION_BEGIN, SAMPLE_TO_TX_UPDATED);
    // Periodic samples come every interval from the transaction's start:
    // the tick of the second after the Begin sample's is the interval's first.
    QMutexLocker lock(&tx.sampleLock);
    tx.periodicTxUpdatedTicks[gun] = 1;
    tx.periodicTxEndedTicks[gun] = 1;
    // Timed_meterValue_Send compares its tick with this value and leaves the counter alone until a
    // later second.
    tx.txBeginSecondMs[gun] = begin;
}

void COcpp20PlatFormWriteThread::set_MeterValue_End_New(uint8_t gun)
{
    // The End sample depends on the TxEnded list, whereas the Begin sample depends on the
    // TxStarted list.
    if (gun < 1 || gun >= slotCount() || Get_meterValues_beginEnd_periodicSample_enable(false) != 1)
        return;
    createMeterValues_allData_new(gun, CTX_TRANSACTION_END, SAMPLE_TO_TX_ENDED);
}

void COcpp20PlatFormWriteThread::set_MeterValue_End_OfRecord(uint8_t gun, const Gun_Data_record &record,
                                                             const char *utcTime)
{
    if (gun < 1 || gun >= slotCount() || Get_meterValues_beginEnd_periodicSample_enable(false) != 1)
        return;
    // The sample is built from the stored record instead of through createMeterValues_allData_new,
    // which would read the gun's present values and time.
    _OCPP201_MeterValueType mv;
    std::strncpy(mv.timestamp, utcTime, sizeof mv.timestamp - 1);
    mv.timestamp[sizeof mv.timestamp - 1] = 0;
    _OCPP201_SampledValueType *s = mv.sampledValue;
    // what the record measured; nothing flows at the end
    set(s[0], float(record.Energe_NOW), CTX_TRANSACTION_END, MEAS_ENERGY_ACTIVE_IMPORT_REGISTER, "Wh", LOC_OUTLET);
    set(s[1], float(record.SOC), CTX_TRANSACTION_END, MEAS_SOC, "Percent", LOC_EV);
    set(s[6], float(record.used_charging_Energe), CTX_TRANSACTION_END, MEAS_ENERGY_ACTIVE_IMPORT_INTERVAL, "Wh",
        LOC_OUTLET);
    QMutexLocker lock(&tx.sampleLock);
    tx.txEndedSamples[gun].push_back(mv);
}

QByteArray COcpp20PlatFormWriteThread::measurandList(const _OCPP201_MeterValueType &mv, int choice) const
{
    const _OCPP201_CV_Component_DataType &dm = ocpp20_Components[m_pile];
    // Entry 0 speaks for the whole sample, as its entries are filled with one context.
    const int ctx = mv.sampledValue[0].context;
    const bool alignedOn = on(dm.AlignedDataCtrlr.Enabled) && on(dm.AlignedDataCtrlr.Available);
    const bool sampledOn = on(dm.SampledDataCtrlr.Enabled) && on(dm.SampledDataCtrlr.Available);
    // This fallback names a measurand that the samples built here do not contain, so a missing
    // list does not let their values through.
    QByteArray list("Energy.Active.Export.Register");
    // Choice 1 selects the clock-aligned list for the Ended event and must be tested before the
    // context, since those samples carry the clock context too.
    if (choice == 1) {
        const QByteArray l = ocpp201Text(dm.AlignedDataCtrlr.TxEndedMeasurands);
        if (alignedOn && !l.trimmed().isEmpty())
            list = l;
    } else if (ctx == CTX_SAMPLE_CLOCK) {
        list = ocpp201Text(dm.AlignedDataCtrlr.Measurands);
    } else if (ctx == CTX_TRANSACTION_BEGIN) {
        list = ocpp201Text(dm.SampledDataCtrlr.TxStartedMeasurands);
    } else if (choice != 3 && ctx != CTX_TRANSACTION_END) {
        // Samples with any other context, such as periodic ones, use the Updated list unless
        // choice 3 asks for the Ended list.
        list = ocpp201Text(dm.SampledDataCtrlr.TxUpdatedMeasurands);
    } else {
        const QByteArray l = ocpp201Text(dm.SampledDataCtrlr.TxEndedMeasurands);
        if (sampledOn && !l.trimmed().isEmpty())
            list = l;
    }
    return list;
}

int COcpp20PlatFormWriteThread::encodeSendBuf32()
{
    _OCPP201_CMD32_MeterValuesRequest r;
    // The loop discards requests that encode to nothing until one can be sent or the queue is
    // empty; -1 reports the empty queue, apart from the 0 or 1 of a send.
    for (;;) {
        {
            // The lock covers just the copy. The send below may wait long for an answer, and the
            // samplers must be able to queue meanwhile.
            QMutexLocker lock(&tx.queueLock);
            if (tx.meterValuesQueue.empty())
                return -1;
            r = tx.meterValuesQueue.front();
        }
        const QByteArray payload = COcpp201Util::encodeJson32(r, measurandList(r.meterValue, 0));
        if (!payload.isEmpty()) {
            // If no frame could be built, the request stays at the front for a later pass.
            if (!encodeCall(0, OCPP_201_CMD_MeterValues, payload))
                return 1;
            const uint8_t result = Ocpp20SendBuf(OCPP_201_CMD_MeterValues, 0, false);
            // A refused or unanswered request is removed like an answered one, so it cannot block
            // those behind it. NotSent, as after a lost link, keeps it for another try.
            if (lastPumpOutcome() != PumpOutcome::NotSent) {
                QMutexLocker lock(&tx.queueLock);
                if (!tx.meterValuesQueue.empty())
                    tx.meterValuesQueue.pop_front();
            }
            return result;
        }
        // no sampled value the lists name: nothing to send
        ocpp201::logPlatform(QStringLiteral("MeterValues"), QStringLiteral("Queue"),
                             QStringLiteral("request without sampled values dropped"));
        QMutexLocker lock(&tx.queueLock);
        if (!tx.meterValuesQueue.empty())
            tx.meterValuesQueue.pop_front();
    }
}

int COcpp20PlatFormWriteThread::meterValuesQueueSize()
{
    QMutexLocker lock(&tx.queueLock);
    return int(tx.meterValuesQueue.size());
}

std::vector<_OCPP201_CMD32_MeterValuesRequest> COcpp20PlatFormWriteThread::queuedMeterValues()
{
    QMutexLocker lock(&tx.queueLock);
    // The caller gets a copy, which later sends and drops do not change.
    return std::vector<_OCPP201_CMD32_MeterValuesRequest>(tx.meterValuesQueue.begin(), tx.meterValuesQueue.end());
}
