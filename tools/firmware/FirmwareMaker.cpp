/*
 * Packs a folder into a signed tar package. run() reads the arguments, the key and the
 * certificate, and passes a map from archive path to content through the steps: collectFolder
 * fills it, withManifest adds a list of hashes, its signature and the certificate, and tarOf turns
 * the result into bytes. The steps report failure by returning false with a text in error, and
 * run() stops at the first one. The package can also get a signature of its own, written to a
 * separate file.
 */
#include "FirmwareMaker.h"

#include "runtime/CUtil.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <cstring>
#include <memory>

namespace fwmaker {

namespace {

// Headers take one block, and file contents are filled up to whole blocks. The two field sizes
// below are fixed by the ustar format, and header() relies on them to split a long path.
constexpr int kBlock = 512;
constexpr int kNameField = 100;
constexpr int kPrefixField = 155;
// Put in front of each collected path, so the file "bin/app" is stored as "upgrade/bin/app". The
// final slash belongs to it, as the path is simply appended.
constexpr char kUpgradeDir[] = "upgrade/";

// One overload per OpenSSL type, so a single deleter serves every Ossl pointer. unique_ptr does
// not call it for null, which lets a failed read simply leave the pointer empty.
struct OsslFree {
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
template <class T>
using Ossl = std::unique_ptr<T, OsslFree>;

// The same names the station's unpacker takes.
bool safeName(const QString &path)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._/-]+$"));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || !allowed.match(path).hasMatch())
        return false;
    // The split keeps empty parts, so "a//b" and "a/" are refused. The dots are compared with a
    // whole part: "a/../b" is refused, while "a..b" passes.
    for (const QString &p : path.split(QLatin1Char('/'))) {
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
    }
    return true;
}

// Expects the full archive path with "upgrade/" in front, not the path inside the source folder.
bool reserved(const QByteArray &path) { return path == kManifest || path == kSignature || path == kSigner; }

// The key and the certificate belong together and the key is RSA (the
// station checks signatures with RSA only).
bool keyMatchesCertificate(const QByteArray &keyPem, const QByteArray &certPem, QString &error)
{
    // The BIO reads straight from the array and makes no copy, so the PEM bytes have to outlive
    // it.
    Ossl<BIO> keyBio(BIO_new_mem_buf(keyPem.constData(), keyPem.size()));
    Ossl<BIO> certBio(BIO_new_mem_buf(certPem.constData(), certPem.size()));
    if (!keyBio || !certBio) {
        error = QStringLiteral("out of memory");
        return false;
    }
    Ossl<EVP_PKEY> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    // The null test must come first, since the type is read from the key. A key of the separate
    // RSA-PSS type has another id and is refused too.
    if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) {
        error = QStringLiteral("the key is not an unencrypted PEM RSA private key");
        return false;
    }
    Ossl<X509> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
        error = QStringLiteral("the certificate is not a PEM certificate");
        return false;
    }
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        error = QStringLiteral("the certificate does not hold the key's public half");
        return false;
    }
    return true;
}

// Writes a number in octal with leading zeros and a closing NUL, which counts towards the width:
// 0644 in a field of 8 becomes "0000644" and NUL. The value must not be negative and must fit in
// width - 1 digits; the 11 digits of the size field hold anything below 8 GiB.
void putOctal(char *field, int width, qint64 value)
{
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    std::memcpy(field, digits.constData(), size_t(width - 1));
    field[width - 1] = '\0';
}

// Appends one header block for a file (type '0') or a folder (type '5'). If the path cannot be
// fitted in, it returns false before anything is added to out.
bool header(const QByteArray &path, char type, qint64 size, qint64 mtime, QByteArray &out)
{
    QByteArray name = path;
    QByteArray prefix;
    if (name.size() > kNameField) {
        // ustar: the part before a '/' goes into the prefix field; a
        // folder's own trailing '/' stays with its name.
        QByteArray core = path;
        QByteArray tail;
        if (type == '5' && core.endsWith('/')) {
            core.chop(1);
            tail = "/";
        }
        // The search runs backwards from index 155, so the prefix can have at most 155 bytes and
        // the name gets as short as possible. A folder path of 60 bytes, a slash and a file name
        // of 80 give cut 60, a prefix of 60 and a name of 80. A last part of 101 bytes fits
        // nowhere and is refused below.
        const int cut = core.lastIndexOf('/', kPrefixField);
        if (cut <= 0)
            return false;
        prefix = core.left(cut);
        name = core.mid(cut + 1) + tail;
        if (name.size() > kNameField || name.size() == tail.size())
            return false;
    }
    // A plain array: GCC 12 at -O2 takes QByteArray::data() for its header
    // and reports the writes past it as overflows.
    std::array<char, kBlock> h{};
    char *p = h.data();
    std::memcpy(p, name.constData(), size_t(name.size()));
    // The modes are fixed by type, so the permissions of the source files do not reach the
    // package.
    putOctal(p + 100, 8, type == '5' ? 0755 : 0644);
    putOctal(p + 108, 8, 0);
    putOctal(p + 116, 8, 0);
    putOctal(p + 124, 12, size);
    putOctal(p + 136, 12, mtime);
    p[156] = type;
    std::memcpy(p + 257, "ustar", 6);
    p[263] = '0'; // version "00", without a terminator
    p[264] = '0';
    std::memcpy(p + 265, "root", 5);
    std::memcpy(p + 297, "root", 5);
    std::memcpy(p + 345, prefix.constData(), size_t(prefix.size()));
    // The checksum is taken with its own field filled with spaces, so this must follow the last
    // change to any other field. The largest sum, 512 times 255, is 377000 in octal and fits the
    // six digits written below, which are followed by a NUL and a space.
    std::memset(p + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < kBlock; ++i)
        sum += static_cast<unsigned char>(p[i]);
    putOctal(p + 148, 7, sum);
    p[155] = ' ';
    out.append(h.data(), kBlock);
    return true;
}

bool writeFile(const QString &path, const QByteArray &bytes, QString &error)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves an existing file at this path as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        error = QStringLiteral("\"%1\" cannot be written").arg(path);
        return false;
    }
    return true;
}

bool readFile(const QString &path, QByteArray &bytes, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("\"%1\" cannot be read").arg(path);
        return false;
    }
    bytes = f.readAll();
    return true;
}

const char kUsage[] = "usage: tcu-make-firmware --key KEY.pem --cert CERT.pem --out PACKAGE.tar "
                      "[--signature PACKAGE.sig] FOLDER\n";

} // namespace

// One unsuitable entry fails the whole folder instead of being skipped. After a failure files may
// hold part of the content, so the caller must not use it.
bool collectFolder(const QString &folder, Files &files, QString &error)
{
    files.clear();
    const QFileInfo top(folder);
    if (!top.isDir() || top.isSymLink()) {
        error = QStringLiteral("\"%1\" is not a folder").arg(folder);
        return false;
    }
    const QString base = QDir(folder).absolutePath() + QLatin1Char('/');
    // Hidden and system entries are included so that dot files get packed, and links or special
    // files reach the check below instead of being left out silently.
    QDirIterator walk(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QFileInfo info = walk.fileInfo();
        const QString rel = path.mid(base.size());
        if (info.isSymLink() || (!info.isFile() && !info.isDir())) {
            error = QStringLiteral("\"%1\" is a link or a special file").arg(rel);
            return false;
        }
        if (!safeName(rel)) {
            error = QStringLiteral("\"%1\": names take letters, digits, \".\", \"_\" and \"-\" only").arg(rel);
            return false;
        }
        // Folders are not stored in the map, and tarOf derives them from the file paths. An empty
        // folder therefore leaves no trace in the package, though its name is still checked above.
        if (info.isDir())
            continue;
        const QByteArray key = QByteArray(kUpgradeDir) + rel.toLatin1();
        if (reserved(key)) {
            error = QStringLiteral("\"%1\" is a name the manifest uses").arg(rel);
            return false;
        }
        QByteArray content;
        if (!readFile(path, content, error))
            return false;
        files.insert(key, content);
    }
    if (files.isEmpty()) {
        error = QStringLiteral("\"%1\" holds no file").arg(folder);
        return false;
    }
    return true;
}

// Writes one line per file: 64 hex digits, two spaces, the archive path and a newline. It has to
// run before the manifest, signature and certificate are added, as a manifest cannot contain its
// own hash.
QByteArray manifestOf(const Files &files)
{
    QByteArray manifest;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        manifest += QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex() + "  " + it.key() + '\n';
    return manifest;
}

QByteArray signContent(const QByteArray &content, const QByteArray &keyPem)
{
    // The text handed to the key is the digest as 64 hex characters, not its 32 raw bytes, so a
    // checker has to build the same text. Callers take an empty result as failure.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    return CUtil::rsaPriEncrypt(digest, QString::fromUtf8(keyPem), QString()).toLatin1();
}

bool withManifest(const Files &files, const QByteArray &keyPem, const QByteArray &certPem, Files &out, QString &error)
{
    if (!keyMatchesCertificate(keyPem, certPem, error))
        return false;
    const QByteArray manifest = manifestOf(files);
    const QByteArray signature = signContent(manifest, keyPem);
    if (signature.isEmpty()) {
        error = QStringLiteral("the key cannot sign");
        return false;
    }
    out = files;
    out.insert(kManifest, manifest);
    out.insert(kSignature, signature);
    out.insert(kSigner, certPem);
    return true;
}

bool tarOf(const Files &files, QByteArray &tar, QString &error)
{
    tar.clear();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QSet<QByteArray> folders;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        // Every folder above the file first, once.
        const QList<QByteArray> parts = it.key().split('/');
        QByteArray folder;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            folder += parts[i] + '/';
            if (folders.contains(folder))
                continue;
            folders.insert(folder);
            if (!header(folder, '5', 0, now, tar)) {
                error = QStringLiteral("path \"%1\" too long for the archive").arg(QString::fromLatin1(folder));
                return false;
            }
        }
        if (!header(it.key(), '0', it.value().size(), now, tar)) {
            error = QStringLiteral("path \"%1\" too long for the archive").arg(QString::fromLatin1(it.key()));
            return false;
        }
        tar += it.value();
        // 700 bytes leave 188 in the second block, so 324 zeros follow. The outer remainder turns
        // a full 512 into 0, so empty files and exact multiples get no extra block.
        tar += QByteArray((kBlock - it.value().size() % kBlock) % kBlock, '\0');
    }
    // Two blocks of zeros mark the end of a tar archive.
    tar += QByteArray(2 * kBlock, '\0');
    return true;
}

// Returns 0 on success, 1 when a step fails and 2 for wrong arguments, with the message left in
// err for the caller.
int run(const QStringList &args, QString &err)
{
    QString keyPath, certPath, outPath, sigPath, folder;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        QString *target = a == QLatin1String("--key")         ? &keyPath
                          : a == QLatin1String("--cert")      ? &certPath
                          : a == QLatin1String("--out")       ? &outPath
                          : a == QLatin1String("--signature") ? &sigPath
                                                              : nullptr;
        if (target) {
            // An option takes the next argument whatever it looks like, and when an option is
            // repeated the last value counts.
            if (i + 1 >= args.size()) {
                err = QString::fromLatin1(kUsage);
                return 2;
            }
            *target = args[++i];
        } else if (a.startsWith(QLatin1String("-")) || !folder.isEmpty()) {
            err = QString::fromLatin1(kUsage);
            return 2;
        } else {
            folder = a;
        }
    }
    if (keyPath.isEmpty() || certPath.isEmpty() || outPath.isEmpty() || folder.isEmpty()) {
        err = QString::fromLatin1(kUsage);
        return 2;
    }
    QString error;
    QByteArray keyPem, certPem, tar;
    Files files, signedFiles;
    // The order matters, since each step uses what earlier ones produced. Writing comes last, so
    // no package file appears when reading, checking or signing fails.
    const bool ok = readFile(keyPath, keyPem, error) && readFile(certPath, certPem, error)
                    && collectFolder(folder, files, error) && withManifest(files, keyPem, certPem, signedFiles, error)
                    && tarOf(signedFiles, tar, error) && writeFile(outPath, tar, error);
    if (!ok) {
        err = QStringLiteral("tcu-make-firmware: %1\n").arg(error);
        return 1;
    }
    if (!sigPath.isEmpty()) {
        // This signature covers the finished archive bytes, unlike the one inside, which covers
        // the manifest. The package is already on disk by now and stays there if this part fails.
        const QByteArray signature = signContent(tar, keyPem);
        if (signature.isEmpty() || !writeFile(sigPath, signature, error)) {
            err =
                QStringLiteral("tcu-make-firmware: %1\n").arg(error.isEmpty() ? QStringLiteral("no signature") : error);
            return 1;
        }
    }
    return 0;
}

} // namespace fwmaker
