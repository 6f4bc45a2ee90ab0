// The OCPP 2.0.1 transaction-event step of a gun (pile thread): the start and
// stop decisions from the gun's trigger bits and the device model's start and
// stop points, the Updated events, the stopped reason, and the gun's
// transaction id and charge-record mark that the client uses.
#include "gun/Charge_RunStopThread.h"

#include "CDb.h"
#include "clients/ChargingClients.h"
#include "records/GunRuntime.h"
#include "runtime/CUtil.h"

#include <QDebug>
#include <QMutexLocker>

#include <cstring>

namespace {

constexpr uint8_t UPLOADED = 1;

int plugState(const Gun_Data_struct &d)
{
    return d.R_GunLink == 1 ? 1 : 4;   // EVConnected, Idle
}

} // namespace

int Charge_RunStopThread::ocpp201StopReasonOf(int workStatus, int failCode, int stopCode, int stopTrigger)
{
    if (workStatus == WORK_START_FAILED || failCode != 0) {
        switch (failCode) {
        case 0: return -1;
        case 13: return 3;
        case 20: case 230: case 231: return 6;
        case 21: return 0;
        case 30: return 18;
        case 59: return 4;
        case 60: case 61: case 62: case 243: case 244: case 245: case 246: return 12;
        case 100: return 1;
        case 200: return 8;
        case 232: return 14;
        case 253: return 11;
        default: return 9;
        }
    }
    if (workStatus == WORK_FINISHED || stopCode != 0) {
        switch (stopCode) {
        case 0: return -1;
        case 9: case 49: return 10;
        case 12: case 247: return 16;
        case 25: return stopTrigger == 6 ? 16 : 6;
        case 27: return 7;
        case 32: return 14;
        case 34: return 6;
        case 35: case 37: return 3;
        case 59: return 4;
        case 60: case 61: case 62: case 243: case 244: case 245: case 246: return 12;
        case 100: return 1;
        case 140: return 15;
        case 141: return 2;
        case 142: return 17;
        case 200: return 8;
        case 232: case 233: return 0;
        case 237: return 5;
        case 238: return 13;
        case 253: return 11;
        default: return 9;
        }
    }
    return -1;
}

bool Charge_RunStopThread::takeTriggerReason(int bit)
{
    if (bit < 0 || bit > 30)
        return false;
    const uint32_t mask = 1u << bit;
    return (TriggerReasonBits.fetch_and(~mask) & mask) != 0;
}

QByteArray Charge_RunStopThread::ensureTransactionId201()
{
    bool empty;
    {
        QMutexLocker lock(&gunLock);
        empty = TransactionId201[0] == 0;
    }
    if (empty)
        CUtil::ocpp20_charger_CreateTransactionSN(Gun_No, uint8_t(CCM_DC_AC));
    QMutexLocker lock(&gunLock);
    const QByteArray id(TransactionId201, int(::strnlen(TransactionId201, sizeof TransactionId201)));
    if (str_Gun_Data.BatchID[0] == 0)
        copyText(str_Gun_Data.BatchID, id);
    return id;
}

QByteArray Charge_RunStopThread::transactionId201() const
{
    QMutexLocker lock(&gunLock);
    return QByteArray(TransactionId201, int(::strnlen(TransactionId201, sizeof TransactionId201)));
}

void Charge_RunStopThread::clearTransactionId201()
{
    QMutexLocker lock(&gunLock);
    std::memset(TransactionId201, 0, sizeof TransactionId201);
}

void Charge_RunStopThread::markRecordUpload(int pile, int gun, uint32_t recordId, uint8_t upload)
{
    if (recordId == 0)
        return;
    // While the gun still holds the charge, memory and row change together
    // so that the gun's later writes of the record keep the mark.
    if (Charge_RunStopThread *t = chargeThread(pile, gun)) {
        bool held = false;
        t->storeChargeRecord(
            [&] {
                held = t->Charge_DATA.id == recordId;
                if (held) {
                    if (upload == UPLOADED)
                        t->recordWR.Updata_upload_record(t->Charge_DATA);
                    else
                        t->Charge_DATA.upload = upload;
                }
            },
            [&](Gun_Data_record &r) { return held ? CDb::updataCharge_record_onlyUpload(r, pile) : 0u; });
        if (held)
            return;
    }
    QList<Data_record_LIST> none;
    Gun_Data_record r;
    CDb::GetCharge_record(none, pile, 3, int(recordId), gun, &r);
    if (r.id != recordId)
        return;
    if (upload == UPLOADED) {
        Ext_Updata_upload_record(r, pile);
    } else {
        r.upload = upload;
        CDb::updataCharge_record_onlyUpload(r, pile);
    }
}

bool Charge_RunStopThread::ocpp201_CreateTransactionEvent_judgeStartPoint(int kind, const Gun_Data_struct &d)
{
    TxStartTrigger = -1;
    if (takeTriggerReason(17)) {
        updateGunData([](Gun_Data_struct &x) { x.RemoteStartSeen = 1; });
        TxStartTrigger = 17;
        TxChargingState = plugState(d);
        return true;
    }
    switch (kind) {
    case 0: case 4: case 5:
        if (takeTriggerReason(3) && (d.Work_Status == WORK_STARTING || d.Work_Status == WORK_CHARGING)) {
            TxPointKind = 4;
            TxChargingState = 0;
            TxStartTrigger = 3;
            return true;
        }
        return false;
    case 1:
        if (takeTriggerReason(1)) {
            TxChargingState = 1;
            TxStartTrigger = 1;
            return true;
        }
        return false;
    case 2:
        if (takeTriggerReason(0)) {
            TxChargingState = plugState(d);
            TxStartTrigger = 0;
            return true;
        }
        return false;
    case 3: {
        const bool plugged = takeTriggerReason(1);
        const bool authorised = takeTriggerReason(0);
        if (plugged || authorised) {
            TxChargingState = 1;
            TxStartTrigger = 1;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool Charge_RunStopThread::ocpp201_CreateTransactionEvent_judgeStopPoint(int kind, const Gun_Data_struct &d)
{
    TxStopTrigger = -1;
    const int plug = plugState(d);
    auto fire = [&](int trigger, int state) {
        TxStopTrigger = trigger;
        TxChargingState = state;
        return true;
    };
    if (takeTriggerReason(20))
        return fire(20, plug);
    if (kind != 1 && takeTriggerReason(16))
        return fire(16, plug);
    if ((TriggerReasonBits.load() & (1u << 7)) && d.Fail_Code == 30) {
        takeTriggerReason(7);
        return fire(7, plug);
    }
    if (takeTriggerReason(18))
        return fire(18, plug);
    switch (kind) {
    case 0: case 4: case 5:
        if (d.SuspendedEV == 1) {
            TxPointKind = 4;
            return fire(3, 2);
        }
        if (d.Work_Status == WORK_FINISHED) {
            const int trigger = takeTriggerReason(13) ? 13 : takeTriggerReason(3) ? 3 : -1;
            if (trigger < 0)
                return false;
            TxPointKind = 4;
            return fire(trigger, plug);
        }
        if ((d.Work_Status == WORK_STARTING || d.Work_Status == WORK_START_FAILED) && takeTriggerReason(4)) {
            TxPointKind = 2;
            return fire(4, plug);
        }
        return false;
    case 1:
        if (takeTriggerReason(6)) {
            qDebug().noquote() << QStringLiteral("!!!---judgeStopPoint EVConnected unplugged-(%1)---!!!").arg(Gun_No);
            return fire(6, 4);
        }
        return false;
    case 2: {
        if (d.Stop_Code == 0 && d.Fail_Code == 0)
            return false;
        int trigger = -1;
        if (takeTriggerReason(13)) {
            trigger = 13;
        } else if (takeTriggerReason(4)) {
            trigger = 4;
        } else if (takeTriggerReason(6) && (d.Work_Status == WORK_CHARGING || d.Work_Status == WORK_FINISHED || d.Work_Status == WORK_START_FAILED)) {
            TxStoppedReason = 3;   // EVDisconnected
            trigger = 6;
        }
        if (trigger < 0)
            return false;
        qDebug().noquote() << QStringLiteral("!!!---judgeStopPoint Authorized-(%1)-(%2)---!!!").arg(Gun_No).arg(trigger);
        return fire(trigger, plug);
    }
    case 3: {
        const bool unplugged = takeTriggerReason(6);
        if (!unplugged && !takeTriggerReason(13))
            return false;
        return d.R_GunLink == 1 ? fire(13, 1) : fire(6, 4);
    }
    default:
        return false;
    }
}

bool Charge_RunStopThread::ocpp201_CreateTransactionEvent_procUpdated_subFunc(IOcpp201ChargingClient &c, int kind,
                                                                              int bit, const Gun_Data_struct &d)
{
    if (bit < 0 || bit > 30)
        return false;
    if ((kind == 1 && bit == 6) || ((kind == 2 || kind == 3) && (bit == 4 || bit == 6 || bit == 13))
        || (kind == 4 && bit == 3 && d.Work_Status != WORK_CHARGING))
        return false;
    // A stop asked for while the energy still flows ends the transaction
    // once the charge has ended: the stop decision takes the bit then, so
    // the Ended event carries StopAuthorized.
    if (kind == 4 && bit == 13 && (d.Work_Status == WORK_STARTING || d.Work_Status == WORK_CHARGING))
        return false;
    if (!takeTriggerReason(bit))
        return false;
    const int plug = plugState(d);
    const int byDefault = d.Work_Status == WORK_CHARGING ? 0 : plug;
    int trigger = bit;
    int state = -1;
    switch (bit) {
    case 0: case 4: case 5: case 11: case 13: case 18: case 19:
        state = byDefault;
        break;
    case 1:
        state = 1;
        break;
    case 3:
        state = d.InvalidIdSuspend == 1 ? 3
            : d.SuspendedEV == 1        ? 2
            : (d.Work_Status == WORK_STARTING || d.Work_Status == WORK_CHARGING) ? 0
                                                         : plug;
        break;
    case 6:
        state = d.SuspendedEV == 1 ? 2 : 4;
        qDebug().noquote() << QStringLiteral("!!!---procUpdated unplugged-(%1)---!!!").arg(Gun_No);
        break;
    case 21: trigger = 3; state = 2; break;
    case 22: trigger = 3; state = 3; break;
    case 23: trigger = 3; state = 4; break;
    case 2:
    case 15:
        return false;   // tested and dropped
    default:
        break;          // 7, 8, 9, 10, 12, 14, 16, 17, 20: no charging state
    }
    c.createTransactionEvent_allData_new(Gun_No, 2, trigger, state, -1, 0);
    return true;
}

void Charge_RunStopThread::ocpp201_CreateTransactionEvent_procUpdated(IOcpp201ChargingClient &c, int kind,
                                                                      const Gun_Data_struct &d)
{
    static const int head[] = {0, 1, 2, 16, 3, 21, 22, 23};
    for (int bit : head)
        if (ocpp201_CreateTransactionEvent_procUpdated_subFunc(c, kind, bit, d))
            return;
    if (d.Work_Status != WORK_STARTING && d.Work_Status != WORK_START_FAILED && ocpp201_CreateTransactionEvent_procUpdated_subFunc(c, kind, 4, d))
        return;
    static const int tail[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (int bit : tail)
        if (ocpp201_CreateTransactionEvent_procUpdated_subFunc(c, kind, bit, d))
            return;
    if (d.RemoteStartSeen == 0 && ocpp201_CreateTransactionEvent_procUpdated_subFunc(c, kind, 17, d))
        return;
    if (ocpp201_CreateTransactionEvent_procUpdated_subFunc(c, kind, 18, d))
        return;
    ocpp201_CreateTransactionEvent_procUpdated_subFunc(c, kind, 19, d);
}

void Charge_RunStopThread::ocpp201_CreateTransactionEvent(int gun, int pile)
{
    IOcpp201ChargingClient *c = ChargingClients::ocpp201(pile);
    if (!c || gun != Gun_No)
        return;
    TxPointKind = -1;
    if (gun == 1 && (TxEventState != m_txLogState || TriggerReasonBits.load() != m_txLogBits)) {
        m_txLogState = TxEventState;
        m_txLogBits = TriggerReasonBits.load();
        qDebug().noquote() << QStringLiteral("!!!---ocpp201_CreateTransactionEvent-(%1)-(%2)---!!!")
                                  .arg(m_txLogState)
                                  .arg(m_txLogBits, 0, 16);
    }
    const Gun_Data_struct d = gunDataCopy();
    switch (TxEventState) {
    case 1:
        c->createTransactionEvent_allData_new(gun, 1, TxStartTrigger, TxChargingState, -1, 0);
        TxEventState = 2;
        return;
    case 2:
    case 3:
    case 4: {
        if (d.Work_Status > WORK_CHARGING)
            TxEventState = 4;
        if (TxStoppedReason < 1 && TxStopTrigger > 0 && (d.Work_Status == WORK_FINISHED || d.Work_Status == WORK_START_FAILED))
            TxStoppedReason = ocpp201StopReasonOf(d.Work_Status, d.Fail_Code, d.Stop_Code, TxStopTrigger);
        int kind = c->createTransactionEvent_judgeStartStopPoint(0);
        if (kind == 0 || kind == 5)
            kind = 4;
        TxPointKind = kind;
        if (kind != -1 && ocpp201_CreateTransactionEvent_judgeStopPoint(kind, d)) {
            c->set_MeterValue_End_New(gun);
            TxEventState = 5;
            return;
        }
        ocpp201_CreateTransactionEvent_procUpdated(*c, TxPointKind, d);
        return;
    }
    case 5: {
        // The start sequence raises RemoteStart twice; the one a remotely
        // started transaction left belongs to it and must not start another.
        if (d.RemoteStartSeen != 0)
            takeTriggerReason(17);
        if (TxStoppedReason < 1)
            TxStoppedReason = ocpp201StopReasonOf(d.Work_Status, d.Fail_Code, d.Stop_Code, TxStopTrigger);
        const int pass = c->takeMasterPassResult(gun);
        if (pass == 18 || pass == 19)
            TxStoppedReason = 8;   // MasterPass
        qDebug().noquote() << QStringLiteral("!!!---Ended -(%1)-[%2]-<%3>-!!!").arg(gun).arg(TxStopTrigger).arg(TxStoppedReason);
        c->createTransactionEvent_allData_new(gun, 0, TxStopTrigger, TxChargingState, TxStoppedReason, 0);
        TxEventState = 9;
        return;
    }
    case 9:
        if (d.Work_Status != WORK_CHARGING && d.Work_Status != WORK_FINISHED) {
            TxEventState = 0;
            clearTransactionId201();
        }
        return;
    default: {
        TxEventState = 0;
        if (d.Work_Status > WORK_CHARGING)
            return;
        int kind = c->createTransactionEvent_judgeStartStopPoint(1);
        if (kind == 0 || kind == 5 || kind == -1)
            kind = 4;
        TxPointKind = kind;
        if (!ocpp201_CreateTransactionEvent_judgeStartPoint(kind, d))
            return;
        c->set_MeterValue_BEGIN_New(gun);
        TxEventState = 1;
        TxStoppedReason = 0;
        updateGunData([](Gun_Data_struct &x) {
            x.MeterValueBeginSent = 1;
            x.TxStartedFlag = 1;
        });
        TriggerReasonBits.store(0);
        return;
    }
    }
}
