// Replay of stored meter values: records move from the meter-value store
// through the replay list to the central system, one in flight, oldest
// first. A stored record leaves the store only once the central system has
// answered it, so a failed write, a lost link or a restart loses nothing.
#include "COcpp16PlatFormWritThread.h"

#include "CDb.h"
#include "Ocpp16Log.h"
#include "Ocpp16MeterValueCodec.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <QMutexLocker>

#include <cstdio>

namespace {

constexpr qint64 kReplayWaitMs = 10000;    // 1 + 999 looks of 10 ms
constexpr quint32 kReplayStepMs = 10;

} // namespace

int COcpp16PlatFormWritThread::Get_Offlink_meterValue_Cnt() const
{
    QMutexLocker lock(&m_replayLock);
    return int(offlineMeterValueList.size());
}

bool COcpp16PlatFormWritThread::replayHeadStep()
{
    uint8_t idle = 1;
    // one caller at a time hands the head over
    if (!offlineMeterValueIdle.compare_exchange_strong(idle, 0))
        return false;
    {
        QMutexLocker lock(&m_replayLock);
        if (offlineMeterValueList.empty()) {
            offlineMeterValueIdle = 1;
            return false;
        }
        offlineMeterValuePending = offlineMeterValueList.front();
    }
    const int connector = offlineMeterValuePending.req.connectorId;
    if (connector < 1 || connector >= slotCount()) {
        // no such connector on this pile: dropped, so the records behind it move on
        QMutexLocker lock(&m_replayLock);
        ocpp16::logPlatform(QStringLiteral("MeterValue/Replay"), QStringLiteral("connectorId"),
                            QStringLiteral("stored meter value for connector %1 dropped").arg(connector));
        if (offlineMeterValuePending.rowId >= 0)
            CDb::confirmOCPP16_MeterValue(offlineMeterValuePending.rowId);
        if (!offlineMeterValueList.empty())
            offlineMeterValueList.pop_front();
        offlineMeterValueIdle = 1;
        return true;
    }
    m_pendingSendResult = 1;
    storedMeterValueSendFlag = 1;
    OCPP16_SendSignal_Post(0, OCPP16_MeterValues);
    if (!OCPP16_SendSignal_Get(0, OCPP16_MeterValues) && offlineMeterValueIdle.load() == 0) {
        // the link is down and the posting was dropped: the head stays
        storedMeterValueSendFlag = 0;
        offlineMeterValueIdle = 1;
        return false;
    }
    // The writer ends the exchange and posts; about 10 s at the most.
    m_replayDone.waitUntil([this] { return offlineMeterValueIdle.load() != 0 || m_stop.load(); },
                           tcu::monoMs() + kReplayWaitMs, kReplayStepMs);
    if (offlineMeterValueIdle.load() == 0) {
        offlineMeterValueIdle = 1;
        return false;
    }
    if (m_pendingSendResult.load() != 0)
        return false;   // not answered: the head is sent again by a later call
    QMutexLocker lock(&m_replayLock);
    if (offlineMeterValuePending.rowId >= 0)
        CDb::confirmOCPP16_MeterValue(offlineMeterValuePending.rowId);
    if (!offlineMeterValueList.empty())
        offlineMeterValueList.pop_front();
    return true;
}

void COcpp16PlatFormWritThread::Post_Offlink_meterValue_SendSignal_new()
{
    replayHeadStep();
}

bool COcpp16PlatFormWritThread::judgeSendOfflineMeterValue(uint32_t localSerial, uint32_t transactionId,
                                                           bool &endSent)
{
    if (transactionId == 0)
        return false;
    bool result = false;
    int noProgress = 0;
    for (;;) {
        if (Get_Offlink_meterValue_Cnt() != 0)
            return result;
        ReplayItem item;
        unsigned char offline = 0;
        if (!CDb::loadOCPP16_MeterValue(localSerial, item.req, offline, item.rowId))
            return result;
        if (g_SYS_pileparam[0].offlineMetervaluesSendEnable == 0 && offline) {
            CDb::confirmOCPP16_MeterValue(item.rowId);
            continue;
        }
        item.req.transactionId = transactionId;
        if (item.req.sampledValue[0].context == CtxTxEnd)
            endSent = true;
        {
            QMutexLocker lock(&m_replayLock);
            offlineMeterValueList.push_back(item);
        }
        int before = Get_Offlink_meterValue_Cnt();
        for (;;) {
            if (GetloginSignal() != 1)
                return false;
            Post_Offlink_meterValue_SendSignal_new();
            const int now = Get_Offlink_meterValue_Cnt();
            if (now == 0) {
                result = true;
                break;
            }
            if (now != before) {
                noProgress = 0;
                before = now;
            } else if (++noProgress > 4) {
                return false;
            }
            tcu::sleepMs(10);
        }
    }
}

bool COcpp16PlatFormWritThread::judgeSendOfflineMeterValue_Idle(int gun)
{
    if (gun < 1 || gun >= slotCount())
        return false;
    bool result = false;
    while (Get_Offlink_meterValue_Cnt() == 0) {
        ReplayItem item;
        unsigned char offline = 0;
        if (!CDb::loadOCPP16_MeterValue_Idle(item.req, offline, uint8_t(gun), item.rowId))
            return result;
        if (g_SYS_pileparam[0].offlineMetervaluesSendEnable == 0 && offline) {
            std::printf("!!!-1@@31!#!#!#-- judgeSendOfflineMeterValue_Idle Exit---!!!\n");
            CDb::confirmOCPP16_MeterValue(item.rowId);
            return result;
        }
        {
            QMutexLocker lock(&m_replayLock);
            offlineMeterValueList.push_back(item);
        }
        Post_Offlink_meterValue_SendSignal_new();
        result = true;
    }
    return result;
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
    COcpp16Util::transLocalTimeToUTCtime(record.End_Time, r.timestamp, g_SYS_pileparam[m_pile].SYS_officetime);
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
    {
        QMutexLocker lock(&m_replayLock);
        offlineMeterValueList.push_back(item);
    }
    Post_Offlink_meterValue_SendSignal_new();
}
