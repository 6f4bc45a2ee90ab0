// Codecs of the authorisation actions: the IdToken and IdTokenInfo readers
// and writer shared with the transaction and remote-start actions,
// Authorize and its answer, SendLocalList, GetLocalListVersion and ClearCache.
#include "COcpp201Util.h"
#include "Ocpp201AuthRecords.h"

#include "json/CJsonObject.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the JSON payloads of authorisation messages into fixed-size records and back. Reading
// starts in a parseJson function, which hands nested objects to the IdTokenInfo and IdToken
// readers; these fill single fields through readText and readEnum. A missing key leaves its field
// alone, so the caller must set the defaults before parsing. The encoders build an object and
// return only its text, without the message envelope. The functions share nothing but the constant
// tables, where a text's position is the code stored in the records, so reordering a table changes
// the meaning of every stored code.
const char *const kIdTokenTypes[] = {"Central", "eMAID", "ISO14443",   "ISO15693",
                                     "KeyCode", "Local", "MacAddress", "NoAuthorization"};
// Used for Authorize answers and for local list entries alike, so both store the same codes, for
// example 4 for "Invalid".
const char *const kAuthStatus[] = {"Accepted",      "Blocked",  "ConcurrentTx",       "Expired",
                                   "Invalid",       "NoCredit", "NotAllowedTypeEVSE", "NotAtThisLocation",
                                   "NotAtThisTime", "Unknown"};
// certificateStatusOf searches these from first to last, so the order also decides which code wins
// if a received text contains two of them.
const char *const kCertificateStatus[] = {"Accepted",           "SignatureError",         "CertificateExpired",
                                          "CertificateRevoked", "NoCertificateAvailable", "CertChainError",
                                          "ContractCancelled"};
const char *const kMessageFormats[] = {"ASCII", "HTML", "URI", "UTF8"};
const char *const kHashAlgorithms[] = {"SHA256", "SHA384", "SHA512"};

// Takes the array by reference, so the bound follows the table when an entry is added, and passing
// a plain pointer does not compile.
template <size_t N>
constexpr int countOf(const char *const (&)[N])
{
    return int(N);
}

// The length search ends at N, so a field filled to its last byte without a terminator is not read
// past its end.
template <size_t N>
std::string text(const char (&field)[N])
{
    return std::string(field, ::strnlen(field, N));
}

// The array size travels with the field, so a long text is cut to N - 1 bytes to leave room for
// the terminator. When the read fails, the field keeps its earlier content.
template <size_t N>
void readText(const ocpp::CJsonObject &json, const char *key, char (&field)[N])
{
    std::string s;
    if (json.get(key, s))
        COcpp201Util::parseJson_ProcessString(field, s.c_str(), int(N));
}

// Index of an exactly matching text, -1 for any other; untouched when absent.
template <size_t N>
void readEnum(const ocpp::CJsonObject &json, const char *key, const char *const (&texts)[N], int32_t &out)
{
    std::string s;
    if (!json.get(key, s))
        return;
    // An unknown text overwrites the caller's default with -1, while a missing key has already
    // returned above and keeps it.
    out = COcpp201Util::enumIndex(s, texts, int(N));
}

} // namespace

// Case matters here: "local" does not match "Local" and gives -1. The caller must pass a count no
// larger than the table.
int COcpp201Util::enumIndex(const std::string &value, const char *const *texts, int count)
{
    for (int i = 0; i < count; ++i)
        if (value == texts[i])
            return i;
    return -1;
}

// A type that was read as -1 therefore goes out as "Local", which reads back as 5 and not as -1.
const char *COcpp201Util::idTokenTypeText(int type)
{
    // "Local" also stands for anything the table does not hold
    if (type < 0 || type >= countOf(kIdTokenTypes))
        return "Local";
    return kIdTokenTypes[type];
}

int COcpp201Util::idTokenTypeOf(const std::string &text)
{
    return enumIndex(text, kIdTokenTypes, countOf(kIdTokenTypes));
}

const char *COcpp201Util::authorizationStatusText(int status)
{
    if (status < 0 || status >= countOf(kAuthStatus))
        return "";
    return kAuthStatus[status];
}

int COcpp201Util::authorizationStatusOf(const std::string &text)
{
    return enumIndex(text, kAuthStatus, countOf(kAuthStatus));
}

// Both sides are lowered before the search, so a text such as "xx CERTIFICATEREVOKED" gives 3. An
// empty text contains no table entry and gives -1.
int COcpp201Util::certificateStatusOf(const std::string &text)
{
    // a case-insensitive part of the received text, first match in table order
    const QByteArray received = QByteArray::fromStdString(text).toLower();
    for (int i = 0; i < countOf(kCertificateStatus); ++i)
        if (received.contains(QByteArray(kCertificateStatus[i]).toLower()))
            return i;
    return -1;
}

void COcpp201Util::getIdTokenFromJason(const ocpp::CJsonObject &json, _OCPP201_IdTokenType &out)
{
    readText(json, "idToken", out.idToken);
    readEnum(json, "type", kIdTokenTypes, out.type);
    ocpp::CJsonObject list;
    if (!json.get("additionalInfo", list) || !list.isArray())
        return;
    // Entries beyond the record's capacity are dropped without any sign to the caller.
    const int n = std::min(list.getArraySize(), OCPP201_ADDITIONAL_INFO_MAX);
    for (int i = 0; i < n; ++i) {
        ocpp::CJsonObject entry;
        // Entry i of the array belongs to slot i, so an unreadable entry leaves its slot as it was
        // and the later ones do not move up.
        if (!list.get(i, entry))
            continue;
        readText(entry, "additionalIdToken", out.additionalInfo[i].additionalIdToken);
        readText(entry, "type", out.additionalInfo[i].type);
    }
}

void COcpp201Util::getIdTokenInfoFromJason(const ocpp::CJsonObject &json, _OCPP201_IdTokenInfoType &out)
{
    readEnum(json, "status", kAuthStatus, out.status);
    readText(json, "cacheExpiryDateTime", out.cacheExpiryDateTime);
    int priority = 0;
    std::string priorityText;
    // A JSON number is tried first. The test for an empty text matters because strtol would stop
    // at once on the terminator and return 0, which would pass the checks below as a real
    // priority.
    if (json.get("chargingPriority", priority)) {
        out.chargingPriority = priority;
    } else if (json.get("chargingPriority", priorityText) && !priorityText.empty()) {
        // also taken as a string holding a decimal number
        char *end = nullptr;
        const long v = std::strtol(priorityText.c_str(), &end, 10);
        // The whole text must be consumed, so "5a" is ignored while "-3" is stored. The range test
        // comes before the cast because long can be wider than 32 bits.
        if (end && *end == '\0' && v >= INT32_MIN && v <= INT32_MAX)
            out.chargingPriority = int32_t(v);
    }
    readText(json, "language1", out.language1);
    readText(json, "language2", out.language2);
    ocpp::CJsonObject evses;
    // Slots that get no readable id keep the caller's value, so whatever marks an unused slot has
    // to be set beforehand.
    if (json.get("evseId", evses) && evses.isArray()) {
        const int n = std::min(evses.getArraySize(), OCPP201_IDTOKEN_EVSE_MAX);
        for (int i = 0; i < n; ++i) {
            int id = 0;
            if (evses.get(i, id))
                out.evseId[i] = id;
        }
    }
    ocpp::CJsonObject group;
    // The group token has the same form as a plain token, so the same reader and the same limits
    // apply to it.
    if (json.get("groupIdToken", group))
        getIdTokenFromJason(group, out.groupIdToken);
    ocpp::CJsonObject message;
    if (json.get("personalMessage", message)) {
        readEnum(message, "format", kMessageFormats, out.personalMessage.format);
        readText(message, "language", out.personalMessage.language);
        readText(message, "content", out.personalMessage.content);
    }
}

ocpp::CJsonObject COcpp201Util::idTokenJson(const _OCPP201_IdTokenType &token)
{
    ocpp::CJsonObject json;
    json.add("idToken", text(token.idToken));
    json.add("type", std::string(idTokenTypeText(token.type)));
    // written only when the first entry has both texts; it ends at the first that lacks one
    ocpp::CJsonObject list;
    // If entries 0 and 2 are complete but entry 1 has no type, only entry 0 is sent, so the
    // entries in use must be packed at the front.
    for (const _OCPP201_AdditionalInfoType &a : token.additionalInfo) {
        if (!a.additionalIdToken[0] || !a.type[0])
            break;
        ocpp::CJsonObject entry;
        entry.add("additionalIdToken", text(a.additionalIdToken));
        entry.add("type", text(a.type));
        list.add(entry);
    }
    // Keeps an empty "additionalInfo" array out of the message.
    if (list.getArraySize() > 0)
        json.add("additionalInfo", list);
    return json;
}

QByteArray COcpp201Util::encodeJson01(const _OCPP201_CMD01_AuthorizeRequest &request)
{
    ocpp::CJsonObject payload;
    if (request.certificate[0])
        payload.add("certificate", text(request.certificate));
    payload.add("idToken", idTokenJson(request.idToken));
    const _OCPP201_OCSPRequestDataType &h = request.iso15118CertificateHashData;
    // An algorithm of -1 together with four empty texts means no hash data. A record that is
    // merely zero-filled does not count as unset, because 0 is the code of "SHA256".
    if (h.hashAlgorithm != -1 || h.issuerNameHash[0] || h.issuerKeyHash[0] || h.serialNumber[0] || h.responderURL[0]) {
        ocpp::CJsonObject hash;
        const bool known = h.hashAlgorithm >= 0 && h.hashAlgorithm < countOf(kHashAlgorithms);
        hash.add("hashAlgorithm", std::string(known ? kHashAlgorithms[h.hashAlgorithm] : "HashAlgorithm_ERROR"));
        hash.add("issuerNameHash", text(h.issuerNameHash));
        hash.add("issuerKeyHash", text(h.issuerKeyHash));
        hash.add("serialNumber", text(h.serialNumber));
        hash.add("responderURL", text(h.responderURL));
        // the schema's form: an array of OCSPRequestDataType
        ocpp::CJsonObject list;
        list.add(hash);
        payload.add("iso15118CertificateHashData", list);
    }
    return QByteArray::fromStdString(payload.toString());
}

void COcpp201Util::parseJson01(const ocpp::CJsonObject &payload, _OCPP201_CMD01_AuthorizeResponse &answer)
{
    std::string s;
    // An unrecognised text stores -1, while an absent key leaves the field as the caller set it.
    if (payload.get("certificateStatus", s))
        answer.certificateStatus = certificateStatusOf(s);
    ocpp::CJsonObject info;
    if (payload.get("idTokenInfo", info))
        getIdTokenInfoFromJason(info, answer.idTokenInfo);
}

void COcpp201Util::parseJson50(const ocpp::CJsonObject &payload, _OCPP201_CMD50_SendLocalListRequest &request)
{
    int version = 0;
    if (payload.get("versionNumber", version))
        request.versionNumber = version;
    std::string type;
    // "Differential" gives 0 and "Full" gives 1, compared exactly; any other text gives -1.
    if (payload.get("updateType", type))
        request.updateType = type == "Differential" ? 0 : type == "Full" ? 1 : -1;
    ocpp::CJsonObject list;
    if (!payload.get("localAuthorizationList", list) || !list.isArray())
        return;
    // The true size is stored before the limit is tested, so that the handler can recognise an
    // oversized list by its count. With a limit of 20, a list of 21 leaves the count at 21 and the
    // records unread.
    request.localAuthorizationListNum = list.getArraySize();
    if (request.localAuthorizationListNum > OCPP201_LOCAL_LIST_MAX)
        return; // refused whole by the handler
    for (int i = 0; i < request.localAuthorizationListNum; ++i) {
        ocpp::CJsonObject entry;
        // A skipped entry is still included in the count, and its record keeps the values it had
        // before the call.
        if (!list.get(i, entry))
            continue;
        _OCPP201_AuthorizationData &out = request.localAuthorizationList[i];
        ocpp::CJsonObject token;
        if (entry.get("idToken", token))
            getIdTokenFromJason(token, out.idToken);
        ocpp::CJsonObject info;
        if (entry.get("idTokenInfo", info)) {
            // Only the status, the expiry time and the group token are taken from a list entry.
            // Priority, languages, EVSE ids and personal message are ignored here, unlike in
            // getIdTokenInfoFromJason.
            readEnum(info, "status", kAuthStatus, out.idTokenInfo.status);
            readText(info, "cacheExpiryDateTime", out.idTokenInfo.cacheExpiryDateTime);
            ocpp::CJsonObject group;
            if (info.get("groupIdToken", group))
                getIdTokenFromJason(group, out.idTokenInfo.groupIdToken);
        }
    }
}

QByteArray COcpp201Util::encodeJson50(const _OCPP201_CMD50_SendLocalListResponse &answer)
{
    ocpp::CJsonObject payload;
    // Any code other than the two named ones is reported as "Failed".
    payload.add("status", std::string(answer.status == OCPP201_LIST_ACCEPTED           ? "Accepted"
                                      : answer.status == OCPP201_LIST_VERSION_MISMATCH ? "VersionMismatch"
                                                                                       : "Failed"));
    encodeStatusInfo(payload, answer.statusInfo);
    return QByteArray::fromStdString(payload.toString());
}

QByteArray COcpp201Util::encodeJson23(const _OCPP201_CMD23_GetLocalListVersionResponse &answer)
{
    ocpp::CJsonObject payload;
    payload.add("versionNumber", int(answer.versionNumber));
    return QByteArray::fromStdString(payload.toString());
}

QByteArray COcpp201Util::encodeJson06(const _OCPP201_CMD06_ClearCacheResponse &answer)
{
    ocpp::CJsonObject payload;
    // Only 0 means accepted, so an answer left at -1 or any other code goes out as "Rejected".
    payload.add("status", std::string(answer.status == 0 ? "Accepted" : "Rejected"));
    encodeStatusInfo(payload, answer.statusInfo);
    return QByteArray::fromStdString(payload.toString());
}
