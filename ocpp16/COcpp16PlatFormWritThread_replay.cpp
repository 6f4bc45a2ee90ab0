// Replay of stored meter values: records move from the meter-value store
// through the replay list to the central system, one in flight, each gun's
// oldest first. The list is handed to the writer whole (a round's records,
// one of each gun, go in one hand-over: one post and one wake-up back,
// however many records) and the writer sends it record by record. A stored
// record leaves the store as soon as the central system has answered it, so
// a failed write, a lost link or a restart loses nothing and sends nothing
// answered twice; the records of a hand-over that did not get through stay
// listed and go first with the next one. Callers take turns hand-over by
// hand-over (the step lock), so the pile thread's rounds over the guns and a
// gun's own hand-off interleave.
#include "COcpp16PlatFormWritThread.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "Ocpp16MeterValueCodec.h"
#include "OcppLog.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <QMutexLocker>

namespace {

constexpr qint64 kReplayWaitMs = 10000; // for the writer to take a posted record
constexpr quint32 kReplayStepMs = 10;
// A drain sends an unanswered record this often before it gives up (the
// time-outs let the reader reconnect).
constexpr int kDrainTries = 5;

} // namespace

int COcpp16PlatFormWritThread::Get_Offlink_meterValue_Cnt() const
{
    QMutexLocker lock(&m_replayLock);
    return int(offlineMeterValueList.size());
}

bool COcpp16PlatFormWritThread::replayHeadStep()
{
    uint8_t idle = 1;
    // one caller at a time hands the list over
    if (!offlineMeterValueIdle.compare_exchange_strong(idle, 0))
        return false;
    if (Get_Offlink_meterValue_Cnt() == 0) {
        offlineMeterValueIdle = 1;
        return false;
    }
    if (CSocketUtil::gettNetSignal(m_pile) == 0) {
        // the link is down, a posting would be dropped: the list stays
        offlineMeterValueIdle = 1;
        return false;
    }
    m_pendingSendResult = 1;
    storedMeterValueSendFlag = 1;
    // (the hand-over may be over before this thread looks again: only the
    // writer's end of it tells)
    OCPP16_SendSignal_Post(0, OCPP16_MeterValues);
    const auto ended = [this] { return offlineMeterValueIdle.load() != 0 || m_stop.load(); };
    // The writer ends the hand-over and posts; about 10 s for it to begin.
    m_replayDone.waitUntil(ended, tcu::monoMs() + kReplayWaitMs, kReplayStepMs);
    if (offlineMeterValueIdle.load() == 0) {
        uint8_t posted = 1;
        if (storedMeterValueSendFlag.compare_exchange_strong(posted, 0)) {
            // never taken (the link went down and the posting was dropped or
            // cleared): withdrawn, the list goes with a later call
            offlineMeterValueIdle = 1;
            return false;
        }
        // Taken and on its way: an answer may still come, so the records
        // are neither given up nor loaded again until the writer ends the
        // hand-over (with the answers or the writer's own answer time-out).
        m_replayDone.waitUntil(ended, tcu::NO_DUE, kReplayStepMs);
        if (offlineMeterValueIdle.load() == 0)
            return false; // stopping
    }
    // the writer took each answered record off the list and out of the store
    return m_pendingSendResult.load() == 0;
}

void COcpp16PlatFormWritThread::Post_Offlink_meterValue_SendSignal_new()
{
    QMutexLocker step(&m_replayStepLock);
    replayHeadStep();
}

bool COcpp16PlatFormWritThread::loadStored(const ReplaySource &source, ReplayItem &item, bool &endSent)
{
    for (;;) {
        unsigned char offline = 0;
        const bool loaded =
            source.byCharge ? CDb::loadOCPP16_MeterValue(source.localSerial, item.req, offline, item.rowId) == 1
                            : CDb::loadOCPP16_MeterValue_Idle(item.req, offline, uint8_t(source.gun), item.rowId) == 1;
        if (!loaded)
            return false;
        if (g_SYS_pileparam[0].offlineMetervaluesSendEnable == 0 && offline) {
            CDb::confirmOCPP16_MeterValue(item.rowId);
            continue;
        }
        if (source.byCharge)
            item.req.transactionId = source.transactionId;
        if (item.req.sampledValue[0].context == CtxTxEnd)
            endSent = true;
        return true;
    }
}

COcpp16PlatFormWritThread::ReplayStep COcpp16PlatFormWritThread::replayStoredOne(const ReplaySource &source,
                                                                                 bool &endSent)
{
    // Records left listed (an answer never came) go first: the store still
    // holds them, so loading anew would send them twice.
    if (Get_Offlink_meterValue_Cnt() != 0)
        return replayHeadStep() ? ReplayStep::Sent : ReplayStep::Failed;
    if (GetloginSignal() != LOGIN_ACCEPTED)
        return ReplayStep::Failed;
    ReplayItem item;
    if (!loadStored(source, item, endSent))
        return ReplayStep::Empty;
    {
        QMutexLocker lock(&m_replayLock);
        offlineMeterValueList.push_back(item);
    }
    return replayHeadStep() ? ReplayStep::Sent : ReplayStep::Failed;
}

COcpp16PlatFormWritThread::ReplayStep COcpp16PlatFormWritThread::replayRound(bool &sent)
{
    sent = false;
    int listed = Get_Offlink_meterValue_Cnt();
    if (listed == 0) {
        if (GetloginSignal() != LOGIN_ACCEPTED)
            return ReplayStep::Failed;
        const int n = slotCount();
        for (int gun = 1; gun < n; ++gun) {
            Charge_RunStopThread *t = chargeThread(m_pile, gun);
            if (!t)
                continue;
            const bool charging = t->workStatus() == WORK_CHARGING;
            const uint32_t tx = charging ? uint32_t(t->batchId().toULong()) : 0;
            if (charging && tx == 0)
                continue; // its samples wait for the transaction id
            const ReplaySource source{gun, t->chargeRecordCopy().BatchIDLocal, tx, charging};
            ReplayItem item;
            bool endSent = false;
            if (!loadStored(source, item, endSent))
                continue;
            QMutexLocker lock(&m_replayLock);
            offlineMeterValueList.push_back(item);
            ++listed;
        }
        if (listed == 0)
            return ReplayStep::Empty;
    }
    const bool through = replayHeadStep();
    sent = Get_Offlink_meterValue_Cnt() < listed;
    return through ? ReplayStep::Sent : ReplayStep::Failed;
}

bool COcpp16PlatFormWritThread::replayStoredRounds()
{
    bool replayed = false;
    for (bool any = true; any && GetloginSignal() == LOGIN_ACCEPTED && !m_stop.load();) {
        bool sent = false;
        ReplayStep r;
        {
            QMutexLocker step(&m_replayStepLock);
            r = replayRound(sent);
        }
        replayed = replayed || sent;
        if (r == ReplayStep::Failed) {
            // the link's trouble: a later turn of the pile thread goes on
            if (Charge_RunStopThread *pile = chargeThread(m_pile, 0))
                pile->meterValuesStored();
            return replayed;
        }
        any = r == ReplayStep::Sent;
    }
    return replayed;
}

bool COcpp16PlatFormWritThread::replayStoredDrain(const ReplaySource &source, bool &endSent)
{
    bool result = false;
    int failed = 0;
    for (;;) {
        ReplayStep r;
        {
            // one record per turn: other callers' records go out in between
            QMutexLocker step(&m_replayStepLock);
            r = replayStoredOne(source, endSent);
        }
        if (r == ReplayStep::Empty)
            return result;
        if (GetloginSignal() != LOGIN_ACCEPTED)
            return false;
        if (r == ReplayStep::Failed) {
            if (++failed >= kDrainTries)
                return false;
            continue;
        }
        failed = 0;
        result = true;
    }
}

bool COcpp16PlatFormWritThread::judgeSendOfflineMeterValue(uint32_t localSerial, uint32_t transactionId, bool &endSent)
{
    if (transactionId == 0)
        return false;
    return replayStoredDrain(ReplaySource{0, localSerial, transactionId, true}, endSent);
}

COcpp16PlatFormWritThread::ReplayStep COcpp16PlatFormWritThread::replayChargeStep(uint32_t localSerial,
                                                                                  uint32_t transactionId, bool &endSent)
{
    if (transactionId == 0)
        return ReplayStep::Empty; // its samples wait for the transaction id
    QMutexLocker step(&m_replayStepLock);
    return replayStoredOne(ReplaySource{0, localSerial, transactionId, true}, endSent);
}

bool COcpp16PlatFormWritThread::judgeSendOfflineMeterValue_Idle(int gun)
{
    if (gun < 1 || gun >= slotCount())
        return false;
    bool endSent = false;
    return replayStoredDrain(ReplaySource{gun, 0, 0, false}, endSent);
}

void COcpp16PlatFormWritThread::meterValue_Send_ExternEnd(int gun, const Gun_Data_record &record)
{
    if (!validSlot(gun))
        return;
    ReplayItem item;
    _OCPP16_DATA_09_REQ &r = item.req;
    r.connectorId = record.Gun_cn;
    bool ok = false;
    const qlonglong id = textOf(record.BatchID).toLongLong(&ok);
    r.transactionId = ok ? id : 0;
    COcppTime::transLocalTimeToUTCtime(record.End_Time, r.timestamp, g_SYS_pileparam[m_pile].SYS_officetime);
    auto put = [&](int slot, const QString &text, int32_t measurand, int32_t location, int32_t unit) {
        _OCPP16_SAMPLEDVALUE &v = r.sampledValue[slot];
        copyText(v.value, text.toLatin1());
        v.context = CtxTxEnd;
        v.format = 1;
        v.measurand = measurand;
        v.location = location;
        v.unit = unit;
    };
    // only what the charge record holds; live-only values are not reported
    put(0, QString::number(record.Energe_NOW), ocpp16::MeasEnergyImportRegister, 5, 1);
    put(1, QString::number(record.SOC), ocpp16::MeasSoC, 3, 16);
    const uint16_t temp = record.MaxGunTemp > record.MinGunTemp ? record.MaxGunTemp : record.MinGunTemp;
    put(2, QString::number(temp / 10.0, 'g', 6), ocpp16::MeasTemperature, 5, 13);
    put(6, QString::number(record.used_charging_Energe), ocpp16::MeasEnergyImportInterval, 5, 1);
    QMutexLocker step(&m_replayStepLock);
    {
        QMutexLocker lock(&m_replayLock);
        offlineMeterValueList.push_back(item);
    }
    replayHeadStep();
}
