// Answers to StartTransaction, StopTransaction and MeterValues.
#include "COcpp16PlatFormReadThread.h"

#include "COcpp16PlatFormWritThread.h"
#include "Ocpp16AuthResult.h"
#include "gun/Charge_RunStopThread.h"

void COcpp16PlatFormReadThread::handleRecvBuf13(const OcppMessage &m)
{
    COcpp16PlatFormWritThread *w = writer();
    const int slot = answerSlot(m, OCPP16_StartTransaction);
    if (!w || slot < 0)
        return;
    Ocpp16IdTagInfo info = Ocpp16IdTagInfo::from(m.payload);
    if (info.parentIdTag.isEmpty())
        info.parentIdTag = "0";
    if (info.expiryDate.isEmpty())
        info.expiryDate = ocpp16::kDefaultExpiry;
    long long txId = 0;
    m.payload.get("transactionId", txId);
    const QByteArray idText = QByteArray::number(txId).left(47);
    char normalised[32] = {};
    COcppTime::transUTCtimeToStdtime(info.expiryDate.constData(), normalised, 0);
    uint8_t code = ocpp16::authStatusCode(info.status);

    const QString idTag = answeredIdTag(slot);
    w->setAuthResultTexts(slot, info.parentIdTag, QByteArray(normalised));
    if (Charge_RunStopThread *t = chargeThread(m_pile, slot)) {
        t->updateGunData([&](Gun_Data_struct &d) {
            copyText(d.BatchID, idText);
            copyText(d.parentIdTag, info.parentIdTag);
            copyText(d.IdTagExpiry, normalised);
            d.IdTagExpiryKnown = 1;
        });
        t->Store_TransactionId_record(idText);
    }
    OCPP16_RcvSignal_Post(uint8_t(slot), OCPP16_StartTransaction, &code);
    // The charging gun looks at the answer's status (an id found invalid).
    if (Charge_RunStopThread *t = chargeThread(m_pile, slot))
        t->wake();
    updateCache(idTag, info);
}

void COcpp16PlatFormReadThread::handleRecvBuf15(const OcppMessage &m)
{
    const int slot = answerSlot(m, OCPP16_StopTransaction);
    if (!writer() || slot < 0)
        return;
    Ocpp16IdTagInfo info = Ocpp16IdTagInfo::from(m.payload);
    // The answer itself confirms the transaction's end; idTagInfo is optional
    // and only tells about the stopping card. Without it the record would be
    // taken as undelivered and its StopTransaction sent again after each login.
    uint8_t code = info.status.isEmpty() ? uint8_t(AUTH_ACCEPTED) : ocpp16::authStatusCode(info.status, AUTH_ACCEPTED);
    if (!info.expiryDate.isEmpty()) {
        char normalised[32] = {};
        COcppTime::transUTCtimeToStdtime(info.expiryDate.constData(), normalised, 0);
        info.expiryDate = QByteArray(normalised);
    }
    const QString idTag = answeredIdTag(slot);
    OCPP16_RcvSignal_Post(uint8_t(slot), OCPP16_StopTransaction, &code);
    // a StopTransaction answer may carry no idTagInfo: nothing to cache then
    if (!info.status.isEmpty())
        updateCache(idTag, info);
}

void COcpp16PlatFormReadThread::handleRecvBuf09(const OcppMessage &m)
{
    const int slot = answerSlot(m, OCPP16_MeterValues);
    if (slot >= 0)
        OCPP16_RcvSignal_Post(uint8_t(slot), OCPP16_MeterValues);
}
