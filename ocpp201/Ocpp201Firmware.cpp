/*
 * Turns a received update request into a posted answer and, when it is accepted, into a job for
 * the shared updateFirmware object, and turns that object's numeric state back into status
 * reports. A request is parsed, its location tested and the rest judged on the receive side; the
 * send side later builds the answer from the raw id and one status byte. The type, request id and
 * retry values in g_SYS_pileparam tie the two directions together: the judge stores them, and a
 * report picks its status source by the type and carries the stored id.
 */
#include "Ocpp201Firmware.h"

#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "CUpdateFirmware.h"
#include "Ocpp201FirmwareLogRecords.h"
#include "Ocpp201Log.h"
#include "OcppAnswerBlock.h"
#include "records/SysPileParam.h"
#include "runtime/CertificateServices.h"
#include "runtime/My_Timestamp.h"
#include "json/CJsonObject.h"

#include <QDir>
#include <QSaveFile>
#include <QUrl>

#include <cstring>
#include <string>

namespace {

// The text as it was received, replacing an earlier file; false when the
// file cannot be written whole.
bool writeWhole(const char *path, const char *text)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // open or short write leaves the earlier file as it was.
    QSaveFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const qint64 n = qint64(::strlen(text));
    // The && skips commit after a short write, and the destructor then discards the temporary
    // file.
    return f.write(text, n) == n && f.commit();
}

// A location the updater can fetch from: a valid URL with a scheme and a host.
bool usableLocation(const char *location)
{
    if (!location[0])
        return false;
    const QUrl url(QString::fromUtf8(location), QUrl::TolerantMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

// The status the updater holds now, as it is reported; a signed status is
// read with reset, so a reported final one returns the updater to idle.
COcpp20PlatFormWriteThread::StatusReport updaterReport(int pile)
{
    COcpp20PlatFormWriteThread::StatusReport r;
    // The type is read once, so the status source and the request id below are chosen by the same
    // value even if another thread changes it meanwhile.
    const int kind = g_SYS_pileparam[pile].updateFirmwareType.load();
    if (kind == 1)
        r.status = COcpp20PlatFormWriteThread::transferOCPP16ToOCPP20_updateFirmwareStatus(
            1, updateFirmware.GetUpdateFirmwareStatus(false));
    else if (kind == 2)
        r.status = COcpp20PlatFormWriteThread::transferOCPP16ToOCPP20_updateFirmwareStatus(
            2, updateFirmware.GetSignedUpdateFirmwareStatus(true));
    else
        r.status = FW201_Idle;
    // With neither type set the id is -1, which encodeJson15 leaves out of the message.
    r.requestId = (kind == 1 || kind == 2) ? g_SYS_pileparam[pile].updateFirmwareRequestId.load() : -1;
    return r;
}

} // namespace

void COcpp201Util::parseJson64(const ocpp::CJsonObject &payload, _OCPP201_CMD64_UpdateFirmwareRequest &request)
{
    // Starting from a fresh record lets a field missing from the payload keep its default: -1 for
    // numbers, an empty string for texts.
    request = _OCPP201_CMD64_UpdateFirmwareRequest();
    int v = 0;
    if (payload.get("retries", v))
        request.retries = v;
    if (payload.get("retryInterval", v))
        request.retryInterval = v;
    if (payload.get("requestId", v))
        request.requestId = v;
    ocpp::CJsonObject firmware;
    // Without a "firmware" object the location stays empty, and handleRecvBuf64 then answers
    // Rejected without judging the request.
    if (payload.get("firmware", firmware)) {
        std::string text;
        if (firmware.get("location", text))
            parseJson_ProcessString(request.location, text);
        if (firmware.get("retrieveDateTime", text))
            parseJson_ProcessString(request.retrieveDateTime, text);
        if (firmware.get("installDateTime", text))
            parseJson_ProcessString(request.installDateTime, text);
        if (firmware.get("signingCertificate", text))
            parseJson_ProcessString(request.signingCertificate, text);
        if (firmware.get("signature", text))
            parseJson_ProcessString(request.signature, text);
    }
}

QByteArray COcpp201Util::encodeJson64(const _OCPP201_CMD64_UpdateFirmwareResponse &answer)
{
    // Indexed by OCPP201_UpdateFirmwareStatus, so both must keep the same order; a value outside 0
    // to 4 is sent as Rejected.
    static const char *const names[] = {"Accepted", "Rejected", "AcceptedCanceled", "InvalidCertificate",
                                        "RevokedCertificate"};
    ocpp::CJsonObject payload;
    payload.add("status", std::string(answer.status >= 0 && answer.status <= 4 ? names[answer.status] : "Rejected"));
    encodeStatusInfo(payload, answer.statusInfo);
    return QByteArray::fromStdString(payload.toString());
}

QByteArray COcpp201Util::encodeJson15(const _OCPP201_CMD15_FirmwareStatusNotificationRequest &request)
{
    ocpp::CJsonObject payload;
    payload.add("status", std::string(ocpp201fw::firmwareStatusText(request.status)));
    if (request.requestId >= 0)
        payload.add("requestId", int(request.requestId));
    return QByteArray::fromStdString(payload.toString());
}

// True means refused: judgeUpdateFirmwareStatus turns it into JudgeInvalidCertificate. A
// certificate passes only when the certsvc check returns false and the issuer test returns true.
bool COcpp201Util::verfyCertificate(const QByteArray &pem)
{
    // one chain check for the whole station: the manufacturer root is the only anchor
    return certsvc::verfyCertificate(pem) || !certsvc::isIssuedByManufacturerRoot(pem);
}

// Maps an updater code to OCPP201_FirmwareStatus through one table per kind, because the two kinds
// number their states differently. Code 5, for example, is InstallationFailed for kind 1 but
// DownloadPaused for kind 2. An unknown kind or a code outside 0 to 13 gives Idle.
int COcpp20PlatFormWriteThread::transferOCPP16ToOCPP20_updateFirmwareStatus(int kind, int code)
{
    static const int plain[] = {FW201_Idle,
                                FW201_Downloaded,
                                FW201_DownloadFailed,
                                FW201_Downloading,
                                FW201_Idle,
                                FW201_InstallationFailed,
                                FW201_Installing,
                                FW201_Installed,
                                FW201_Idle,
                                FW201_Idle,
                                FW201_InstallRebooting,
                                FW201_Idle,
                                FW201_Idle,
                                FW201_Idle};
    static const int signedCodes[] = {FW201_Idle,
                                      FW201_Downloaded,
                                      FW201_DownloadFailed,
                                      FW201_Downloading,
                                      FW201_DownloadScheduled,
                                      FW201_DownloadPaused,
                                      FW201_InstallationFailed,
                                      FW201_Installing,
                                      FW201_Installed,
                                      FW201_InstallRebooting,
                                      FW201_InstallScheduled,
                                      FW201_InstallVerificationFailed,
                                      FW201_InvalidSignature,
                                      FW201_SignatureVerified};
    // Both tables hold 14 entries, so this one range check guards either lookup.
    if (code < 0 || code > 13)
        return FW201_Idle;
    if (kind == 1)
        return plain[code];
    if (kind == 2)
        return signedCodes[code];
    return FW201_Idle;
}

void COcpp20PlatFormWriteThread::postFirmwareStatus()
{
    // The status and id are captured now and queued, so a later change in the updater does not
    // alter this report.
    postStatus(OCPP_201_CMD_FirmwareStatusNotification, updaterReport(m_pile));
}

uint8_t COcpp20PlatFormWriteThread::encodeSendBuf15()
{
    // A queued report is encoded with the values captured when it was posted; the updater is read
    // here only when nothing was queued.
    return sendStatusReport(OCPP_201_CMD_FirmwareStatusNotification, [this](StatusReport &report, bool queued) {
        // asked for without a queued status (TriggerMessage): the updater's status now
        if (!queued)
            report = updaterReport(m_pile);
        _OCPP201_CMD15_FirmwareStatusNotificationRequest request;
        request.status = report.status;
        request.requestId = report.requestId;
        return COcpp201Util::encodeJson15(request);
    });
}

namespace ocpp201fw {

const char *firmwareStatusText(int status)
{
    // Indexed by OCPP201_FirmwareStatus; a state added to the enum needs its name at the same
    // position here and a wider range check below.
    static const char *const names[] = {"Downloaded",         "DownloadFailed",   "Downloading",
                                        "DownloadScheduled",  "DownloadPaused",   "Idle",
                                        "InstallationFailed", "Installing",       "Installed",
                                        "InstallRebooting",   "InstallScheduled", "InstallVerificationFailed",
                                        "InvalidSignature",   "SignatureVerified"};
    return status >= 0 && status <= 13 ? names[status] : "Idle";
}

int judgeUpdateFirmwareStatus(int pile, const _OCPP201_CMD64_UpdateFirmwareRequest &request)
{
    // -1 is the record's default, so a request that carried no id is refused here.
    if (request.requestId == -1)
        return JudgeRejected;
    // idle statuses, no machine running and no request waiting for its time
    if (!updateFirmware.idle())
        return JudgeBusy;
    // Both texts are needed later as files for the updater, so an empty one ends the request
    // before anything is written.
    if (!request.signingCertificate[0] || !request.signature[0])
        return JudgeRejected;
    if (COcpp201Util::verfyCertificate(QByteArray(request.signingCertificate)))
        return JudgeInvalidCertificate;
    // The busy test has to stand before this point: a running signed update was given these same
    // two paths, and writing now would replace its files. The path is relative to the working
    // directory.
    QDir().mkpath(QStringLiteral("../download"));
    if (!writeWhole(firmware::SIGNING_CERT, request.signingCertificate))
        return JudgeRejected;
    // Has its own result so that the log tells it from a failed certificate write; the central
    // system sees Rejected for both.
    if (!writeWhole(firmware::SIGNATURE_FILE, request.signature))
        return JudgeSignatureNotWritten;
    _SYS_pile_PARAM &p = g_SYS_pileparam[pile];
    My_Timestamp ts;
    const qint64 retrieve = ts.Get_MY_timestamp(p.SYS_officetime, request.retrieveDateTime);
    const qint64 install = ts.Get_MY_timestamp(p.SYS_officetime, request.installDateTime);
    // in place before the updater can take the request and report on it
    p.updateFirmwareRequestId = request.requestId;
    p.updateFirmwareRetries = request.retries;
    p.updateFirmwareRetryInterval = request.retryInterval;
    // Type 2 makes updaterReport read the signed status and translate it with the signed table.
    p.updateFirmwareType = 2;
    // Hands over the file paths rather than the contents, so both files must be complete by now.
    updateFirmware.setSignedRequest(QByteArray(request.location), retrieve, install,
                                    QString::fromLatin1(firmware::SIGNING_CERT),
                                    QString::fromLatin1(firmware::SIGNATURE_FILE));
    return JudgeAccepted;
}

void handleRecvBuf64(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP201_CMD64_UpdateFirmwareRequest request;
    COcpp201Util::parseJson64(m.payload, request);
    const int pile = r.pileIndex();
    // Both values start as refusals, so an unusable location needs no branch of its own. A busy
    // updater, for example, is logged as result 9 but still answered with status 1, Rejected.
    int status = UPDATE_FW_REJECTED;
    int judged = JudgeRejected;
    if (usableLocation(request.location)) {
        judged = judgeUpdateFirmwareStatus(pile, request);
        if (judged == JudgeAccepted) {
            status = UPDATE_FW_ACCEPTED;
        } else if (judged == JudgeInvalidCertificate) {
            // The one refusal that gets its own answer status and also raises a security event.
            status = UPDATE_FW_INVALID_CERTIFICATE;
            COcpp201Util::setSecurityEventIDBuff(14);
        }
    }
    ocpp201::logPlatform(QStringLiteral("Recv/Cmd/64"), QStringLiteral("judge"),
                         QStringLiteral("request %1: result %2").arg(request.requestId).arg(judged));
    // The block carries the raw message id, which encodeSendBuf64 needs to match the answer to its
    // request, and the status, whose values 0 to 4 fit one byte.
    const SignalArgBlock b = ocpp::answerBlock(m.rawId, uint8_t(status));
    r.OCPP20_SendSignal_Post(0, OCPP_201_CMD_UpdateFirmware, b.bytes);
    // the notice follows the answer, which the same pass sends first
    if (status == UPDATE_FW_ACCEPTED) {
        My_Timestamp ts;
        const qint64 retrieve = ts.Get_MY_timestamp(g_SYS_pileparam[pile].SYS_officetime, request.retrieveDateTime);
        // Strictly earlier: with the clock at 1000, a retrieve time of 1600 is announced as
        // scheduled, while 1000 or less sets no scheduled status.
        if (qint64(ts.Getlocalcurrenttimestamp()) < retrieve)
            updateFirmware.SetSignedUpdateFirmwareStatus(CUpdateFirmware::SFW_DownloadScheduled);
    }
}

void encodeSendBuf64(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_UpdateFirmware);
    _OCPP201_CMD64_UpdateFirmwareResponse answer;
    // Only the status travels in the block; statusInfo keeps its defaults.
    answer.status = b.bytes[0];
    w.writeCallResult(OCPP_201_CMD_UpdateFirmware, ocpp::blockRawId(b), COcpp201Util::encodeJson64(answer));
}

void handleRecvBuf15(COcpp20PlatFormReadThread &r, const OcppMessage &)
{
    // The content of the central system's answer is not used; its arrival alone is signalled.
    r.OCPP20_RcvSignal_Post(0, OCPP_201_CMD_FirmwareStatusNotification);
}

} // namespace ocpp201fw

void ocpp201RegisterFirmware()
{
    COcpp20PlatFormReadThread::setRequestHandler(OCPP_201_CMD_UpdateFirmware, ocpp201fw::handleRecvBuf64);
    COcpp20PlatFormWriteThread::setAnswerEncoder(OCPP_201_CMD_UpdateFirmware, ocpp201fw::encodeSendBuf64);
    COcpp20PlatFormReadThread::setAnswerHandler(OCPP_201_CMD_FirmwareStatusNotification, ocpp201fw::handleRecvBuf15);
    COcpp20PlatFormWriteThread::setStationEncoder(
        OCPP_201_CMD_FirmwareStatusNotification, [](COcpp20PlatFormWriteThread &w, int slot) -> uint8_t {
            // Status reports leave through slot 0 only; a signal on another slot is cleared so
            // that it does not stay pending, and nothing is sent for it.
            if (slot != 0) {
                w.OCPP20_SendSignal_Clear(uint8_t(slot), OCPP_201_CMD_FirmwareStatusNotification);
                return 0;
            }
            return w.encodeSendBuf15();
        });
}
