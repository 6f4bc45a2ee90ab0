#include "Ocpp16Envelope.h"

#include <QRegularExpression>

namespace {

int typeOf(const cJSON *n) { return n ? (n->type & 0xFF) : -1; }
bool isString(const cJSON *n) { return typeOf(n) == cJSON_String && n->text; }

// JSON text of a string (quotes and escapes) for a plain id or name.
QByteArray jsonString(const QByteArray &text)
{
    cJSON *s = cJSON_CreateString(text.constData());
    if (!s)
        return QByteArrayLiteral("\"\"");
    char *printed = cJSON_PrintUnformatted(s);
    QByteArray out = printed ? QByteArray(printed) : QByteArrayLiteral("\"\"");
    if (printed)
        cJSON_free(printed);
    cJSON_Delete(s);
    return out;
}

} // namespace

Ocpp16Message Ocpp16Envelope::parse(const QByteArray &text)
{
    Ocpp16Message m;
    if (text.isEmpty())
        return m;
    if (text.contains('\0'))
        return m;
    cJSON *root = cJSON_Parse(text.constData());
    if (!root)
        return m;
    struct Guard { cJSON *p; ~Guard() { cJSON_Delete(p); } } guard{root};
    if (typeOf(root) != cJSON_Array)
        return m;
    const int n = cJSON_GetArraySize(root);
    if (n < 2)
        return m;
    cJSON *type = cJSON_GetArrayItem(root, 0);
    cJSON *id = cJSON_GetArrayItem(root, 1);
    if (typeOf(type) != cJSON_Int || !isString(id))
        return m;
    const int64_t t = int64_t(type->intValue);
    QByteArray idText = QByteArray(id->text).trimmed();
    if (idText.isEmpty() || idText.size() > kMaxIdLength)
        return m;
    char *rawPrinted = cJSON_PrintUnformatted(id);
    if (!rawPrinted)
        return m;
    m.rawId = QByteArray(rawPrinted);
    cJSON_free(rawPrinted);
    m.uniqueId = idText;

    auto takePayload = [&m](cJSON *node) {
        char *p = cJSON_PrintUnformatted(node);
        if (p) {
            m.payload.parse(p);
            m.payloadText = QByteArray(p);
            cJSON_free(p);
        }
        m.payloadIsObject = typeOf(node) == cJSON_Object;
    };

    auto malformed = [&m]() {
        Ocpp16Message bad;
        bad.rawId = m.rawId;
        bad.uniqueId = m.uniqueId;
        bad.malformedCall = true;
        return bad;
    };
    if (t == 2) {
        cJSON *action = n == 4 ? cJSON_GetArrayItem(root, 2) : nullptr;
        if (!isString(action))
            return malformed();
        m.action = QByteArray(action->text);
        takePayload(cJSON_GetArrayItem(root, 3));
        m.kind = Ocpp16Message::Call;
    } else if (t == 3 && n == 3) {
        takePayload(cJSON_GetArrayItem(root, 2));
        m.kind = Ocpp16Message::CallResult;
    } else if (t == 4 && (n == 4 || n == 5)) {
        cJSON *code = cJSON_GetArrayItem(root, 2);
        if (!isString(code))
            return Ocpp16Message();
        m.errorCode = QByteArray(code->text);
        if (n == 5)
            takePayload(cJSON_GetArrayItem(root, 4));
        m.kind = Ocpp16Message::CallError;
    } else {
        return Ocpp16Message();
    }
    return m;
}

QByteArray Ocpp16Envelope::buildCall(const QByteArray &uniqueId, const char *action, const QByteArray &payloadJson)
{
    return QByteArray(OCPP_16_REQ) + jsonString(uniqueId) + ',' + jsonString(QByteArray(action)) + ','
        + (payloadJson.isEmpty() ? QByteArrayLiteral("{}") : payloadJson) + ']';
}

QByteArray Ocpp16Envelope::buildCallResult(const QByteArray &rawId, const QByteArray &payloadJson)
{
    return QByteArray(OCPP_16_CONF) + rawId + ',' + (payloadJson.isEmpty() ? QByteArrayLiteral("{}") : payloadJson)
        + ']';
}

QByteArray Ocpp16Envelope::buildCallError(const QByteArray &rawId, const char *errorCode, const char *description)
{
    return QByteArray(OCPP_16_ERROR) + rawId + ',' + jsonString(QByteArray(errorCode)) + ','
        + jsonString(QByteArray(description ? description : "")) + ",{}]";
}

QString Ocpp16Envelope::maskForLog(const QByteArray &text)
{
    QString s = QString::fromUtf8(text);
    // user information of URLs: scheme://user:pass@host
    static const QRegularExpression url(QStringLiteral("([A-Za-z][A-Za-z0-9+.\\-]*://)[^/@\\s\"]*@"));
    s.replace(url, QStringLiteral("\\1***@"));
    // {"key":"AuthorizationKey","value":"..."} in either member order
    static const QRegularExpression authKey(QStringLiteral("\"key\"\\s*:\\s*\"\\s*AuthorizationKey\\s*\""),
                                            QRegularExpression::CaseInsensitiveOption);
    if (authKey.match(s).hasMatch()) {
        static const QRegularExpression value(QStringLiteral("(\"value\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\""),
                                              QRegularExpression::CaseInsensitiveOption);
        s.replace(value, QStringLiteral("\\1\"***\""));
    }
    return s;
}
