/*
 * Makes firmware archives for tests in two ways. buildTar() lays out the bytes itself and takes
 * names and types as the members give them, so it can make archives a proper tool would not.
 * withManifest(), tarOf() and makePackage() hand the work to fwmaker, the last through its
 * command-line entry with real files in a temporary folder. A refusal by fwmaker is recorded as a
 * gtest failure and the call still returns.
 */
#include "FirmwarePackageBuilder.h"

#include "FirmwareMaker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace testsupport {

namespace {

// Writes width - 1 zero-padded octal digits and a closing NUL: 0644 in a field of 8 becomes
// "0000644". The value must fit in those digits.
void putOctal(char *field, int width, qint64 value)
{
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    std::memcpy(field, digits.constData(), size_t(width - 1));
    field[width - 1] = '\0';
}

QByteArray header(const TarMember &m)
{
    QByteArray h(512, '\0');
    char *p = h.data();
    std::memcpy(p, m.name.constData(), size_t(qMin(m.name.size(), 100)));
    putOctal(p + 100, 8, m.type == '5' ? 0755 : 0644);
    putOctal(p + 108, 8, 0);
    putOctal(p + 116, 8, 0);
    // Types other than '0' state a size of 0, because buildTar() writes no content blocks after
    // their headers.
    putOctal(p + 124, 12, m.type == '0' ? m.content.size() : 0);
    putOctal(p + 136, 12, 1700000000);
    p[156] = m.type;
    std::memcpy(p + 157, m.linkName.constData(), size_t(qMin(m.linkName.size(), 100)));
    std::memcpy(p + 257, "ustar", 6);
    std::memcpy(p + 263, "00", 2);
    // The tar checksum counts its own eight bytes as spaces, so they are filled in before the sum
    // and overwritten after it.
    std::memset(p + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += static_cast<unsigned char>(p[i]);
    const QByteArray s = QByteArray::number(sum, 8).rightJustified(6, '0');
    std::memcpy(p + 148, s.constData(), 6);
    p[154] = '\0';
    p[155] = ' ';
    return h;
}

} // namespace

QByteArray buildTar(const QList<TarMember> &members)
{
    QByteArray out;
    for (const TarMember &m : members) {
        out += header(m);
        if (m.type == '0') {
            out += m.content;
            // Fills up the last 512-byte block: 700 bytes of content get 324 zeros, and 1024 get
            // none because of the outer remainder.
            out += QByteArray((512 - m.content.size() % 512) % 512, '\0');
        }
    }
    out += QByteArray(1024, '\0');
    return out;
}

QByteArray signFile(const KeyAndCert &signer, const QByteArray &content)
{
    return rsaSignText(signer.keyPem, QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

QMap<QByteArray, QByteArray> withManifest(const QMap<QByteArray, QByteArray> &files, const KeyAndCert &signer)
{
    fwmaker::Files out;
    QString error;
    if (!fwmaker::withManifest(files, signer.keyPem, signer.certPem, out, error))
        ADD_FAILURE() << error.toStdString();
    return out;
}

QByteArray tarOf(const QMap<QByteArray, QByteArray> &files)
{
    QByteArray tar;
    QString error;
    if (!fwmaker::tarOf(files, tar, error))
        ADD_FAILURE() << error.toStdString();
    return tar;
}

QByteArray makePackage(const QMap<QByteArray, QByteArray> &files, const KeyAndCert &signer)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("package"));
    auto write = [](const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // The key and certificate lie beside the package folder, not in it, so they are not among the
    // files handed over for packing.
    bool ok = dir.isValid() && write(dir.filePath(QStringLiteral("signing.key")), signer.keyPem)
              && write(dir.filePath(QStringLiteral("signing.pem")), signer.certPem);
    for (auto it = files.constBegin(); ok && it != files.constEnd(); ++it) {
        QByteArray rel = it.key();
        // Drops the 8 characters of the prefix, so "upgrade/Pylonix" is written as "Pylonix"
        // inside the package folder.
        if (rel.startsWith("upgrade/"))
            rel.remove(0, 8);
        ok = write(folder + QLatin1Char('/') + QString::fromLatin1(rel), it.value());
    }
    if (!ok) {
        ADD_FAILURE() << "package folder not written";
        return QByteArray();
    }
    const QString out = dir.filePath(QStringLiteral("upgrade.tar"));
    QString err;
    const int code =
        fwmaker::run({QStringLiteral("--key"), dir.filePath(QStringLiteral("signing.key")), QStringLiteral("--cert"),
                      dir.filePath(QStringLiteral("signing.pem")), QStringLiteral("--out"), out, folder},
                     err);
    if (code != 0) {
        ADD_FAILURE() << "tcu-make-firmware: " << code << " " << err.toStdString();
        return QByteArray();
    }
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace testsupport
