// The reader's report handlers: each writes the module's data where the rest
// of the station reads it. Shared pile and gun data are written under the
// writer's CCM_SThread_Locket (then the gun's own lock), so the writer never
// builds a frame from half-updated data; nothing here waits while holding it.
#include "ccm/CCM_ReadThread.h"

#include "AuthDbSupport.h"
#include "CDb.h"
#include "card/Card_ReadThread.h"
#include "ccm/CCM_Socket.h"
#include "ccm/CCM_WriteThread.h"
#include "ccm/CcmCardDecision.h"
#include "ccm/CcmCommands.h"
#include "ccm/CcmReports.h"
#include "ccm/CcmSettingsFile.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRuntime.h"
#include "records/ModuleInfo.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QDebug>
#include <QMutexLocker>
#include <cstring>
#include <memory>

namespace {

int gunCountOf(int pile) { return qBound(0, int(g_SYS_pileparam[pile].Qun_Cnt), MAX_GUNS); }

// The writer's frame lock when the writer exists.
std::unique_ptr<QMutexLocker> frameLock(CCM_WriteThread *w)
{
    return w ? std::make_unique<QMutexLocker>(&w->CCM_SThread_Locket) : nullptr;
}

// What a charging gun's pass takes from a real-time report.
struct LiveValues {
    uint32_t energy;
    int32_t voltage, current;
    uint8_t soc;
    bool operator==(const LiveValues &o) const
    {
        return energy == o.energy && voltage == o.voltage && current == o.current && soc == o.soc;
    }
};

LiveValues liveValuesOf(const Gun_Data_struct &d) { return LiveValues{d.R_Energy, d.R_Voltage, d.R_Current, d.R_SOC}; }

} // namespace

void CCM_ReadThread::handleRecvBuf(uint8_t code, const QByteArray &payload)
{
    switch (code) {
    case ccm::REP_PARAMS_ACCEPTED:
        handleRecvBuf02();
        break;
    case ccm::REP_PARAM_READBACK:
        handleRecvBuf04(payload);
        break;
    case ccm::REP_IGNORED_06:
    case ccm::REP_IGNORED_08:
        break;
    case ccm::REP_START_STOP_ACCEPTED:
        handleRecvBuf10(payload);
        break;
    case ccm::REP_REAL_DATA:
        // The first real-time report is awaited by the log thread (new-day
        // energy rows) and the pile thread (OCPP 2.0.1 plug events).
        if (g_SYS_pileData[CCM_DC_AC].CCM_RealDataFlag.exchange(1) == 0) {
            CDb::wakeLogThread();
            wakeGun(CCM_DC_AC, 0);
        }
        handleRecvBuf12(payload);
        break;
    case ccm::REP_BLIND_ACCEPTED:
    case ccm::REP_ANSWER_20:
    case ccm::REP_CHARGE_END_ACCEPTED:
        CCM_Socket::SemPost(CCM_DC_AC, code);
        break;
    case ccm::REP_CARD_SWIPE:
        handleRecvBuf16(payload);
        break;
    case ccm::REP_VEHICLE_ID:
        handleRecvBuf18(payload);
        break;
    case ccm::REP_CHARGE_RECORD:
        handleRecvBuf24(payload);
        break;
    case ccm::REP_PAGE_RESULT:
        handleRecvBuf28(payload);
        break;
    case ccm::REP_PILE_INFO:
        handleRecvBuf48(payload);
        break;
    case ccm::REP_MODULE_INFO:
        handleRecvBuf50(payload);
        break;
    default:
        break;
    }
}

void CCM_ReadThread::handleRecvBuf02()
{
    paramAckFlag.store(1);
    CCM_Socket::SemPost(CCM_DC_AC, ccm::REP_PARAMS_ACCEPTED);
}

void CCM_ReadThread::handleRecvBuf04(const QByteArray &p)
{
    const ccm::ParamReadback r = ccm::parseRep04(p);
    {
        auto lock = frameLock(writer());
        _SYS_pile_PARAM &pp = g_SYS_pileparam[CCM_DC_AC];
        pp.Pile_Max_Cur = r.maxCurrent;
        pp.pile_Max_PW = r.maxPower;
        pp.pile_StopCharging_lowCurrent = r.lowCurrentStop;
        qInfo().noquote() << QStringLiteral("!!!---pile_StopCharging_lowCurrent = %1---!!!").arg(r.lowCurrentStop);
        ccm::storeMeterReadback(r, gunCountOf(CCM_DC_AC));
    }
    wakeGun(CCM_DC_AC, 0); // the pile's limits are bounded by these maxima
    CCM_Socket::SemPost(CCM_DC_AC, ccm::REP_PARAM_READBACK);
}

void CCM_ReadThread::handleRecvBuf10(const QByteArray &p)
{
    const int g = ccm::parseRep10(p);
    if (g < 1 || g > gunCountOf(CCM_DC_AC))
        return;
    // Waits for a frame being built before the answer counts.
    {
        auto lock = frameLock(writer());
    }
    CCM_Socket::SemPost(CCM_DC_AC, ccm::REP_START_STOP_ACCEPTED);
}

uint32_t CCM_ReadThread::qorEnergyRevDataProc(int gun, uint32_t meterWh) const
{
    if (!g_SYS_pileparam[0].use_shelf)
        return meterWh;
    return meterWh + g_SYS_QunPARAM[gunIndex(CCM_DC_AC, gun)].Energy_Replace_Before;
}

void CCM_ReadThread::handleRecvBuf12(const QByteArray &p)
{
    const ccm::RealData r = ccm::parseRep12(p);
    const int g = r.gun;
    const int guns = gunCountOf(CCM_DC_AC);
    Charge_RunStopThread *t = chargeThread(CCM_DC_AC, g);
    if (g < 1 || g > guns || !t)
        return;

    auto lock = frameLock(writer());
    CCM_Version.store(r.version);
    CCM_SubVersion.store(r.subVersion);

    // A pair's mode change applies to an odd gun whose partner exists.
    const uint16_t mode = r.doubleGunMode();
    Charge_RunStopThread *partner = (g % 2 == 1 && g + 1 <= guns) ? chargeThread(CCM_DC_AC, g + 1) : nullptr;
    if (partner && mode != t->gunDataCopy().doubleGunMode) {
        const uint8_t pair = (mode == 1 || mode == 2) ? 1 : 0;
        g_SYS_QunPARAM[gunIndex(CCM_DC_AC, g)].two_gun_mod = pair;
        g_SYS_QunPARAM[gunIndex(CCM_DC_AC, g + 1)].two_gun_mod = pair;
        CUtil::saveDoubleGunMode(g, mode == 1 ? 2 : (mode == 2 ? 1 : 0));
        wakeGun(CCM_DC_AC, g);
        wakeGun(CCM_DC_AC, g + 1);
        qInfo().noquote()
            << QStringLiteral("!!!---gun_no=%1,doublemode=%2,twogunmod=%3---!!!").arg(g).arg(mode).arg(pair);
    }

    // What the gun's step reacts to, before this report.
    const uint8_t statusBefore = t->CCM_Charging_Stus.load();
    const uint8_t linkBefore = t->CCM_GunLink.load();
    const int16_t codesBefore[] = {t->CCM_Fault_Code.load(), t->CCM_Fail_Code.load(), t->CCM_Stop_Code.load()};

    t->CCM_Charging_Stus.store(r.status);
    t->CCM_SubStatus.store(r.subStatus);
    switch (r.status) {
    case 6:
        t->CCM_Fault_Code.store(r.code);
        break;
    case 5:
        t->CCM_Fail_Code.store(r.code);
        break;
    case 2:
    case 3:
        t->CCM_Stop_Code.store(r.code);
        break;
    default:
        t->CCM_Fault_Code.store(0);
        t->CCM_Fail_Code.store(0);
        t->CCM_Stop_Code.store(0);
        break;
    }
    t->CCM_GunLink.store(r.plugged ? 1 : 0);
    if (r.soc() != 0)
        tmp_SOC[g] = r.soc();

    const bool meterLocked = CUtil::getMeterValue_lock();
    const uint32_t meter = qorEnergyRevDataProc(g, r.meterWh);
    const bool pair = partner && g_SYS_QunPARAM[gunIndex(CCM_DC_AC, g)].two_gun_mod;
    Gun_Data_struct other;
    if (pair)
        other = partner->gunDataCopy();
    const uint8_t lastSoc = tmp_SOC[g];

    uint8_t linkNow = 0;
    bool liveChanged = false;
    // One post for the whole report, below: the gun's pass finds the report
    // complete and marked as one.
    const Charge_RunStopThread::GunDataChange changed = t->updateGunDataUnposted([&](Gun_Data_struct &d) {
        const LiveValues before = liveValuesOf(d);
        d.R_StartStep = r.subStatus;
        d.R_GunLink = r.plugged ? 1 : 0;
        if (!meterLocked)
            d.R_MeterEnergy = meter;
        d.R_Voltage = r.voltage;
        d.R_Current = r.current;
        d.R_Energy = d.R_MeterEnergy;
        if (pair) {
            if (r.currentMerge() == 1)
                d.R_Current = int16_t(d.R_Current + other.R_Current);
            d.R_Energy = d.R_MeterEnergy + other.R_Energy;
        }
        std::memcpy(d.R_BMS_Block, r.block.constData(), BMS_BLOCK_SIZE);
        if (r.status == 0 || r.status == 2 || r.status == 3)
            d.R_SOC = lastSoc;
        d.R_DataFresh = 1;
        d.ReportSinceFree = 1;
        // The stop state is read under the gun's lock, under which the
        // clean-up leaves it and clears the record: a mark made here never
        // outlives the charge.
        if (!r.plugged && r.status == Charge_RunStopThread::MODULE_IDLE
            && t->Get_Charge_LC() == Charge_RunStopThread::LC_STOPPING)
            d.VehicleLeftAfterEnd = 1;
        linkNow = d.R_GunLink;
        liveChanged = !(liveValuesOf(d) == before);
    });

    if (linkStateInitFlag.load() == 0) {
        linkStateInitFlag.store(1);
        if (selectedClient() == CentralSystemClient::Ocpp201)
            t->ocpp201_setOldLinkState(CCM_DC_AC, g, linkNow);
    }
    realtimeFlag.store(1);

    // A report that changes what the gun reacts to wakes its thread: its
    // status and codes, and while it charges its live values (the charging
    // pass keeps the record and the stop conditions on them).
    const bool statusChanged = r.status != statusBefore || t->CCM_GunLink.load() != linkBefore;
    const bool charging = t->Get_Charge_LC() == Charge_RunStopThread::LC_CHARGING;
    if (charging && liveChanged)
        t->liveValuesReported();
    if (changed.step || statusChanged || t->CCM_Fault_Code.load() != codesBefore[0]
        || t->CCM_Fail_Code.load() != codesBefore[1] || t->CCM_Stop_Code.load() != codesBefore[2]
        || (charging && liveChanged))
        t->wake();
    if (changed.status || statusChanged)
        gunStateWatchers(CCM_DC_AC).post();
}

void CCM_ReadThread::handleRecvBuf16(const QByteArray &p)
{
    const ccm::CardSwipe c = ccm::parseRep16(p);
    const int guns = gunCountOf(CCM_DC_AC);
    const int s = c.slot > guns ? guns : c.slot;
    _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];
    Charge_RunStopThread *t = s != 0 ? chargeThread(CCM_DC_AC, s) : nullptr;
    uint8_t status = WORK_IDLE;
    uint8_t startup = 0;
    {
        auto lock = frameLock(writer());
        copyText(pd.Received_cardNumber[s], c.cardNumber);
        copyText(pd.Received_cardNumberPHY[s], c.physicalNumber);
        pd.Received_cardType[s].store(c.cardType);
        pd.Received_cardMode[s].store(c.cardMode);
        qInfo().noquote()
            << QStringLiteral(
                   "!!!---111-Received_cardNumberPHY = %1 ,type = %2, _logIDCard = %3 ,mode =%4,gun_no =%5---!!!")
                   .arg(authdb::maskToken(QString::fromLatin1(c.physicalNumber)))
                   .arg(c.cardType)
                   .arg(authdb::maskToken(QString::fromLatin1(c.cardNumber)))
                   .arg(c.cardMode)
                   .arg(s);
        if (t) {
            const Gun_Data_struct d = t->gunDataCopy();
            status = d.Work_Status;
            startup = d.R_Startup;
        }
    }
    const uint8_t result = (s != 0 && (status == WORK_STARTING || status == WORK_CHARGING)) ? 2 : 1;

    // The decision may wait for the central system: it runs off this thread,
    // so the swipe is acknowledged and other guns' answers keep flowing.
    if (t && (startup == START_CARD || startup == START_PASSWORD)
        && (status == WORK_IDLE || status == WORK_RESERVED || status == WORK_STARTING || status == WORK_CHARGING)) {
        const int mode = (status == WORK_STARTING || status == WORK_CHARGING) ? 2 : 1;
        if (mode == 2)
            qInfo().noquote() << QStringLiteral("!!!---set_Card_Gun_No = %1 ,   2 ---!!!").arg(s);
        ccm::postCardDecision(CCM_DC_AC, s, mode);
    }
    pd.Received_cardStartup[s].store(result);
    // The card thread takes a card of the pile slot, a gun thread its own.
    if (s == 0) {
        if (Card_ReadThread *card = Card_RThread[CCM_DC_AC])
            card->wake();
    } else {
        wakeGun(CCM_DC_AC, s);
    }
    post(s, ccm::CMD_CARD_ACK);
}

void CCM_ReadThread::handleRecvBuf18(const QByteArray &p)
{
    const ccm::VehicleId v = ccm::parseRep18(p);
    const int g = v.gun;
    Charge_RunStopThread *t = chargeThread(CCM_DC_AC, g);
    if (g < 1 || g > gunCountOf(CCM_DC_AC) || !t)
        return;
    const QByteArray text = ccm::vehicleIdText(v.text, g_SYS_pileparam[0].kyb_ocpp16_addition != 0);
    {
        auto lock = frameLock(writer());
        t->updateGunData([&](Gun_Data_struct &d) { copyText(d.R_VIN, text); });
        t->Charger_signal_VIN_Post();
        qInfo().noquote()
            << QStringLiteral("!!!---handleRecvBuf18 gun = %1,VIN = %2 ---!!!").arg(g).arg(QString::fromLatin1(text));
    }
    post(g, ccm::CMD_VIN_ACK);
}

void CCM_ReadThread::handleRecvBuf24(const QByteArray &p)
{
    const ccm::ChargeRecordReport r = ccm::parseRep24(p);
    const int g = r.gun;
    Charge_RunStopThread *t = chargeThread(CCM_DC_AC, g);
    if (g < 1 || g > gunCountOf(CCM_DC_AC) || !t)
        return;
    {
        auto lock = frameLock(writer());
        t->updateGunData([&](Gun_Data_struct &d) {
            d.CCM_RecStartup = r.startMode;
            d.CCM_RecStopCode = r.stopCode;
            copyText(d.CCM_RecBatchID, r.batchId);
            copyText(d.CCM_RecUserID, r.userId);
        });
        qInfo().noquote() << QStringLiteral("!!!---handleRecvBuf24 -> %1,%2,%3,%4,%5 ---!!!")
                                 .arg(g)
                                 .arg(r.stopCode)
                                 .arg(QString::fromLatin1(r.batchId))
                                 .arg(QString::fromLatin1(r.userId))
                                 .arg(r.startMode);
        t->Write_Data_Charging_record_terminal();
    }
    post(g, ccm::CMD_RECORD_ACK);
}

void CCM_ReadThread::handleRecvBuf28(const QByteArray &p)
{
    const ccm::PageResult r = ccm::parseRep28(p);
    if (CCM_WriteThread *w = writer())
        w->pageResult(r.result, r.page);
    CCM_Socket::SemPost(CCM_DC_AC, ccm::REP_PAGE_RESULT);
}

void CCM_ReadThread::handleRecvBuf48(const QByteArray &p)
{
    const int guns = gunCountOf(CCM_DC_AC);
    const ccm::PileInfo info = ccm::parseRep48(p, guns);
    if (Charge_RunStopThread *pile = chargeThread(CCM_DC_AC, 0))
        pile->updateGunData([&](Gun_Data_struct &d) {
            std::memcpy(d.CCM_PileInfo, info.values, sizeof d.CCM_PileInfo);
            d.CCM_PileByte = info.pileByte;
        });
    for (int g = 1; g <= guns; ++g)
        if (Charge_RunStopThread *t = chargeThread(CCM_DC_AC, g))
            t->updateGunData([&](Gun_Data_struct &d) { d.CCM_GunInfo = info.gunByte[g]; });
}

void CCM_ReadThread::handleRecvBuf50(const QByteArray &p)
{
    const ccm::ModuleReport r = ccm::parseRep50(p);
    const QByteArray addr = r.meterAddress.toLatin1();
    bool changed = false;
    _SYS_ACMeter_ctrlInfo stored;
    {
        // one hold for the whole report, so a reader of the records never
        // sees the module table of one report with the meter of another
        std::lock_guard<std::mutex> hold(moduleRecordsLock());
        _SYS_ACMeter_info &meter = g_SYS_ACMeterInfo;
        ccm::applyMeterMeasurements(r, meter);
        _SYS_ACMeter_ctrlInfo &c = meter.ctrlInfo;
        changed = c.Ctrl_ACMeterEnable != r.meterEnable || c.Ctrl_ACMeterResoluRatio != r.meterResolution
                  || c.Ctrl_ACMeterCurrentTransRate != r.meterTransRate || textOf(c.Ctrl_ACMeterComAddr) != addr;
        if (changed) {
            c.Ctrl_ACMeterEnable = r.meterEnable;
            c.Ctrl_ACMeterResoluRatio = r.meterResolution;
            c.Ctrl_ACMeterCurrentTransRate = r.meterTransRate;
            copyText(c.Ctrl_ACMeterComAddr, addr);
        }
        stored = c;
        ccm::applyModuleReport(r, g_SYS_ModuleInfo);
    }
    // the file is written outside the records' lock
    if (changed)
        ccm::storeAcMeterConfig(stored);
}
