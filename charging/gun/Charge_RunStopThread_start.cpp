// The start sequence: opening record, authorisation, plug wait, module start,
// vehicle identification, module charging, first charging record; and the
// start/stop exchange with the module that the stop sequences use too.
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"

#include "CDb.h"
#include "ccm/CCM_WriteThread.h"
#include "ccm/CcmCommands.h"
#include "ccm/CcmLog.h"
#include "clients/ChargingClients.h"
#include "records/Ocpp16Keys.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QDebug>

namespace {

using namespace chargecodes;

constexpr quint32 POLL_MS = 10; // step of a test clock that cannot block
constexpr quint32 SOC_POLL_MS = 1000;
constexpr int MODULE_START_SEC = 30;
constexpr int MODULE_CHARGING_SEC = 120;
constexpr int VIN_WAIT_SEC = 120;
// Lower bound for the configured connection time-out: a setting of 5 still gives the driver 20 s
// to plug in, while 60 stays 60.
constexpr int PLUG_WAIT_MIN_SEC = 20;
constexpr quint32 BLIND_START_PAUSE_MS = 3000;
constexpr int SOC_EXTRA_WAITS = 4;
// A vehicle identification number has 17 characters.
constexpr int VIN_MAX = 17;
constexpr quint32 MODULE_REPORT_LOOK_MS = 100; // step of a test clock while a start waits for a module report

// Result of a start failure caused by a stop request (screen, remote, card).
int stopRequestResult(uint8_t stopCmd)
{
    // Callers pass a non-zero command only. A 0 would fall into the default and be reported as a
    // stop at the screen.
    switch (stopCmd) {
    case 2:
        return Charge_RunStopThread::START_FAIL_REMOTE_STOP;
    case 3:
        return Charge_RunStopThread::START_FAIL_CARD_STOP;
    default:
        return Charge_RunStopThread::START_FAIL_SCREEN_STOP;
    }
}

} // namespace

// Runs one step per call and returns START_CONTINUE while more are to come; StartStep carries the
// position between calls. The usual path is open, authorise, plug, module start, vehicle
// identification, module charging, first record. A start by vehicle identification goes to the
// plug first and is authorised only after the module has delivered the identification. A blind
// charge jumps from open to module start and is finished at the vehicle identification step.
int Charge_RunStopThread::Work_StarCharging_LC()
{
    const bool v201 = ocpp201Selected();
    IOcpp201ChargingClient *c201 = v201 ? ChargingClients::ocpp201(CCM_DC_AC) : nullptr;
    // This test stands before the step switch, so an id refused while a later step is under way
    // also ends the start at the next call.
    if (v201 && c201 && c201->deviceModelBool("TxCtrlr", "StopTxOnInvalidId") && gunDataCopy().Ocpp201IdStatus != 0) {
        qDebug().noquote() << QStringLiteral("!!!---Work_StarCharging_LC id not accepted-(%1)---!!!").arg(Gun_No);
        return START_FAIL_AUTH;
    }

    switch (StartStep) {
    case START_STEP_OPEN:
        return Work_StarCharging_Open();
    case START_STEP_AUTHORIZE:
        return Work_StarCharging_Authorize(v201, c201);
    case START_STEP_PLUG:
        return Work_StarCharging_Plug();
    case START_STEP_MODULE_START:
        return Work_StarCharging_ModuleStart(v201);
    case START_STEP_VEHICLE_ID:
        return Work_StarCharging_VehicleId();
    case START_STEP_MODULE_CHARGING:
        return Work_StarCharging_ModuleCharging();
    case START_STEP_FIRST_RECORD:
        return Work_StarCharging_FirstRecord();
    default:
        return START_CONTINUE;
    }
}

int Charge_RunStopThread::Work_StarCharging_Open()
{
    // The opening record and the StartTransaction take the module's register
    // and temperatures: never values the module did not report. A start
    // other than by card shows as starting while it waits (a second remote
    // start finds the gun busy).
    if (gunDataCopy().ReportSinceFree == 0 && startup() != START_CARD)
        setWorkStatus(WORK_STARTING);
    // Nothing has been written at this point, so a failure here leaves no opening record behind.
    if (!awaitModuleReport())
        return START_FAIL_NO_MODULE_REPORT;
    // Drops a signal left by an earlier charge. Otherwise the wait for the vehicle identification
    // would end at once with old data.
    VinReceived.store(0);
    LinkTimer = Second_timer_struct();
    const uint64_t serial = CUtil::getModbusChargingSession(1, Gun_No, uint8_t(CCM_DC_AC));
    updateGunData([serial](Gun_Data_struct &d) { d.TransactionSerialNo = serial; });
    Write_Data_Befor_record();
    const uint8_t mode = chargeRecordCopy().Startup;
    // A card start is not marked as starting here; the authorise step does that. Other starts are
    // marked right away.
    if (mode == 1) {
        StartStep = START_STEP_AUTHORIZE;
    } else {
        setWorkStatus(WORK_STARTING);
        // A start by the vehicle identification has its id already.
        StartStep = mode == 3 ? START_STEP_PLUG : START_STEP_AUTHORIZE;
        if (mode == 2)
            setTriggerReason(TRIGGER_REMOTE_START);
    }
    // Comes after the choice by start mode because it overrides it: a blind charge skips both the
    // authorisation and the plug wait.
    if (gunDataCopy().BlindCharge_Start)
        StartStep = START_STEP_MODULE_START;
    if (platformSelected()) {
        if (IVoskChargingClient *v = ChargingClients::vosk(CCM_DC_AC)) {
            // A trade number that came with the account becomes the charge's batch id; only
            // without one is a new id created.
            const Gun_Data_struct d = gunDataCopy();
            if (d.VoskAccount.hasTradeNo)
                setBatchId(textOf(d.VoskAccount.tradeNo));
            else
                v->CreateRafuBatchID(Gun_No);
            v->setStartingSignal(Gun_No, 1, nullptr);
        }
    }
    if (ocpp201Selected()) {
        // the event builder may be making the id at this moment: one of the two makes it
        CUtil::ocpp20_charger_EnsureTransactionSN(Gun_No, uint8_t(CCM_DC_AC));
        // The test and the copy are done under one lock, so an id stored meanwhile by another
        // thread is kept and not overwritten.
        QMutexLocker lock(&gunLock);
        if (str_Gun_Data.BatchID[0] == 0)
            copyText(str_Gun_Data.BatchID, textOf(TransactionId201));
    }
    return START_CONTINUE;
}

// Returns true at once, without a log row, when the module has already reported since the gun
// became free. Otherwise it waits up to MODULE_REPORT_WAIT_MS, and false makes the opening step
// fail the start.
bool Charge_RunStopThread::awaitModuleReport()
{
    const auto reported = [this] { return gunDataCopy().ReportSinceFree != 0; };
    if (reported())
        return true;
    const QString section = QStringLiteral("Work_StarCharging_LC");
    const QString key = QStringLiteral("Status");
    const QString gun = QStringLiteral("[CCM = %1][Gun_no = %2]").arg(ccm::moduleKindName(CCM_DC_AC)).arg(Gun_No);
    logGunRow(section, key, QStringLiteral("%1 = Wait---ModuleReport").arg(gun));
    // The reader wakes the thread with the report (ReportSinceFree).
    if (waitFor(reported, tcu::monoMs() + MODULE_REPORT_WAIT_MS, MODULE_REPORT_LOOK_MS))
        return true;
    const QString line = QStringLiteral("%1 = no module report within %2 s since the gun became free: the start fails")
                             .arg(gun)
                             .arg(MODULE_REPORT_WAIT_MS / 1000);
    logGunRow(section, key, line);
    qWarning().noquote() << line;
    return false;
}

int Charge_RunStopThread::Work_StarCharging_Authorize(bool v201, IOcpp201ChargingClient *c201)
{
    // The result is turned round here: 0 means granted, anything else refused.
    if (plat_AuthorizationModify() != 0)
        return START_FAIL_AUTH;
    const uint8_t mode = chargeRecordCopy().Startup;
    if (v201 && c201) {
        updateGunData([](Gun_Data_struct &d) { d.Ocpp201AuthDone = 1; });
        setTriggerReason(mode == 2 ? TRIGGER_REMOTE_START : TRIGGER_AUTHORIZED);
    }
    // Must follow the authorisation, whose answer brings the token's group into the gun data. A
    // copy taken earlier could miss a reservation made for that group. A granted start also uses
    // the reservation up.
    if (reserve_Chick(gunDataCopy(), userId()) == 1) {
        updateGunData([](Gun_Data_struct &d) { d.AuthOK = 0; });
        return START_FAIL_AUTH;
    }
    updateGunData([](Gun_Data_struct &d) {
        d.Work_Status = WORK_STARTING;
        d.AuthOK = 1;
    });
    Updata_UseID_record(0);
    // The vehicle identification was the id: the module already runs.
    StartStep = mode == 3 ? START_STEP_MODULE_CHARGING : START_STEP_PLUG;
    return START_CONTINUE;
}

int Charge_RunStopThread::Work_StarCharging_Plug()
{
    if (Wait_Qun_Link() == 1) {
        StartStep = START_STEP_MODULE_START;
        return START_CONTINUE;
    }
    // Wait_Qun_Link gives the same 0 for a time-out, a stop request, a lost link and a module
    // fault. A stop request is told apart here; for a lost link or a fault the cause is in
    // Fail_Code.
    const uint8_t stop = stopCmd();
    // A failed start withdraws both start requests, the normal one and the blind one, so that
    // neither stays pending in the gun data.
    updateGunData([](Gun_Data_struct &d) {
        d.W_Start_CMD = 0;
        d.BlindCharge_Start = 0;
    });
    if (stop != 0)
        return stopRequestResult(stop);
    setTriggerReason(TRIGGER_EV_CONNECT_TIMEOUT);
    return START_FAIL_NO_PLUG;
}

int Charge_RunStopThread::Work_StarCharging_ModuleStart(bool v201)
{
    if (ccm_Run_Stop_Post(MODULE_START_SEC, 0) == 1) {
        // A blind charge comes here without passing the authorise step, so the mark is set at this
        // place too.
        if (v201)
            updateGunData([](Gun_Data_struct &d) { d.Ocpp201AuthDone = 1; });
        qDebug().noquote() << QStringLiteral("!!!---Work_StarCharging_LC-2--!!!");
        StartStep = START_STEP_VEHICLE_ID;
        return START_CONTINUE;
    }
    const uint8_t stop = stopCmd();
    updateGunData([](Gun_Data_struct &d) {
        d.W_Start_CMD = 0;
        d.BlindCharge_Start = 0;
    });
    if (stop != 0)
        return stopRequestResult(stop);
    // A module that took the command and then reported its start failure
    // (perhaps before this thread saw it starting) gave its own code.
    return CCM_Fail_Code.load() != 0 ? START_FAIL_MODULE_CODE : START_FAIL_MODULE_REFUSED;
}

int Charge_RunStopThread::Work_StarCharging_VehicleId()
{
    // A blind charge runs at once.
    if (BlindActive.load())
        return START_STARTED;
    // Kind 1 does not wait for a vehicle identification; the step leads straight on to the
    // module's charging state.
    if (CCM_DC_AC == 1) {
        StartStep = START_STEP_MODULE_CHARGING;
        return START_CONTINUE;
    }
    logGunRow(QStringLiteral("Work_StarCharging_LC"), QStringLiteral("Status"),
              QStringLiteral("[CCM = %1][Gun_no = %2] = Wait---VIN").arg(ccm::moduleKindName(CCM_DC_AC)).arg(Gun_No));
    // Gives 1 when the identification came, 0 when the time ran out, and 9 when the wait was cut
    // short by a stop request, a lost link or the module leaving the charge.
    const int d = Charger_signal_VIN_Pend(VIN_WAIT_SEC);
    if (d == 0)
        return START_FAIL_NO_VEHICLE_ID;
    // The customer option is a station-wide one of the DC entry.
    if (g_SYS_pileparam[PILE_DC].kyb_ocpp16_addition) {
        // The vehicle MAC report is sent by the OCPP 1.6 client from the
        // charge record's identification.
        qDebug().noquote() << QStringLiteral("!!!---KYB_OCPP16_Addition signal send ---!!!");
    } else if (d == 9) {
        // The 9 covers both a stop request and a module failure; the stop command tells which of
        // them it was.
        const uint8_t stop = stopCmd();
        return stop != 0 ? stopRequestResult(stop) : START_FAIL_MODULE_FAULT;
    }
    if (chargeRecordCopy().Startup == START_VIN) {
        // The identification is authorised like an id tag.
        QByteArray vin = textOf(gunDataCopy().R_VIN);
        if (vin.startsWith("VIN:") || vin.startsWith("MAC:"))
            vin = vin.mid(4);
        // Cut only after the prefix is gone: a text of 21 characters with a prefix leaves the full
        // 17. The other way round, the prefix would cost the last four characters.
        vin.truncate(VIN_MAX);
        setUserId(vin);
        // The one step back in the sequence. The authorise step sees the start mode and leads on
        // to module charging, so the plug wait and the module start are not run twice.
        StartStep = START_STEP_AUTHORIZE;
    } else {
        StartStep = START_STEP_MODULE_CHARGING;
    }
    return START_CONTINUE;
}

int Charge_RunStopThread::Work_StarCharging_ModuleCharging()
{
    logGunRow(QStringLiteral("Work_StarCharging_LC"), QStringLiteral("Status"),
              QStringLiteral("[CCM = %1][Gun_no = %2] = Wait---CCM_Work_Charger")
                  .arg(ccm::moduleKindName(CCM_DC_AC))
                  .arg(Gun_No));
    if (Wait_CCM_Work(MODULE_CHARGING_SEC, 2) == 1) {
        StartStep = START_STEP_FIRST_RECORD;
        return START_CONTINUE;
    }
    const uint8_t stop = stopCmd();
    // A stop request outranks the module's codes: the failure is put down to the module only when
    // nobody asked for a stop.
    if (stop == 0)
        return CCM_Fail_Code.load() != 0 ? START_FAIL_MODULE_CODE : START_FAIL_NOT_CHARGING;
    return stopRequestResult(stop);
}

int Charge_RunStopThread::Work_StarCharging_FirstRecord()
{
    // Up to 5 s for the vehicle's state of charge.
    if (gunDataCopy().R_SOC == 0)
        waitFor([this] { return gunDataCopy().R_SOC != 0; }, tcu::monoMs() + qint64(SOC_EXTRA_WAITS + 1) * SOC_POLL_MS,
                SOC_POLL_MS);
    // Written after the wait above, so that a state of charge that came late can still be in the
    // first record.
    Write_Data_Charging_record();
    logGunRow(
        QStringLiteral("Work_StarCharging_LC"), QStringLiteral("Status"),
        QStringLiteral("[CCM = %1][Gun_no = %2] = CCM_Work_Charging").arg(ccm::moduleKindName(CCM_DC_AC)).arg(Gun_No));
    // One reading of the clock serves both the table and TxStartTime, so the two cannot differ by
    // a second.
    const uint32_t t = uint32_t(tcu::nowSecs());
    smartTableAtStart(t);
    updateGunData([t](Gun_Data_struct &d) { d.TxStartTime = t; });
    if (platformSelected()) {
        if (IVoskChargingClient *v = ChargingClients::vosk(CCM_DC_AC))
            v->setStartOkSignal(Gun_No, 1, nullptr);
    }
    setTriggerReason(TRIGGER_CHARGING_STATE);
    return START_STARTED;
}

void Charge_RunStopThread::setLinkLostCodes()
{
    // The lost link goes into both fields, as the gun's fault and as the reason the start or stop
    // failed.
    updateGunData([](Gun_Data_struct &d) {
        d.Fault_Code = FAULT_LINK_LOST;
        d.Fail_Code = STOP_LINK_LOST;
    });
}

// ---- authorisation ------------------------------------------------------------

int Charge_RunStopThread::plat_AuthorizationModify()
{
    Updata_UseID_record(0);
    const uint8_t mode = chargeRecordCopy().Startup;
    int status = 0;
    if (platformSelected()) {
        // On the platform, modes 5 and 2 are granted without asking; the other modes are put to
        // the platform's client, and without a client the status stays 0, a refusal.
        if (mode == 5) {
            Updata_Auth_OffLin_record(1);
            status = 1;
        } else if (mode == 2) {
            status = 1;
        } else {
            setWorkStatus(WORK_STARTING);
            IVoskChargingClient *v = ChargingClients::vosk(CCM_DC_AC);
            status = v ? v->Rafu_Post_AuthorizationModify(Gun_No) : 0;
        }
    } else if (ocpp201Selected()) {
        status = plat_AuthorizationModify_OCPP20();
    } else {
        status = plat_AuthorizationModify_OCPP16();
    }
    Updata_Auth_OffLin_record(status);
    ccm::logRow(QStringLiteral("Platform"), 0, QStringLiteral("plat_AuthorizationModify"), QStringLiteral("Status"),
                QStringLiteral("ocpp16_keys[%1].Gun_cn[%3].uthorizationModify_result-----[%2]")
                    .arg(ccm::moduleKindName(CCM_DC_AC))
                    .arg(status)
                    .arg(Gun_No));
    qDebug().noquote()
        << QStringLiteral("!!!---plat_AuthorizationModify->uthorizationModify_result = %1 ---!!!").arg(status);
    // Granted are 1 and everything from 6 up; 0 and 2 to 5 are refusals. So status 1 or 7 returns
    // 0, and status 0 or 5 returns 1.
    return (status == 1 || status >= 6) ? 0 : 1;
}

int Charge_RunStopThread::plat_AuthorizationModify_OCPP16()
{
    IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC);
    if (!c)
        return 0;
    const Gun_Data_record r = chargeRecordCopy();
    if (r.Startup == START_MANUAL) {
        Updata_Auth_OffLin_record(1);
        return 1;
    }
    const QByteArray id = textOf(r.USER_ID);
    if (r.Startup == START_REMOTE) {
        // With this key off, a remote start counts as authorised by the request itself. With it
        // on, the id is checked like any other, and the last argument of 1 marks the request as
        // remote.
        if (!ocpp16_keys[CCM_DC_AC].AuthorizeRemoteTxRequests)
            return 1;
        return c->OCPP16_Post_AuthorizationModify(Gun_No, id, 1);
    }
    return c->OCPP16_Post_AuthorizationModify(Gun_No, id, 0);
}

int Charge_RunStopThread::plat_AuthorizationModify_OCPP20()
{
    IOcpp201ChargingClient *c = ChargingClients::ocpp201(CCM_DC_AC);
    if (!c)
        return 0;
    const Gun_Data_record r = chargeRecordCopy();
    if (r.Startup == START_MANUAL) {
        Updata_Auth_OffLin_record(1);
        return 1;
    }
    const QByteArray id = textOf(r.USER_ID);
    if (r.Startup == START_REMOTE) {
        const bool enabled = c->deviceModelBool("AuthCtrlr", "Enabled");
        const bool remote = c->deviceModelBool("AuthCtrlr", "AuthorizeRemoteStart");
        // Both variables must be on for a remote start to be checked; if either is off, it is
        // granted with status 1 and no request is sent.
        const int status = (enabled && remote) ? c->OCPP20_Post_AuthorizationModify(Gun_No, id, 1) : 1;
        qDebug().noquote() << QStringLiteral("!!!---plat_AuthorizationModify-  1111 -%1-%2-%3-!!!")
                                  .arg(enabled)
                                  .arg(remote)
                                  .arg(status);
        return status;
    }
    const int status = c->OCPP20_Post_AuthorizationModify(Gun_No, id, 0);
    qDebug().noquote()
        << QStringLiteral("!!!---plat_AuthorizationModify-  2222 -(%1)-<%2>-!!!").arg(Gun_No).arg(status);
    return status;
}

// A reservation is met by its own id tag or by its parent id. Passing an empty group, as the
// remote start check does first, narrows the test to the tag alone.
bool Charge_RunStopThread::reservationTakes(const _RESERVE_DATA &r, const QByteArray &token, const QByteArray &group)
{
    const QByteArray tag = textOf(r.idTag);
    const QByteArray named = textOf(r.parentIdTag);
    // An unset parent id ("", "0", "-1") on either side never matches.
    const bool byTag = !tag.isEmpty() && tag == token;
    const bool byGroup = !isUnsetId(named) && !isUnsetId(group) && named == group;
    return byTag || byGroup;
}

bool Charge_RunStopThread::reservationLetsRemoteStart(const QByteArray &token, const QByteArray &group,
                                                      bool authorisedAtStart, QByteArray &handOver) const
{
    // Emptied first, so it carries a group only when the group was what let the start through.
    // This check leaves the reservation in place; reserve_Chick uses it up when the start is
    // authorised.
    handOver.clear();
    const _RESERVE_DATA r = gunDataCopy().Reserve;
    // No active reservation, or one for this very token: the start may go and no group has to be
    // handed over.
    if (r.status != 1 || reservationTakes(r, token, QByteArray()))
        return true;
    // no group named: the reservation's own token alone
    if (isUnsetId(textOf(r.parentIdTag)))
        return false;
    // the answer to the start's authorisation brings the token's group
    if (authorisedAtStart)
        return true;
    if (!reservationTakes(r, token, group))
        return false;
    handOver = group;
    return true;
}

// Returns 0 when the start may go on and 1 when the gun is held for somebody else. Without an
// active reservation it changes nothing.
int Charge_RunStopThread::reserve_Chick(const Gun_Data_struct &own, const QByteArray &userId)
{
    if (own.Reserve.status != 1)
        return 0;
    if (!reservationTakes(own.Reserve, userId, textOf(own.parentIdTag)))
        return 1;
    _RESERVE_DATA used;
    // The reservation is ended and copied in one update, so the copy used for the database delete
    // is the very one that was ended, with its status already 0.
    updateGunData([&](Gun_Data_struct &d) {
        d.ReservationStarted = 1;
        d.Reserve.status = 0;
        used = d.Reserve;
    });
    CDb::DeleteReserve(CCM_DC_AC, used);
    return 0;
}

// ---- plug and module waits ----------------------------------------------------

int Charge_RunStopThread::Wait_Qun_Link()
{
    const QString kind = ccm::moduleKindName(CCM_DC_AC);
    // A blind charge and a gun with a non-zero Check_Qun_Mod do not wait for the plug at all.
    if (gunDataCopy().BlindCharge_Start || g_SYS_QunPARAM[gunIndex(CCM_DC_AC, Gun_No)].Check_Qun_Mod != 0)
        return 1;
    int limit = uint16_t(ocpp16_keys[CCM_DC_AC].ConnectionTimeOut);
    if (limit < PLUG_WAIT_MIN_SEC)
        limit = PLUG_WAIT_MIN_SEC;

    // A plug already in place must be seen by two looks in a row. If it is gone at the second one,
    // the wait fails at once without the timed loop.
    if (cheack_Qun_Link()) {
        if (cheack_Qun_Link()) {
            logGunRow(QStringLiteral("Wait_Qun_Link"), QStringLiteral("Status"),
                      QStringLiteral("[CCM = %1][Gun_no = %2] = _Gun_Link_State_OK").arg(kind).arg(Gun_No));
            return 1;
        }
        logGunRow(QStringLiteral("Wait_Qun_Link"), QStringLiteral("Status"),
                  QStringLiteral("[CCM = %1][Gun_no = %2] = Wait_Gun_Link_State_Timout").arg(kind).arg(Gun_No));
        return 0;
    }
    logGunRow(QStringLiteral("Wait_Qun_Link"), QStringLiteral("Status"),
              QStringLiteral("[CCM = %1][Gun_no = %2] = wait_Gun_Link_State").arg(kind).arg(Gun_No));
    Second_timer_struct timer;
    timer.periodSec = limit;
    // The first pass skips the sleep, so the timer starts and a lost link or a module fault is
    // noticed straight away.
    for (bool first = true;; first = false) {
        if (!first) {
            // Until the plug, a fault, a stop, a lost link or the next whole
            // second (the screens show the seconds left).
            const qint64 nextSecond = tcu::monoAtWall((tcu::clock().nowMs() / 1000 + 1) * 1000);
            // This wait only wakes the loop. The conditions are tested again below, because there
            // each of them has its own result and failure code.
            waitFor(
                [this] {
                    return g_SYS_pileData[CCM_DC_AC].CCM_Network_Status.load() == 0
                           || CCM_Charging_Stus.load() == MODULE_FAULT || cheack_Qun_Link() || stopCmd() != 0;
                },
                nextSecond, POLL_MS);
        }
        const int expired = timestamp.Second_timer(timer);
        const uint16_t remain = uint16_t(timer.remainSec);
        updateGunData([remain](Gun_Data_struct &d) { d.LinkWaitRemain = remain; });
        // The link and the module fault are tested before the plug, so a plug that arrives
        // together with either of them does not start the charge.
        if (g_SYS_pileData[CCM_DC_AC].CCM_Network_Status.load() == 0) {
            setLinkLostCodes();
            return 0;
        }
        if (CCM_Charging_Stus.load() == MODULE_FAULT) {
            const uint16_t fault = uint16_t(CCM_Fault_Code.load());
            updateGunData([fault](Gun_Data_struct &d) { d.Fail_Code = fault; });
            return 0;
        }
        // Tested before the time-out, so a plug seen on the last pass still counts.
        if (cheack_Qun_Link())
            return 1;
        // A stop request ends the wait at once instead of after the time-out.
        if (stopCmd() != 0 || expired || isInterruptionRequested())
            return 0;
    }
}

// Tells a wait that it can no longer succeed: 1 means give up, with the cause stored in Fail_Code.
// The order matters when several apply: a lost link comes before a stop request, and that before
// the module's own code.
int Charge_RunStopThread::ccm_FaultCharger_ERR(int kind)
{
    if (g_SYS_pileData[CCM_DC_AC].CCM_Network_Status.load() == 0) {
        setLinkLostCodes();
        return 1;
    }
    if (stopCmd() != 0) {
        updateGunData([](Gun_Data_struct &d) { d.Fail_Code = FAIL_STOPPED_IN_WAIT; });
        return 1;
    }
    const uint8_t st = CCM_Charging_Stus.load();
    // Kind 1 treats an idle module as failed, which is right once it has started. Kind 0 accepts
    // idle, because a module that was only just sent the start may not have left that state yet.
    if (st > MODULE_CHARGING || (kind == 1 && st == MODULE_IDLE)) {
        const uint16_t fail = uint16_t(CCM_Fail_Code.load());
        updateGunData([fail](Gun_Data_struct &d) { d.Fail_Code = fail; });
        return 1;
    }
    return 0;
}

// The module reports (the reader wakes the thread on a change), a stop
// request and the link end these waits at once; the seconds are measured on
// the station clock.
int Charge_RunStopThread::Wait_CCM_Work(int seconds, int kind)
{
    // Kind 1 waits for starting, 2 for charging, 3 for neither of the two; any other kind waits
    // for exactly that status. Without time to wait the answer is 0, even if the status already
    // fits.
    if (seconds <= 0)
        return 0;
    const qint64 due = tcu::monoMs() + qint64(seconds) * 1000;
    if (kind == 1 || kind == 2) {
        int result = 0;
        waitFor(
            [&] {
                // The reader keeps only the latest status: a module that
                // charges as soon as the vehicle is acknowledged may be past
                // starting before this thread looks, and has started too.
                const uint8_t st = CCM_Charging_Stus.load();
                // The wanted status is tested before the failure check, so a module that has
                // arrived counts as a success even if a stop request came at the same moment.
                if (st == kind || (kind == MODULE_STARTING && st == MODULE_CHARGING)) {
                    result = 1;
                    return true;
                }
                return ccm_FaultCharger_ERR(kind == 1 ? 0 : 1) == 1;
            },
            due, POLL_MS);
        return result;
    }
    // This branch serves the stop. It must not use ccm_FaultCharger_ERR, because the pending stop
    // command would end the wait before the module has stopped. Only a lost link ends it early.
    int result = 0;
    waitFor(
        [&] {
            if (g_SYS_pileData[CCM_DC_AC].CCM_Network_Status.load() == 0) {
                setLinkLostCodes();
                return true;
            }
            const uint8_t st = CCM_Charging_Stus.load();
            // For kind 3 a module that went to fault counts as stopped just like an idle one,
            // since it is neither starting nor charging.
            if (kind == 3 ? (st != 1 && st != 2) : st == kind) {
                result = 1;
                return true;
            }
            return false;
        },
        due, POLL_MS);
    return result;
}

int Charge_RunStopThread::Charger_signal_VIN_Pend(int seconds)
{
    int result = 0;
    waitFor(
        [&] {
            // Tested before the signal: if the identification and a failure are both there, the
            // failure wins and the identification is not taken over.
            if (ccm_FaultCharger_ERR(1) == 1) {
                result = 9;
                return true;
            }
            if (VinReceived.load()) {
                // The identification is stored first and the signal cleared after it, so each
                // signal is used once.
                Updata_VIN_record();
                VinReceived.store(0);
                result = 1;
                return true;
            }
            return false;
        },
        tcu::monoMs() + qint64(seconds) * 1000, POLL_MS);
    return result;
}

// ---- start/stop exchange --------------------------------------------------------

int Charge_RunStopThread::ccm_Run_Stop_Post(int seconds, int kind)
{
    // Kind 0 starts and kind 1 stops the module. The result is 1 when the module reached the
    // wanted state and 0 when it did not in time or failed; any other kind gives 2 and does
    // nothing.
    const QString name = ccm::moduleKindName(CCM_DC_AC);
    auto row = [&](const QString &what) {
        logGunRow(QStringLiteral("ccm_Run_Stop_Post"), QStringLiteral("Status"),
                  QStringLiteral("[CCM = %1][Gun_no = %2] = %3").arg(name).arg(Gun_No).arg(what));
    };
    const bool kyb = g_SYS_pileparam[CCM_DC_AC].kyb_customized != 0;
    CCM_WriteThread *w = CCM_WThread[CCM_DC_AC];

    if (kind == 0) {
        // On a customised pile every start is turned into a blind one: with W_Start_CMD cleared,
        // the second branch below is taken.
        if (kyb) {
            updateGunData([](Gun_Data_struct &d) {
                d.W_Start_CMD = 0;
                d.BlindCharge_Start = 1;
            });
        }
        const Gun_Data_struct d = gunDataCopy();
        // Stays 0 when neither start request is set; nothing is sent then and the call ends as a
        // failed start.
        int r = 0;
        if (d.W_Start_CMD != 0) {
            // A stop command left over from before would make ccm_FaultCharger_ERR end the wait
            // below at once.
            setStopCmd(0);
            row(QStringLiteral("Startup---ccm_cmd_Post->CCM_CMD_09"));
            {
                // The module takes the command block as it is when the frame
                // is built, so it is cleared only after the exchange.
                QMutexLocker lock(&CUtil::StartStopLocker);
                // Up to three attempts, ended by the first that WaitStartStop reports as 0. The
                // lock is shared by all guns, so their exchanges run one after another. Three
                // failed attempts are not yet a failed start; the module's status in the wait
                // below decides.
                for (int i = 0; w && i < 3; ++i) {
                    w->ClearStartStop();
                    w->ccm_cmd_Post(Gun_No, ccm::CMD_START_STOP);
                    if (w->WaitStartStop() == 0)
                        break;
                }
                // Clears START_CMD_BLOCK_SIZE bytes from W_Start_CMD onwards, not just that field.
                // The members of the command block must therefore stay together and in place in
                // Gun_Data_struct, or the clear would hit others.
                updateGunData([](Gun_Data_struct &g) { std::memset(&g.W_Start_CMD, 0, START_CMD_BLOCK_SIZE); });
            }
            r = Wait_CCM_Work(seconds, 1);
            BlindActive.store(0);
        } else if (d.BlindCharge_Start) {
            setStartup(5);
            row(QStringLiteral("Blind_Startup---ccm_cmd_Post->CCM_CMD_13"));
            if (w)
                w->ccm_cmd_Post(Gun_No, ccm::CMD_BLIND_CHARGE);
            // Gives the module time to leave idle. The wait that follows is for charging and takes
            // an idle module as a failed start.
            tcu::sleepMs(BLIND_START_PAUSE_MS);
            r = Wait_CCM_Work(seconds, 2);
            // Set whatever the wait gave; the failure path below takes it back. After a success it
            // makes the vehicle identification step report the charge as started.
            BlindActive.store(1);
        }
        if (r == 1) {
            row(QStringLiteral("CCM_Work_StarCharger_OK"));
            return 1;
        }
        row(QStringLiteral("Wait_CCM_Work_StarCharger_Error"));
        BlindActive.store(0);
        setStartup(0);
        return 0;
    }
    if (kind != 1)
        return 2;

    // A charge that runs blind is stopped by the same command that started it, with
    // BlindCharge_Start cleared before the post.
    if (kyb || BlindActive.load()) {
        updateGunData([kyb](Gun_Data_struct &d) {
            if (kyb)
                d.W_Start_CMD = 0;
            d.BlindCharge_Start = 0;
        });
        if (kyb)
            BlindActive.store(1);
        row(QStringLiteral("stop---ccm_cmd_Post->CCM_CMD_13"));
        if (w)
            w->ccm_cmd_Post(Gun_No, ccm::CMD_BLIND_CHARGE);
    } else {
        uint8_t stop = 0;
        // A stop command already set keeps its value, since it tells who asked: 2 is remote, 3 is
        // by card. Only when none is set does this stop enter 1.
        updateGunData([&stop](Gun_Data_struct &d) {
            d.W_Start_CMD = 0;
            if (d.W_Stop_CMD == 0)
                d.W_Stop_CMD = 1;
            stop = d.W_Stop_CMD;
        });
        row(QStringLiteral("Charge_RunStop_Thread[this->CCM_DC_AC][Gun_No]->str_Gun_Data.W_Stop_CMD=[%1]").arg(stop));
        startStopExchange();
        row(QStringLiteral("stop---ccm_cmd_Post->CCM_CMD_09"));
    }
    // Success means the module has left both starting and charging. A time-out and a lost link
    // both give 0, and for the lost link the codes are set by the wait.
    if (Wait_CCM_Work(seconds, 3) == 1) {
        row(QStringLiteral("Stop_OK"));
        return 1;
    }
    row(QStringLiteral("Stop_Error"));
    return 0;
}
