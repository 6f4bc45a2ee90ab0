// The upload jobs of GetDiagnostics and GetLog (network thread) and the
// queue of the status reports they post.
#include "COcpp16PlatFormWritThread.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "FtpTransfer.h"
#include "Ocpp16Diagnostics.h"
#include "OcppLog.h"
#include "records/SysPileParam.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QUrl>

namespace {

constexpr qint64 kReportTakenMs = 10000; // how long a job waits for its last report to go
constexpr const char *kLogFolder = "../log/";

// The result indexes both m_statusQueues and m_framesAtHead, so an action keeps one slot in each;
// -1 marks an action without a queue and must not reach either array.
int queueIndex(int action)
{
    switch (action) {
    case OCPP16_DiagnosticsStatusNotification:
        return 0;
    case OCPP16_FirmwareStatusNotification:
        return 1;
    case OCPP16_LogStatusNotification:
        return 2;
    case OCPP16_SignedFirmwareStatusNotification:
        return 3;
    default:
        return -1;
    }
}

} // namespace

void COcpp16PlatFormWritThread::mythread_DiagnosticsFlag_run()
{
    // The job runs without the lock, so a request can arrive during an upload. The counter shows
    // it: if seen was 3 and a request makes it 4, pending stays set and the next call runs the job
    // again. The job's return value is not used, so a job that gave up early clears pending too.
    auto runJob = [this](std::atomic<uint8_t> &pending, uint32_t &requests, bool (COcpp16PlatFormWritThread::*job)()) {
        uint32_t seen;
        {
            QMutexLocker lock(&m_uploadLock);
            if (!pending.load())
                return;
            seen = requests;
        }
        (this->*job)();
        QMutexLocker lock(&m_uploadLock);
        if (requests == seen)
            pending = 0;
    };
    runJob(diagnosticsUploadPending, m_diagnosticsRequests, &COcpp16PlatFormWritThread::FtpsDiagnosticsUpload);
    runJob(logUploadPending, m_logRequests, &COcpp16PlatFormWritThread::FtpsLogFileUpload);
}

// Counter and flag change under the lock that runJob compares them under, so a request falls
// either before the comparison, and keeps pending set, or after the clearing, and sets it again.
void COcpp16PlatFormWritThread::requestDiagnosticsUpload()
{
    QMutexLocker lock(&m_uploadLock);
    ++m_diagnosticsRequests;
    diagnosticsUploadPending = 1;
}

void COcpp16PlatFormWritThread::requestLogUpload()
{
    QMutexLocker lock(&m_uploadLock);
    ++m_logRequests;
    logUploadPending = 1;
}

// An unsafe name is refused before the folder or an old file is touched.
bool COcpp16PlatFormWritThread::creat_log_file(const QString &folder, const QString &fileName)
{
    if (!CDb::isSafeExportName(fileName))
        return false;
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(fileName);
    // All five tables are exported to this one path, so a file of the same name has to go before
    // the first of them, not between them.
    QFile::remove(path);
    static const char *const tables[] = {"Platform", "Pile", "Gun", "BMS", "Other"};
    bool ok = true;
    // The export call stands left of the &&, so a table that fails does not keep the later ones
    // from being written; a single failure still makes the result false.
    for (const char *t : tables)
        ok = CDb::GetLogToFile(path, QString::fromLatin1(t), GetDiagnosticsStartTimeStamp.load(),
                               GetDiagnosticsStopTimeStamp.load())
             && ok;
    return ok;
}

// False means there was no location or file name and no status was posted; a failed upload still
// returns true, as its outcome goes out as a status.
bool COcpp16PlatFormWritThread::FtpsDiagnosticsUpload()
{
    const QByteArray location = pileText(0, &_SYS_pile_PARAM::diagnosticsLocation);
    const QString name = ocpp16::diagnosticsFileName();
    if (location.isEmpty() || name.isEmpty())
        return false;
    setDiagnosticsSignal(ocpp16::DiagUploading);
    const QString folder = QString::fromLatin1(kLogFolder);
    // Stays 0 when the export fails, which skips ftpPut and is reported as DiagUploadFailed; just
    // a result of 1 counts as uploaded.
    int result = 0;
    if (creat_log_file(folder, name))
        result = ftpPut(QUrl::fromEncoded(location), folder + name,
                        QString::fromLocal8Bit(pileText(0, &_SYS_pile_PARAM::ftpsCert)));
    ocpp::logPlatform(QStringLiteral("Upload/Cmd/17"), QStringLiteral("ftpPut"),
                      QStringLiteral("%1 -> %2: %3").arg(name, ftpUrlForLog(QUrl::fromEncoded(location))).arg(result));
    setDiagnosticsSignal(result == 1 ? ocpp16::DiagUploaded : ocpp16::DiagUploadFailed);
    waitStatusesSent(OCPP16_DiagnosticsStatusNotification, kReportTakenMs);
    return true;
}

// Unlike the diagnostics job, this one builds no file: it sends what lies in the log folder under
// that name.
bool COcpp16PlatFormWritThread::FtpsLogFileUpload()
{
    const QByteArray location = pileText(0, &_SYS_pile_PARAM::logRemoteLocation);
    const QString name = ocpp16::logFileName();
    if (location.isEmpty() || name.isEmpty())
        return false;
    setLogSignal(ocpp16::LogUploading);
    const QString folder = QString::fromLatin1(kLogFolder);
    const int result = ftpPut(QUrl::fromEncoded(location), folder + name,
                              QString::fromLocal8Bit(pileText(0, &_SYS_pile_PARAM::ftpsCert)));
    ocpp::logPlatform(QStringLiteral("Upload/Cmd/55"), QStringLiteral("ftpPut"),
                      QStringLiteral("%1 -> %2: %3").arg(name, ftpUrlForLog(QUrl::fromEncoded(location))).arg(result));
    setLogSignal(result == 1 ? ocpp16::LogUploaded : ocpp16::LogUploadFailure);
    waitStatusesSent(OCPP16_LogStatusNotification, kReportTakenMs);
    return true;
}

void COcpp16PlatFormWritThread::setDiagnosticsSignal(uint8_t status)
{
    postStatus(OCPP16_DiagnosticsStatusNotification, status);
}

void COcpp16PlatFormWritThread::setLogSignal(uint8_t status)
{
    // The request id is read now and queued with the status, so a report that waits keeps the id
    // it was posted under.
    postStatus(OCPP16_LogStatusNotification, status, ocpp16::logRequestId());
}

tcu::StatusReportQueue<COcpp16PlatFormWritThread::StatusReport> *COcpp16PlatFormWritThread::statusQueue(int action)
{
    const int q = queueIndex(action);
    return q < 0 ? nullptr : &m_statusQueues[size_t(q)];
}

// With the network signal at 0 the new report is discarded, while those already queued stay.
void COcpp16PlatFormWritThread::postStatus(int action, uint8_t status, int32_t requestId)
{
    auto *queue = statusQueue(action);
    if (!queue || CSocketUtil::gettNetSignal(m_pile) == 0)
        return;
    if (const auto dropped = queue->push(StatusReport{status, requestId}))
        ocpp::logPlatform(QStringLiteral("EncodeJson/Cmd/%1").arg(action, 2, 10, QLatin1Char('0')),
                          QStringLiteral("REQ"),
                          QStringLiteral("status queue full: oldest status %1 dropped").arg(dropped->status));
    OCPP16_SendSignal_Post(0, uint8_t(action));
}

bool COcpp16PlatFormWritThread::headStatus(int action, StatusReport &report)
{
    auto *queue = statusQueue(action);
    if (!queue || !queue->takeHead(report))
        return false;
    // Baseline for statusSent, so the head must be taken before its frame is written: with 41
    // noted here, 42 afterwards means a frame went out, and 41 still means none did.
    m_framesAtHead[queueIndex(action)] = m_framesWritten.load();
    return true;
}

bool COcpp16PlatFormWritThread::headStatus(int action, uint8_t &status)
{
    StatusReport r;
    if (!headStatus(action, r))
        return false;
    status = r.status;
    return true;
}

void COcpp16PlatFormWritThread::statusSent(int action)
{
    auto *queue = statusQueue(action);
    if (!queue)
        return;
    if (m_framesWritten.load() == m_framesAtHead[queueIndex(action)]) {
        // Nothing went out: the link is down. The head waits for the next
        // connection, which posts the action again.
        queue->keepHead();
        OCPP16_SendSignal_Clear(0, uint8_t(action));
        return;
    }
    // One posting serves one report; the action is posted again when headDone returns true.
    if (queue->headDone())
        OCPP16_SendSignal_Post(0, uint8_t(action));
}

void COcpp16PlatFormWritThread::rearmStatusQueues()
{
    // Each action listed here needs a case in queueIndex, because the queue pointer is used
    // without a null check.
    for (int action : {OCPP16_DiagnosticsStatusNotification, OCPP16_FirmwareStatusNotification,
                       OCPP16_LogStatusNotification, OCPP16_SignedFirmwareStatusNotification})
        if (!statusQueue(action)->empty())
            m_sendSignalMask[0].SemPost(unsigned(action));
}

int COcpp16PlatFormWritThread::waitingStatuses(int action)
{
    auto *queue = statusQueue(action);
    return queue ? queue->size() : 0;
}

// The wait is relative and becomes a deadline on the monotonic clock; m_stop is handed in as the
// condition for ending it early. An action without a queue returns true at once.
bool COcpp16PlatFormWritThread::waitStatusesSent(int action, qint64 ms)
{
    auto *queue = statusQueue(action);
    return !queue || queue->waitEmpty(tcu::monoMs() + ms, [this] { return m_stop.load(); });
}
