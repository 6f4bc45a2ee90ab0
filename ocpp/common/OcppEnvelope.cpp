#include "OcppEnvelope.h"

#include "OcppAnswerBlock.h"

#include <cstring>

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

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hex4(const char *p, unsigned &value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hexValue(p[i]);
        if (h < 0)
            return false;
        value = value << 4 | unsigned(h);
    }
    return true;
}

bool isControl(unsigned codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

// Length of the UTF-8 sequence at p and its code point; 0 when it is not a
// well-formed one.
int utf8Sequence(const unsigned char *p, unsigned &codePoint)
{
    int n;
    unsigned min;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        n = 2, min = 0x80, codePoint = p[0] & 0x1F;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        n = 3, min = 0x800, codePoint = p[0] & 0x0F;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        n = 4, min = 0x10000, codePoint = p[0] & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        codePoint = codePoint << 6 | (p[i] & 0x3F);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return n;
}

// The id of a CALL as it stands in the received text, from its opening quote.
struct IdToken {
    QByteArray text; // quotes included
    int characters = 0;
    bool wellFormed = true; // a JSON string as the standard has it
    bool control = false; // holds a control character, escaped or not
};

IdToken scanIdToken(const char *start)
{
    IdToken t;
    const char *p = start + 1;
    while (*p && *p != '"') {
        const unsigned char c = static_cast<unsigned char>(*p);
        ++t.characters;
        if (c == '\\') {
            const char e = p[1];
            if (e == '"' || e == '\\' || e == '/') {
                p += 2;
            } else if (e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                t.control = true;
                p += 2;
            } else if (e == 'u') {
                unsigned u = 0;
                if (!hex4(p + 2, u)) {
                    t.wellFormed = false;
                    break;
                }
                p += 6;
                if (u >= 0xD800 && u <= 0xDBFF) {
                    unsigned low = 0;
                    if (p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, low) || low < 0xDC00 || low > 0xDFFF) {
                        t.wellFormed = false;
                        break;
                    }
                    p += 6;
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    t.wellFormed = false;
                    break;
                }
                t.control = t.control || isControl(u);
            } else {
                t.wellFormed = false;
                break;
            }
        } else if (c < 0x80) {
            if (c < 0x20)
                t.wellFormed = false;
            t.control = t.control || isControl(c);
            ++p;
        } else {
            unsigned u = 0;
            const int n = utf8Sequence(reinterpret_cast<const unsigned char *>(p), u);
            if (n == 0) {
                t.wellFormed = false;
                break;
            }
            t.control = t.control || isControl(u);
            p += n;
        }
    }
    if (t.wellFormed && *p == '"')
        t.text = QByteArray(start, int(p - start) + 1);
    else
        t.wellFormed = false;
    return t;
}

// Start of element 1 of a parsed envelope whose element 0 is a number: after
// the first comma, past the white space the parser skips.
const char *secondElement(const char *text)
{
    const char *p = std::strchr(text, ',');
    if (!p)
        return nullptr;
    ++p;
    while (*p && static_cast<unsigned char>(*p) <= 32)
        ++p;
    return *p == '"' ? p : nullptr;
}

// The CALL of a text the reading refused, to answer with the refusal; an
// Invalid message when the text does not begin as a CALL with a usable id.
OcppMessage refusedCall(const QByteArray &text, ocpp::RpcError refusal, const char *description)
{
    OcppMessage m;
    const OcppEnvelope::CallStart start = OcppEnvelope::readCallStart(text);
    if (!start.readable)
        return m;
    m.uniqueId = start.uniqueId;
    m.rawId = start.rawId;
    m.malformedCall = true;
    m.refusal = refusal;
    m.refusalText = description;
    return m;
}

OcppMessage refusedCall(const QByteArray &text, cJSON_Refusal why)
{
    if (why == cJSON_Refusal::Number)
        return refusedCall(text, ocpp::RpcError::TypeConstraintViolation, "Number out of range");
    return refusedCall(text, ocpp::RpcError::FormationViolation,
                       why == cJSON_Refusal::RepeatedName   ? "Member name repeated"
                       : why == cJSON_Refusal::TrailingText ? "Text after the message"
                       : why == cJSON_Refusal::Depth        ? "Nested too deep"
                                                            : "Malformed message");
}

bool startsWithByteOrderMark(const QByteArray &bytes) { return bytes.startsWith("\xEF\xBB\xBF"); }

} // namespace

OcppMessage OcppEnvelope::parse(const QByteArray &text)
{
    OcppMessage m;
    if (text.isEmpty())
        return m;
    // Neither is read as the message: a CALL among them is still answered.
    if (startsWithByteOrderMark(text))
        return refusedCall(text, ocpp::RpcError::FormationViolation, "Byte-order mark before the message");
    if (text.contains('\0'))
        return refusedCall(text, ocpp::RpcError::FormationViolation, "NUL in the message");
    cJSON_Refusal why = cJSON_Refusal::None;
    cJSON *root = cJSON_ParseReceived(text.constData(), &why);
    if (!root)
        return refusedCall(text, why);
    struct Guard {
        cJSON *p;
        ~Guard() { cJSON_Delete(p); }
    } guard{root};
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
    const QByteArray received(id->text);
    char *rawPrinted = cJSON_PrintUnformatted(id);
    if (!rawPrinted)
        return m;
    m.rawId = QByteArray(rawPrinted);
    cJSON_free(rawPrinted);
    // A CALL is answered with its id exactly as it came: the token of the
    // received text, which the answer block must hold whole. An id the
    // standard does not allow is answered as a malformed message.
    bool idRefused = false;
    if (t == 2) {
        const char *at = secondElement(text.constData());
        if (!at)
            return m;
        const IdToken token = scanIdToken(at);
        if (token.wellFormed && token.characters == 0)
            return m; // no id to answer with
        if (token.wellFormed)
            m.rawId = token.text;
        m.uniqueId = received;
        idRefused = !token.wellFormed || token.control || token.characters > kMaxIdLength
                    || token.text.size() > ocpp::kBlockIdSize - 1;
    } else {
        // answers are matched to the station's CALLs with the space around
        // the id trimmed
        m.uniqueId = received.trimmed();
        if (m.uniqueId.isEmpty() || m.uniqueId.size() > kMaxIdLength)
            return m;
    }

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
        OcppMessage bad;
        bad.rawId = m.rawId;
        bad.uniqueId = m.uniqueId;
        bad.malformedCall = true;
        return bad;
    };
    if (t == 2) {
        cJSON *action = n == 4 ? cJSON_GetArrayItem(root, 2) : nullptr;
        if (idRefused || !isString(action))
            return malformed();
        m.action = QByteArray(action->text);
        takePayload(cJSON_GetArrayItem(root, 3));
        m.kind = OcppMessage::Call;
    } else if (t == 3 && n == 3) {
        takePayload(cJSON_GetArrayItem(root, 2));
        m.kind = OcppMessage::CallResult;
    } else if (t == 4 && (n == 4 || n == 5)) {
        cJSON *code = cJSON_GetArrayItem(root, 2);
        if (!isString(code))
            return OcppMessage();
        m.errorCode = QByteArray(code->text);
        if (n == 5)
            takePayload(cJSON_GetArrayItem(root, 4));
        m.kind = OcppMessage::CallError;
    } else {
        return OcppMessage();
    }
    return m;
}

OcppEnvelope::CallStart OcppEnvelope::readCallStart(const QByteArray &bytes)
{
    CallStart start;
    // Qt keeps a NUL after the bytes: the reading stops there at the latest.
    const char *p = bytes.constData();
    if (startsWithByteOrderMark(bytes))
        p += 3;
    // the white space the reader skips (cJSON: every byte up to 32)
    auto skipSpace = [&p]() {
        while (*p && static_cast<unsigned char>(*p) <= 32)
            ++p;
    };
    skipSpace();
    if (*p++ != '[')
        return start;
    skipSpace();
    while (*p == '0') // the reader takes 02 for 2
        ++p;
    if (*p++ != '2')
        return start;
    skipSpace(); // "2.0", "20" or "2e0" end here: no comma follows
    if (*p++ != ',')
        return start;
    skipSpace();
    if (*p != '"')
        return start;
    const IdToken token = scanIdToken(p);
    if (!token.wellFormed || token.characters == 0 || token.control || token.characters > kMaxIdLength
        || token.text.size() > ocpp::kBlockIdSize - 1)
        return start; // no id the answer could carry
    cJSON *id = cJSON_Parse(token.text.constData());
    if (!id)
        return start;
    if (isString(id)) {
        start.uniqueId = QByteArray(id->text);
        start.rawId = token.text;
        start.readable = true;
    }
    cJSON_Delete(id);
    return start;
}

QByteArray OcppEnvelope::buildCall(const QByteArray &uniqueId, const char *action, const QByteArray &payloadJson)
{
    return QByteArray(OCPP_16_REQ) + jsonString(uniqueId) + ',' + jsonString(QByteArray(action)) + ','
           + (payloadJson.isEmpty() ? QByteArrayLiteral("{}") : payloadJson) + ']';
}

QByteArray OcppEnvelope::buildCallResult(const QByteArray &rawId, const QByteArray &payloadJson)
{
    return QByteArray(OCPP_16_CONF) + rawId + ',' + (payloadJson.isEmpty() ? QByteArrayLiteral("{}") : payloadJson)
           + ']';
}

QByteArray OcppEnvelope::buildCallError(const QByteArray &rawId, const char *errorCode, const char *description)
{
    return QByteArray(OCPP_CALLERROR_PREFIX) + rawId + ',' + jsonString(QByteArray(errorCode)) + ','
           + jsonString(QByteArray(description ? description : "")) + ",{}]";
}
