// Hand-off of a finished charge record to the central-system client: the
// gun's own record after a charge, or a stored record the pile thread resends
// after a login. The record is marked uploaded only when the central system
// answered the stop and the mark is stored.
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"

#include "CDb.h"
#include "ccm/CcmLog.h"
#include "clients/ChargingClients.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <QDebug>

namespace {

using namespace chargecodes;

constexpr uint8_t HANDOFF_FAILED = UPLOAD_HANDOFF_FAILED;
constexpr uint8_t GIVEN_UP = 4;
constexpr uint8_t LAST_RETRY_BEFORE = 9; // the tenth failed hand-off gives up
constexpr int BATCH_ID_POLLS = 600;
constexpr quint32 BATCH_ID_POLL_MS = 100;
constexpr int REPLAY_STALL_TRIES = 50;
constexpr quint32 REPLAY_PAUSE_MS = 50;

} // namespace

int Charge_RunStopThread::Post_StopTransaction(int resend, int endFound)
{
    const Gun_Data_record r = chargeRecordCopy();
    const bool needsHandoff = r.USER_ID[0] != 0 && r.Startup != START_MANUAL && r.Stop_Type != 0;
    if (platformSelected()) {
        if (needsHandoff) {
            // The platform client acknowledges the bill itself and marks it.
            if (IVoskChargingClient *v = ChargingClients::vosk(CCM_DC_AC))
                v->setBillSignal(Gun_No, 1, nullptr);
            return 1;
        }
        return Updata_upload_record() != 0 ? 1 : 0;
    }
    if (!needsHandoff) {
        qDebug().noquote() << QStringLiteral("!!!-1--Post_StopTransaction flag---!!!");
        return Updata_upload_record() != 0 ? 1 : 0;
    }

    if (ocpp201Selected()) {
        // The record reaches the central system through its transaction
        // events; the client marks it when the Ended event is answered, so
        // the hand-off neither marks it nor counts a failed attempt.
        Post_StopTransaction_OCPP20(resend);
        return 0;
    }
    const int ok = Post_StopTransaction_OCPP16(resend, endFound);
    qDebug().noquote() << QStringLiteral("!!!-2--Post_StopTransaction flag=%1 ---!!!").arg(ok);
    if (ok == IOcpp16ChargingClient::STOP_TX_REFUSED) {
        // Refused at every attempt (or held behind its charge's messages
        // given up): the record stays, unreported, and is offered again
        // after the pause or the next login (the failed hand-offs are not
        // counted: the central system answered).
        QMutexLocker lock(&gunLock);
        Charge_DATA.upload = HANDOFF_FAILED;
        CDb::updataCharge_record_onlyUpload(Charge_DATA, CCM_DC_AC);
        return 0;
    }
    if (ok != 0)
        return Updata_upload_record() != 0 ? 1 : 0;

    // Not answered: counted, and stored so that the next login offers it
    // again; the tenth failure ends the resending.
    QMutexLocker lock(&gunLock);
    const uint8_t before = Charge_DATA.upload_times;
    if (before < 255)
        Charge_DATA.upload_times = uint8_t(before + 1);
    Charge_DATA.upload = (before >= LAST_RETRY_BEFORE && before <= 254) ? GIVEN_UP : HANDOFF_FAILED;
    CDb::updataCharge_record_onlyUpload(Charge_DATA, CCM_DC_AC);
    return 0;
}

int Charge_RunStopThread::Post_StopTransaction_OCPP16(int resend, int endFound)
{
    IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC);
    if (!c)
        return 0;
    // an offer of the messages given up while this runs takes their marks
    const uint32_t offers = c->reofferRound();

    if (chargeRecordCopy().BatchID[0] == 0)
        OCPP16_Post_BatchID(Gun_No, Charge_DATA);

    Gun_Data_record r = chargeRecordCopy();
    const bool cutByPowerLoss = resend != 0 && r.Stop_Why == 1;
    if (cutByPowerLoss) {
        if (resend != RESEND_FINISHING_REPORTED)
            reportCutChargeFinishing(*c, r);
        keepStopReasonOrPowerLoss();
    }

    // The charge's stored meter values go before its StopTransaction.
    const int initial = c->Get_Offlink_meterValue_Cnt();
    int stalled = 0;
    while (c->GetloginSignal() == LOGIN_ACCEPTED && c->Get_Offlink_meterValue_Cnt() != 0
           && !isInterruptionRequested()) {
        c->Post_Offlink_meterValue_SendSignal_new();
        // each call waits for its answer; only a call that moved nothing pauses
        if (c->Get_Offlink_meterValue_Cnt() == initial) {
            if (++stalled > REPLAY_STALL_TRIES)
                break;
            tcu::sleepMs(REPLAY_PAUSE_MS);
        } else {
            stalled = 0;
        }
    }
    r = chargeRecordCopy();
    c->judgeSendOfflineMeterValue(r.BatchIDLocal, uint32_t(textOf(r.BatchID).toULong()), endFound);
    // Its transaction's messages keep their order: a StartTransaction or a
    // sample given up holds the stop (and the end sample) behind it.
    const bool startGivenUp = r.BatchID[0] == 0 && c->startTransactionGivenUp(Gun_No);
    const bool samplesGivenUp =
        CDb::unsentOCPP16_MeterValues(r.BatchIDLocal, true) > 0
        || (c->reofferRound() != offers && CDb::unsentOCPP16_MeterValues(r.BatchIDLocal, false) > 0);
    if (startGivenUp || samplesGivenUp) {
        c->holdStopTransaction(r);
        return IOcpp16ChargingClient::STOP_TX_REFUSED;
    }
    if (cutByPowerLoss && endFound == 0)
        c->meterValue_Send_ExternEnd(Gun_No, r);

    qDebug().noquote() << QStringLiteral("!!!---Post_StopTransaction_OCPP16-(%1)-(%2)---!!!")
                              .arg(Gun_No)
                              .arg(QString::fromLatin1(textOf(r.BatchID)));
    // The client reads the record under this object's lock while it encodes.
    return c->OCPP16_Post_StopTransaction(Gun_No, Charge_DATA);
}

void Charge_RunStopThread::keepStopReasonOrPowerLoss()
{
    // a stop asked before the cut keeps its reason
    updateChargeRecord([](Gun_Data_record &x) {
        if (x.Stop_Code == 0)
            x.Stop_Code = STOP_POWER_LOSS;
    });
}

void Charge_RunStopThread::reportPowerCutFinishing()
{
    const Gun_Data_record r = chargeRecordCopy();
    const bool needsHandoff = r.USER_ID[0] != 0 && r.Startup != START_MANUAL && r.Stop_Type != 0;
    if (!needsHandoff || r.Stop_Why != 1 || platformSelected() || ocpp201Selected())
        return;
    if (IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC))
        reportCutChargeFinishing(*c, r);
}

void Charge_RunStopThread::reportCutChargeFinishing(IOcpp16ChargingClient &c, const Gun_Data_record &r)
{
    // A connector reported Available (or Reserved, Unavailable) since the
    // restart, at an earlier login whose resend did not hand the charge on,
    // keeps its status: OCPP 1.6 has no way from there to Finishing. The
    // StopTransaction still goes.
    if (!c.finishingMayFollow(r.Gun_cn)) {
        logGunRow(QStringLiteral("Post_StopTransaction"), QStringLiteral("Status"),
                  QStringLiteral("[CCM = %1][Gun_no = %2] = record %3 cut by a power loss: no Finishing, the connector "
                                 "was reported free since the restart")
                      .arg(ccm::moduleKindName(CCM_DC_AC))
                      .arg(r.Gun_cn)
                      .arg(r.id));
        return;
    }
    c.Post_SendBuf14_Flag(r.Gun_cn, FORCED_STATUS_FINISHING, textOf(r.End_Time));
}

void Charge_RunStopThread::OCPP16_Post_BatchID(int slot, Gun_Data_record &record)
{
    IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC);
    if (!c)
        return;
    BatchIdWaitCount = 0;
    c->clearStartTransactionAnswered(slot);
    c->OCPP16_Post_BatchID(slot, record);
    auto hasId = [&] {
        QMutexLocker lock(&gunLock);
        return record.BatchID[0] != 0;
    };
    // Up to 60 s for the id (the answer fills the record and wakes the
    // thread); the count is of the 100 ms polls that time stands for.
    const qint64 start = tcu::monoMs();
    if (!hasId() && c->GetloginSignal() == LOGIN_ACCEPTED)
        waitFor([&] { return hasId() || c->GetloginSignal() != LOGIN_ACCEPTED; },
                start + qint64(BATCH_ID_POLLS) * BATCH_ID_POLL_MS, BATCH_ID_POLL_MS);
    BatchIdWaitCount = uint32_t(qBound<qint64>(0, (tcu::monoMs() - start) / BATCH_ID_POLL_MS, BATCH_ID_POLLS));
}

int Charge_RunStopThread::Post_StopTransaction_OCPP20(int resend)
{
    IOcpp201ChargingClient *c = ChargingClients::ocpp201(CCM_DC_AC);
    if (c && resend == 1) {
        const Gun_Data_record r = chargeRecordCopy();
        if (r.Stop_Why == 1) {
            c->Post_SendBuf59_Flag(r.Gun_cn, FORCED_STATUS_FINISHING, textOf(r.End_Time));
            keepStopReasonOrPowerLoss();
        }
    }
    return 0;
}
