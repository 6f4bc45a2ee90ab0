#include "FirmwarePackageBuilder.h"

#include <QCryptographicHash>

#include <cstring>

namespace testsupport {

namespace {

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
    putOctal(p + 124, 12, m.type == '0' ? m.content.size() : 0);
    putOctal(p + 136, 12, 1700000000);
    p[156] = m.type;
    std::memcpy(p + 157, m.linkName.constData(), size_t(qMin(m.linkName.size(), 100)));
    std::memcpy(p + 257, "ustar", 6);
    std::memcpy(p + 263, "00", 2);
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
    QByteArray manifest;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        manifest += QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex() + "  " + it.key() + '\n';
    QMap<QByteArray, QByteArray> out = files;
    out.insert("upgrade/update.sha256", manifest);
    out.insert("upgrade/update.sig", signFile(signer, manifest));
    out.insert("upgrade/signer.pem", signer.certPem);
    return out;
}

QByteArray tarOf(const QMap<QByteArray, QByteArray> &files)
{
    QList<TarMember> members;
    members.append({"upgrade/", {}, '5', {}});
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        members.append({it.key(), it.value(), '0', {}});
    return buildTar(members);
}

} // namespace testsupport
