// Payloads of the pile messages: the parsers of what the platform sends about
// the pile as a whole and the encoders of the station's BootSign, Heartbeats
// and answers.
#include "CvoskUtil.h"

#include "VoskPayloadReader.h"
#include "VoskPayloadText.h"
#include "VoskRecords.h"

#include "json/CJsonObject.h"

#include <algorithm>
#include <cstring>
#include <string>

using vosk::addHead;

// ---- received ----------------------------------------------------------------

bool CvoskUtil::parseJson0001(const char *text, _VOSK_DATA_0001 &r)
{
    // The answer to the station's own BootSign is opened without an id buffer. The parsers of
    // platform requests below pass r.uniqueId, so that the answer can repeat the id.
    VoskPayloadReader p;
    if (!p.open(text, 1))
        return false;
    p.head(r);
    p.integer("result", r.result);
    p.text("currentTime", r.currentTime);
    return true;
}

// Reads WorkInfo, the request that sets heartbeat values, QR code and passwords. Limits are left
// to the handler.
bool CvoskUtil::parseJson0003(const char *text, _VOSK_DATA_0003 &r)
{
    VoskPayloadReader p;
    if (!p.open(text, 3, r.uniqueId, sizeof r.uniqueId))
        return false;
    p.head(r);
    p.integer("connectorNum", r.connectorNum);
    // whole numbers: out-of-range values must reach the handler's limits uncut
    long long interval = 0;
    // Both start at 0, so they have a defined value even if the message lacks the key.
    long long count = 0;
    p.integer("keepLiveInterval", interval);
    p.integer("keepLiveNum", count);
    // Clamping keeps a huge value huge: 5000000000 becomes 2147483647, where a plain cast would
    // typically give 705032704 and could pass for a normal number.
    r.keepLiveInterval = int32_t(std::clamp<long long>(interval, INT32_MIN, INT32_MAX));
    r.keepLiveNum = int32_t(std::clamp<long long>(count, INT32_MIN, INT32_MAX));
    p.text("qrCode", r.qrCode);
    p.text("password1", r.password1);
    p.text("password2", r.password2);
    p.text("password3", r.password3);
    p.text("password4", r.password4);
    return true;
}

// Reads FeeTemplate: the loss rate and a start time with two prices for each tariff period.
bool CvoskUtil::parseJson0007(const char *text, _VOSK_DATA_0007 &r)
{
    VoskPayloadReader p;
    if (!p.open(text, 7, r.uniqueId, sizeof r.uniqueId))
        return false;
    p.head(r);
    p.integer("lossRate", r.lossRate);
    p.integer("periods", r.periods);
    // At most ten elements are read, but r.periods keeps the number the platform sent, so code
    // using the record must apply the limit itself.
    const int wanted = std::min<int>(r.periods, 10);
    for (int j = 0; j < wanted; ++j) {
        VoskPayloadReader d;
        // A missing element is blanked and skipped, not treated as an error, so the later ones
        // keep their own index.
        if (!p.element("details", j, d)) {
            r.startTime[j][0] = '\0';
            r.price[j] = 0;
            r.servicePrice[j] = 0;
            continue;
        }
        d.text("startTime", r.startTime[j]);
        d.integer("price", r.price[j]);
        d.integer("servicePrice", r.servicePrice[j]);
    }
    return true;
}

// Reads the answer to Heartbeats, whose one field beyond the head is the platform's time.
bool CvoskUtil::parseJson0009(const char *text, _VOSK_DATA_0009 &r)
{
    VoskPayloadReader p;
    if (!p.open(text, 9))
        return false;
    p.head(r);
    p.text("currentTime", r.currentTime);
    return true;
}

// Reads RemoteUpdate. The request id goes into the record for answer 0012.
bool CvoskUtil::parseJson0011(const char *text, _VOSK_DATA_0011 &r)
{
    VoskPayloadReader p;
    if (!p.open(text, 11, r.uniqueId, sizeof r.uniqueId))
        return false;
    p.head(r);
    p.integer("progType", r.progType);
    p.text("progVer", r.progVer);
    p.text("remoteUrl", r.remoteUrl);
    return true;
}

// Reads RemoteForbide; answer 0014 carries an operation field too, next to the result.
bool CvoskUtil::parseJson0013(const char *text, _VOSK_DATA_0013 &r)
{
    VoskPayloadReader p;
    if (!p.open(text, 13, r.uniqueId, sizeof r.uniqueId))
        return false;
    p.head(r);
    p.integer("operation", r.operation);
    return true;
}

// Reads the WhiteList request. listNum is the number the platform claims and detailsNum the number
// of elements that could be opened: a listNum of 3 with two usable elements leaves 3 and 2, and
// the record shows the difference.
bool CvoskUtil::parseJson0015(const char *text, _VOSK_DATA_0015 &r)
{
    VoskPayloadReader p;
    if (!p.open(text, 15, r.uniqueId, sizeof r.uniqueId))
        return false;
    p.head(r);
    p.integer("listNum", r.listNum);
    r.detailsNum = 0;
    // Counts over the whole array, without the limit of five that applies to the entries stored
    // below.
    const int elements = p.arraySize("details");
    for (int i = 0; i < elements; ++i) {
        VoskPayloadReader d;
        if (p.element("details", i, d))
            ++r.detailsNum;
    }
    const int wanted = std::min<int>(r.listNum, 5);
    for (int i = 0; i < wanted; ++i) {
        _VOSK_WHITELIST_ENTRY &e = r.details[i];
        // Cleared before the element is looked up, so a missing one leaves an empty entry instead
        // of the remains of an earlier request.
        std::memset(&e, 0, sizeof e);
        VoskPayloadReader d;
        if (!p.element("details", i, d))
            continue;
        d.integer("operation", e.operation);
        // The id of this entry, not that of the request in r.uniqueId. Answer 0016 has an id for
        // each entry under the same key.
        d.text("uniqueId", e.uniqueId);
        d.integer("type", e.type);
        d.text("physicalNo", e.physicalNo);
        d.text("logicalNo", e.logicalNo);
        d.text("appId", e.appId);
        d.text("vinCode", e.vinCode);
        d.text("account", e.account);
        d.text("password", e.password);
        d.text("expireTime", e.expireTime);
        d.integer("balanceFlag", e.balanceFlag);
        d.integer("balance", e.balance);
    }
    return true;
}

// ---- sent ------------------------------------------------------------------

void CvoskUtil::encodeJson0002(const _VOSK_DATA_0002 *r, ocpp::CJsonObject &payload)
{
    // BootSign writes its pile code and connector itself instead of calling addHead, with
    // socketType in front of them.
    payload.add("socketType", int(r->socketType));
    payload.add("pileCode", vosk::textOf(r->pileCode));
    // Type 1 speaks for the whole pile and is written as "FF" without looking at connectorId.
    // Otherwise the id becomes one digit, 48 being '0': 2 gives "2".
    if (r->socketType == 1)
        payload.add("connectorId", std::string("FF"));
    else
        payload.add("connectorId", std::string(1, char(48 + r->connectorId)));
    payload.add("pileType", int(r->pileType));
    payload.add("connectorNum", int(r->connectorNum));
    payload.add("hardVersion", vosk::textOf(r->hardVersion));
    payload.add("softVersion", vosk::textOf(r->softVersion));
    payload.add("totalPower", int(r->totalPower));
    payload.add("curCaculate", int(r->curCaculate));
    payload.add("offlineCharge", int(r->offlineCharge));
    payload.add("directStart", int(r->directStart));
    payload.add("startCard", int(r->startCard));
    payload.add("startApp", int(r->startApp));
    payload.add("startVin", int(r->startVin));
    payload.add("startAccount", int(r->startAccount));
    payload.add("combineCharge", int(r->combineCharge));
    payload.add("netType", int(r->netType));
    payload.add("currentTime", vosk::textOf(r->currentTime));
    payload.add("timeZone", int(r->timeZone));
    payload.add("hasAcMeter", int(r->hasAcMeter));
}

// The payload is just head and result. The id of the request reaches the envelope through
// getCmdTypeAndUniqueId, which reads it from the record.
void CvoskUtil::encodeJson0004(const _VOSK_DATA_0004 *r, ocpp::CJsonObject &payload)
{
    addHead(r, payload);
    payload.add("result", int(r->result));
}

void CvoskUtil::encodeJson0008(const _VOSK_DATA_0008 *r, ocpp::CJsonObject &payload)
{
    addHead(r, payload);
    payload.add("result", int(r->result));
}

// The head is the whole payload of Heartbeats. It also keeps the payload from being empty, which
// encodeJsonProtocol would refuse.
void CvoskUtil::encodeJson0010(const _VOSK_DATA_0010 *r, ocpp::CJsonObject &payload) { addHead(r, payload); }

// The version key is proVer in this answer but progVer in the request read by parseJson0011.
void CvoskUtil::encodeJson0012(const _VOSK_DATA_0012 *r, ocpp::CJsonObject &payload)
{
    addHead(r, payload);
    payload.add("progType", int(r->progType));
    payload.add("proVer", vosk::textOf(r->proVer));
    payload.add("result", int(r->result));
}

void CvoskUtil::encodeJson0014(const _VOSK_DATA_0014 *r, ocpp::CJsonObject &payload)
{
    addHead(r, payload);
    payload.add("operation", int(r->operation));
    payload.add("result", int(r->result));
}

// Answers WhiteList with one element per entry, in the order of the record, so the platform can
// see which entries were accepted.
void CvoskUtil::encodeJson0016(const _VOSK_DATA_0016 *r, ocpp::CJsonObject &payload)
{
    addHead(r, payload);
    // Caps the count before it is written, so resultNum matches the number of elements and the
    // loop reads no more than five.
    const int n = std::min<int>(r->resultNum, 5);
    payload.add("resultNum", n);
    // Made before the loop, so results is present as an empty array even when there are no
    // entries.
    payload.addEmptySubArray("results");
    ocpp::CJsonObject &results = payload["results"];
    for (int i = 0; i < n; ++i) {
        ocpp::CJsonObject entry;
        entry.add("operation", int(r->operation[i]));
        entry.add("uniqueId", vosk::textOf(r->entryId[i]));
        entry.add("result", int(r->result[i]));
        results.add(entry);
    }
}

// Chooses the payload encoder by message number and passes the result on to be wrapped and framed.
// Nothing checks the cast, so record must be the struct for that number: up to 16 the digits are
// the same, and from 18 on they are the number plus 84, as in 32 and 0116.
bool CvoskUtil::encodeJson(int number, const void *record, char *out, int *outLen, int outSize)
{
    if (!record)
        return false;
    ocpp::CJsonObject payload;
    switch (number) {
    case 2:
        encodeJson0002(static_cast<const _VOSK_DATA_0002 *>(record), payload);
        break;
    case 4:
        encodeJson0004(static_cast<const _VOSK_DATA_0004 *>(record), payload);
        break;
    case 8:
        encodeJson0008(static_cast<const _VOSK_DATA_0008 *>(record), payload);
        break;
    case 10:
        encodeJson0010(static_cast<const _VOSK_DATA_0010 *>(record), payload);
        break;
    case 12:
        encodeJson0012(static_cast<const _VOSK_DATA_0012 *>(record), payload);
        break;
    case 14:
        encodeJson0014(static_cast<const _VOSK_DATA_0014 *>(record), payload);
        break;
    case 16:
        encodeJson0016(static_cast<const _VOSK_DATA_0016 *>(record), payload);
        break;
    case 18:
        encodeJson0102(static_cast<const _VOSK_DATA_0102 *>(record), payload);
        break;
    case 22:
        encodeJson0106(static_cast<const _VOSK_DATA_0106 *>(record), payload);
        break;
    case 24:
        encodeJson0108(static_cast<const _VOSK_DATA_0108 *>(record), payload);
        break;
    case 26:
        encodeJson0110(static_cast<const _VOSK_DATA_0110 *>(record), payload);
        break;
    case 28:
        encodeJson0112(static_cast<const _VOSK_DATA_0112 *>(record), payload);
        break;
    case 30:
        encodeJson0114(static_cast<const _VOSK_DATA_0114 *>(record), payload);
        break;
    case 32:
        encodeJson0116(static_cast<const _VOSK_DATA_0116 *>(record), payload);
        break;
    case 36:
        encodeJson0120(static_cast<const _VOSK_DATA_0120 *>(record), payload);
        break;
    case 38:
        encodeJson0122(static_cast<const _VOSK_DATA_0122 *>(record), payload);
        break;
    // Numbers 6, 34 and 40 have a name to send but no encoder, so they end here. out and outLen
    // stay untouched, and writeFrame turns the false into an empty slot.
    default:
        return false;
    }
    return encodeJsonProtocol(record, number, payload, out, outLen, outSize);
}
