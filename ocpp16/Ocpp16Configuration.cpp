#include "Ocpp16Configuration.h"

#include "CIniRW.h"
#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "Ocpp16AuthorizationKey.h"
#include "Ocpp16KeyStore.h"
#include "OcppAnswerBlock.h"
#include "OcppLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <string>

namespace {

constexpr int kMaxRequestedKeys = 48;
constexpr int kMaxKeyName = 50; // CiString50 of the answer
constexpr int kMaxValue = 500; // CiString500 of the answer
constexpr uint8_t kAccepted = 1;
constexpr uint8_t kRejected = 2;
constexpr uint8_t kNotSupported = 4;

// ---- GetConfiguration (7) ---------------------------------------------------------

QJsonObject keyEntry(int pile, int number)
{
    char name[64] = {};
    Ocpp16KeyStore::Transferkeyname(number, name, int(sizeof name));
    const QByteArray value = Ocpp16KeyStore::valueText(pile, name);
    return QJsonObject{
        {QStringLiteral("key"), QString::fromLatin1(name)},
        {QStringLiteral("readonly"), Ocpp16KeyStore::getKeysAccessibility(name) == OCPP16_ACCESS_R},
        {QStringLiteral("value"), QString::fromUtf8(value).left(kMaxValue)},
    };
}

// Answered at once by the reader: the names it does not know travel with the answer.
void handleRecvBuf07(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    const int pile = r.pileIndex();
    QJsonArray known;
    QJsonArray unknown;
    ocpp::CJsonObject keys;
    const bool hasKeys = m.payload.get("key", keys);
    if (!hasKeys || (keys.isArray() && keys.getArraySize() == 0)) {
        for (int n = 1; n <= OCPP16_KEY_COUNT; ++n)
            known.append(keyEntry(pile, n));
    } else if (keys.isArray()) {
        const int count = keys.getArraySize() < kMaxRequestedKeys ? keys.getArraySize() : kMaxRequestedKeys;
        for (int i = 0; i < count; ++i) {
            std::string name;
            if (!keys.get(i, name))
                continue;
            const int number = Ocpp16KeyStore::keyNumber(name.c_str());
            if (number > 0)
                known.append(keyEntry(pile, number));
            else
                unknown.append(QString::fromUtf8(name.c_str()).left(kMaxKeyName));
        }
    }
    QJsonObject payload;
    if (!known.isEmpty())
        payload.insert(QStringLiteral("configurationKey"), known);
    if (!unknown.isEmpty())
        payload.insert(QStringLiteral("unknownKey"), unknown);
    r.writeCallResult(OCPP16_GetConfiguration, m.rawId, QJsonDocument(payload).toJson(QJsonDocument::Compact));
}

// ---- ChangeConfiguration (4) ---------------------------------------------------

QString keyFile(int pile) { return QString::fromLatin1(pile == 0 ? OCPP_KEY_DC_FILE : OCPP_KEY_AC_FILE); }

// The whole record to the key file, and only after a good write back from it:
// a missing or unwritable file never wipes the keys.
void saveKeys(int pile)
{
    CIniRW ini;
    if (ini.IniFileWrite(keyFile(pile), QString(), QString(), QVariant()))
        ini.IniFileRead(keyFile(pile), QString(), QString(), nullptr);
    else
        ocpp::logPlatform(QStringLiteral("Recv/Cmd/04"), QStringLiteral("KeyFile"),
                          QStringLiteral("not written: %1; the change holds until restart").arg(keyFile(pile)));
}

void handleRecvBuf04(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    const int pile = r.pileIndex();
    std::string key;
    std::string value;
    m.payload.get("key", key);
    m.payload.get("value", value);
    uint8_t status;
    uint8_t authorizationKey = 0;
    if (key == "AuthorizationKey") {
        status = ocpp16::changeAuthorizationKey(pile, QByteArray::fromStdString(value)) ? kAccepted : kRejected;
        authorizationKey = status == kAccepted ? 1 : 0;
    } else {
        switch (Ocpp16KeyStore::changeKeysTypeValue(pile, key.c_str(), value.c_str())) {
        case Ocpp16KeyStore::Changed:
            saveKeys(pile);
            status = kAccepted;
            break;
        case Ocpp16KeyStore::BadValue:
            status = kRejected;
            break;
        default:
            status = Ocpp16KeyStore::getKeysAccessibility(key.c_str()) == OCPP16_ACCESS_R ? kRejected : kNotSupported;
            break;
        }
    }
    std::fill(value.begin(), value.end(), '\0');
    SignalArgBlock b = ocpp::answerBlock(m.rawId, status);
    b.bytes[1] = authorizationKey;
    r.OCPP16_SendSignal_Post(0, OCPP16_ChangeConfiguration, &b);
}

void encodeSendBuf04(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_ChangeConfiguration);
    static const char *const texts[] = {"", "Accepted", "Rejected", "RebootRequired", "NotSupported"};
    const uint8_t status = b.bytes[0];
    w.writeCallResult(OCPP16_ChangeConfiguration, ocpp::blockRawId(b),
                      ocpp::statusPayload(status <= 4 ? texts[status] : ""));
    if (b.bytes[1] == 1)
        ocpp16::reconnectWithNewPassword(w.pileIndex());
}

} // namespace

namespace ocpp16 {

void registerConfiguration()
{
    COcpp16PlatFormReadThread::setRequestHandler(OCPP16_GetConfiguration, handleRecvBuf07);
    COcpp16PlatFormReadThread::setRequestHandler(OCPP16_ChangeConfiguration, handleRecvBuf04);
    COcpp16PlatFormWritThread::setAnswerEncoder(OCPP16_ChangeConfiguration, encodeSendBuf04);
}

} // namespace ocpp16
