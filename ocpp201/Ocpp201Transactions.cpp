/*
 * Connects transaction events, meter values and GetTransactionStatus to the receive and send
 * threads. An incoming TransactionEvent answer is applied to the send thread's state for its gun,
 * and then the wait for that answer is ended. A GetTransactionStatus request is evaluated on the
 * receive thread, packed into a small argument block and posted, and the send thread's encoder
 * turns the block into the reply.
 */
#include "Ocpp201Transactions.h"

#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201AuthRecords.h"
#include "OcppAnswerBlock.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "json/CJsonObject.h"

#include <cstring>

namespace ocpp201tx {

void handleRecvBuf60(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    COcpp20PlatFormWriteThread *w = r.writer();
    // The answer is matched to its gun through the unique id alone. Slot 0 passes this range
    // check, but the authorization part further down needs a real gun, numbered from 1.
    const int gun = COcpp201Util::getConnectorNum(m.uniqueId);
    if (!w || gun < 0 || gun >= w->slotCount())
        return; // the pump waits out its attempt
    _OCPP201_CMD60_TransactionEventResponse a;
    COcpp201Util::parseJson60(m.payload, a);
    // This runs before authorizationResult is read below, so the value stored with the group id is
    // the one left after this answer was handled.
    w->handleTransactionEventAnswer(gun, a);
    if (a.groupIdToken.idToken[0] && gun >= 1) {
        // the group id and expiry for the master-pass check, and the cache row
        _OCPP201_IdTokenInfoType info;
        ocpp::CJsonObject infoJson;
        if (m.payload.get("idTokenInfo", infoJson))
            COcpp201Util::getIdTokenInfoFromJason(infoJson, info);
        // The expiry stays an empty string when the answer carries none; otherwise it is converted
        // with the pile's own time offset.
        char expiry[40] = {};
        if (info.cacheExpiryDateTime[0])
            COcpp201Util::transUTCtimeToStdtime(info.cacheExpiryDateTime, expiry,
                                                g_SYS_pileparam[r.pileIndex()].SYS_officetime);
        QByteArray userId;
        if (const Charge_RunStopThread *t = chargeThread(r.pileIndex(), gun))
            userId = QByteArray(t->gunDataCopy().USER_ID);
        w->setTransactionAuthorization(gun, w->authorizationResult(gun), QByteArray(a.groupIdToken.idToken),
                                       QByteArray(expiry), userId);
        r.updateCache(uint8_t(gun), info);
    }
    // Posted last, so that whoever waits for this answer finds the authorization and cache changes
    // already made.
    r.OCPP20_RcvSignal_Post(uint8_t(gun), OCPP_201_CMD_TransactionEvent);
}

void handleRecvBuf27(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    COcpp20PlatFormWriteThread *w = r.writer();
    if (!w)
        return;
    _OCPP201_CMD27_GetTransactionStatusRequest req;
    COcpp201Util::parseJson27(m.payload, req);
    // The second argument presets byte 0, which is the messages-in-queue flag here. An id that
    // matches no gun leaves the loop without setting a flag, so it is answered from the block as
    // created.
    SignalArgBlock b = ocpp::answerBlock(m.rawId, 0);
    if (!req.transactionId[0]) {
        b.bytes[OCPP201_BLOCK27_NO_TX] = 1;
        // messages of no transaction: any event still queued counts
        b.bytes[OCPP201_BLOCK27_IN_QUEUE] =
            w->transactionEventQueueSize() > 0 || w->transactionEventsSteppedAside() > 0 ? 1 : 0;
    } else {
        for (int g = 1; g < w->slotCount(); ++g) {
            const Charge_RunStopThread *t = chargeThread(w->pileIndex(), g);
            if (!t)
                continue;
            // One copy serves both the id comparison and the work status, so the two belong to the
            // same moment even if the charging thread moves on meanwhile.
            const Gun_Data_struct d = t->gunDataCopy();
            if (std::strncmp(d.BatchID, req.transactionId, sizeof d.BatchID) != 0)
                continue;
            b.bytes[OCPP201_BLOCK27_IN_QUEUE] = w->transactionEventQueued(g) ? 1 : 0;
            b.bytes[OCPP201_BLOCK27_ONGOING] =
                (d.Work_Status == WORK_STARTING || d.Work_Status == WORK_CHARGING) ? 1 : 0;
            break;
        }
    }
    r.OCPP20_SendSignal_Post(0, OCPP_201_CMD_GetTransactionStatus, b.bytes);
}

} // namespace ocpp201tx

void ocpp201RegisterTransactions()
{
    using R = COcpp20PlatFormReadThread;
    using W = COcpp20PlatFormWriteThread;
    // Queue senders transmit queued messages, steps are run by the send thread itself, and the
    // answer encoder takes the slot on which the receive handler posted its block.
    W::setQueueSender(OCPP_201_CMD_TransactionEvent, [](W &w) { return w.encodeSendBuf60(); });
    W::setQueueSender(OCPP_201_CMD_MeterValues, [](W &w) { return w.encodeSendBuf32(); });
    W::setStep(W::RunStep::MeterValueSample, [](W &w) { w.Timed_meterValue_Send(); });
    W::setStep(W::RunStep::MeterValueEndTx, [](W &w) { w.Timed_meterValueEndTx_Send(); });
    W::setAnswerEncoder(OCPP_201_CMD_GetTransactionStatus, [](W &w, int slot) { w.encodeSendBuf27(slot); });
    R::setRequestHandler(OCPP_201_CMD_GetTransactionStatus, ocpp201tx::handleRecvBuf27);
    R::setAnswerHandler(OCPP_201_CMD_TransactionEvent, ocpp201tx::handleRecvBuf60);
    // the MeterValues answer only ends its wait, which the dispatcher does
}
