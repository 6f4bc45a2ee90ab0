// The queues of the OCPP 2.0.1 status reports (FirmwareStatusNotification,
// LogStatusNotification) and the log upload that the network thread runs.
#include "COcpp20PlatFormWriteThread.h"

#include "FtpTransfer.h"
#include "Ocpp201Log.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <QMutexLocker>
#include <QUrl>

namespace {

constexpr qint64 kReportTakenMs = 10000; // how long the upload waits for its last report to go
constexpr quint32 kWaitStepMs = 100;
constexpr const char *kLogFolder = "../log/";

// Maps an action to its slot in m_statusQueues. The -1 for other actions is checked by each caller
// before it indexes the array.
int queueIndex(int action)
{
    switch (action) {
    case OCPP_201_CMD_FirmwareStatusNotification:
        return 0;
    case OCPP_201_CMD_LogStatusNotification:
        return 1;
    default:
        return -1;
    }
}

} // namespace

// ---- status queues -----------------------------------------------------------------

void COcpp20PlatFormWriteThread::postStatus(int action, StatusReport report)
{
    const int q = queueIndex(action);
    if (q < 0)
        return;
    // A full queue gives up its oldest report to make room for the new one; push hands that one
    // back so that the loss can be logged.
    if (const auto dropped = m_statusQueues[q].push(report))
        ocpp201::logPlatform(QStringLiteral("EncodeJson/Cmd/%1").arg(action, 2, 10, QLatin1Char('0')),
                             QStringLiteral("REQ"),
                             QStringLiteral("status queue full: oldest status %1 (request %2) dropped")
                                 .arg(dropped->status)
                                 .arg(dropped->requestId));
    // Posted after the push, so that a sender woken by the signal already finds the report in the
    // queue.
    OCPP20_SendSignal_Post(0, uint8_t(action));
}

int COcpp20PlatFormWriteThread::waitingStatuses(int action) const
{
    const int q = queueIndex(action);
    return q < 0 ? 0 : m_statusQueues[q].size();
}

// The limit is a span in ms, turned here into a deadline on the monotonic clock. An action without
// a queue has nothing to wait for and counts as sent; m_stop is passed along so that a shutdown
// need not sit out the wait.
bool COcpp20PlatFormWriteThread::waitStatusesSent(int action, qint64 ms)
{
    const int q = queueIndex(action);
    return q < 0 || m_statusQueues[q].waitEmpty(tcu::monoMs() + ms, [this] { return m_stop.load(); });
}

bool COcpp20PlatFormWriteThread::statusDue(int action) const
{
    if (sendable(0, action))
        return true;
    // Reports can be waiting without a posted signal, for instance after keepHead in
    // sendStatusReport. They are due as soon as the login is accepted and the platform is not
    // timed out.
    return m_loginSignal.load() == LOGIN_ACCEPTED && !g_SYS_pileData[m_pile].platformTimeoutFlag.load()
           && waitingStatuses(action) > 0;
}

// Sends at most one report per call. With an empty queue the payload builder still runs, gets
// queued = false and a default report, and decides itself what to send; the queue is then left
// alone.
uint8_t COcpp20PlatFormWriteThread::sendStatusReport(
    int action, const std::function<QByteArray(StatusReport &, bool queued)> &payload)
{
    const int q = queueIndex(action);
    if (q < 0)
        return 1;
    tcu::StatusReportQueue<StatusReport> &queue = m_statusQueues[q];
    StatusReport report;
    const bool queued = queue.takeHead(report);
    const QByteArray json = payload(report, queued);
    uint8_t result = 1;
    bool written = true; // a message that cannot be built never will be
    if (encodeCall(0, action, json)) {
        // The frame counter tells whether anything was written during the exchange, which the
        // result code alone is not used for.
        const uint32_t before = m_framesWritten.load();
        // waited for: the next status goes only after this exchange has ended
        result = Ocpp20SendBuf(uint8_t(action), 0, false);
        written = m_framesWritten.load() != before;
    } else {
        OCPP20_SendSignal_Clear(0, uint8_t(action));
    }
    if (!queued)
        return result;
    if (!written) {
        // never left the station: it stays at the head for a later pass
        queue.keepHead();
    } else if (queue.headDone()) {
        // More reports wait behind the finished one, so the signal is posted again to give the
        // next its own pass.
        OCPP20_SendSignal_Post(0, uint8_t(action));
    }
    return result;
}

// ---- log upload --------------------------------------------------------------------

void COcpp20PlatFormWriteThread::setLogRequest(const LogRequest &request)
{
    QMutexLocker lock(&m_logLock);
    m_logRequest = request;
}

COcpp20PlatFormWriteThread::LogRequest COcpp20PlatFormWriteThread::logRequest() const
{
    QMutexLocker lock(&m_logLock);
    return m_logRequest;
}

void COcpp20PlatFormWriteThread::setLogSignal(int status)
{
    StatusReport r;
    r.status = status;
    r.requestId = logRequest().requestId;
    postStatus(OCPP_201_CMD_LogStatusNotification, r);
}

bool COcpp20PlatFormWriteThread::cancelLogUpload()
{
    {
        // against the end of the running upload (mythread_DiagnosticsFlag_run)
        QMutexLocker lock(&m_logLock);
        // Checked under the lock that also guards the end of the run: the abort flag is set only
        // while an upload is pending and cannot be left over for a later one.
        if (!logUploadPending.load())
            return false;
        g_SYS_pileData[0].ftpUploadAbort = 1;
    }
    // Ends the pause between two attempts at once instead of at the next 100 ms step.
    m_uploadWake.post();
    return true;
}

void COcpp20PlatFormWriteThread::mythread_DiagnosticsFlag_run()
{
    if (!logUploadPending.load())
        return;
    FtpsLogFileUpload();
    // Taken only after the upload has returned, since logRequest and cancelLogUpload need the same
    // lock while it runs.
    QMutexLocker lock(&m_logLock);
    // a cancelled upload hands over to the newer request on the next call
    if (g_SYS_pileData[0].ftpUploadAbort.load() == 1)
        g_SYS_pileData[0].ftpUploadAbort = 0;
    else
        logUploadPending = false;
}

bool COcpp20PlatFormWriteThread::FtpsLogFileUpload()
{
    // Works on a copy, so a newer request stored meanwhile does not change the address or file of
    // the running attempts.
    const LogRequest request = logRequest();
    if (request.url.isEmpty() || request.fileName.isEmpty())
        return false;
    const QString caFile = QString::fromLocal8Bit(pileText(0, &_SYS_pile_PARAM::ftpsCert));
    const QUrl url = QUrl::fromEncoded(request.url);
    const QString localPath = QString::fromLatin1(kLogFolder) + request.fileName;
    // Between 1 and 5 attempts: retries 0 gives 1, 3 gives 3, 9 gives 5.
    const int attempts = qBound(1, int(request.retries), 5);
    // Seconds between attempts: 0 or less becomes 5, and 300 is cut to 120.
    const int pauseSecs = request.retryInterval <= 0 ? 5 : qMin(int(request.retryInterval), 120);

    setLogSignal(6); // Uploading
    int status = 5; // UploadFailure unless an attempt ends otherwise
    for (int k = 1; k <= attempts && status == 5; ++k) {
        // A cancel that came before this attempt counts as result 2 without starting a transfer.
        // Result 1 is success, 2 is cancelled, and other values lead to the pause and, if attempts
        // are left, another try.
        const int result = g_SYS_pileData[0].ftpUploadAbort.load() == 1 ? 2 : ftpPut(url, localPath, caFile);
        ocpp201::logPlatform(QStringLiteral("Upload/Cmd/24"), QStringLiteral("ftpPut"),
                             QStringLiteral("%1 -> %2: attempt %3 of %4, result %5")
                                 .arg(request.fileName, ftpUrlForLog(url))
                                 .arg(k)
                                 .arg(attempts)
                                 .arg(result));
        if (result == 1) {
            status = 4; // Uploaded
        } else if (result == 2) {
            status = 7; // AcceptedCanceled
        } else {
            // the pause ends early when the upload is cancelled
            m_uploadWake.waitUntil([&] { return g_SYS_pileData[0].ftpUploadAbort.load() == 1 || m_stop.load(); },
                                   tcu::monoMs() + qint64(pauseSecs) * 1000, kWaitStepMs);
            if (g_SYS_pileData[0].ftpUploadAbort.load() == 1)
                status = 7;
        }
    }
    setLogSignal(status);
    // Holds the run open until the final status has left the queue or 10 s have passed; the caller
    // settles the pending flag only afterwards.
    waitStatusesSent(OCPP_201_CMD_LogStatusNotification, kReportTakenMs);
    return true;
}
