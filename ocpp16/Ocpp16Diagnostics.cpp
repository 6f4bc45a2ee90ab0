#include "Ocpp16Diagnostics.h"

#include "CDb.h"
#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "COcpp16Util.h"
#include "OcppAnswerBlock.h"
#include "OcppLog.h"
#include "OcppLogFiles.h"
#include "records/Constants.h"
#include "records/SysPileParam.h"
#include "runtime/My_Timestamp.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QUrl>

#include <cstring>
#include <string>
#include <strings.h>

std::atomic<uint32_t> GetDiagnosticsStartTimeStamp{0};
std::atomic<uint32_t> GetDiagnosticsStopTimeStamp{0};

namespace {

using R = COcpp16PlatFormReadThread;
using W = COcpp16PlatFormWritThread;

constexpr int kLocationField = int(sizeof(_SYS_pile_PARAM::diagnosticsLocation));
constexpr uint8_t kLogAccepted = 0;
constexpr uint8_t kLogRejected = 1;

std::atomic<uint8_t> s_lastDiagStatus{ocpp16::DiagIdle}; // of the running job
QMutex s_namesLock;
QString s_diagFileName; // of the latest GetDiagnostics (empty: refused or no location)
QString s_logFileName;
int32_t s_logRequestId = 0; // of the latest accepted GetLog

QString requestTime()
{
    char t[15] = {};
    My_Timestamp().Get_MY_localcurrenttimeZ(t);
    return QString::fromLatin1(t, int(::strnlen(t, sizeof t)));
}

// A request time text in the stored form; empty text stays empty.
QByteArray normalised(const std::string &text)
{
    if (text.empty())
        return QByteArray();
    char out[64] = {};
    COcppTime::transUTCtimeToStdtime(text.c_str(), out, 0);
    return QByteArray(out, int(::strnlen(out, sizeof out)));
}

// The log rows carry plain epoch seconds: a bound is the instant the text
// names, without the station's office-time offset.
uint32_t epochOf(const std::string &text)
{
    const QByteArray n = normalised(text);
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(n), Qt::ISODateWithMs);
    if (dt.isValid())
        return uint32_t(dt.toSecsSinceEpoch());
    return My_Timestamp().Get_MY_timestamp(0, n.constData());
}

// ---- GetDiagnostics (17) ---------------------------------------------------------

void handleRecvBuf17(R &r, const OcppMessage &m)
{
    std::string location, startTime, stopTime;
    m.payload.get("location", location);
    m.payload.get("startTime", startTime);
    m.payload.get("stopTime", stopTime);
    const uint32_t now = My_Timestamp().Getlocalcurrenttimestamp();
    const QString name = ocpp::freshLogFileName(QStringLiteral("Log"), requestTime());
    const QByteArray url = ocpp::uploadUrl(QByteArray::fromStdString(location), name, kLocationField);
    setPileText(0, &_SYS_pile_PARAM::diagnosticsLocation, url);
    {
        QMutexLocker lock(&s_namesLock);
        s_diagFileName = url.isEmpty() ? QString() : name;
    }
    if (!location.empty() && url.isEmpty())
        ocpp::logPlatform(QStringLiteral("Recv/Cmd/17"), QStringLiteral("location"),
                          QStringLiteral("refused: not an ftp or ftps location that fits"));
    GetDiagnosticsStartTimeStamp = startTime.empty() ? 0u : epochOf(startTime);
    GetDiagnosticsStopTimeStamp = stopTime.empty() ? now : epochOf(stopTime);
    SignalArgBlock b = ocpp::answerBlock(m.rawId, 0);
    r.OCPP16_SendSignal_Post(0, OCPP16_GetDiagnostics, &b);
}

void encodeSendBuf17(W &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_GetDiagnostics);
    const QString name = ocpp16::diagnosticsFileName();
    // Without a usable location there is no diagnostic file: no fileName.
    const QByteArray payload = name.isEmpty()
                                   ? QByteArrayLiteral("{}")
                                   : QByteArrayLiteral("{\"fileName\":\"") + name.toLatin1() + QByteArrayLiteral("\"}");
    w.writeCallResult(OCPP16_GetDiagnostics, ocpp::blockRawId(b), payload);
    if (!name.isEmpty()) {
        s_lastDiagStatus = ocpp16::DiagIdle;
        w.requestDiagnosticsUpload();
    }
}

uint8_t encodeSendBuf18(W &w, int slot)
{
    if (slot != 0) {
        w.OCPP16_SendSignal_Clear(uint8_t(slot), OCPP16_DiagnosticsStatusNotification);
        return 0;
    }
    // Outside a job a triggered report says "Idle"; during one, the job's
    // latest status.
    uint8_t status = w.diagnosticsUploadPending.load() ? s_lastDiagStatus.load() : uint8_t(ocpp16::DiagIdle);
    const bool queued = w.headStatus(OCPP16_DiagnosticsStatusNotification, status);
    if (queued)
        s_lastDiagStatus = status;
    uint8_t result = 1;
    if (w.encodeCall(0, OCPP16_DiagnosticsStatusNotification,
                     ocpp::statusPayload(ocpp16::diagnosticsStatusName(status))))
        result = w.Ocpp16SendBuf(OCPP16_DiagnosticsStatusNotification, 0, false);
    else
        w.OCPP16_SendSignal_Clear(0, OCPP16_DiagnosticsStatusNotification);
    if (queued)
        w.statusSent(OCPP16_DiagnosticsStatusNotification);
    return result;
}

// ---- GetLog (55) ------------------------------------------------------------------

void handleRecvBuf55(R &r, const OcppMessage &m)
{
    std::string logType, location, oldest, latest;
    int requestId = 0, retries = 3, retryInterval = 30;
    m.payload.get("logType", logType);
    m.payload.get("requestId", requestId);
    m.payload.get("retries", retries);
    m.payload.get("retryInterval", retryInterval);
    ocpp::CJsonObject log;
    if (m.payload.get("log", log)) {
        log.get("remoteLocation", location);
        log.get("oldestTimestamp", oldest);
        log.get("latestTimestamp", latest);
    }
    const int type = ocpp16::logTypeNum(logType.c_str());
    uint8_t answer = kLogRejected;
    QString name;
    QByteArray url;
    if (type == 1 || type == 2) {
        name =
            ocpp::freshLogFileName(type == 1 ? QStringLiteral("DiagLog") : QStringLiteral("Security"), requestTime());
        url = ocpp::uploadUrl(QByteArray::fromStdString(location), name, kLocationField);
    }
    if (!url.isEmpty()
        // Offset 0: the bounds are instants, compared with the rows' epoch seconds.
        && CDb::QuerySecurityLogDB(0, type, name, QString::fromLatin1(normalised(oldest)),
                                   QString::fromLatin1(normalised(latest)))) {
        setPileText(0, &_SYS_pile_PARAM::logRemoteLocation, url);
        g_SYS_pileparam[0].logRequestId = requestId;
        g_SYS_pileparam[0].logRetries = retries;
        g_SYS_pileparam[0].logRetryInterval = retryInterval;
        QMutexLocker lock(&s_namesLock);
        s_logFileName = name;
        s_logRequestId = requestId;
        answer = kLogAccepted;
    }
    SignalArgBlock b = ocpp::answerBlock(m.rawId, answer);
    r.OCPP16_SendSignal_Post(0, OCPP16_GetLog, &b);
}

void encodeSendBuf55(W &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_GetLog);
    const uint8_t code = b.bytes[0];
    const bool accepted = code == kLogAccepted;
    const QByteArray name = accepted ? ocpp16::logFileName().toLatin1() : QByteArray();
    w.writeCallResult(OCPP16_GetLog, ocpp::blockRawId(b),
                      QByteArrayLiteral("{\"status\":\"") + (accepted ? "Accepted" : "Rejected")
                          + QByteArrayLiteral("\",\"filename\":\"") + name + QByteArrayLiteral("\"}"));
    if (accepted)
        w.requestLogUpload();
}

uint8_t encodeSendBuf56(W &w, int slot)
{
    W::StatusReport report;
    if (slot != 0 || !w.headStatus(OCPP16_LogStatusNotification, report)) {
        w.OCPP16_SendSignal_Clear(uint8_t(slot), OCPP16_LogStatusNotification);
        return 0;
    }
    uint8_t result = 1;
    // The requestId of the request the status reports on, not of a later one.
    const QByteArray payload = QByteArrayLiteral("{\"status\":\"") + ocpp16::uploadLogStatusName(report.status)
                               + QByteArrayLiteral("\",\"requestId\":") + QByteArray::number(report.requestId) + '}';
    if (w.encodeCall(0, OCPP16_LogStatusNotification, payload))
        result = w.Ocpp16SendBuf(OCPP16_LogStatusNotification, 0, true);
    else
        w.OCPP16_SendSignal_Clear(0, OCPP16_LogStatusNotification);
    w.statusSent(OCPP16_LogStatusNotification);
    return result;
}

} // namespace

namespace ocpp16 {

const char *diagnosticsStatusName(int status)
{
    static const char *const names[] = {"", "Idle", "Uploaded", "UploadFailed", "Uploading"};
    return status >= 1 && status <= 4 ? names[status] : "";
}

const char *uploadLogStatusName(int status)
{
    static const char *const names[] = {
        "BadMessage", "Idle", "NotSupportedOperation", "PermissionDenied", "Uploaded", "UploadFailure", "Uploading"};
    return status >= 0 && status <= 6 ? names[status] : "";
}

int logTypeNum(const char *text)
{
    if (!text)
        return 0;
    if (::strcasestr(text, "DiagnosticsLog"))
        return 1;
    if (::strcasestr(text, "SecurityLog"))
        return 2;
    return 0;
}

QString diagnosticsFileName()
{
    QMutexLocker lock(&s_namesLock);
    return s_diagFileName;
}

QString logFileName()
{
    QMutexLocker lock(&s_namesLock);
    return s_logFileName;
}

int32_t logRequestId()
{
    QMutexLocker lock(&s_namesLock);
    return s_logRequestId;
}

void registerDiagnostics()
{
    R::setRequestHandler(OCPP16_GetDiagnostics, handleRecvBuf17);
    W::setAnswerEncoder(OCPP16_GetDiagnostics, encodeSendBuf17);
    W::setStationEncoder(OCPP16_DiagnosticsStatusNotification, encodeSendBuf18);
    R::setRequestHandler(OCPP16_GetLog, handleRecvBuf55);
    W::setAnswerEncoder(OCPP16_GetLog, encodeSendBuf55);
    W::setStationEncoder(OCPP16_LogStatusNotification, encodeSendBuf56);
    // LogStatusNotification goes without waiting: its answers are dropped.
    R::setAnswerHandler(OCPP16_LogStatusNotification, [](R &, const OcppMessage &) {});
}

} // namespace ocpp16
