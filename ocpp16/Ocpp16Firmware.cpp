/*
 * Takes firmware update requests from the central system and reports the progress of the updates
 * they start. Each request handler reads the payload in the reader, gives accepted work to the
 * shared updateFirmware object and posts an answer block on slot 0; the matching encoder in the
 * writer turns that block into the call result. Progress runs the other way: the two status
 * encoders take the head of the writer's status queue, or the updater's present status when
 * nothing is queued, and send it as a call of the station. None of this takes effect until
 * registerFirmware has installed the functions.
 */
#include "Ocpp16Firmware.h"

#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "COcpp16Util.h"
#include "CUpdateFirmware.h"
#include "OcppAnswerBlock.h"
#include "OcppLog.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "runtime/My_Timestamp.h"
#include "runtime/SecurityEvents.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <string>

namespace {

using R = COcpp16PlatFormReadThread;
using W = COcpp16PlatFormWritThread;

// Answer codes for SignedUpdateFirmware. They travel in byte 0 of the answer block and index the
// text table in encodeSendBuf57, so a changed number changes the text sent: 3 picks
// "InvalidCertificate".
constexpr uint8_t kAccepted = 0;
constexpr uint8_t kRejected = 1;
constexpr uint8_t kInvalidCertificate = 3;

// The text fields keep what their record fields hold. A location that does
// not fit is refused: a cut one names another file.
constexpr size_t kLocationMax = 511;
constexpr int kTimeMax = 39;

// Shortens by bytes and leaves a text of exactly max bytes as it is. It takes the text by value,
// so the caller's string changes only when the result is assigned back.
std::string cut(std::string text, size_t max)
{
    if (text.size() > max)
        text.resize(max);
    return text;
}

// Station-clock seconds of a received time (the station clock runs at the
// pile's office offset); a missing or short text gives the current time, so
// the request is due at once.
qint64 epochOf(int pile, const std::string &text)
{
    // The zeroed buffer stays an empty string when there is no text to convert, and that is what
    // Get_MY_timestamp then receives.
    char normalised[64] = {};
    if (!text.empty())
        COcppTime::transUTCtimeToStdtime(text.c_str(), normalised, 0);
    return My_Timestamp().Get_MY_timestamp(g_SYS_pileparam[pile].SYS_officetime, normalised);
}

// Replaces the whole file and returns true only if every byte was accepted. The flush empties
// QFile's own buffer, so a write error held back until then still turns the result to false. The
// file is closed when f goes out of scope.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(text) == text.size() && f.flush();
}

// ---- UpdateFirmware (20) ----------------------------------------------------------

void handleRecvBuf20(R &r, const OcppMessage &m)
{
    std::string location, retrieveDate;
    int retries = 0, retryInterval = 0;
    m.payload.get("location", location);
    m.payload.get("retrieveDate", retrieveDate);
    m.payload.get("retries", retries);
    m.payload.get("retryInterval", retryInterval);
    // Checked before the updater is touched. The call error is the whole answer, so the function
    // returns without posting an answer block. 511 characters still pass, 512 are refused.
    if (location.size() > kLocationMax) {
        ocpp::logPlatform(QStringLiteral("ParseJson/Cmd/20/REQ"), QStringLiteral("location"),
                          QStringLiteral("refused: longer than %1 characters").arg(kLocationMax));
        r.writeCallError(m.rawId, "PropertyConstraintViolation", "location longer than 511 characters");
        return;
    }
    // Unlike the location, an overlong time is shortened and the request goes on.
    retrieveDate = cut(retrieveDate, kTimeMax);
    ocpp::logPlatform(QStringLiteral("ParseJson/Cmd/20/REQ"), QStringLiteral("retries"),
                      QStringLiteral("[retries = %1][retryInterval = %2]").arg(retries).arg(retryInterval));
    const QByteArray url = QByteArray::fromStdString(location);
    // A request during an update changes only the stored location.
    if (updateFirmware.idle())
        updateFirmware.setPlainRequest(url, epochOf(r.pileIndex(), retrieveDate));
    else
        updateFirmware.setPlainLocation(url);
    // The same block is posted whether the updater was idle or busy, because the UpdateFirmware
    // answer has no field that could tell the two apart.
    SignalArgBlock b = ocpp::answerBlock(m.rawId, 0);
    r.OCPP16_SendSignal_Post(0, OCPP16_UpdateFirmware, &b);
}

void encodeSendBuf20(W &w, int slot)
{
    // The block carries the raw id of the request, which the call result must repeat so that the
    // central system can match it.
    SignalArgBlock &b = w.argBlock(slot, OCPP16_UpdateFirmware);
    w.writeCallResult(OCPP16_UpdateFirmware, ocpp::blockRawId(b), QByteArrayLiteral("{}"));
}

// ---- SignedUpdateFirmware (57) ------------------------------------------------------

struct SignedRequest {
    int requestId = 0;
    std::string location, retrieveDateTime, installDateTime, signingCertificate, signature;
};

// Decides a signed request and, if it passes, hands it to the updater. Returns 0 when accepted and
// 3 for a bad certificate; 1 and 2 both end as "Rejected" in handleRecvBuf57. The request id and
// the updater are changed only after both files are written, so a failed write starts no update.
int judgeRecv57Status(int pile, const SignedRequest &q)
{
    // The certificate is checked first, also while an update runs.
    const QByteArray pem = QByteArray::fromStdString(q.signingCertificate);
    // The two checks read in opposite senses: a non-zero result from verfyCertificate refuses the
    // certificate, while isIssuedByManufacturerRoot must return true.
    if (COcpp16Util::verfyCertificate(pem) || !COcpp16Util::isIssuedByManufacturerRoot(pem))
        return 3;
    // A retrieveTime other than 0 blocks a new request even when the updater is idle. A plain
    // UpdateFirmware is treated differently: it may still change the location during an update.
    if (!updateFirmware.idle() || updateFirmware.retrieveTime.load() != 0)
        return 1;
    QDir().mkpath(QStringLiteral("../download"));
    if (!writeText(QString::fromLatin1(firmware::SIGNING_CERT), pem))
        return 1;
    if (!writeText(QString::fromLatin1(firmware::SIGNATURE_FILE), QByteArray::fromStdString(q.signature)))
        return 2;
    // Kept because every SignedFirmwareStatusNotification has to name the request it belongs to.
    g_SYS_pileparam[pile].updateFirmwareRequestId = q.requestId;
    // The updater gets the paths of the certificate and signature files, not their contents, so
    // both files must be complete before this call.
    updateFirmware.setSignedRequest(QByteArray::fromStdString(q.location), epochOf(pile, q.retrieveDateTime),
                                    epochOf(pile, q.installDateTime), QString::fromLatin1(firmware::SIGNING_CERT),
                                    QString::fromLatin1(firmware::SIGNATURE_FILE));
    return 0;
}

void handleRecvBuf57(R &r, const OcppMessage &m)
{
    SignedRequest q;
    m.payload.get("requestId", q.requestId);
    ocpp::CJsonObject fw;
    if (m.payload.get("firmware", fw)) {
        fw.get("location", q.location);
        fw.get("retrieveDateTime", q.retrieveDateTime);
        fw.get("installDateTime", q.installDateTime);
        fw.get("signingCertificate", q.signingCertificate);
        fw.get("signature", q.signature);
    }
    q.retrieveDateTime = cut(q.retrieveDateTime, kTimeMax);
    q.installDateTime = cut(q.installDateTime, kTimeMax);
    // Rejected is the starting value, so an empty, overlong or invalid location needs no branch of
    // its own. Such a request never reaches the certificate check, writes no file and raises no
    // security event.
    uint8_t answer = kRejected;
    const QUrl url(QString::fromStdString(q.location), QUrl::TolerantMode);
    if (!q.location.empty() && q.location.size() <= kLocationMax && url.isValid()) {
        switch (judgeRecv57Status(r.pileIndex(), q)) {
        case 0:
            answer = kAccepted;
            break;
        case 3:
            answer = kInvalidCertificate;
            // The event goes out in addition to the answer; the other refusals raise none.
            tcu::raiseSecurityEvent(OCPP16_SE_InvalidFirmwareSigningCertificate);
            break;
        default:
            answer = kRejected;
            break;
        }
    }
    SignalArgBlock b = ocpp::answerBlock(m.rawId, answer);
    r.OCPP16_SendSignal_Post(0, OCPP16_SignedUpdateFirmware, &b);
}

void encodeSendBuf57(W &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_SignedUpdateFirmware);
    static const char *const texts[] = {"Accepted", "Rejected", "AcceptedCanceled", "InvalidCertificate",
                                        "RevokedCertificate"};
    const uint8_t code = b.bytes[0];
    // A code above 4 has no text in the table and gives an empty object instead of an index past
    // its end.
    w.writeCallResult(OCPP16_SignedUpdateFirmware, ocpp::blockRawId(b),
                      code <= 4 ? ocpp::statusPayload(texts[code]) : QByteArrayLiteral("{}"));
}

// ---- status reports -----------------------------------------------------------------

uint8_t encodeSendBuf19(W &w, int slot)
{
    if (slot != 0) {
        w.OCPP16_SendSignal_Clear(uint8_t(slot), OCPP16_FirmwareStatusNotification);
        return 0;
    }
    // A queued change is reported as it was; a triggered report says the
    // current status.
    uint8_t status = uint8_t(updateFirmware.GetUpdateFirmwareStatus(false));
    const bool queued = w.headStatus(OCPP16_FirmwareStatusNotification, status);
    const char *name = ocpp16::firmwareStatusName(status);
    const QByteArray payload = *name ? ocpp::statusPayload(name) : QByteArrayLiteral("{}");
    uint8_t result = 1;
    // When the call cannot be encoded, the signal is cleared so that the writer does not come back
    // to it, and the result stays 1.
    if (w.encodeCall(0, OCPP16_FirmwareStatusNotification, payload))
        result = w.Ocpp16SendBuf(OCPP16_FirmwareStatusNotification, 0, false);
    else
        w.OCPP16_SendSignal_Clear(0, OCPP16_FirmwareStatusNotification);
    // Called whether or not encoding worked, but only for a status that came from the queue; a
    // triggered report took nothing from it.
    if (queued)
        w.statusSent(OCPP16_FirmwareStatusNotification);
    return result;
}

uint8_t encodeSendBuf58(W &w, int slot)
{
    if (slot != 0) {
        w.OCPP16_SendSignal_Clear(uint8_t(slot), OCPP16_SignedFirmwareStatusNotification);
        return 0;
    }
    uint8_t status = 0;
    const bool queued = w.headStatus(OCPP16_SignedFirmwareStatusNotification, status);
    // Example: if 12 (InvalidSignature) is reported and the updater still reads 12, it is read
    // again with true. If it has meanwhile moved to 3 (Downloading), it is left alone so that the
    // newer status is not lost.
    if (queued) {
        // Once a final or passing status has been reported the updater reads
        // Idle again, unless it has moved on meanwhile.
        if (updateFirmware.GetSignedUpdateFirmwareStatus(false) == status)
            updateFirmware.GetSignedUpdateFirmwareStatus(true);
    } else {
        // Nothing is queued, so this is a triggered report, and the same call that reads the
        // status also does the step back to Idle.
        status = uint8_t(updateFirmware.GetSignedUpdateFirmwareStatus(true));
    }
    // Built by hand because the request id stands beside the status as a bare number. The names
    // are fixed texts without quotes, so they need no escaping.
    const QByteArray payload = QByteArrayLiteral("{\"status\":\"") + ocpp16::signedFirmwareStatusName(status)
                               + QByteArrayLiteral("\",\"requestId\":")
                               + QByteArray::number(g_SYS_pileparam[0].updateFirmwareRequestId) + '}';
    uint8_t result = 1;
    if (w.encodeCall(0, OCPP16_SignedFirmwareStatusNotification, payload))
        result = w.Ocpp16SendBuf(OCPP16_SignedFirmwareStatusNotification, 0, true);
    else
        w.OCPP16_SendSignal_Clear(0, OCPP16_SignedFirmwareStatusNotification);
    if (queued)
        w.statusSent(OCPP16_SignedFirmwareStatusNotification);
    return result;
}

} // namespace

namespace ocpp16 {

const char *firmwareStatusName(int status)
{
    // The position in the table is the status code. Place 0 is empty because plain statuses start
    // at 1, and encodeSendBuf19 sends an empty object for an empty name.
    static const char *const names[] = {"",     "Downloaded",         "DownloadFailed", "Downloading",
                                        "Idle", "InstallationFailed", "Installing",     "Installed"};
    return status >= 1 && status <= 7 ? names[status] : "";
}

const char *signedFirmwareStatusName(int status)
{
    // Here the codes start at 0, and they differ from the plain ones: 4 is "DownloadScheduled",
    // not "Idle". The two sets must not be mixed.
    static const char *const names[] = {"Idle",
                                        "Downloaded",
                                        "DownloadFailed",
                                        "Downloading",
                                        "DownloadScheduled",
                                        "DownloadPaused",
                                        "InstallationFailed",
                                        "Installing",
                                        "Installed",
                                        "InstallRebooting",
                                        "InstallScheduled",
                                        "InstallVerificationFailed",
                                        "InvalidSignature",
                                        "SignatureVerified"};
    return status >= 0 && status <= 13 ? names[status] : "";
}

// Requests of the central system need a pair, a handler in the reader and an answer encoder in the
// writer. The status reports start at the station and so get a station encoder instead.
void registerFirmware()
{
    R::setRequestHandler(OCPP16_UpdateFirmware, handleRecvBuf20);
    W::setAnswerEncoder(OCPP16_UpdateFirmware, encodeSendBuf20);
    R::setRequestHandler(OCPP16_SignedUpdateFirmware, handleRecvBuf57);
    W::setAnswerEncoder(OCPP16_SignedUpdateFirmware, encodeSendBuf57);
    W::setStationEncoder(OCPP16_FirmwareStatusNotification, encodeSendBuf19);
    W::setStationEncoder(OCPP16_SignedFirmwareStatusNotification, encodeSendBuf58);
    // SignedFirmwareStatusNotification goes without waiting: its answers are dropped.
    R::setAnswerHandler(OCPP16_SignedFirmwareStatusNotification, [](R &, const OcppMessage &) {});
}

} // namespace ocpp16
