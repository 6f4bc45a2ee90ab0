/*
 * Unpacks a tar archive into a fresh staging folder and decides whether the unpacked tree is the
 * one its signer described. unpackTar makes two passes over the same open file: readMembers walks
 * the headers and collects the entries to create, and only when the whole walk has succeeded are
 * they written from their recorded offsets. verifyManifest looks at the folder alone, so it has to
 * run after unpackTar on the same stagingDir. It follows a chain from the root to the signer
 * certificate, the manifest signature and the file hashes. safeRelativePath filters names from
 * both the archive and the manifest.
 */
#include "FirmwarePackage.h"

#include "runtime/CUtil.h"
#include "runtime/CertificateServices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <vector>

namespace firmware {

namespace {

// Tar is laid out in blocks of this size: a header fills one, and member data is padded up to the
// next boundary.
constexpr int kBlock = 512;
constexpr char kManifest[] = "update.sha256";
constexpr char kSignature[] = "update.sig";
constexpr char kSigner[] = "signer.pem";

// name ends up as the cleaned relative path, and dataOffset is an absolute position in the
// archive, so the copying pass can seek straight to the data without parsing headers again.
struct Member {
    QString name;
    char type = '0';
    qint64 size = 0;
    qint64 dataOffset = 0;
};

// A NUL- or field-terminated text of a header field.
QByteArray field(const char *p, int len)
{
    int n = 0;
    while (n < len && p[n] != '\0')
        ++n;
    return QByteArray(p, n);
}

// Parses a tar number: leading blanks or NULs, octal digits, then nothing but blanks or NULs.
// "00000001750" gives 1000. A field without a digit is refused, and so is a size in the binary
// (base-256) form, whose first byte is no octal digit.
bool octal(const char *p, int len, qint64 &value)
{
    value = 0;
    int i = 0;
    while (i < len && (p[i] == ' ' || p[i] == '\0'))
        ++i;
    bool any = false;
    for (; i < len && p[i] >= '0' && p[i] <= '7'; ++i) {
        // Checked before the multiplication, so value never passes 2^53 + 7. That also leaves
        // readMembers room to add offsets and padding to a size without overflowing.
        if (value > (Q_INT64_C(1) << 50))
            return false;
        value = value * 8 + (p[i] - '0');
        any = true;
    }
    for (; i < len; ++i) {
        if (p[i] != ' ' && p[i] != '\0')
            return false;
    }
    return any;
}

// The header checksum is the sum of all 512 bytes taken as unsigned, with its own eight bytes (148
// to 155) counted as blanks, which adds 8 * 32 = 256.
bool checksumOk(const unsigned char *h)
{
    qint64 stored = 0;
    if (!octal(reinterpret_cast<const char *>(h) + 148, 8, stored))
        return false;
    qint64 sum = 0;
    for (int i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : h[i];
    return sum == stored;
}

bool allZero(const QByteArray &b)
{
    for (char c : b) {
        if (c != '\0')
            return false;
    }
    return true;
}

// Reads every header; nothing is written.
bool readMembers(QFile &tar, std::vector<Member> &members, QString &error)
{
    const qint64 total = tar.size();
    qint64 pos = 0;
    while (true) {
        if (pos + kBlock > total) {
            error = QStringLiteral("archive ends inside a header");
            return false;
        }
        tar.seek(pos);
        const QByteArray h = tar.read(kBlock);
        if (h.size() != kBlock) {
            error = QStringLiteral("archive unreadable");
            return false;
        }
        // One zero block is enough to end the archive. It has to be there: a file that stops right
        // after its last member fails the length check above instead.
        if (allZero(h))
            break;
        const auto *u = reinterpret_cast<const unsigned char *>(h.constData());
        if (!checksumOk(u)) {
            error = QStringLiteral("damaged header");
            return false;
        }
        Member m;
        m.type = h.at(156);
        QByteArray name = field(h.constData(), 100);
        // A ustar header can split a long path in two: prefix "upgrade/lib" and name "a.so" stand
        // for "upgrade/lib/a.so". Without the magic the bytes at 345 have no such meaning and are
        // left alone.
        if (h.mid(257, 5) == "ustar") {
            const QByteArray prefix = field(h.constData() + 345, 155);
            if (!prefix.isEmpty())
                name = prefix + '/' + name;
        }
        if (!octal(h.constData() + 124, 12, m.size) || m.size < 0) {
            error = QStringLiteral("bad member size");
            return false;
        }
        m.name = QString::fromUtf8(name);
        m.dataOffset = pos + kBlock;
        // Only plain files and folders are taken: links, devices, FIFOs and
        // extension headers (long names, pax) refuse the package.
        const bool file = m.type == '0' || m.type == '\0' || m.type == '7';
        const bool dir = m.type == '5';
        if (!file && !dir) {
            error = QStringLiteral("member \"%1\" of type '%2' refused").arg(m.name).arg(QChar(m.type ? m.type : ' '));
            return false;
        }
        QString path = m.name;
        // Archives made from "." name their members "./upgrade/x". The prefix is dropped here
        // because safeRelativePath refuses "." as a component, and because manifest paths are
        // compared without it.
        while (path.startsWith(QLatin1String("./")))
            path.remove(0, 2);
        // Only a folder may end in "/". On a file the slash stays and leaves an empty last
        // component, which safeRelativePath refuses.
        if (dir && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (path.isEmpty() || path == QLatin1String(".")) {
            // The entry for the archive's own root ("./") needs no Member, since unpackTar makes
            // the staging folder itself. The walk goes on at the block after its header.
            if (dir) {
                pos = m.dataOffset;
                continue;
            }
            error = QStringLiteral("member without a name");
            return false;
        }
        if (!safeRelativePath(path)) {
            error = QStringLiteral("member \"%1\" refused").arg(m.name);
            return false;
        }
        m.name = path;
        // A folder has no data blocks, so a size in its header must not move the position of the
        // next header.
        if (dir)
            m.size = 0;
        // Rounds up to whole blocks: 1000 bytes give 1511 / 512 = 2 blocks, so 1024, while 0 stays
        // 0. This keeps pos on a block boundary, where the next header starts.
        const qint64 padded = (m.size + kBlock - 1) / kBlock * kBlock;
        if (m.dataOffset + padded > total) {
            error = QStringLiteral("member \"%1\" runs past the archive").arg(m.name);
            return false;
        }
        members.push_back(m);
        pos = m.dataOffset + padded;
    }
    if (members.empty()) {
        error = QStringLiteral("empty archive");
        return false;
    }
    return true;
}

// An unreadable file gives an empty string. That can't equal the 64 digits of a manifest line, so
// verifyManifest treats it as a mismatch.
QString sha256Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// Splitting at "/" makes a doubled or trailing slash show up as an empty component, so "a//b" and
// "a/" are refused like "../a". A name such as "a..b" passes, because components are compared
// whole.
bool safeRelativePath(const QString &path)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._/-]+$"));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || !allowed.match(path).hasMatch())
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &p : parts) {
        if (p.isEmpty() || p == QLatin1String("..") || p == QLatin1String("."))
            return false;
    }
    return true;
}

// The old staging folder is removed before the package is opened, so tarPath must not lie inside
// stagingDir. A failure while writing leaves a partly filled folder behind, which the next call
// clears; callers must go by the result and not by the folder's presence.
bool unpackTar(const QString &tarPath, const QString &stagingDir, QString &error)
{
    QDir staging(stagingDir);
    if (staging.exists() && !staging.removeRecursively()) {
        error = QStringLiteral("staging folder cannot be emptied");
        return false;
    }
    if (!QDir().mkpath(stagingDir)) {
        error = QStringLiteral("staging folder cannot be made");
        return false;
    }
    QFile tar(tarPath);
    if (!tar.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("package cannot be opened");
        return false;
    }
    std::vector<Member> members;
    // Has to finish before the loop below: a bad header at the end of the archive then refuses the
    // package while the staging folder is still empty.
    if (!readMembers(tar, members, error))
        return false;
    const QString base = QDir(stagingDir).absolutePath() + QLatin1Char('/');
    for (const Member &m : members) {
        const QString target = base + m.name;
        if (m.type == '5') {
            if (!QDir().mkpath(target)) {
                error = QStringLiteral("folder \"%1\" cannot be made").arg(m.name);
                return false;
            }
            continue;
        }
        // An archive may hold files without entries for their parent folders, so the parents are
        // made here. mkpath also succeeds when they exist.
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
            error = QStringLiteral("folder for \"%1\" cannot be made").arg(m.name);
            return false;
        }
        // A later member of the same name replaces the earlier one, as tar
        // does; a folder in the way fails the open.
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error = QStringLiteral("\"%1\" cannot be written").arg(m.name);
            return false;
        }
        tar.seek(m.dataOffset);
        qint64 left = m.size;
        while (left > 0) {
            const QByteArray chunk = tar.read(qMin<qint64>(left, 1 << 16));
            // An empty chunk means the read failed or the archive ended early. Without this test
            // left would stop shrinking and the loop would not end.
            if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
                error = QStringLiteral("\"%1\" cannot be copied").arg(m.name);
                return false;
            }
            left -= chunk.size();
        }
        out.close();
        // The mode stored in the tar header is not used: files get rw-r--r--, so whatever needs
        // the execute bit has to set it afterwards.
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                           | QFileDevice::ReadOther);
    }
    return true;
}

// The order of the steps matters: the certificate is checked before its key is used, and the
// signature before a line of the manifest is read, so paths and hashes are acted on only once the
// signature over them holds.
bool verifyManifest(const QString &stagingDir, const QString &rootPath, QString &error)
{
    const QString base = QDir(stagingDir).absolutePath() + QLatin1Char('/');
    const QString upgrade = base + QStringLiteral("upgrade/");
    const QString manifestPath = upgrade + QLatin1String(kManifest);
    const QString sigPath = upgrade + QLatin1String(kSignature);
    const QString signerPath = upgrade + QLatin1String(kSigner);
    for (const QString &p : {manifestPath, sigPath, signerPath}) {
        if (!QFileInfo(p).isFile()) {
            error = QStringLiteral("\"%1\" missing").arg(QFileInfo(p).fileName());
            return false;
        }
    }
    QFile signer(signerPath);
    if (!signer.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("signer certificate unreadable");
        return false;
    }
    const QByteArray signerPem = signer.readAll();
    // The two calls report in opposite senses: a non-zero result of the first refuses the
    // certificate, while the second has to return true.
    if (certsvc::verfyCertificate(signerPem) || !certsvc::verifyAgainstRoot(signerPem, rootPath)) {
        error = QStringLiteral("signer certificate not issued by the manufacturer root");
        return false;
    }
    const QString key = certsvc::GetPublicKeyFromCertificateFile(signerPath);
    if (key.isEmpty() || !CUtil::verifySignedUpdateFirmware(manifestPath, key, sigPath)) {
        error = QStringLiteral("manifest signature invalid");
        return false;
    }

    QFile manifest(manifestPath);
    if (!manifest.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("manifest unreadable");
        return false;
    }
    // Exactly two blanks separate hash and path. Upper-case digits don't match, which suits the
    // lower-case text that toHex gives in sha256Of.
    static const QRegularExpression line(QStringLiteral("^([0-9a-f]{64})  (.+)$"));
    QHash<QString, QString> listed;
    const QList<QByteArray> lines = manifest.readAll().split('\n');
    for (QByteArray l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
        // The newline at the end of the last line leaves an empty element after the split.
        if (l.isEmpty())
            continue;
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(l));
        // A path listed twice is refused rather than letting one hash silently replace the other.
        if (!m.hasMatch() || !safeRelativePath(m.captured(2)) || listed.contains(m.captured(2))) {
            error = QStringLiteral("bad manifest line \"%1\"").arg(QString::fromUtf8(l.left(120)));
            return false;
        }
        listed.insert(m.captured(2), m.captured(1));
    }
    // The manifest cannot hold its own hash nor the signature made over it.
    // The signer's certificate is checked against the root on its own, so it
    // may be listed (then its hash must match) or not.
    const QSet<QString> unlistable = {QStringLiteral("upgrade/") + QLatin1String(kManifest),
                                      QStringLiteral("upgrade/") + QLatin1String(kSignature)};
    const QSet<QString> own = unlistable + QSet<QString>{QStringLiteral("upgrade/") + QLatin1String(kSigner)};
    // Every listed path exists with its hash ...
    for (auto it = listed.constBegin(); it != listed.constEnd(); ++it) {
        if (unlistable.contains(it.key())) {
            error = QStringLiteral("manifest lists \"%1\"").arg(it.key());
            return false;
        }
        const QString path = base + it.key();
        if (!QFileInfo(path).isFile()) {
            error = QStringLiteral("listed file \"%1\" missing").arg(it.key());
            return false;
        }
        if (sha256Of(path) != it.value()) {
            error = QStringLiteral("\"%1\" does not match its hash").arg(it.key());
            return false;
        }
    }
    // ... and every file of the staging tree is listed.
    QDirIterator walk(base, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        // base ends in "/", so cutting its length leaves the path in the manifest's form:
        // "/s/upgrade/a" under "/s/" becomes "upgrade/a".
        const QString rel = walk.next().mid(base.size());
        if (!own.contains(rel) && !listed.contains(rel)) {
            error = QStringLiteral("unlisted file \"%1\"").arg(rel);
            return false;
        }
    }
    return true;
}

} // namespace firmware
