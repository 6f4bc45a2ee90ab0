// Transaction messages the central system fails to process: a CALLERROR to
// a StartTransaction, StopTransaction or stored MeterValues is not a
// delivery. The message goes again after TransactionMessageRetryInterval
// times the transmissions so far, up to TransactionMessageAttempts
// transmissions; then it is given up with a log line, and its caller keeps
// its record marked.
#include "COcpp16PlatFormWritThread.h"

#include "CSocketUtil.h"
#include "OcppLog.h"
#include "runtime/Clock.h"

namespace {

constexpr quint32 kRetryStepMs = 100;

} // namespace

COcpp16PlatFormWritThread::TxEnd COcpp16PlatFormWritThread::sendTransactionMessage(
    int slot, int action, const std::function<bool()> &encode, const QString &what)
{
    const int attempts = transactionAttempts();
    const QString name = QLatin1String(COcpp16Util::getCmdName(action));
    const auto linkLost = [this] {
        return m_stop.load() || GetloginSignal() != LOGIN_ACCEPTED || CSocketUtil::gettNetSignal(m_pile) != 1;
    };
    for (int sent = 1;; ++sent) {
        if (!encode())
            return TxEnd::NotDelivered;
        SendOutcome outcome;
        Ocpp16SendBuf(uint8_t(action), uint8_t(slot), false, &outcome);
        if (outcome == SendOutcome::Answered)
            return TxEnd::Answered;
        if (outcome == SendOutcome::NotWritten)
            return TxEnd::NotWritten;
        if (outcome != SendOutcome::Refused)
            return TxEnd::NotDelivered;
        if (sent >= attempts) {
            ocpp::logPlatform(QStringLiteral("TransactionMessage"), name,
                              QStringLiteral("%1 refused %2 times: given up").arg(what).arg(sent));
            return TxEnd::Refused;
        }
        ocpp::logPlatform(QStringLiteral("TransactionMessage"), name,
                          QStringLiteral("%1 refused (%2 of %3), sent again in %4 s")
                                .arg(what)
                                .arg(sent)
                                .arg(attempts)
                                .arg(qint64(sent) * answerWaitSecs()));
        // nothing else goes out meanwhile; a lost link ends the wait
        const qint64 due = tcu::monoMs() + qint64(sent) * answerWaitSecs() * 1000;
        m_wake.waitUntil(linkLost, due, kRetryStepMs);
        if (linkLost())
            return TxEnd::NotDelivered;
    }
}
