// Checks a firmware package with the station's own verifier, as an install
// would, before it is handed to an operator:
//
//   tcu-check-firmware --root ROOT.pem [--cert SIGNER.pem --signature SIGFILE] PACKAGE
//
// The plain update's checks: the archive unpacks into an empty staging
// folder, signer.pem verifies against the manufacturer root, update.sig
// verifies over update.sha256, every file is listed with its hash, and the
// package holds the station program "upgrade/Pylonix". With --cert and
// --signature also the signed update's check of the whole package. Exit code
// 0 and "accepted" when every check passes, 1 and the reason otherwise.
#include "FirmwarePackage.h"
#include "runtime/CUtil.h"
#include "runtime/CertificateServices.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int usage(const char *why)
{
    std::fprintf(stderr,
                 "tcu-check-firmware: %s\n"
                 "usage: tcu-check-firmware --root ROOT.pem [--cert SIGNER.pem --signature SIGFILE] PACKAGE\n",
                 why);
    return 2;
}

int refused(const QString &package, const QString &why)
{
    std::printf("%s: refused: %s\n", package.toLocal8Bit().constData(), why.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString root, cert, signature, package;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--root") && hasValue)
            root = args.at(++i);
        else if (a == QLatin1String("--cert") && hasValue)
            cert = args.at(++i);
        else if (a == QLatin1String("--signature") && hasValue)
            signature = args.at(++i);
        else if (a.startsWith(QLatin1String("--")) || !package.isEmpty())
            return usage("unknown or incomplete option");
        else
            package = a;
    }
    if (root.isEmpty() || package.isEmpty())
        return usage("--root and a package are needed");
    if (cert.isEmpty() != signature.isEmpty())
        return usage("--cert and --signature go together");
    if (!QFileInfo(root).isFile())
        return refused(
            package, QStringLiteral("no manufacturer root \"%1\" (the station installs nothing without it)").arg(root));

    if (!cert.isEmpty()) {
        QFile f(cert);
        const QByteArray pem = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        const QString key = certsvc::GetPublicKeyFromCertificateFile(cert);
        if (pem.isEmpty() || !certsvc::verifyAgainstRoot(pem, root) || key.isEmpty())
            return refused(package, QStringLiteral("the signing certificate does not verify against the root"));
        if (!CUtil::verifySignedUpdateFirmware(package, key, signature))
            return refused(package, QStringLiteral("the package's signature does not verify"));
    }

    QTemporaryDir staging;
    if (!staging.isValid())
        return refused(package, QStringLiteral("no staging folder"));
    const QString stagingDir = staging.path() + QStringLiteral("/staging/");
    QString error;
    if (!firmware::unpackTar(package, stagingDir, error) || !firmware::verifyManifest(stagingDir, root, error))
        return refused(package, error);
    if (!QFileInfo(stagingDir + QStringLiteral("upgrade/Pylonix")).isFile())
        return refused(package, QStringLiteral("no upgrade/Pylonix (the station program)"));
    std::printf("%s: accepted: %s\n", package.toLocal8Bit().constData(),
                cert.isEmpty() ? "manifest, signature and signer verified"
                               : "package signature, manifest, signature and signer verified");
    return 0;
}
