#include "AuthListRules.h"

#include "IdMask.h"
#include "UiGlobals.h"
#include "gun/StartPassword.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"

#include <QVector>

namespace authlist {

namespace {

// The user identifier holds this many bytes before its terminator.
constexpr int kUserIdBytes = ID_TOKEN_SIZE - 1;

// Characters as a reader counts them (a pair of surrogates is one).
int characters(const QString &text) { return text.toUcs4().size(); }

} // namespace

bool ocpp16Selected()
{
    const _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];
    return selectedClient(pile) == CentralSystemClient::Ocpp16;
}

int idTagMaxChars(bool ocpp16) { return ocpp16 ? OCPP16_ID_TAG_CHARS : kUserIdBytes; }

bool idTagFits(const QString &idTag, bool ocpp16)
{
    return !idTag.isEmpty() && characters(idTag) <= idTagMaxChars(ocpp16) && idTag.toUtf8().size() <= kUserIdBytes;
}

bool oneClickPasswordFits(const QString &password, bool ocpp16)
{
    if (!startpassword::passesWhole(password))
        return false;
    return !ocpp16 || characters(password) <= OCPP16_ID_TAG_CHARS;
}

QString shownIdTag(const QString &idTag) { return idmask::token(idTag); }

} // namespace authlist
