// Builds a firmware package from a folder, signed with the manufacturer's
// firmware signing key (README, "Firmware packages"):
//
//   tcu-make-firmware --key signing.key --cert signing.pem --out upgrade.tar
//                     [--signature upgrade.sig] FOLDER
//
// --signature also writes the signature of the whole package, which a signed
// update request carries beside the signing certificate.
#include "FirmwareMaker.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString err;
    const int code = fwmaker::run(app.arguments().mid(1), err);
    if (!err.isEmpty())
        std::fputs(err.toLocal8Bit().constData(), stderr);
    return code;
}
