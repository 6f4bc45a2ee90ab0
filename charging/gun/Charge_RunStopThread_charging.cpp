// The charging state: the loop that runs while the gun charges, the live
// values it keeps, and the stop conditions it tests in their fixed order.
// The limits (blind-charge segments, strategies, SOC slots, offline balance)
// are in Charge_RunStopThread_limits.cpp.
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"

#include "ccm/CCM_WriteThread.h"
#include "ccm/CcmCommands.h"
#include "ccm/CcmLog.h"
#include "clients/ChargingClients.h"
#include "records/Ocpp16Keys.h"
#include "records/PileData.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/Clock.h"

#include <QDebug>

#include <cstring>

namespace {

using namespace chargecodes;

// A blind charge's passes: it repeats its command to the module every 101
// passes. Also what a clock that cannot block sleeps between looks.
constexpr quint32 CHARGING_PASS_MS = 50;
constexpr quint32 CHARGE_INFO_PAUSE_MS = 500;
constexpr uint8_t CHARGE_INFO_POSTS = 10;
constexpr uint8_t CHARGE_INFO_DONE = 20;
constexpr int STOP_WAIT_SEC = 20;
constexpr int32_t MAX_CHARGE_SEC = 43199; // 12 h
constexpr const char *EARLIEST_START = "2022-12-05T00:00:00";
constexpr const char *LATEST_START = "2044-12-30T00:00:00";
constexpr int START_TEXT_CHARS = 19; // "yyyy-MM-ddThh:mm:ss"
constexpr uint8_t AUTH_UNKNOWN_OFFLINE = 16;
constexpr int AUTH_ACCEPTED = 1;
constexpr int OCPP201_ID_INVALID = 4;
constexpr qint64 MS_PER_SEC = 1000;
// How late the module's next report may come and still bring the second's pass.
constexpr qint64 REPORT_LATE_MS = 200;

} // namespace

std::atomic<int32_t> Charge_RunStopThread::old_cur_balance{0};
std::atomic<int32_t> Charge_RunStopThread::repeatSendBlindCmd{0};

int Charge_RunStopThread::Work_Charging_LC()
{
    int kind = STOP_KIND_NONE;
    for (;;) {
        m_passes.fetch_add(1);
        const bool tookReport = m_liveReport.exchange(false);
        kind = Work_Charging_Pass();
        const bool suspendedSeen = limitsSuspend();
        serveLimitStep();
        if (kind != STOP_KIND_NONE)
            break;
        // Only a test ends a gun thread; it leaves the charge as it is.
        if (isInterruptionRequested())
            return 0;
        // Limits the pass itself changed (an id found invalid) are taken
        // into the gun's suspension by the next pass, at once.
        if (limitsSuspend() != suspendedSeen)
            continue;
        // What a pass reacts to is posted (requests, resets, the module's
        // reports and link, card swipes, limits); the rest moves on with the
        // station clock's second.
        m_wake.waitUntil(chargingPassDue(tookReport), CHARGING_PASS_MS);
    }
    LastStopKind.store(uint8_t(kind));
    if (kind == STOP_KIND_LINK_LOST)
        m_linkLostAtMs = tcu::monoMs();
    // The stop's reason is stored before the module is stopped: a power cut
    // from here on leaves the charge with the reason it was stopped for.
    Write_Data_Charging_record();
    qDebug().noquote() << QStringLiteral("!!!---Work_Charging_LC stop-(%1)-kind(%2)-CCM(%3)-code(%4)---!!!")
                              .arg(Gun_No)
                              .arg(kind)
                              .arg(CCM_Charging_Stus.load())
                              .arg(gunDataCopy().Stop_Code);
    ccm_Run_Stop_Post(STOP_WAIT_SEC, 1);
    return 1;
}

bool Charge_RunStopThread::limitsSuspend() const
{
    const _SYS_smart_Charge_Data &smart = g_SYS_smart_Charge_Data[CCM_DC_AC];
    return smart.powerLimit[Gun_No].load() == 0 || smart.currentLimit[Gun_No].load() == 0;
}

qint64 Charge_RunStopThread::chargingPassDue(bool tookReport)
{
    bool blind = g_SYS_pileparam[CCM_DC_AC].kyb_customized != 0;
    if (!blind) {
        QMutexLocker lock(&gunLock);
        blind = str_Gun_Data.BlindCharge_Start != 0;
    }
    // The blind-charge steps count passes.
    if (blind)
        return tcu::monoMs() + CHARGING_PASS_MS;
    // The record's end time, the charging time and every limit of the charge
    // (its strategy, the id's expiry, the SOC slots, the tables) change with
    // the second: every second of the clock has a pass.
    const qint64 wall = tcu::clock().nowMs();
    const qint64 nextSecond = (wall / MS_PER_SEC + 1) * MS_PER_SEC;
    if (!tookReport)
        return tcu::monoAtWall(nextSecond);
    // The module reports a charging gun about once a second, and each
    // report brings a pass: the next one serves the next second. Its own
    // pass waits a little past the report's time, never past that second.
    return tcu::monoAtWall(qMin(wall + MS_PER_SEC + REPORT_LATE_MS, nextSecond + MS_PER_SEC - 1));
}

int Charge_RunStopThread::Work_Charging_Pass()
{
    int kind = STOP_KIND_NONE;
    const bool platform = platformSelected();
    const bool v201 = ocpp201Selected();
    const bool v16 = !platform && !v201;

    // 1. Record and status; 2. the Transaction.Begin sample.
    Work_Charging_Record(v16);

    // 3. Blind charge segments.
    if (g_SYS_pileparam[CCM_DC_AC].kyb_customized)
        kind = Work_BlindCharging();
    else if (gunDataCopy().BlindCharge_Start)
        kind = Work_BlindCharging_Normal() == 1 ? STOP_KIND_REQUEST : STOP_KIND_NONE;

    // 4. A card stop swipe becomes a stop request.
    Card_boot_Get(2);

    // 5. Live values.
    if (Write_Data_Charging_Data() != 0) {
        kind = STOP_KIND_LIVE_VALUES;
        setTriggerReason(TRIGGER_ABNORMAL);
    }

    // 6. Reset, stop request, module state: the first that applies.
    Work_Charging_CheckStops(platform, v16, kind);

    // 7. Id found invalid by the central system.
    if (!platform) {
        if (v16)
            Work_Charging_CheckInvalidId_OCPP16(kind);
        else
            Work_Charging_CheckInvalidId_OCPP20(kind);
    }

    // 8. SOC limits and the user's strategy.
    Work_Charging_CheckSocLimits(kind);

    // 9. Offline operator-platform account.
    if (platform)
        Work_Charging_CheckBalance(kind);

    // 10. Limits forced to 0 suspend the charge on the station's side.
    const int32_t suspended = limitsSuspend() ? 1 : 0;
    updateGunData([suspended](Gun_Data_struct &d) { d.SuspendedEVSE = suspended; });

    // 11.
    if (kind != STOP_KIND_NONE)
        return kind;

    // 12. Charge information to the module until the transaction id is known.
    Work_Charging_PostChargeInfo();
    return STOP_KIND_NONE;
}

void Charge_RunStopThread::setStopCode(uint16_t code)
{
    updateGunData([code](Gun_Data_struct &d) { d.Stop_Code = code; });
}

void Charge_RunStopThread::Work_Charging_Record(bool v16)
{
    Post_Data_Charging_record();
    updateGunData([](Gun_Data_struct &d) {
        d.Work_Status = WORK_CHARGING;
        d.Stop_Code = 0;
    });

    // The Transaction.Begin sample, once the transaction id is known or
    // while offline (it is stored and sent later).
    if (!v16)
        return;
    IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC);
    if (c && gunDataCopy().MeterValueBeginSent == 0
        && (c->GetloginSignal() != LOGIN_ACCEPTED || chargeRecordCopy().BatchID[0] != 0)) {
        c->set_MeterValue_BEGIN_New(Gun_No);
        updateGunData([](Gun_Data_struct &d) {
            d.MeterValueBeginSent = 1;
            d.TxStartedFlag = 1;
        });
    }
}

void Charge_RunStopThread::Work_Charging_CheckStops(bool platform, bool v16, int &kind)
{
    const uint8_t reset = sys_Rstboot.load();
    const uint8_t resetEvse = sys_Rstboot_EVSE.load();
    const bool linkUp = g_SYS_pileData[CCM_DC_AC].CCM_Network_Status.load() != 0;
    const int16_t moduleCode = CCM_Stop_Code.load();
    if (reset != 0) {
        setStopCode(reset == 1 ? STOP_HARD_RESET : STOP_SOFT_RESET);
        sys_Rstboot.store(0);
        kind = STOP_KIND_REQUEST;
        setTriggerReason(TRIGGER_RESET);
    } else if (resetEvse != 0) {
        setStopCode(resetEvse == 1 ? STOP_HARD_RESET : STOP_SOFT_RESET);
        sys_Rstboot_EVSE.store(0);
        sys_Rstboot.store(0);
        kind = STOP_KIND_REQUEST;
        setTriggerReason(TRIGGER_RESET);
    } else if (stopCmd() != 0) {
        kind = Stop_CMD_Work_Charging(1);
    } else if (CCM_Charging_Stus.load() == MODULE_CHARGING) {
        if (BlindActive.load() && gunDataCopy().BlindCharge_Start == 0) {
            setStopCode(STOP_SCREEN);
            setTriggerReason(TRIGGER_STOP_AUTHORIZED);
            kind = STOP_KIND_BLIND_OFF;
        } else if (!linkUp) {
            // The transaction's end (its AbnormalCondition) waits for the
            // module's register: the stop sequence raises it.
            setStopCode(STOP_LINK_LOST);
            kind = STOP_KIND_LINK_LOST;
        } else if (moduleCode != 0) {
            setStopCode(uint16_t(moduleCode));
            kind = STOP_KIND_MODULE_CODE;
            setTriggerReason(TRIGGER_ABNORMAL);
            qDebug().noquote() << QStringLiteral("!!!---Work_Charging_LC module stop code-(%1)-(%2)---!!!")
                                      .arg(Gun_No)
                                      .arg(moduleCode);
        }
    } else if (platform) {
        // The module ended the charge on its own: end it with the module's code.
        setStopCode(moduleCode != 0 ? uint16_t(moduleCode) : STOP_LINK_LOST);
        kind = STOP_KIND_MODULE_ENDED;
    } else if (v16) {
        if (ocpp16_keys[CCM_DC_AC].StopTransactionOnEVSideDisconnect || moduleCode != int16_t(STOP_EV_SIDE)) {
            kind = STOP_KIND_MODULE_ENDED;
            setStopCode(moduleCode != 0 ? uint16_t(moduleCode) : STOP_LINK_LOST);
        } else {
            // The vehicle stopped taking energy and the transaction is kept.
            updateGunData([](Gun_Data_struct &d) {
                if (d.EvSuspendLatch)
                    return;
                d.SuspendedEV = 1;
                d.EvSuspendLatch = 1;
            });
        }
    } else {
        const bool latched = gunDataCopy().EvSuspendLatch != 0;
        if (latched) {
            if (TxPointKind != TX_POINT_AUTHORIZED && kind != STOP_KIND_NONE && moduleCode != 0)
                setStopCode(uint16_t(moduleCode));
        } else {
            if (moduleCode == int16_t(STOP_EV_SIDE)) {
                IOcpp201ChargingClient *c = ChargingClients::ocpp201(CCM_DC_AC);
                if (c && c->deviceModelBool("TxCtrlr", "StopTxOnEVSideDisconnect")) {
                    setStopCode(STOP_EV_SIDE);
                    kind = STOP_KIND_MODULE_ENDED;
                } else {
                    updateGunData([](Gun_Data_struct &d) {
                        d.SuspendedEV = 1;
                        d.EvSuspendLatch = 1;
                    });
                    setTriggerReason(TRIGGER_CHARGING_STATE);
                }
            } else if (moduleCode == 0) {
                setStopCode(STOP_LINK_LOST);
                setTriggerReason(TRIGGER_ABNORMAL);
                kind = STOP_KIND_MODULE_ENDED;
            } else {
                setStopCode(uint16_t(moduleCode));
                kind = STOP_KIND_MODULE_ENDED;
            }
            qDebug().noquote() << QStringLiteral("!!!---Work_Charging_LC module not charging-(%1)-(%2)-(%3)---!!!")
                                      .arg(Gun_No)
                                      .arg(moduleCode)
                                      .arg(kind);
            // A module code replaces the one found earlier in the pass; no
            // code leaves the code found (a stopped charge always has one).
            if (TxPointKind != TX_POINT_AUTHORIZED && kind != STOP_KIND_NONE && moduleCode != 0)
                setStopCode(uint16_t(moduleCode));
        }
    }
}

void Charge_RunStopThread::Work_Charging_CheckSocLimits(int &kind)
{
    const _SYS_pile_PARAM &pile = g_SYS_pileparam[CCM_DC_AC];
    if (g_SYS_pileparam[PILE_DC].use_shelf) {
        const int32_t second = int32_t(timestamp.Getlocalcurrenttimestamp() % 86400u);
        int limit = get_Qor_SOC_JudgeValue(second);
        if (limit == 0)
            limit = pile.soc_strategy_value;
        if (limit != 0 && int(gunDataCopy().R_SOC) >= qMin(limit, 100)) {
            setStopCode(STOP_SOC_REACHED);
            kind = STOP_KIND_QOR_SOC;
            setTriggerReason(TRIGGER_CHARGING_STATE);
        }
    } else if (pile.strategy_Con_Enable == 1) {
        stopChargingByStratgyValue(Gun_No, kind);
    } else if (pile.soc_strategy_value != 0) {
        if (pile.soc_strategy_value > 100)
            g_SYS_pileparam[CCM_DC_AC].soc_strategy_value = 100;
        if (gunDataCopy().R_SOC >= g_SYS_pileparam[CCM_DC_AC].soc_strategy_value) {
            setStopCode(STOP_SOC_REACHED);
            kind = STOP_KIND_STRATEGY;
        }
    }
}

void Charge_RunStopThread::Work_Charging_CheckBalance(int &kind)
{
    const Gun_Data_struct d = gunDataCopy();
    if (d.VoskAccount.chargeType == 1) {
        int32_t balance = d.VoskAccount.authBalance;
        if (balance < d.VoskAccount.balanceThreshold) {
            kind = STOP_KIND_BALANCE;
            setStopCode(STOP_BALANCE_USED);
        } else {
            const int64_t left = int64_t(d.VoskAccount.balance) - int64_t(chargeRecordCopy().Charging_fee);
            balance = int32_t(qBound<int64_t>(INT32_MIN, left, INT32_MAX));
            updateGunData([balance](Gun_Data_struct &g) { g.VoskAccount.authBalance = balance; });
        }
        if (chargeRecordCopy().charger_OffLin_Flag == 0 && (balance / 50) % 2 == 0
            && balance != old_cur_balance.load()) {
            RafuOfflineBalanceRefresh();
            old_cur_balance.store(balance);
        }
    }
}

// Until the transaction id is known (setBatchId wakes the wait).
void Charge_RunStopThread::Work_Charging_PostChargeInfo()
{
    while (ChargeInfoPostCount < CHARGE_INFO_POSTS) {
        if (CCM_WriteThread *w = CCM_WThread[CCM_DC_AC])
            w->ccm_cmd_Post(Gun_No, ccm::CMD_CHARGE_END);
        if (!batchId().isEmpty()) {
            ChargeInfoPostCount = CHARGE_INFO_DONE;
        } else {
            waitFor([this] { return !batchId().isEmpty(); }, tcu::monoMs() + CHARGE_INFO_PAUSE_MS,
                    CHARGE_INFO_PAUSE_MS);
            ++ChargeInfoPostCount;
        }
    }
}

int Charge_RunStopThread::Stop_CMD_Work_Charging(int announce)
{
    const uint8_t cmd = stopCmd();
    uint16_t code = 0;
    int bit = -1;
    switch (cmd) {
    case 0:
        break;
    case 2:
        code = STOP_REMOTE;
        bit = TRIGGER_REMOTE_STOP;
        break;
    case 3:
        code = STOP_CARD;
        bit = TRIGGER_STOP_AUTHORIZED;
        qDebug().noquote() << QStringLiteral("!!!---Stop_CMD_Work_Charging card stop-(%1)---!!!").arg(Gun_No);
        break;
    default:
        code = STOP_SCREEN;
        bit = TRIGGER_STOP_AUTHORIZED;
        break;
    }
    if (cmd != 0)
        updateGunData([code](Gun_Data_struct &d) { d.Stop_Code = code; });
    if (announce && bit >= 0)
        setTriggerReason(bit);
    return (cmd != 0 || announce) ? 1 : 0;
}

int Charge_RunStopThread::Write_Data_Charging_Data()
{
    const Gun_Data_record r = chargeRecordCopy();
    const Gun_Data_struct live = gunDataCopy();
    // A text too short to be a time stands for "now", so it is not kept.
    const QByteArray startText(r.start_time, int(strnlen(r.start_time, sizeof r.start_time)));
    if (startText.size() < START_TEXT_CHARS || startText != m_startStamp.text) {
        m_startStamp.text = startText;
        m_startStamp.start = timestamp.Get_MY_timestamp(0, startText.constData());
        m_startStamp.earliest = timestamp.Get_MY_timestamp(0, EARLIEST_START);
        m_startStamp.latest = timestamp.Get_MY_timestamp(0, LATEST_START);
    }
    const int64_t start = m_startStamp.start;
    const int64_t now = timestamp.Getlocalcurrenttimestamp();
    const int64_t earliest = m_startStamp.earliest;
    const int64_t latest = m_startStamp.latest;

    // 1. A start time the clock cannot have produced.
    if (now < start || start < earliest || start > latest) {
        logGunRow(
            QStringLiteral("Write_Data_Charging_Data"), QStringLiteral("Status"),
            QStringLiteral("[CCM = %1][Gun_no = %2] = Now_Time=[%3],Start_Time=[%4],Base_time=[%5],Base_time1=[%6]")
                .arg(ccm::moduleKindName(CCM_DC_AC))
                .arg(Gun_No)
                .arg(now)
                .arg(start)
                .arg(earliest)
                .arg(latest));
        updateGunData([](Gun_Data_struct &d) { d.Stop_Code = STOP_BAD_START; });
        return 1;
    }

    // 2. Charging time.
    const int32_t seconds = int32_t(now - start);
    updateGunData([seconds](Gun_Data_struct &d) { d.ChargingSeconds = seconds; });
    if (seconds > MAX_CHARGE_SEC) {
        updateGunData([](Gun_Data_struct &d) { d.Stop_Code = STOP_TOO_LONG; });
        return 2;
    }

    // 3., 4. Time, power and their maxima.
    const int64_t vi = int64_t(live.R_Voltage) * int64_t(live.R_Current);
    const int64_t energy = int64_t(r.Energe_NOW) - int64_t(r.start_Energe);
    updateGunData([&](Gun_Data_struct &d) {
        d.Charging_Time[0] = uint16_t(seconds / 3600);
        d.Charging_Time[1] = uint16_t(seconds % 3600 / 60);
        d.Charging_Time[2] = uint16_t(seconds % 60);
        d.OutputPower = uint16_t(vi / 10000);
        d.OutputPowerW = int32_t(vi / 100);
        // by value: the record's fields are packed, a reference to one is misaligned
        const auto voltage = d.R_Voltage;
        const auto current = d.R_Current;
        const auto powerW = d.OutputPowerW;
        if (voltage > d.MaxVoltage)
            d.MaxVoltage = voltage;
        if (current > d.MaxCurrent)
            d.MaxCurrent = current;
        if (powerW > d.MaxPowerW)
            d.MaxPowerW = powerW;
        // 5. Energy of the charge; a meter that went back is caught below.
        if (energy >= 0)
            d.used_charging_Energe = uint32_t(energy);
    });
    if (energy < 0) {
        updateGunData([](Gun_Data_struct &d) { d.Stop_Code = STOP_METER_BACK; });
        return 3;
    }

    // 6. The authorising id expired while charging.
    const _SYS_pile_PARAM &pile = g_SYS_pileparam[CCM_DC_AC];
    if (live.IdTagExpiryKnown == 1 && pile.ExpiryDataID_StopOnCharging == 1) {
        const int64_t expiry = timestamp.Get_MY_timestamp(pile.SYS_officetime, live.IdTagExpiry);
        if (now >= expiry && r.Authentication != AUTH_UNKNOWN_OFFLINE && !isUnsetId(textOf(live.BatchID))) {
            updateGunData([](Gun_Data_struct &d) { d.Stop_Code = STOP_ID_EXPIRED; });
            return 4;
        }
    }
    return 0;
}

void Charge_RunStopThread::Work_Charging_CheckInvalidId_OCPP16(int &kind)
{
    IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC);
    if (!c || BlindActive.load())
        return;
    int status = AUTH_ACCEPTED;
    if (!c->startTransactionAnswer(Gun_No, status) || status == AUTH_ACCEPTED)
        return;
    // The answer fills the transaction id; without one the flag belongs to
    // an earlier charge of the gun.
    if (batchId().isEmpty())
        return;
    if (ocpp16_keys[CCM_DC_AC].StopTransactionOnInvalidId) {
        updateGunData([](Gun_Data_struct &d) { d.Stop_Code = STOP_ID_INVALID; });
        kind = STOP_KIND_INVALID_ID;
    } else {
        updateGunData([](Gun_Data_struct &d) { d.InvalidIdSuspend = 1; });
    }
}

void Charge_RunStopThread::Work_Charging_CheckInvalidId_OCPP20(int &kind)
{
    IOcpp201ChargingClient *c = ChargingClients::ocpp201(CCM_DC_AC);
    if (!c || BlindActive.load())
        return;
    const Gun_Data_struct d = gunDataCopy();
    if (d.Ocpp201IdStatus != OCPP201_ID_INVALID)
        return;
    if (c->deviceModelBool("TxCtrlr", "StopTxOnInvalidId")) {
        updateGunData([](Gun_Data_struct &g) { g.Stop_Code = STOP_ID_INVALID; });
        kind = STOP_KIND_INVALID_ID;
        setTriggerReason(TRIGGER_DEAUTHORIZED);
        qDebug().noquote() << QStringLiteral("!!!---Work_Charging_CheckInvalidId_OCPP20 stop-(%1)---!!!").arg(Gun_No);
    } else if (d.InvalidIdSuspend == 0) {
        updateGunData([](Gun_Data_struct &g) { g.InvalidIdSuspend = 1; });
        setTriggerReason(TRIGGER_SUSPENDED_EVSE);
        qDebug().noquote()
            << QStringLiteral("!!!---Work_Charging_CheckInvalidId_OCPP20 suspend-(%1)---!!!").arg(Gun_No);
    }
}
