/*
 * Serves the central system's requests to install, report and delete root certificates. For each
 * action a handler called with the read thread does the file work and posts an answer block, and
 * the matching encoder called with the write thread turns that block into the reply. The lasting
 * state is on disk: for each of two root types an active file and at most one backup. Installing
 * over a root copies the old one to the backup, and deleting the active root brings the backup
 * back.
 */
#include "Ocpp16Certificates.h"

#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "Ocpp16SecurityRecords.h"
#include "OcppAnswerBlock.h"
#include "OcppLog.h"
#include "runtime/SecurityEvents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using certsvc::kCentralSystemRoot;
using certsvc::kCentralSystemRootBackup;
using certsvc::kManufacturerRoot;
using certsvc::kManufacturerRootBackup;

struct RootFiles {
    QString file;
    QString backup;
};

// Type 1 is the central system's root and type 2 the manufacturer's. Any other type gives two
// empty names, which handleRecvBuf52 tests for before it reads.
RootFiles rootFiles(int certificateType)
{
    if (certificateType == 1)
        return {QString::fromLatin1(kCentralSystemRoot), QString::fromLatin1(kCentralSystemRootBackup)};
    if (certificateType == 2)
        return {QString::fromLatin1(kManufacturerRoot), QString::fromLatin1(kManufacturerRootBackup)};
    return {};
}

bool readWhole(const QString &path, QByteArray &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out = f.readAll();
    // readAll has no failure result of its own, so the device error is what tells a broken read
    // from a complete one. An empty file is a success with empty bytes.
    return f.error() == QFileDevice::NoError;
}

// Written to a temporary file and renamed over the target: a failed write
// leaves the previous file as it was.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    // The commit is reached only after a complete write. Without it QSaveFile discards the
    // temporary file and the target is not touched.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

void logCert(int action, const QString &key, const QString &value)
{
    ocpp::logPlatform(QStringLiteral("Recv/Cmd/%1").arg(action), key, value);
}

// Copies a text only if it fits with its terminating zero, so a field of 65 bytes takes up to 64
// characters. A longer text is not cut: the field stays empty and the result is false.
template <size_t N>
bool copyFitting(char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    if (text.size() > N - 1)
        return false;
    std::memcpy(field, text.data(), text.size());
    return true;
}

// ---- InstallCertificate (51) -------------------------------------------------------

bool parseJson51(const OcppMessage &m, _OCPP16_DATA_51_REQ &req)
{
    std::string typeText;
    m.payload.get("certificateType", typeText);
    m.payload.get("certificate", req.certificate);
    req.certificateType = COcpp16Util::getCertificateType(typeText.c_str());
    // Type 0 stands for a text that is neither root type. The caller then answers with a call
    // error instead of a status.
    return req.certificateType != 0;
}

// Shared exit for each Rejected result of installCertificate, failed file writes included, so that
// answer comes with its security event.
uint8_t rejectWith15()
{
    tcu::raiseSecurityEvent(OCPP16_SE_InvalidCentralSystemCertificate);
    return OCPP16_51_Rejected;
}

// Checks the certificate before any file is touched, then keeps one generation of history. With no
// root present, A is simply written. Installing B copies A to the backup and makes B active.
// Installing C is then rejected until a delete has used up the backup.
uint8_t installCertificate(const _OCPP16_DATA_51_REQ &req)
{
    const QByteArray pem = QByteArray::fromStdString(req.certificate);
    // A non-zero result means the certificate failed the check.
    if (COcpp16Util::verfyCertificate(pem)) {
        tcu::raiseSecurityEvent(OCPP16_SE_InvalidChargePointCertificate);
        logCert(51, QStringLiteral("certificate"), QStringLiteral("not valid"));
        return rejectWith15();
    }
    // Only a root the station's own verifier can use for its purpose: one
    // it would refuse would cut the link or refuse every firmware package.
    const certsvc::RootUse use =
        req.certificateType == 1 ? certsvc::RootUse::CentralSystemLink : certsvc::RootUse::FirmwareSigning;
    const QString refusal = certsvc::rootRefusal(pem, use);
    if (!refusal.isEmpty()) {
        logCert(51, QStringLiteral("certificate"), QStringLiteral("not usable as the root: %1").arg(refusal));
        return rejectWith15();
    }
    const RootFiles files = rootFiles(req.certificateType);
    // The result is not tested here, because a missing directory shows up below when the new file
    // cannot be opened.
    QDir().mkpath(QFileInfo(files.file).absolutePath());
    if (QFileInfo::exists(files.file)) {
        // A zero result for the new certificate against the active one ends in Failed, with both
        // files left as they are. This comes before the backup test, so it is also the answer when
        // a backup exists.
        if (COcpp16Util::compareCertificate(pem, files.file) == 0)
            return OCPP16_51_Failed;
        // one replacement; a further one needs a DeleteCertificate first
        if (QFileInfo::exists(files.backup)) {
            logCert(51, QStringLiteral("backup"), QStringLiteral("already kept"));
            return rejectWith15();
        }
        QByteArray previous;
        // The old root is copied, not moved, so the active file stays in place until the new one
        // is renamed over it. If the copy fails, the install stops before the active root is
        // replaced.
        if (!readWhole(files.file, previous) || !writeWhole(files.backup, previous)) {
            logCert(51, QStringLiteral("backup"), QStringLiteral("not written"));
            return rejectWith15();
        }
    }
    if (!writeWhole(files.file, pem)) {
        logCert(51, QStringLiteral("certificate"), QStringLiteral("not written"));
        return rejectWith15();
    }
    return OCPP16_51_Accepted;
}

void handleRecvBuf51(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP16_DATA_51_REQ req;
    if (!parseJson51(m, req)) {
        // outside the schema's two values: the request is not served
        r.writeCallError(m.rawId, "PropertyConstraintViolation", "certificateType");
        return;
    }
    // The block carries the request's id and the status, which encodeSendBuf51 reads back from the
    // first byte.
    SignalArgBlock b = ocpp::answerBlock(m.rawId, installCertificate(req));
    r.OCPP16_SendSignal_Post(0, OCPP16_InstallCertificate, &b);
}

void encodeSendBuf51(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_InstallCertificate);
    // Indexed by the status code, so the order must follow the OCPP16_51 values. A code above 2
    // gives an empty status text instead of a read past the table.
    static const char *const texts[] = {"Accepted", "Failed", "Rejected"};
    const uint8_t s = b.bytes[0];
    w.writeCallResult(OCPP16_InstallCertificate, ocpp::blockRawId(b), ocpp::statusPayload(s <= 2 ? texts[s] : ""));
}

// ---- GetInstalledCertificateIds (52) -----------------------------------------------

void parseJson52(const OcppMessage &m, _OCPP16_DATA_52_REQ &req)
{
    std::string typeText;
    m.payload.get("certificateType", typeText);
    req.certificateType = COcpp16Util::getCertificateType(typeText.c_str());
}

void placeText(SignalArgBlock &b, int at, int size, const QByteArray &text)
{
    // A longer text is cut at size and no terminator is written. A shorter text therefore needs
    // zero bytes after it in the block, or blockText would read on into them.
    std::memcpy(b.bytes + at, text.constData(), size_t(text.size() < size ? text.size() : size));
}

QByteArray blockText(const SignalArgBlock &b, int at, int size)
{
    const char *p = reinterpret_cast<const char *>(b.bytes + at);
    // The search for the end is bounded by size, because a text that fills its area has no
    // terminating zero.
    return QByteArray(p, int(::strnlen(p, size_t(size))));
}

void handleRecvBuf52(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP16_DATA_52_REQ req;
    parseJson52(m, req);
    // NotFound is the starting answer and is replaced only when both hashes could be made. An
    // unknown type, a missing or unreadable file and a certificate without hashes thus all end the
    // same way.
    SignalArgBlock b = ocpp::answerBlock(m.rawId, OCPP16_52_NotFound);
    const RootFiles files = rootFiles(req.certificateType);
    QByteArray pem;
    if (!files.file.isEmpty() && readWhole(files.file, pem)) {
        QByteArray nameHash;
        QByteArray keyHash;
        QByteArray serial;
        // The algorithm is fixed here, and encodeSendBuf52 names the same constant in the reply,
        // so the two must change together.
        COcpp16Util::GetCertificateHash(certsvc::HashSha256, pem, nameHash, keyHash, serial);
        if (!nameHash.isEmpty() && !keyHash.isEmpty()) {
            b.bytes[0] = OCPP16_52_Accepted;
            placeText(b, kBlock52IssuerNameHash, certsvc::kHashTextMax, nameHash);
            placeText(b, kBlock52IssuerKeyHash, certsvc::kHashTextMax, keyHash);
            placeText(b, kBlock52SerialNumber, certsvc::kSerialTextMax, serial);
        }
    }
    r.OCPP16_SendSignal_Post(0, OCPP16_GetInstalledCertificateIds, &b);
}

void encodeSendBuf52(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_GetInstalledCertificateIds);
    ocpp::CJsonObject payload;
    // A status byte that is neither of the two codes leaves the payload without a status.
    if (b.bytes[0] == OCPP16_52_Accepted) {
        payload.add("status", std::string("Accepted"));
        ocpp::CJsonObject entry;
        entry.add("hashAlgorithm", std::string(COcpp16Util::getHashType(certsvc::HashSha256)));
        entry.add("issuerNameHash", blockText(b, kBlock52IssuerNameHash, certsvc::kHashTextMax).toStdString());
        entry.add("issuerKeyHash", blockText(b, kBlock52IssuerKeyHash, certsvc::kHashTextMax).toStdString());
        entry.add("serialNumber", blockText(b, kBlock52SerialNumber, certsvc::kSerialTextMax).toStdString());
        // One root file gives one entry, but the reply carries it inside an array, which has to
        // exist before the entry is added.
        payload.addEmptySubArray("certificateHashData");
        payload["certificateHashData"].add(entry);
    } else if (b.bytes[0] == OCPP16_52_NotFound) {
        payload.add("status", std::string("NotFound"));
    }
    w.writeCallResult(OCPP16_GetInstalledCertificateIds, ocpp::blockRawId(b),
                      QByteArray::fromStdString(payload.toString()));
}

// ---- DeleteCertificate (53) ----------------------------------------------------------

void parseJson53(const OcppMessage &m, _OCPP16_DATA_53_REQ &req)
{
    ocpp::CJsonObject data;
    m.payload.get("certificateHashData", data);
    std::string algorithm;
    std::string nameHash;
    std::string keyHash;
    std::string serial;
    data.get("hashAlgorithm", algorithm);
    data.get("issuerNameHash", nameHash);
    data.get("issuerKeyHash", keyHash);
    data.get("serialNumber", serial);
    req.hashAlgorithm = COcpp16Util::getHashTypeNum(algorithm.c_str());
    // every field is copied, whether or not an earlier one fitted
    const bool nameFits = copyFitting(req.issuerNameHash, nameHash);
    const bool keyFits = copyFitting(req.issuerKeyHash, keyHash);
    const bool serialFits = copyFitting(req.serialNumber, serial);
    // One text that is too long makes the whole request unmatchable, so an emptied field is not
    // compared with a real certificate.
    req.fits = nameFits && keyFits && serialFits;
}

// The root file matches the request's hash data (exact texts): it is deleted
// and its backup, if any, takes its place. The central system's root without
// a backup is kept: it is the link's only trust anchor.
void checkDeleteCertFile(const QString &file, const QString &backup, bool linkAnchor, const _OCPP16_DATA_53_REQ &req,
                         uint8_t &status)
{
    QByteArray pem;
    // Each early return leaves the status as the caller set it, so a root that cannot be read or
    // does not match adds nothing to the answer.
    if (!req.fits || !readWhole(file, pem))
        return;
    QByteArray nameHash;
    QByteArray keyHash;
    QByteArray serial;
    // The hashes are made afresh from the file with the algorithm the request names, since the two
    // sides can only be compared under the same one.
    COcpp16Util::GetCertificateHash(req.hashAlgorithm, pem, nameHash, keyHash, serial);
    // Empty computed hashes are ruled out first; otherwise a certificate that could not be hashed
    // would match a request with empty texts.
    if (nameHash.isEmpty() || keyHash.isEmpty() || nameHash != req.issuerNameHash || keyHash != req.issuerKeyHash
        || serial != req.serialNumber)
        return;
    const bool hasBackup = QFileInfo::exists(backup);
    bool done;
    // With active root B and backup A, deleting B makes A active and leaves no backup. A further
    // request to delete A is then refused with Failed for the central system's root, while a
    // manufacturer's root is removed.
    if (linkAnchor && !hasBackup) {
        logCert(53, QStringLiteral("kept"), QStringLiteral("the central system's only root"));
        done = false;
    } else if (hasBackup) {
        // the backup replaces the file in one step
        done = std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(file).constData()) == 0;
    } else {
        done = QFile::remove(file);
    }
    // Failed outlasts Accepted in either order: if both roots match and only one can be deleted,
    // the answer is Failed.
    if (!done)
        status = OCPP16_53_Failed;
    else if (status != OCPP16_53_Failed)
        status = OCPP16_53_Accepted;
}

void handleRecvBuf53(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP16_DATA_53_REQ req;
    parseJson53(m, req);
    // The request names no root type, so both active files are checked one after the other and
    // share this status. It stays NotFound if neither matches.
    uint8_t status = OCPP16_53_NotFound;
    checkDeleteCertFile(QString::fromLatin1(kCentralSystemRoot), QString::fromLatin1(kCentralSystemRootBackup), true,
                        req, status);
    checkDeleteCertFile(QString::fromLatin1(kManufacturerRoot), QString::fromLatin1(kManufacturerRootBackup), false,
                        req, status);
    SignalArgBlock b = ocpp::answerBlock(m.rawId, status);
    r.OCPP16_SendSignal_Post(0, OCPP16_DeleteCertificate, &b);
}

void encodeSendBuf53(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_DeleteCertificate);
    // The order must follow the OCPP16_53 values; the third text differs from the one for
    // installing.
    static const char *const texts[] = {"Accepted", "Failed", "NotFound"};
    const uint8_t s = b.bytes[0];
    w.writeCallResult(OCPP16_DeleteCertificate, ocpp::blockRawId(b), ocpp::statusPayload(s <= 2 ? texts[s] : ""));
}

} // namespace

namespace ocpp16 {

// Each action needs both registrations: the handler only posts a block, and the encoder is what
// writes the reply from it.
void registerCertificates()
{
    using R = COcpp16PlatFormReadThread;
    using W = COcpp16PlatFormWritThread;
    R::setRequestHandler(OCPP16_InstallCertificate, handleRecvBuf51);
    W::setAnswerEncoder(OCPP16_InstallCertificate, encodeSendBuf51);
    R::setRequestHandler(OCPP16_GetInstalledCertificateIds, handleRecvBuf52);
    W::setAnswerEncoder(OCPP16_GetInstalledCertificateIds, encodeSendBuf52);
    R::setRequestHandler(OCPP16_DeleteCertificate, handleRecvBuf53);
    W::setAnswerEncoder(OCPP16_DeleteCertificate, encodeSendBuf53);
}

} // namespace ocpp16
