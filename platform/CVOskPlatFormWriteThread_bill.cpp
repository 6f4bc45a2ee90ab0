// The writer's bills: the ChargeBill of a charge (live, from the gun's charge
// record) and the run of stored bills that never got the platform's answer.
#include "CVOskPlatFormWriteThread.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "CVOskPlatFormReadThread.h"
#include "CvoskUtil.h"
#include "VoskGunAccess.h"
#include "VoskRecords.h"

#include "log/CLog.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/Clock.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int SLOT_BILL = 32;

template <std::size_t N, std::size_t M>
void copyField(char (&out)[N], const char (&in)[M], std::size_t max = N - 1)
{
    std::memset(out, 0, N);
    std::memcpy(out, in, std::min({strnlen(in, M), max, N - 1}));
}

} // namespace

// Returns 0 once the frame is built and 4 when gun is out of range or there is no record. The gun
// argument only chooses the slot and the reader's entry; what the bill says about the charge comes
// from the record.
int CVOskPlatFormWriteThread::encodeSendBuf0116(unsigned char gun, Gun_Data_record *record)
{
    if (gun >= GUNS || !record)
        return 4;
    const Gun_Data_record &c = *record;
    const int offset = g_SYS_pileparam[m_pile].SYS_officetime;
    _VOSK_DATA_0116 r;
    std::memset(&r, 0, sizeof r);
    r.kind = VOSK_KIND_REQUEST;
    r.meterPrecision = 3;
    const QByteArray code = pileText(m_pile, &_SYS_pile_PARAM::pileCode);
    std::memcpy(r.pileCode, code.constData(), std::min<std::size_t>(sizeof r.pileCode - 1, size_t(code.size())));
    r.connectorId = VOSK_CONNECTOR_PILE;

    // Taken from the record, not from the argument: a stored bill is built in the slots of gun 0
    // but must still name the gun that charged.
    r.connectorNo = c.Gun_cn;
    copyField(r.tradeNo, c.BatchID);
    r.startMode = getVOSK_StartMode(c.Startup);
    r.cardType = c.reservation_startCharge;
    copyField(r.userCode, c.USER_ID);
    copyField(r.vinCode, c.VIN, 17);
    r.startSoc = c.Start_Soc;
    r.endSoc = c.SOC;
    const long long duration = CvoskUtil::CalculateTimeDifference(c.start_time, c.End_Time);
    // An end time before the start time counts as 0 seconds; cast to unsigned, a difference of -5
    // would become 4294967291.
    r.duration = uint32_t(std::max(0LL, duration));
    // A non-zero Stop_Type marks a charge that ran and was stopped: type 2, with the cause from
    // the stop codes. Zero marks a failed start: type 1, End_Time becomes the failure time and the
    // cause comes from the start failure codes.
    if (c.Stop_Type != 0) {
        r.billType = 2;
        CvoskUtil::transTimeStringToUTCtime(c.start_time, r.startingTime, offset);
        CvoskUtil::transTimeStringToUTCtime(c.start_time, r.chargeStartTime, offset);
        CvoskUtil::transTimeStringToUTCtime(c.End_Time, r.chargeEndTime, offset);
        r.billCause = getVOSK_Trouble(2, uint8_t(c.Stop_Code));
    } else {
        r.billType = 1;
        CvoskUtil::transTimeStringToUTCtime(c.start_time, r.startingTime, offset);
        CvoskUtil::transTimeStringToUTCtime(c.End_Time, r.startFailTime, offset);
        r.billCause = getVOSK_Trouble(3, uint8_t(c.Fail_Code));
    }
    r.balanceFlag = 2;
    r.stragy = 1;
    r.stragyVal = 0;
    r.cost = c.Charging_fee;

    const uint32_t loss = currentRateTemplate(m_pile).loss_rate;
    r.lossRate = loss;
    r.startMeterReading = scaledByLoss(c.start_Energe, loss);
    r.endMeterReading = scaledByLoss(c.Energe_NOW, loss);
    // The quantity is the difference of the scaled readings, so it agrees with the two readings on
    // the bill. At a loss rate of 9500, readings of 100000 and 120000 become 95000 and 114000,
    // giving 19000. An end below the start gives 0 instead of wrapping.
    r.quantity = r.endMeterReading >= r.startMeterReading ? r.endMeterReading - r.startMeterReading : 0;
    CvoskUtil::getNetTemplatBill(&r, record);
    // These two are set after getNetTemplatBill, so the fees of the record stand whatever that
    // call leaves in them.
    r.chargeCost = c.Charging_usage_fee;
    r.serviceCost = c.Charging_service_fee;

    // the reader matches the platform's answer against this bill
    if (CVOskPlatFormReadThread *reader = VOskPlatFormReadThread[m_pile])
        reader->setBillRecord(c, gun);
    writeFrame(gun, SLOT_BILL, &r, SLOT_BILL);
    return 0;
}

int CVOskPlatFormWriteThread::encodeLiveBill(unsigned char gun)
{
    vosk::GunView v;
    if (gun < 1 || gun >= GUNS || !vosk::gunView(m_pile, gun, v))
        return 4;
    return encodeSendBuf0116(gun, &v.record);
}

void CVOskPlatFormWriteThread::sendOfflineBill()
{
    QList<Data_record_LIST> list;
    CDb::GetCharge_record(list, m_pile, CDb::CHARGE_MODE_UNREPORTED, 0, 0, nullptr);
    int sent = 0;
    for (const Data_record_LIST &item : list) {
        // Tested before every bill, since each one takes at least three seconds and the link may
        // drop during a long run. The bills not reached are left alone.
        if (stopping() || CSocketUtil::gettNetSignal(m_pile) != 1)
            return;
        // Emptied before each read, so that a failed read shows up in the id check below and does
        // not bill the previous record twice.
        Offline_Gun_Data_record.clear();
        QList<Data_record_LIST> one;
        CDb::GetCharge_record(one, m_pile, CDb::CHARGE_MODE_ONE_OF_GUN, int(item.id), item.Gun_cn,
                              &Offline_Gun_Data_record);
        Gun_Data_record &r = Offline_Gun_Data_record;
        if (r.id != item.id)
            continue; // the row could not be read: nothing to bill from it
        r.used_charging_Energe = r.Energe_NOW - r.start_Energe;
        int last = 0;
        // A negative count is raised to 0 before the narrowing; -1 would otherwise become 255
        // periods.
        r.periodCount = uint8_t(std::max(0, CDb::getCharge_PeriodErengy(r.periods, int(item.id), m_pile, last)));
        r.currentPeriod = last;
        // Code 253 is translated to the platform's 255 by the stop table when the bill is built.
        if (r.Stop_Why == 1)
            r.Stop_Code = 253;
        CLog::save(QStringLiteral("!!!---_period_Num = %1, _periodOldSeri = %2 ---!!!").arg(r.periodCount).arg(last));
        if (encodeSendBuf0116(0, &r) != 0)
            continue;
        sendData(0, SLOT_BILL, 1);
        tcu::sleepMs(3000);
        CLog::save(QStringLiteral("!!!--- sendOfflineBill count = %1---!!!").arg(++sent));
    }
}
