/*
 * Takes a new connection password from hexadecimal text to raw bytes, stores it, and in a separate
 * later step drops the connection. The change decodes first, then writes the parameter file, and
 * updates the pile's memory only when that write succeeded, so file and memory do not part. The
 * reconnect is kept apart from the change because the answer still has to leave over the old
 * connection.
 */
#include "Ocpp16AuthorizationKey.h"

#include "CIniRW.h"
#include "COcpp16PlatFormWritThread.h"
#include "CSocketUtil.h"
#include "OcppLog.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"
#include "records/ThreadSlots.h"

#include <QVariant>

namespace {

// Both limits count digits, not bytes: 32 to 40 digits decode to 16 to 20 bytes.
constexpr int kMinDigits = 32;
constexpr int kMaxDigits = 40;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

namespace ocpp16 {

bool decodeAuthorizationKey(const QByteArray &hex, QByteArray &bytes)
{
    bytes.clear();
    if (hex.size() < kMinDigits || hex.size() > kMaxDigits || hex.size() % 2 != 0)
        return false;
    // QByteArray::fromHex skips characters that are not hexadecimal digits, so without this check
    // a mistyped key would decode to a different, shorter password.
    for (char c : hex)
        if (!isHexDigit(c))
            return false;
    const QByteArray decoded = QByteArray::fromHex(hex);
    if (decoded.contains('\0'))
        return false;
    bytes = decoded;
    return true;
}

bool changeAuthorizationKey(int pile, const QByteArray &hex)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return false;
    QByteArray password;
    if (!decodeAuthorizationKey(hex, password))
        return false;
    const QString file = QString::fromLatin1(pile == 0 ? SYS_PARAM_DC_FILE : SYS_PARAM_AC_FILE);
    // stored first: a password the station would lose at its next start is refused
    CIniRW ini;
    const bool stored = ini.IniFileWrite(file, QStringLiteral("SYS"), QStringLiteral("password"), QVariant(password));
    if (stored)
        setPileText(pile, &_SYS_pile_PARAM::password, password);
    password.fill('\0');
    if (!stored)
        ocpp::logPlatform(QStringLiteral("Recv/Cmd/04"), QStringLiteral("AuthorizationKey"),
                          QStringLiteral("not stored: the parameter file has no password entry or cannot be written"));
    return stored;
}

void reconnectWithNewPassword(int pile)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    // Without a writer thread there is no login state to reset, but the connection is still ended
    // below.
    if (COcpp16PlatFormWritThread *w = OCPP16_WThread[pile]) {
        w->setloginSignal(LOGIN_NONE);
        w->setlogin_Start_Record_Send(0);
    }
    CSocketUtil::setNetSignal(pile, 0);
    ocpp::logPlatform(QStringLiteral("COcpp16PlatFormWritThread"), QStringLiteral("COcpp16PlatFormWritThread"),
                      QStringLiteral("****************************Reset****************************"));
    CSocketUtil::Set_close_setNet(pile, true);
}

} // namespace ocpp16
