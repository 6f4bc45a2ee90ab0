// The OCPP 2.0.1 transaction-event step of a gun (pile thread): the start and
// stop decisions from the gun's trigger bits and the device model's start and
// stop points, the Updated events, the stopped reason, and the gun's
// transaction id and charge-record mark that the client uses.
#include "gun/Charge_RunStopThread.h"

#include "gun/ChargeCodes.h"

#include "CDb.h"
#include "clients/ChargingClients.h"
#include "records/GunRuntime.h"
#include "runtime/CUtil.h"

#include <QDebug>
#include <QMutexLocker>

#include <cstring>

using namespace chargecodes;

namespace {

// The upload value that takes the full upload update in markRecordUpload; another value is only
// written into the record's mark.
constexpr uint8_t UPLOADED = 1;
// A new transaction's stopped reason until the stop decision gives one: a
// reason of 0 or below is taken as none yet.
constexpr int32_t STOPPED_REASON_UNSET = 0;

// Only a link value of 1 counts as plugged in; each other value reads as idle.
int plugState(const Gun_Data_struct &d) { return d.R_GunLink == 1 ? TX_STATE_EV_CONNECTED : TX_STATE_IDLE; }

} // namespace

// Failure codes are looked up first, so a nonzero failCode decides even when a stopCode is set:
// failCode 59 with stopCode 9 gives ground fault, while failCode 0 with stopCode 9 on a finished
// charge gives overcurrent. A failed start without a code returns TX_REASON_NONE and does not look
// at stopCode.
int Charge_RunStopThread::ocpp201StopReasonOf(int workStatus, int failCode, int stopCode, int stopTrigger)
{
    // The codes without a name here are the module's own.
    if (workStatus == WORK_START_FAILED || failCode != 0) {
        switch (failCode) {
        case 0:
            return TX_REASON_NONE;
        case FAIL_OTHER:
            return TX_REASON_EV_DISCONNECTED;
        case FAIL_STOPPED_IN_WAIT:
        case FAIL_SCREEN_STOP:
        case FAIL_CARD_STOP:
            return TX_REASON_LOCAL;
        case FAIL_NOT_AUTHORIZED:
            return TX_REASON_DEAUTHORIZED;
        case FAIL_NO_PLUG:
            return TX_REASON_TIMEOUT;
        case 59:
            return TX_REASON_GROUND_FAULT;
        case 60:
        case 61:
        case 62:
        case 243:
        case 244:
        case 245:
        case 246:
            return TX_REASON_POWER_QUALITY;
        case 100:
            return TX_REASON_EMERGENCY_STOP;
        case 200:
            return TX_REASON_MASTER_PASS;
        case FAIL_REMOTE_STOP:
            return TX_REASON_REMOTE;
        case 253:
            return TX_REASON_POWER_LOSS;
        default:
            return TX_REASON_OTHER;
        }
    }
    if (workStatus == WORK_FINISHED || stopCode != 0) {
        switch (stopCode) {
        case 0:
            return TX_REASON_NONE;
        case 9:
        case 49:
            return TX_REASON_OVERCURRENT;
        case 12:
        case 247:
            return TX_REASON_STOPPED_BY_EV;
        case STOP_SCREEN:
            // The same stop code has two meanings here, and the trigger that ended the transaction
            // tells them apart.
            return stopTrigger == TRIGGER_EV_COMMUNICATION_LOST ? TX_REASON_STOPPED_BY_EV : TX_REASON_LOCAL;
        case STOP_BALANCE_USED:
            return TX_REASON_LOCAL_OUT_OF_CREDIT;
        case STOP_REMOTE:
            return TX_REASON_REMOTE;
        case STOP_CARD:
            return TX_REASON_LOCAL;
        case STOP_EV_SIDE:
        case 37:
            return TX_REASON_EV_DISCONNECTED;
        case 59:
            return TX_REASON_GROUND_FAULT;
        case 60:
        case 61:
        case 62:
        case 243:
        case 244:
        case 245:
        case 246:
            return TX_REASON_POWER_QUALITY;
        case 100:
            return TX_REASON_EMERGENCY_STOP;
        case STOP_STRATEGY_SOC:
            return TX_REASON_SOC_LIMIT;
        case STOP_STRATEGY_ENERGY:
            return TX_REASON_ENERGY_LIMIT;
        case STOP_STRATEGY_TIME:
            return TX_REASON_TIME_LIMIT;
        case 200:
            return TX_REASON_MASTER_PASS;
        case STOP_ID_EXPIRED:
        case STOP_ID_INVALID:
            return TX_REASON_DEAUTHORIZED;
        case STOP_HARD_RESET:
            return TX_REASON_IMMEDIATE_RESET;
        case STOP_SOFT_RESET:
            return TX_REASON_REBOOT;
        case STOP_POWER_LOSS:
            return TX_REASON_POWER_LOSS;
        default:
            return TX_REASON_OTHER;
        }
    }
    return TX_REASON_NONE;
}

// Tests and clears one trigger bit, so each raised bit is acted on once. With bits 0x6, taking bit
// 1 returns true and leaves 0x4; taking it again returns false. Bits outside 0 to 30 are refused
// before the shift.
bool Charge_RunStopThread::takeTriggerReason(int bit)
{
    if (bit < 0 || bit > 30)
        return false;
    const uint32_t mask = 1u << bit;
    // fetch_and returns the value from before the clearing, so test and clear are one atomic step
    // and a bit that another thread raises meanwhile is not lost.
    return (TriggerReasonBits.fetch_and(~mask) & mask) != 0;
}

// Has the id made if needed, then returns a copy taken under gunLock.
QByteArray Charge_RunStopThread::ensureTransactionId201()
{
    // the start sequence may be making the id at this moment: one of the two makes it
    CUtil::ocpp20_charger_EnsureTransactionSN(Gun_No, uint8_t(CCM_DC_AC));
    // Taken only after the call that makes the id, so gunLock is not held by this function during
    // that call.
    QMutexLocker lock(&gunLock);
    QByteArray id(TransactionId201, int(::strnlen(TransactionId201, sizeof TransactionId201)));
    // Only an empty BatchID takes the transaction id; one already set is kept.
    if (str_Gun_Data.BatchID[0] == 0)
        copyText(str_Gun_Data.BatchID, id);
    return id;
}

QByteArray Charge_RunStopThread::transactionId201() const
{
    QMutexLocker lock(&gunLock);
    return QByteArray(TransactionId201, int(::strnlen(TransactionId201, sizeof TransactionId201)));
}

// Gives the id only while the transaction is in one of its running steps, and an empty array
// otherwise, even if the id text is still stored. The range test needs the running steps to be
// numbered in sequence.
QByteArray Charge_RunStopThread::openTransactionId201() const
{
    // Read once, so both comparisons judge the same step even if the pile thread moves it on in
    // between.
    const uint8_t step = TxEventState.load();
    if (step < TX_STEP_RUNNING || step > TX_STEP_RUNNING_LAST)
        return QByteArray();
    return transactionId201();
}

// Zeroing the whole array makes the length found by the readers 0, so they return an empty id from
// then on.
void Charge_RunStopThread::clearTransactionId201()
{
    QMutexLocker lock(&gunLock);
    std::memset(TransactionId201, 0, sizeof TransactionId201);
}

// Sets the upload mark of a charge record, through the gun's own copy if it still holds that
// record and otherwise through the database row. A recordId of 0 means no record and changes
// nothing.
void Charge_RunStopThread::markRecordUpload(int pile, int gun, uint32_t recordId, uint8_t upload)
{
    if (recordId == 0)
        return;
    // While the gun still holds the charge, memory and row change together
    // so that the gun's later writes of the record keep the mark.
    if (Charge_RunStopThread *t = chargeThread(pile, gun)) {
        // Carries the first lambda's finding to the second and to the test after the call. This
        // needs storeChargeRecord to run the change before the store, and both before it returns.
        bool held = false;
        t->storeChargeRecord(
            [&] {
                // Compared inside the change step, because the gun may have gone on to another
                // charge since the caller got the id.
                held = t->Charge_DATA.id == recordId;
                if (held) {
                    if (upload == UPLOADED)
                        t->recordWR.Updata_upload_record(t->Charge_DATA);
                    else
                        t->Charge_DATA.upload = upload;
                }
            },
            [&](Gun_Data_record &r) { return held ? t->storeAtOnce(r, CDb::updataCharge_record_onlyUpload) : 0u; },
            RecordStore::Part);
        if (held)
            return;
    }
    QList<Data_record_LIST> none;
    Gun_Data_record r;
    CDb::GetCharge_record(none, pile, CDb::CHARGE_MODE_ONE_OF_GUN, int(recordId), gun, &r);
    // Guards against a lookup that found nothing: recordId is nonzero here, so a record with id 0
    // fails this test and no row is written.
    if (r.id != recordId)
        return;
    if (upload == UPLOADED) {
        Ext_Updata_upload_record(r, pile);
    } else {
        r.upload = upload;
        CDb::updataCharge_record_onlyUpload(r, pile);
    }
}

// Decides whether a transaction starts in this pass. On true, TxStartTrigger and TxChargingState
// hold what the Started event reports in the next pass; on false, the step machine asks again with
// the next call.
bool Charge_RunStopThread::ocpp201_CreateTransactionEvent_judgeStartPoint(int kind, const Gun_Data_struct &d)
{
    TxStartTrigger = TRIGGER_NONE;
    // Tested ahead of the switch, so a remote start opens a transaction whatever start point is
    // configured.
    if (takeTriggerReason(TRIGGER_REMOTE_START)) {
        // Remembered for the whole transaction: procUpdated then does not report a further
        // RemoteStart bit, and the Ended step drops it.
        updateGunData([](Gun_Data_struct &x) { x.RemoteStartSeen = 1; });
        TxStartTrigger = TRIGGER_REMOTE_START;
        TxChargingState = plugState(d);
        return true;
    }
    switch (kind) {
    case TX_POINT_PARKING_BAY:
    case TX_POINT_ENERGY_TRANSFER:
    case TX_POINT_DATA_SIGNED:
        // The bit is taken before the work status is tested, so it is spent even when the status
        // does not allow a start.
        if (takeTriggerReason(TRIGGER_CHARGING_STATE)
            && (d.Work_Status == WORK_STARTING || d.Work_Status == WORK_CHARGING)) {
            TxPointKind = TX_POINT_ENERGY_TRANSFER;
            TxChargingState = TX_STATE_CHARGING;
            TxStartTrigger = TRIGGER_CHARGING_STATE;
            return true;
        }
        return false;
    case TX_POINT_EV_CONNECTED:
        if (takeTriggerReason(TRIGGER_CABLE_PLUGGED_IN)) {
            TxChargingState = TX_STATE_EV_CONNECTED;
            TxStartTrigger = TRIGGER_CABLE_PLUGGED_IN;
            return true;
        }
        return false;
    case TX_POINT_AUTHORIZED:
        if (takeTriggerReason(TRIGGER_AUTHORIZED)) {
            TxChargingState = plugState(d);
            TxStartTrigger = TRIGGER_AUTHORIZED;
            return true;
        }
        return false;
    case TX_POINT_POWER_PATH_CLOSED: {
        // Both bits are spent in the same pass, and either one alone is enough to start.
        const bool plugged = takeTriggerReason(TRIGGER_CABLE_PLUGGED_IN);
        const bool authorised = takeTriggerReason(TRIGGER_AUTHORIZED);
        if (plugged || authorised) {
            TxChargingState = TX_STATE_EV_CONNECTED;
            TxStartTrigger = TRIGGER_CABLE_PLUGGED_IN;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Decides whether the open transaction ends in this pass. The first match wins: reset, remote
// stop, connect timeout and abnormal come before the rules of the stop point. On true,
// TxStopTrigger and TxChargingState are kept for the Ended event, which is sent in the next pass.
bool Charge_RunStopThread::ocpp201_CreateTransactionEvent_judgeStopPoint(int kind, const Gun_Data_struct &d)
{
    TxStopTrigger = TRIGGER_NONE;
    const int plug = plugState(d);
    // Records the trigger and state for the Ended event and returns true, so each case can end
    // with a single return.
    auto fire = [&](int trigger, int state) {
        TxStopTrigger = trigger;
        TxChargingState = state;
        return true;
    };
    if (takeTriggerReason(TRIGGER_RESET))
        return fire(TRIGGER_RESET, plug);
    // With the EV-connected point a remote stop does not end the transaction. The bit stays set,
    // and procUpdated reports it as an Updated event.
    if (kind != TX_POINT_EV_CONNECTED && takeTriggerReason(TRIGGER_REMOTE_STOP))
        return fire(TRIGGER_REMOTE_STOP, plug);
    // Looked at without taking it first: when the failure is not FAIL_NO_PLUG the bit must stay
    // set for procUpdated to report.
    if ((TriggerReasonBits.load() & (1u << TRIGGER_EV_CONNECT_TIMEOUT)) && d.Fail_Code == FAIL_NO_PLUG) {
        takeTriggerReason(TRIGGER_EV_CONNECT_TIMEOUT);
        return fire(TRIGGER_EV_CONNECT_TIMEOUT, plug);
    }
    if (takeTriggerReason(TRIGGER_ABNORMAL))
        return fire(TRIGGER_ABNORMAL, plug);
    switch (kind) {
    case TX_POINT_PARKING_BAY:
    case TX_POINT_ENERGY_TRANSFER:
    case TX_POINT_DATA_SIGNED:
        // A suspension by the vehicle ends the transaction by itself; no trigger bit is needed or
        // taken.
        if (d.SuspendedEV == 1) {
            TxPointKind = TX_POINT_ENERGY_TRANSFER;
            return fire(TRIGGER_CHARGING_STATE, TX_STATE_SUSPENDED_EV);
        }
        if (d.Work_Status == WORK_FINISHED) {
            // The chain stops at the first bit found. With both bits set, StopAuthorized is taken
            // and the charging-state bit stays set.
            const int trigger = takeTriggerReason(TRIGGER_STOP_AUTHORIZED)  ? TRIGGER_STOP_AUTHORIZED
                                : takeTriggerReason(TRIGGER_CHARGING_STATE) ? TRIGGER_CHARGING_STATE
                                                                            : TRIGGER_NONE;
            if (trigger == TRIGGER_NONE)
                return false;
            TxPointKind = TX_POINT_ENERGY_TRANSFER;
            return fire(trigger, plug);
        }
        // The status is tested first, so in other states the Deauthorized bit is left for
        // procUpdated, which in turn leaves it alone in these two states.
        if ((d.Work_Status == WORK_STARTING || d.Work_Status == WORK_START_FAILED)
            && takeTriggerReason(TRIGGER_DEAUTHORIZED)) {
            TxPointKind = TX_POINT_AUTHORIZED;
            return fire(TRIGGER_DEAUTHORIZED, plug);
        }
        return false;
    case TX_POINT_EV_CONNECTED:
        if (takeTriggerReason(TRIGGER_EV_COMMUNICATION_LOST)) {
            qDebug().noquote() << QStringLiteral("!!!---judgeStopPoint EVConnected unplugged-(%1)---!!!").arg(Gun_No);
            return fire(TRIGGER_EV_COMMUNICATION_LOST, TX_STATE_IDLE);
        }
        return false;
    case TX_POINT_AUTHORIZED: {
        // Until the charge has a stop or fail code no bit is taken here. The bits wait for a later
        // pass, as procUpdated does not take them for this point either.
        if (d.Stop_Code == 0 && d.Fail_Code == 0)
            return false;
        int trigger = TRIGGER_NONE;
        if (takeTriggerReason(TRIGGER_STOP_AUTHORIZED)) {
            trigger = TRIGGER_STOP_AUTHORIZED;
        } else if (takeTriggerReason(TRIGGER_DEAUTHORIZED)) {
            trigger = TRIGGER_DEAUTHORIZED;
        } else if (takeTriggerReason(TRIGGER_EV_COMMUNICATION_LOST)
                   && (d.Work_Status == WORK_CHARGING || d.Work_Status == WORK_FINISHED
                       || d.Work_Status == WORK_START_FAILED)) {
            // Set directly, so the later lookup from the fail and stop codes, made only while
            // there is no reason yet, does not replace it.
            TxStoppedReason = TX_REASON_EV_DISCONNECTED;
            trigger = TRIGGER_EV_COMMUNICATION_LOST;
        }
        if (trigger == TRIGGER_NONE)
            return false;
        qDebug().noquote()
            << QStringLiteral("!!!---judgeStopPoint Authorized-(%1)-(%2)---!!!").arg(Gun_No).arg(trigger);
        return fire(trigger, plug);
    }
    case TX_POINT_POWER_PATH_CLOSED: {
        // StopAuthorized is only taken when no unplug was seen, so with both bits set it remains.
        const bool unplugged = takeTriggerReason(TRIGGER_EV_COMMUNICATION_LOST);
        if (!unplugged && !takeTriggerReason(TRIGGER_STOP_AUTHORIZED))
            return false;
        // The plug state in d, not the bit that was taken, chooses the reported trigger and state.
        return d.R_GunLink == 1 ? fire(TRIGGER_STOP_AUTHORIZED, TX_STATE_EV_CONNECTED)
                                : fire(TRIGGER_EV_COMMUNICATION_LOST, TX_STATE_IDLE);
    }
    default:
        return false;
    }
}

// Sends one Updated event for the bit if it is set, and returns true only then. Bits that the stop
// decision needs are refused before anything is taken, so they stay set for it; the others are
// cleared, given a charging state and sent.
bool Charge_RunStopThread::ocpp201_CreateTransactionEvent_procUpdated_subFunc(IOcpp201ChargingClient &c, int kind,
                                                                              int bit, const Gun_Data_struct &d)
{
    if (bit < 0 || bit > 30)
        return false;
    // Bits that the stop decision of the point takes.
    if ((kind == TX_POINT_EV_CONNECTED && bit == TRIGGER_EV_COMMUNICATION_LOST)
        || ((kind == TX_POINT_AUTHORIZED || kind == TX_POINT_POWER_PATH_CLOSED)
            && (bit == TRIGGER_DEAUTHORIZED || bit == TRIGGER_EV_COMMUNICATION_LOST || bit == TRIGGER_STOP_AUTHORIZED))
        || (kind == TX_POINT_ENERGY_TRANSFER && bit == TRIGGER_CHARGING_STATE && d.Work_Status != WORK_CHARGING))
        return false;
    // A stop asked for while the energy still flows ends the transaction
    // once the charge has ended: the stop decision takes the bit then, so
    // the Ended event carries StopAuthorized.
    if (kind == TX_POINT_ENERGY_TRANSFER && bit == TRIGGER_STOP_AUTHORIZED
        && (d.Work_Status == WORK_STARTING || d.Work_Status == WORK_CHARGING))
        return false;
    if (!takeTriggerReason(bit))
        return false;
    const int plug = plugState(d);
    // The state for triggers that say nothing about charging themselves: charging while the gun
    // charges, otherwise what the plug shows.
    const int byDefault = d.Work_Status == WORK_CHARGING ? TX_STATE_CHARGING : plug;
    int trigger = bit;
    int state = TX_STATE_NONE;
    switch (bit) {
    case TRIGGER_AUTHORIZED:
    case TRIGGER_DEAUTHORIZED:
    case TRIGGER_ENERGY_LIMIT:
    case TRIGGER_TRIGGER_MESSAGE:
    case TRIGGER_STOP_AUTHORIZED:
    case TRIGGER_ABNORMAL:
    case TRIGGER_SIGNED_DATA:
        state = byDefault;
        break;
    case TRIGGER_CABLE_PLUGGED_IN:
        state = TX_STATE_EV_CONNECTED;
        break;
    case TRIGGER_CHARGING_STATE:
        // The order is the priority: a suspension for an invalid id hides one by the vehicle, and
        // both hide the work status. With both flags set during a charge, SuspendedEVSE is
        // reported.
        state = d.InvalidIdSuspend == 1                                              ? TX_STATE_SUSPENDED_EVSE
                : d.SuspendedEV == 1                                                 ? TX_STATE_SUSPENDED_EV
                : (d.Work_Status == WORK_STARTING || d.Work_Status == WORK_CHARGING) ? TX_STATE_CHARGING
                                                                                     : plug;
        break;
    case TRIGGER_EV_COMMUNICATION_LOST:
        state = d.SuspendedEV == 1 ? TX_STATE_SUSPENDED_EV : TX_STATE_IDLE;
        qDebug().noquote() << QStringLiteral("!!!---procUpdated unplugged-(%1)---!!!").arg(Gun_No);
        break;
    // This bit and the next two each stand for a fixed state; the event carries the charging-state
    // trigger in their place.
    case TRIGGER_SUSPENDED_EV:
        trigger = TRIGGER_CHARGING_STATE;
        state = TX_STATE_SUSPENDED_EV;
        break;
    case TRIGGER_SUSPENDED_EVSE:
        trigger = TRIGGER_CHARGING_STATE;
        state = TX_STATE_SUSPENDED_EVSE;
        break;
    case TRIGGER_IDLE:
        trigger = TRIGGER_CHARGING_STATE;
        state = TX_STATE_IDLE;
        break;
    case TRIGGER_CHARGING_RATE_CHANGED:
    case TRIGGER_EV_DETECTED:
        // The bit is already cleared, and false lets the caller go on to the next bit in the same
        // pass.
        return false; // tested and dropped
    default:
        break; // the others carry no charging state
    }
    c.createTransactionEvent_allData_new(Gun_No, TX_EVENT_UPDATED, trigger, state, TX_REASON_NONE, 0);
    return true;
}

// Sends at most one Updated event per pass; the list order is the priority, and bits not reached
// stay set. With Authorized and CablePluggedIn both raised, the first pass reports Authorized and
// the next one the cable.
void Charge_RunStopThread::ocpp201_CreateTransactionEvent_procUpdated(IOcpp201ChargingClient &c, int kind,
                                                                      const Gun_Data_struct &d)
{
    static const int head[] = {
        TRIGGER_AUTHORIZED,     TRIGGER_CABLE_PLUGGED_IN, TRIGGER_CHARGING_RATE_CHANGED, TRIGGER_REMOTE_STOP,
        TRIGGER_CHARGING_STATE, TRIGGER_SUSPENDED_EV,     TRIGGER_SUSPENDED_EVSE,        TRIGGER_IDLE};
    for (int bit : head)
        if (ocpp201_CreateTransactionEvent_procUpdated_subFunc(c, kind, bit, d))
            return;
    // While starting or after a failed start the bit is kept back, because the energy-transfer
    // stop decision ends the transaction with it.
    if (d.Work_Status != WORK_STARTING && d.Work_Status != WORK_START_FAILED
        && ocpp201_CreateTransactionEvent_procUpdated_subFunc(c, kind, TRIGGER_DEAUTHORIZED, d))
        return;
    static const int tail[] = {TRIGGER_ENERGY_LIMIT,      TRIGGER_EV_COMMUNICATION_LOST, TRIGGER_EV_CONNECT_TIMEOUT,
                               TRIGGER_METER_VALUE_CLOCK, TRIGGER_METER_VALUE_PERIODIC,  TRIGGER_TIME_LIMIT,
                               TRIGGER_TRIGGER_MESSAGE,   TRIGGER_UNLOCK_COMMAND,        TRIGGER_STOP_AUTHORIZED,
                               TRIGGER_EV_DEPARTED,       TRIGGER_EV_DETECTED,           TRIGGER_REMOTE_STOP};
    for (int bit : tail)
        if (ocpp201_CreateTransactionEvent_procUpdated_subFunc(c, kind, bit, d))
            return;
    // In a remotely started transaction the Started event already told of the remote start, so a
    // repeated bit is left for the Ended step to drop.
    if (d.RemoteStartSeen == 0 && ocpp201_CreateTransactionEvent_procUpdated_subFunc(c, kind, TRIGGER_REMOTE_START, d))
        return;
    if (ocpp201_CreateTransactionEvent_procUpdated_subFunc(c, kind, TRIGGER_ABNORMAL, d))
        return;
    ocpp201_CreateTransactionEvent_procUpdated_subFunc(c, kind, TRIGGER_SIGNED_DATA, d);
}

// One call does one step: decide on a start, send Started, run with Updated events until a stop is
// decided, send Ended, then wait for the gun to leave the charge. Decision and sending lie in
// separate calls, so the trigger, state and reason are carried between them in the Tx members.
// Without a 2.0.1 client for the pile, or for another gun, nothing changes.
void Charge_RunStopThread::ocpp201_CreateTransactionEvent(int gun, int pile)
{
    IOcpp201ChargingClient *c = ChargingClients::ocpp201(pile);
    if (!c || gun != Gun_No)
        return;
    TxPointKind = TX_POINT_NONE;
    // Logs only when the step or the bits changed since the last log, as the step is called over
    // and over.
    if (gun == 1 && (TxEventState != m_txLogState || TriggerReasonBits.load() != m_txLogBits)) {
        m_txLogState = TxEventState;
        m_txLogBits = TriggerReasonBits.load();
        qDebug().noquote() << QStringLiteral("!!!---ocpp201_CreateTransactionEvent-(%1)-(%2)---!!!")
                                  .arg(m_txLogState)
                                  .arg(m_txLogBits, 0, 16);
    }
    // One copy serves the whole pass, so all decisions see the same data; flags set through
    // updateGunData show in d only from the next pass.
    const Gun_Data_struct d = gunDataCopy();
    switch (TxEventState) {
    case TX_STEP_SEND_STARTED:
        c->createTransactionEvent_allData_new(gun, TX_EVENT_STARTED, TxStartTrigger, TxChargingState, TX_REASON_NONE,
                                              0);
        TxEventState = TX_STEP_RUNNING;
        return;
    case TX_STEP_RUNNING:
    case TX_STEP_RUNNING_MID:
    case TX_STEP_RUNNING_LAST: {
        // The transaction can outlast the charge, for example until the cable is unplugged with
        // the EV-connected point. The cases here do not lead back from this step to an earlier
        // running one.
        if (d.Work_Status > WORK_CHARGING)
            TxEventState = TX_STEP_RUNNING_LAST;
        if (TxStoppedReason <= STOPPED_REASON_UNSET && TxStopTrigger > 0
            && (d.Work_Status == WORK_FINISHED || d.Work_Status == WORK_START_FAILED))
            TxStoppedReason = ocpp201StopReasonOf(d.Work_Status, d.Fail_Code, d.Stop_Code, TxStopTrigger);
        // Points that the stop decision does not know count as energy transfer.
        int kind = c->createTransactionEvent_judgeStartStopPoint(0);
        if (kind == TX_POINT_PARKING_BAY || kind == TX_POINT_DATA_SIGNED)
            kind = TX_POINT_ENERGY_TRANSFER;
        TxPointKind = kind;
        // Without a stop point no stop is judged, but Updated events still go out below.
        if (kind != TX_POINT_NONE && ocpp201_CreateTransactionEvent_judgeStopPoint(kind, d)) {
            // The end meter value is set before the step changes, ahead of the pass that sends
            // Ended.
            c->set_MeterValue_End_New(gun);
            TxEventState = TX_STEP_SEND_ENDED;
            return;
        }
        ocpp201_CreateTransactionEvent_procUpdated(*c, TxPointKind, d);
        return;
    }
    case TX_STEP_SEND_ENDED: {
        // The start sequence raises RemoteStart twice; the one a remotely
        // started transaction left belongs to it and must not start another.
        if (d.RemoteStartSeen != 0)
            takeTriggerReason(TRIGGER_REMOTE_START);
        // A reason that the stop decision has already set is kept.
        if (TxStoppedReason <= STOPPED_REASON_UNSET)
            TxStoppedReason = ocpp201StopReasonOf(d.Work_Status, d.Fail_Code, d.Stop_Code, TxStopTrigger);
        const int pass = c->takeMasterPassResult(gun);
        // A master pass overrides whatever reason was found before, so this must come after the
        // lookup.
        if (pass == IOcpp201ChargingClient::MASTER_PASS_ONLINE || pass == IOcpp201ChargingClient::MASTER_PASS_OFFLINE)
            TxStoppedReason = TX_REASON_MASTER_PASS;
        qDebug().noquote()
            << QStringLiteral("!!!---Ended -(%1)-[%2]-<%3>-!!!").arg(gun).arg(TxStopTrigger).arg(TxStoppedReason);
        c->createTransactionEvent_allData_new(gun, TX_EVENT_ENDED, TxStopTrigger, TxChargingState, TxStoppedReason, 0);
        TxEventState = TX_STEP_ENDED;
        return;
    }
    case TX_STEP_ENDED:
        // A transaction can end while the gun still charges or shows the finished charge. Waiting
        // here keeps that same charge from opening a second one, and the id is kept until then.
        if (d.Work_Status != WORK_CHARGING && d.Work_Status != WORK_FINISHED) {
            TxEventState = TX_STEP_NONE;
            clearTransactionId201();
        }
        return;
    default: {
        TxEventState = TX_STEP_NONE;
        // A gun past the charging state opens no transaction; its bits stay untouched.
        if (d.Work_Status > WORK_CHARGING)
            return;
        int kind = c->createTransactionEvent_judgeStartStopPoint(1);
        // Here a missing point also counts as energy transfer, unlike in the running steps, where
        // it means no stop is judged.
        if (kind == TX_POINT_PARKING_BAY || kind == TX_POINT_DATA_SIGNED || kind == TX_POINT_NONE)
            kind = TX_POINT_ENERGY_TRANSFER;
        TxPointKind = kind;
        if (!ocpp201_CreateTransactionEvent_judgeStartPoint(kind, d))
            return;
        c->set_MeterValue_BEGIN_New(gun);
        TxEventState = TX_STEP_SEND_STARTED;
        // Clears the previous transaction's reason; otherwise the lookups would take it as already
        // found.
        TxStoppedReason = STOPPED_REASON_UNSET;
        updateGunData([](Gun_Data_struct &x) {
            x.MeterValueBeginSent = 1;
            x.TxStartedFlag = 1;
        });
        // Drops the bits still pending from before the start, so they are not reported as Updated
        // events. The deciding trigger is already kept in TxStartTrigger.
        TriggerReasonBits.store(0);
        return;
    }
    }
}
