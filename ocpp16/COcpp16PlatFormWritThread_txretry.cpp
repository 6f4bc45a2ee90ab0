// Transaction messages the central system fails to process: a CALLERROR to
// a StartTransaction, StopTransaction or stored MeterValues is not a
// delivery. The message goes again after TransactionMessageRetryInterval
// times the transmissions so far, up to TransactionMessageAttempts
// transmissions; then it is given up with a log line, and its caller keeps
// its record stored: it is offered again after the next login and, on the
// same connection, after a pause that grows each time it is given up again.
// The pauses hold only the slot's transaction messages: Heartbeats, status
// reports and answers go meanwhile.
#include "COcpp16PlatFormWritThread.h"

#include "CSocketUtil.h"
#include "OcppLog.h"
#include "gun/Charge_RunStopThread.h"
#include "runtime/Clock.h"

int COcpp16PlatFormWritThread::txKind(int action)
{
    switch (action) {
    case OCPP16_StartTransaction:
        return 0;
    case OCPP16_StopTransaction:
        return 1;
    case OCPP16_MeterValues:
        return 2;
    default:
        return -1;
    }
}

bool COcpp16PlatFormWritThread::retryPaused(int slot, int action) const
{
    const int kind = txKind(action);
    return validSlot(slot) && kind >= 0 && m_txRetryDue[slot][kind].load() > tcu::monoMs();
}

bool COcpp16PlatFormWritThread::txPaused(int slot) const
{
    return retryPaused(slot, OCPP16_StartTransaction) || retryPaused(slot, OCPP16_StopTransaction);
}

qint64 COcpp16PlatFormWritThread::nextRetryDue() const
{
    qint64 due = tcu::NO_DUE;
    for (int s = 0; s < kSlots; ++s)
        for (int k = 0; k < kTxKinds; ++k) {
            const qint64 d = m_txRetryDue[s][k].load();
            if (d > 0 && d < due)
                due = d;
        }
    return due;
}

void COcpp16PlatFormWritThread::clearRetries()
{
    for (int s = 0; s < kSlots; ++s)
        for (int k = 0; k < kTxKinds; ++k) {
            m_txSent[s][k] = 0;
            m_txRetryDue[s][k] = 0;
        }
}

COcpp16PlatFormWritThread::TxEnd COcpp16PlatFormWritThread::sendTransactionMessage(int slot, int action,
                                                                                   const std::function<bool()> &encode,
                                                                                   const QString &what)
{
    const int kind = txKind(action);
    if (!validSlot(slot) || kind < 0)
        return TxEnd::NotDelivered;
    if (retryPaused(slot, action))
        return TxEnd::Paused;
    std::atomic<int> &sentSoFar = m_txSent[slot][kind];
    std::atomic<qint64> &due = m_txRetryDue[slot][kind];
    const auto settled = [&](TxEnd end) {
        sentSoFar = 0;
        due = 0;
        return end;
    };
    const int attempts = transactionAttempts();
    const QString name = QLatin1String(COcpp16Util::getCmdName(action));
    if (!encode())
        return settled(TxEnd::NotDelivered);
    SendOutcome outcome;
    Ocpp16SendBuf(uint8_t(action), uint8_t(slot), false, &outcome);
    if (outcome == SendOutcome::Answered) {
        m_reoffer.delivered(what);
        return settled(TxEnd::Answered);
    }
    if (outcome == SendOutcome::NotWritten)
        return TxEnd::NotWritten;
    if (outcome != SendOutcome::Refused)
        return settled(TxEnd::NotDelivered);
    const int sent = sentSoFar.load() + 1;
    if (sent >= attempts) {
        const qint64 pause = m_reoffer.givenUp(what, tcu::monoMs());
        ocpp::logPlatform(QStringLiteral("TransactionMessage"), name,
                          QStringLiteral("%1 refused %2 times: given up, offered again in %3 s or after the next login")
                              .arg(what)
                              .arg(sent)
                              .arg(pause / 1000));
        return settled(TxEnd::Refused);
    }
    ocpp::logPlatform(QStringLiteral("TransactionMessage"), name,
                      QStringLiteral("%1 refused (%2 of %3), sent again in %4 s")
                          .arg(what)
                          .arg(sent)
                          .arg(attempts)
                          .arg(qint64(sent) * answerWaitSecs()));
    sentSoFar = sent;
    due = tcu::monoMs() + qint64(sent) * answerWaitSecs() * 1000;
    // still pending: the pass that finds its pause over sends it again
    {
        QMutexLocker lock(&OCPP16_SThread_Locket);
        m_sendSignalMask[slot].SemPost(unsigned(action));
        ++m_postCount[slot][action];
    }
    return TxEnd::Paused;
}

QString COcpp16PlatFormWritThread::stopTransactionName(const Gun_Data_record &record)
{
    if (record.BatchID[0] == 0)
        return QStringLiteral("StopTransaction of charge %1 (connector %2, no transaction id yet)")
            .arg(record.BatchIDLocal)
            .arg(record.Gun_cn);
    return QStringLiteral("StopTransaction of transaction %1 (connector %2)")
        .arg(QLatin1String(textOf(record.BatchID)))
        .arg(record.Gun_cn);
}

void COcpp16PlatFormWritThread::holdStopTransaction(const Gun_Data_record &record)
{
    const QString what = stopTransactionName(record);
    const qint64 pause = m_reoffer.givenUp(what, tcu::monoMs());
    ocpp::logPlatform(QStringLiteral("TransactionMessage"), QStringLiteral("StopTransaction"),
                      QStringLiteral("%1 waits behind its charge's messages given up: offered again in %2 s or after "
                                     "the next login")
                          .arg(what)
                          .arg(pause / 1000));
    m_wake.post();
}

void COcpp16PlatFormWritThread::reofferIfDue()
{
    if (m_loginSignal.load() != LOGIN_ACCEPTED || !m_reoffer.takeDue(tcu::monoMs()))
        return;
    ocpp::logPlatform(QStringLiteral("TransactionMessage"), QStringLiteral("Reoffered"),
                      QStringLiteral("transaction messages given up on this connection offered again"));
    // a StartTransaction goes with the next repost of its running charge
    for (int s = 0; s < kSlots; ++s)
        if (startTxGivenUp[s].exchange(0)) {
            startTxAnswered[s] = 0;
            startTxRepostCount[s] = 29;
        }
    // the stored ones: the pile thread's next pass
    ++m_reofferRounds;
    if (Charge_RunStopThread *pile = chargeThread(m_pile, 0))
        pile->wake();
}
