/*
 * Wraps a message payload in a JSON array of kind, id, name and payload, and encodes that as a
 * WebSocket text frame. encodeJsonProtocol gets kind and id through getCmdTypeAndUniqueId and the
 * name through getCmdName, then passes the text to the frame codec. The message number decides
 * where the id comes from: a message that starts an exchange gets a new one from the clock, an
 * answer repeats the one in its record. Other numbers are refused.
 */
#include "CvoskUtil.h"

#include "VoskRecords.h"

#include "WebSocketFrameCodec.h"
#include "runtime/Clock.h"
#include "json/CJsonObject.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Messages the station starts (a new id) and the answers it gives (the
// platform's id echoed).
bool startsExchange(int number)
{
    switch (number) {
    case 2:
    case 10:
    case 18:
    case 22:
    case 26:
    case 28:
    case 30:
    case 32:
    case 34:
    case 36:
    case 40:
        return true;
    default:
        return false;
    }
}

// Shares no number with startsExchange. A number in neither list, such as 6, gets no envelope.
bool answersRequest(int number)
{
    switch (number) {
    case 4:
    case 8:
    case 12:
    case 14:
    case 16:
    case 24:
    case 38:
        return true;
    default:
        return false;
    }
}

// JSON text of a string, quotes and escapes included.
std::string jsonString(const char *text)
{
    cJSON *s = cJSON_CreateString(text);
    // Empty means failure to the caller. It cannot be confused with a real value, because even an
    // empty text prints as two quotes.
    if (!s)
        return std::string();
    char *printed = cJSON_PrintUnformatted(s);
    std::string out = printed ? std::string(printed) : std::string();
    if (printed)
        cJSON_free(printed);
    cJSON_Delete(s);
    return out;
}

} // namespace

// Prints the clock's milliseconds in two parts, as the whole value does not fit an int:
// 1700005123456 splits into 170000 and 5123456.
void CvoskUtil::getUniqueId(char *out, unsigned char)
{
    const long long ms = tcu::clock().nowMs();
    std::snprintf(out, UNIQUE_ID_SIZE, "%d%d", int(ms / 10000000LL), int(ms % 10000000LL));
}

bool CvoskUtil::getCmdTypeAndUniqueId(int number, const void *record, char *kindText, char *idText)
{
    kindText[0] = '\0';
    idText[0] = '\0';
    if (!record || (!startsExchange(number) && !answersRequest(number)))
        return false;
    // The record is untyped here, so every record type passed in must begin with the layout of
    // _VOSK_DATA_HEAD.
    _VOSK_DATA_HEAD head;
    std::memcpy(&head, record, sizeof head);
    std::snprintf(kindText, KIND_TEXT_SIZE, "%d", int(head.kind));
    if (startsExchange(number)) {
        getUniqueId(idText, 0);
    } else {
        const std::size_t n = strnlen(head.uniqueId, sizeof head.uniqueId - 1);
        std::memcpy(idText, head.uniqueId, n);
        idText[n] = '\0';
    }
    return true;
}

// Returns false without touching outLen when the payload is empty, the number has no envelope, or
// the text or frame does not fit.
bool CvoskUtil::encodeJsonProtocol(const void *record, int number, const ocpp::CJsonObject &payload, char *out,
                                   int *outLen, int outSize)
{
    if (payload.isEmpty() || !out || !outLen)
        return false;
    char kindText[KIND_TEXT_SIZE];
    char idText[ID_TEXT_SIZE];
    if (!getCmdTypeAndUniqueId(number, record, kindText, idText))
        return false;
    const std::string id = jsonString(idText);
    const std::string body = payload.toString();
    if (id.empty() || body.empty())
        return false;
    std::string text;
    text.reserve(body.size() + id.size() + 48);
    text += '[';
    text += kindText;
    text += ',';
    // The id already carries its quotes from jsonString, while the name gets them here.
    text += id;
    text += ",\"";
    text += getCmdName(number);
    text += "\",";
    text += body;
    text += ']';
    if (text.size() > std::size_t(ws::WebSocketFrameCodec::kMaxFrame))
        return false;
    const int n = ws::WebSocketFrameCodec::encodeFrame(ws::OpText, text.data(), int(text.size()), out, outSize);
    if (n < 0)
        return false;
    *outLen = n;
    return true;
}
