#include "Ocpp201LogUpload.h"

#include "CDb.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201FirmwareLogRecords.h"
#include "Ocpp201Log.h"
#include "OcppAnswerBlock.h"
#include "OcppLogFiles.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "runtime/My_Timestamp.h"
#include "json/CJsonObject.h"

#include <cstring>
#include <string>

namespace {

constexpr uint8_t kAccepted = 0;
constexpr uint8_t kRejected = 1;
constexpr uint8_t kAcceptedCanceled = 2;
constexpr int kUrlField = int(sizeof(_SYS_pile_PARAM::logRemoteLocation));

QString requestTime()
{
    char t[15] = {};
    My_Timestamp().Get_MY_localcurrenttimeZ(t);
    return QString::fromLatin1(t, int(::strnlen(t, sizeof t)));
}

// A request time in the stored form; an empty text stays empty.
QString normalised(const char *text)
{
    if (!text[0])
        return QString();
    char out[64] = {};
    COcpp201Util::transUTCtimeToStdtime(text, out, 0);
    return QString::fromLatin1(out, int(::strnlen(out, sizeof out)));
}

// The answer and the file name it carries (byte 0 the status, the name from
// byte 71 of the block).
SignalArgBlock answerBlock(const OcppMessage &m, uint8_t status, const QString &fileName)
{
    SignalArgBlock b = ocpp::answerBlock(m.rawId, status);
    const QByteArray name = fileName.toLatin1();
    const size_t room = SIGNAL_ARG_BLOCK_SIZE - 71 - 1;
    std::memcpy(b.data(), name.constData(), qMin(size_t(name.size()), room));
    return b;
}

} // namespace

void COcpp201Util::parseJson24(const ocpp::CJsonObject &payload, _OCPP201_CMD24_GetLogRequest &request)
{
    request = _OCPP201_CMD24_GetLogRequest();
    std::string logType;
    if (payload.get("logType", logType))
        request.logType = logType == "DiagnosticsLog" ? 1 : logType == "SecurityLog" ? 2 : -1;
    int v = 0;
    if (payload.get("requestId", v))
        request.requestId = v;
    if (payload.get("retries", v))
        request.retries = v;
    if (payload.get("retryInterval", v))
        request.retryInterval = v;
    ocpp::CJsonObject log;
    if (payload.get("log", log)) {
        std::string text;
        if (log.get("remoteLocation", text))
            parseJson_ProcessString(request.remoteLocation, text);
        if (log.get("oldestTimestamp", text))
            parseJson_ProcessString(request.oldestTimestamp, text);
        if (log.get("latestTimestamp", text))
            parseJson_ProcessString(request.latestTimestamp, text);
    }
}

QByteArray COcpp201Util::encodeJson24(const _OCPP201_CMD24_GetLogResponse &answer)
{
    ocpp::CJsonObject payload;
    payload.add("status", std::string(answer.status == kAccepted           ? "Accepted"
                                      : answer.status == kAcceptedCanceled ? "AcceptedCanceled"
                                                                           : "Rejected"));
    if (answer.filename[0])
        payload.add("filename", std::string(answer.filename));
    encodeStatusInfo(payload, answer.statusInfo);
    return QByteArray::fromStdString(payload.toString());
}

QByteArray COcpp201Util::encodeJson31(const _OCPP201_CMD31_LogStatusNotificationRequest &request)
{
    ocpp::CJsonObject payload;
    payload.add("status", std::string(ocpp201log::uploadLogStatusText(request.status)));
    if (request.requestId != -1)
        payload.add("requestId", int(request.requestId));
    return QByteArray::fromStdString(payload.toString());
}

namespace ocpp201log {

const char *uploadLogStatusText(int status)
{
    static const char *const names[] = {
        "BadMessage",    "Idle",      "NotSupportedOperation", "PermissionDenied", "Uploaded",
        "UploadFailure", "Uploading", "AcceptedCanceled"};
    return status >= 0 && status <= 7 ? names[status] : "";
}

void handleRecvBuf24(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP201_CMD24_GetLogRequest request;
    COcpp201Util::parseJson24(m.payload, request);
    COcpp20PlatFormWriteThread *w = r.writer();
    const QString time = requestTime();
    QString name;
    if (request.logType == 1)
        name = ocpp::freshLogFileName(QStringLiteral("DiagLog"), time);
    else if (request.logType == 2)
        name = ocpp::freshLogFileName(QStringLiteral("Security"), time);
    // the station's own name on the location (ftp or ftps, query and fragment
    // left out), refused when it does not fit the stored field whole
    const QByteArray url =
        name.isEmpty() ? QByteArray() : ocpp::uploadUrl(QByteArray(request.remoteLocation), name, kUrlField);
    uint8_t status = kRejected;
    if (!w || url.isEmpty()) {
        ocpp201::logPlatform(QStringLiteral("Recv/Cmd/24"), QStringLiteral("remoteLocation"),
                             QStringLiteral("refused: no ftp or ftps location that holds the file name"));
    } else if (!CDb::isSafeExportName(name)
               // offset 0: the bounds are instants, compared with the rows' epoch seconds
               || !CDb::QuerySecurityLogDB(0, request.logType, name, normalised(request.oldestTimestamp),
                                           normalised(request.latestTimestamp))) {
        ocpp201::logPlatform(QStringLiteral("Recv/Cmd/24"), QStringLiteral("export"),
                             QStringLiteral("%1 not written").arg(name));
    } else {
        COcpp20PlatFormWriteThread::LogRequest stored;
        stored.url = url;
        stored.fileName = name;
        stored.requestId = request.requestId;
        stored.retries = request.retries;
        stored.retryInterval = request.retryInterval;
        w->setLogRequest(stored);
        setPileText(0, &_SYS_pile_PARAM::logRemoteLocation, url);
        g_SYS_pileparam[0].logRequestId = request.requestId;
        g_SYS_pileparam[0].logRetries = request.retries;
        g_SYS_pileparam[0].logRetryInterval = request.retryInterval;
        // a pending or running upload stops and reports with this request's id
        status = w->cancelLogUpload() ? kAcceptedCanceled : kAccepted;
    }
    const SignalArgBlock b = answerBlock(m, status, status == kRejected ? QString() : name);
    r.OCPP20_SendSignal_Post(0, OCPP_201_CMD_GetLog, b.bytes);
}

void encodeSendBuf24(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_GetLog);
    _OCPP201_CMD24_GetLogResponse answer;
    answer.status = b.bytes[0];
    if (answer.status != kRejected)
        COcpp201Util::parseJson_ProcessString(answer.filename, reinterpret_cast<const char *>(b.data()),
                                              int(sizeof answer.filename));
    w.writeCallResult(OCPP_201_CMD_GetLog, ocpp::blockRawId(b), COcpp201Util::encodeJson24(answer));
    // a cancelled upload hands over to this one when it ends
    if (answer.status == kAccepted && g_SYS_pileData[0].ftpUploadAbort.load() != 1)
        w.logUploadPending = true;
}

void handleRecvBuf31(COcpp20PlatFormReadThread &r, const OcppMessage &)
{
    r.OCPP20_RcvSignal_Post(0, OCPP_201_CMD_LogStatusNotification);
}

} // namespace ocpp201log

uint8_t COcpp20PlatFormWriteThread::encodeSendBuf31()
{
    return sendStatusReport(OCPP_201_CMD_LogStatusNotification, [this](StatusReport &report, bool queued) {
        _OCPP201_CMD31_LogStatusNotificationRequest request;
        if (queued) {
            request.status = report.status >= 1 && report.status <= 7 ? report.status : LOG201_BadMessage;
            request.requestId = report.requestId;
        } else {
            // asked for without a status (TriggerMessage): the last one sent
            const int last = lastLogStatus.load();
            request.status = last >= 1 && last <= 7 ? last : LOG201_Idle;
            request.requestId = logRequest().requestId;
        }
        lastLogStatus = request.status;
        return COcpp201Util::encodeJson31(request);
    });
}

void ocpp201RegisterLogUpload()
{
    COcpp20PlatFormReadThread::setRequestHandler(OCPP_201_CMD_GetLog, ocpp201log::handleRecvBuf24);
    COcpp20PlatFormWriteThread::setAnswerEncoder(OCPP_201_CMD_GetLog, ocpp201log::encodeSendBuf24);
    COcpp20PlatFormReadThread::setAnswerHandler(OCPP_201_CMD_LogStatusNotification, ocpp201log::handleRecvBuf31);
    COcpp20PlatFormWriteThread::setStationEncoder(
        OCPP_201_CMD_LogStatusNotification, [](COcpp20PlatFormWriteThread &w, int slot) -> uint8_t {
            if (slot != 0) {
                w.OCPP20_SendSignal_Clear(uint8_t(slot), OCPP_201_CMD_LogStatusNotification);
                return 0;
            }
            return w.encodeSendBuf31();
        });
}
