// StartTransaction and StopTransaction requests of the writer: the 1 s
// request step, the postings and the blocking StopTransaction hand-off.
#include "COcpp16PlatFormWritThread.h"

#include "CSocketUtil.h"
#include "OcppFixedIdTag.h"
#include "OcppLog.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "json/CJsonObject.h"

#include <QMutexLocker>

#include <cstdio>

namespace {

// An empty text, "0" and "-1" all count as no transaction yet. Any other text counts as an id,
// even if it is not a number.
bool hasTransactionId(const QByteArray &id) { return !id.isEmpty() && id != "0" && id != "-1"; }

void batchLog(const QString &value)
{
    ocpp::logPlatform(QStringLiteral("OCPP16_Post_BatchID"), QStringLiteral("Post_BatchID"), value);
}

std::string utcText(const char *localText, int offsetMinutes)
{
    char utc[32] = {};
    COcppTime::transLocalTimeToUTCtime(localText, utc, offsetMinutes);
    return std::string(utc);
}

} // namespace

// Returns the slot's charge record by value. The pointer may refer to the gun's live record, which
// must be copied through its thread, or to another record, which is copied directly and must
// therefore stay alive while the slot refers to it. Without a record the result is a cleared one.
Gun_Data_record COcpp16PlatFormWritThread::slotRecordCopy(int slot) const
{
    Gun_Data_record *rec = slotChargeRecord[slot].load();
    Charge_RunStopThread *t = chargeThread(m_pile, slot);
    if (t && rec == &t->Charge_DATA)
        return t->chargeRecordCopy(); // the charging thread changes it under its lock
    return rec ? *rec : Gun_Data_record();
}

// Asks for a transaction id for each charging gun that has none. Run once a second, it posts at
// once when a charge appears and then again every 30 passes until an id arrives.
void COcpp16PlatFormWritThread::Req_BatchID()
{
    const int n = slotCount();
    for (int s = 0; s < n; ++s) {
        Charge_RunStopThread *t = chargeThread(m_pile, s);
        if (!t || t->workStatus() != WORK_CHARGING || hasTransactionId(t->batchId())) {
            // Resting at 29 makes the first pass of a new charge count to 30 and post without
            // delay; the reset to 0 after a post then gives the full 30 passes.
            startTxRepostCount[s] = 29;
            continue;
        }
        if (++startTxRepostCount[s] > 29) {
            ocpp::logPlatform(QStringLiteral("workState_change_Send"), QStringLiteral("R_BatchID"),
                              QStringLiteral("Charge_DATA->R_BatchID---->Send"));
            OCPP16_Post_BatchID(s, &t->Charge_DATA);
            startTxRepostCount[s] = 0;
        }
    }
}

// A request still pending keeps its record, because the check for it comes before the slot's
// pointer is changed. Without an accepted login nothing is posted, and Req_BatchID tries again
// later.
void COcpp16PlatFormWritThread::OCPP16_Post_BatchID(int slot, Gun_Data_record *record)
{
    if (!validSlot(slot))
        return;
    if (OCPP16_SendSignal_Get(uint8_t(slot), OCPP16_StartTransaction)) {
        batchLog(QStringLiteral("OCPP16_SendSignal_Get==true"));
        return;
    }
    if (!record)
        return;
    if (GetloginSignal() != LOGIN_ACCEPTED) {
        batchLog(QStringLiteral("GetloginSignal==NO"));
        return;
    }
    // Stored before the check below, which reads the record through the slot, and before the
    // signal is posted, so the writer finds the record when it takes the request.
    slotChargeRecord[slot] = record;
    if (hasTransactionId(textOf(slotRecordCopy(slot).BatchID))) {
        batchLog(QStringLiteral("_R_BatchID!=NULL"));
        OCPP16_SendSignal_Clear(uint8_t(slot), OCPP16_StartTransaction);
        return;
    }
    OCPP16_SendSignal_Post(uint8_t(slot), OCPP16_StartTransaction);
}

uint8_t COcpp16PlatFormWritThread::encodeSendBuf13(int slot)
{
    const Gun_Data_record r = slotRecordCopy(slot);
    // The request is dropped when there is no record, when the id has arrived in the meantime or
    // when the start was answered. A refused start also counts as answered, because the code below
    // sets that flag for it.
    if (!slotChargeRecord[slot].load() || r.BatchID[0] != 0 || startTxAnswered[slot].load()) {
        OCPP16_SendSignal_Clear(uint8_t(slot), OCPP16_StartTransaction);
        return 0;
    }
    const QByteArray idTag = textOf(r.USER_ID);
    setSentIdTag(slot, idTag);
    ocpp::CJsonObject payload;
    payload.add("connectorId", int(r.Gun_cn));
    payload.add("idTag", ocpp::idTagOnWire(idTag).toStdString());
    payload.add("meterStart", int(int32_t(r.start_Energe)));
    // The id is tested as a signed number, so 0 and values with the top bit set, such as
    // 0xFFFFFFFF, which reads as -1, are left out.
    if (r.reservation_startCharge == 1 && int32_t(r.reservation_ID) >= 1)
        payload.add("reservationId", int(r.reservation_ID));
    payload.add("timestamp", utcText(r.start_time, g_SYS_pileparam[m_pile].SYS_officetime));
    const QByteArray json = QByteArray::fromStdString(payload.toString());
    // Set by the callback so that a message that could not be encoded can be told apart from one
    // that could not be sent. The JSON is built beforehand, so repeated attempts carry the same
    // content.
    bool built = true;
    const TxEnd end = sendTransactionMessage(
        slot, OCPP16_StartTransaction,
        [&] {
            built = encodeCall(slot, OCPP16_StartTransaction, json);
            return built;
        },
        QStringLiteral("StartTransaction of connector %1 (charge %2, started %3)")
            .arg(r.Gun_cn)
            .arg(r.BatchIDLocal)
            .arg(QLatin1String(textOf(r.start_time))));
    // The signal is cleared because the same record would fail to encode again on the next pass.
    if (!built) {
        OCPP16_SendSignal_Clear(uint8_t(slot), OCPP16_StartTransaction);
        return 1;
    }
    if (end == TxEnd::Refused) {
        // given up as a refused answer was before, until the next login
        // (while the charge runs) or the charge's stop
        QMutexLocker lock(&OCPP16_SThread_Locket);
        // The four values change under one lock, so a reader that takes it cannot see a
        // half-updated result. The answered flag is what stops encodeSendBuf13 from sending this
        // start again.
        idTagStatus[slot] = 0;
        startTxStatus[slot] = 0;
        startTxAnswered[slot] = 1;
        startTxGivenUp[slot] = 1;
    }
    // A message not written or paused counts as no error, like an answered one.
    return end == TxEnd::Answered || end == TxEnd::NotWritten || end == TxEnd::Paused ? 0 : 1;
}

// Blocks the caller until the stop is settled. It posts the signal, encodeSendBuf15 sends the
// request, and the wait ends with the answer's status, with STOP_TX_REFUSED, or with 0 if the
// login is lost, the thread stops or time runs out.
uint8_t COcpp16PlatFormWritThread::OCPP16_Post_StopTransaction(int slot, Gun_Data_record *record)
{
    if (!validSlot(slot))
        return 0;
    stopTxWaitCount[slot] = 0;
    stopTxAnswered[slot] = 0;
    kybStopSent[slot] = 0;
    // Gives an earlier stop of this slot up to 20 seconds to leave the queue, so that its record
    // is not replaced while it is still pending.
    for (int i = 0; OCPP16_SendSignal_Get(uint8_t(slot), OCPP16_StopTransaction); ++i) {
        if (i >= 20 || m_stop)
            return 0;
        tcu::sleepMs(1000);
    }
    if (!record) {
        std::printf("!!!-3--OCPP16_Post_StopTransaction ---!!!\n");
        return 0;
    }
    if (GetloginSignal() != LOGIN_ACCEPTED) {
        std::printf("!!!-4--OCPP16_Post_StopTransaction ---!!!\n");
        return 0;
    }
    slotChargeRecord[slot] = record;
    stopTxStatus[slot] = 0;
    stopTxWaitCount[slot] = 0;
    stopTxEnded[slot] = 0;
    stopTxRefused[slot] = 0;
    // Posted last, because the writer may take it at once and must then find the new record and
    // the cleared result flags.
    OCPP16_SendSignal_Post(uint8_t(slot), OCPP16_StopTransaction);
    const bool kyb = g_SYS_pileparam[0].kyb_ocpp16_addition != 0;
    // The reader's answer, the writer's end of the exchange (its refusals
    // retried) and a lost login wake the wait: 30 s for the writer to take
    // it, and then as long as its attempts and their waits may take.
    const auto answered = [&] { return stopTxAnswered[slot].load() && (!kyb || kybStopSent[slot].load()); };
    const auto refused = [&] { return stopTxEnded[slot].load() && stopTxRefused[slot].load(); };
    const int attempts = transactionAttempts();
    // Allows one answer wait per attempt plus pauses that grow by one wait each time. With 3
    // attempts and 30 s this is 90 + (1 + 2) * 30 = 180 s, and the 30 s for taking the request
    // make it 210 s.
    const qint64 retries = qint64(attempts) * answerWaitSecs() + qint64(attempts - 1) * attempts / 2 * answerWaitSecs();
    const qint64 sent = tcu::monoMs();
    m_wake.waitUntil([&] { return answered() || refused() || GetloginSignal() != LOGIN_ACCEPTED || m_stop.load(); },
                     sent + 300 * 100 + retries * 1000, 100);
    // Counted in steps of 100 ms and capped at 65535 to fit 16 bits: 2.5 s gives 25.
    stopTxWaitCount[slot] = uint16_t(qMin<qint64>((tcu::monoMs() - sent) / 100, 0xFFFF));
    if (m_stop)
        return 0;
    // Checked before the refusal and the login, so an answer that arrived just as the login was
    // lost still counts.
    if (answered())
        return stopTxStatus[slot].load();
    if (refused())
        return IOcpp16ChargingClient::STOP_TX_REFUSED;
    if (GetloginSignal() != LOGIN_ACCEPTED) {
        std::printf("!!!-6--OCPP16_Post_StopTransaction ---!!!\n");
        return 0;
    }
    std::printf("!!!-5--OCPP16_Post_StopTransaction ---!!!\n");
    return 0;
}

// Builds the StopTransaction from a copy of the slot's record and reports the end of the exchange
// to the caller waiting in OCPP16_Post_StopTransaction.
uint8_t COcpp16PlatFormWritThread::encodeSendBuf15(int slot)
{
    if (!slotChargeRecord[slot].load()) {
        OCPP16_SendSignal_Clear(uint8_t(slot), OCPP16_StopTransaction);
        return 0;
    }
    const Gun_Data_record r = slotRecordCopy(slot);
    const QByteArray idTag = textOf(r.End_USER_ID);
    setSentIdTag(slot, idTag);
    const std::string end = utcText(r.End_Time, g_SYS_pileparam[m_pile].SYS_officetime);
    bool ok = false;
    // A batch id that is not a number is sent as transactionId 0, so the stop still goes out.
    const long long txId = textOf(r.BatchID).toLongLong(&ok);
    char reason[32] = {};
    COcpp16Util::transReasonToString(COcpp16Util::translateStopReasonToCocppReason(0, r), reason);

    ocpp::CJsonObject payload;
    // an empty idTag is left out: the member is optional and may not be empty
    if (!idTag.isEmpty())
        payload.add("idTag", ocpp::idTagOnWire(idTag).toStdString());
    payload.add("meterStop", int(int32_t(r.Energe_NOW)));
    payload.add("timestamp", end);
    payload.add("transactionId", ok ? int(txId) : 0);
    payload.add("reason", std::string(reason));
    // A full UTC time with its Z has 20 characters. A shorter text means there is no complete end
    // time, and the samples, which need one, are left out.
    if (end.size() > 19) {
        ocpp::CJsonObject energy;
        energy.add("value", std::to_string(r.Energe_NOW));
        energy.add("context", std::string("Sample.Periodic"));
        energy.add("measurand", std::string("Energy.Active.Import.Register"));
        energy.add("unit", std::string("Wh"));
        ocpp::CJsonObject soc;
        soc.add("value", std::to_string(unsigned(r.SOC)));
        soc.add("context", std::string("Sample.Periodic"));
        soc.add("measurand", std::string("SoC"));
        soc.add("unit", std::string("Percent"));
        ocpp::CJsonObject values;
        // Added without a key, so values becomes an array, the form OCPP 1.6 requires for
        // sampledValue. The sample values themselves are strings there, hence the to_string calls.
        values.add(energy);
        values.add(soc);
        ocpp::CJsonObject entry;
        entry.add("sampledValue", values);
        entry.add("timestamp", end);
        ocpp::CJsonObject data;
        data.add(entry);
        payload.add("transactionData", data);
    }
    const QByteArray json = QByteArray::fromStdString(payload.toString());
    bool built = true;
    const TxEnd sentEnd = sendTransactionMessage(
        slot, OCPP16_StopTransaction,
        [&] {
            built = encodeCall(slot, OCPP16_StopTransaction, json);
            return built;
        },
        stopTransactionName(r));
    if (!built)
        OCPP16_SendSignal_Clear(uint8_t(slot), OCPP16_StopTransaction);
    if ((sentEnd == TxEnd::NotWritten || sentEnd == TxEnd::Paused) && built)
        return 0; // still pending: written on a later pass
    // Stored before stopTxEnded, because the waiting caller reads the refusal only once the end is
    // flagged; the other order could hide a refusal from it for a moment.
    stopTxRefused[slot] = sentEnd == TxEnd::Refused ? 1 : 0;
    stopTxEnded[slot] = 1;
    m_wake.post();
    return sentEnd == TxEnd::Answered ? 0 : 1;
}
