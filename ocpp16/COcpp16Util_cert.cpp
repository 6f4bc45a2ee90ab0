// Code texts of the certificate requests.
#include "COcpp16Util.h"

namespace {

bool sameName(const char *text, const char *name)
{
    // Null matches nothing. Blanks around the received text are dropped, but the rest must match
    // in full: sha256 is accepted for SHA256, SHA-256 is not.
    return text && QByteArray(text).trimmed().compare(QByteArray(name), Qt::CaseInsensitive) == 0;
}

} // namespace

int COcpp16Util::getCertificateType(const char *text)
{
    if (sameName(text, "CentralSystemRootCertificate"))
        return 1;
    if (sameName(text, "ManufacturerRootCertificate"))
        return 2;
    return 0;
}

int COcpp16Util::getHashTypeNum(const char *text)
{
    if (sameName(text, "SHA256"))
        return certsvc::HashSha256;
    if (sameName(text, "SHA384"))
        return certsvc::HashSha384;
    if (sameName(text, "SHA512"))
        return certsvc::HashSha512;
    // An unknown algorithm has to be caught by the caller here, since getHashType turns HashNone
    // into an empty text.
    return certsvc::HashNone;
}

const char *COcpp16Util::getHashType(int code)
{
    switch (code) {
    case certsvc::HashSha256:
        return "SHA256";
    case certsvc::HashSha384:
        return "SHA384";
    case certsvc::HashSha512:
        return "SHA512";
    default:
        return "";
    }
}
