// The log mask over any text the operator platform sends: what the platform
// handlers read from the logged (masked) text holds no password, no account
// and no user information in a location, and a message that parses still
// parses once masked.
#include "FuzzTarget.h"

#include "CvoskUtil.h"
#include "LogMask.h"
#include "UrlCredentials.h"
#include "VoskRecords.h"

#include <QByteArray>

namespace {

bool noCredentials(const char *location) { return fuzz::urlHasNoCredentials(QString::fromUtf8(location)); }

} // namespace

TCU_FUZZ_TARGET(log_mask_platform)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QByteArray received(bytes.constData()); // as the reader hands it: up to the first NUL
    const QByteArray masked = maskSecretsForLog(bytes).toUtf8();
    const QByteArray logged(masked.constData());

    _VOSK_DATA_0003 work{};
    const bool workRead = CvoskUtil::parseJson0003(logged.constData(), work);
    if (workRead)
        fuzz::require(!*work.password1 && !*work.password2 && !*work.password3 && !*work.password4,
                      "no WorkInfo password in the log");
    _VOSK_DATA_0015 list{};
    if (CvoskUtil::parseJson0015(logged.constData(), list))
        for (const _VOSK_WHITELIST_ENTRY &e : list.details)
            fuzz::require(!*e.account && !*e.password, "no white-list account or password in the log");
    _VOSK_DATA_0011 update{};
    if (CvoskUtil::parseJson0011(logged.constData(), update))
        fuzz::require(noCredentials(update.remoteUrl), "no user information of a firmware location in the log");
    _VOSK_DATA_0105 auth{};
    if (CvoskUtil::parseJson0105(logged.constData(), auth))
        fuzz::require(!*auth.account && !*auth.password, "no Authorization account or password in the log");

    // (the log is text: bytes that are no UTF-8 come out replaced)
    _VOSK_DATA_0003 before{};
    if (QString::fromUtf8(received).toUtf8() == received && CvoskUtil::parseJson0003(received.constData(), before))
        fuzz::require(workRead, "a message that is read is still read from the log");
    return 0;
}
