// Payloads of the gun messages: the parsers of the platform's answers and
// requests about a gun, the encoders of the station's gun messages and the
// bill with its tariff periods.
#include "CvoskUtil.h"

#include "VoskPayloadReader.h"
#include "VoskPayloadText.h"
#include "VoskRecords.h"

#include "records/GunRecords.h"

#include <algorithm>
#include <cstring>

using vosk::addHead;

// ---- received ----------------------------------------------------------------

bool CvoskUtil::parseJson0105(const char *text, _VOSK_DATA_0105 &r)
{
    // Number 21 is the answer to the station's own Authorization, so it is opened without an id
    // buffer. The parsers of platform requests in this group (23, 35 and 37) pass r.uniqueId,
    // because their records need the id.
    VoskPayloadReader p;
    if (!p.open(text, 21))
        return false;
    // Once the envelope is open, nothing below can make the parser fail. A true result does not
    // prove that each field was present.
    p.gunHead(r);
    p.integer("cardType", r.cardType);
    p.integer("authResult", r.authResult);
    p.text("physicalNo", r.physicalNo);
    p.text("logicalNo", r.logicalNo);
    p.text("account", r.account);
    p.text("password", r.password);
    p.text("appId", r.appId);
    p.text("vinCode", r.vinCode);
    p.integer("balance", r.balance);
    p.integer("threshold", r.threshold);
    return true;
}

// Reads RemoteStartStop, a request of the platform. Its id is kept in the record, as answer 0108
// has to repeat it in the envelope.
bool CvoskUtil::parseJson0107(const char *text, _VOSK_DATA_0107 &r)
{
    VoskPayloadReader p;
    if (!p.open(text, 23, r.uniqueId, sizeof r.uniqueId))
        return false;
    p.gunHead(r);
    p.integer("operation", r.operation);
    // The keys are the names on the wire. The encoders below write stragy and stragyVal as well,
    // so a different spelling here would no longer match the messages.
    p.integer("stragy", r.stragy);
    p.integer("stragyVal", r.stragyVal);
    p.integer("balance", r.balance);
    p.integer("threshold", r.threshold);
    p.text("userCode", r.userCode);
    p.integer("userType", r.userType);
    p.integer("platType", r.platType);
    p.text("tradeNo", r.tradeNo);
    p.integer("bmsStartFlag", r.bmsStartFlag);
    return true;
}

// Reads the answer to ChargeBill. The envelope id is not stored, which leaves tradeNo as the field
// that names the bill concerned.
bool CvoskUtil::parseJson0115(const char *text, _VOSK_DATA_0115 &r)
{
    VoskPayloadReader p;
    if (!p.open(text, 31))
        return false;
    p.gunHead(r);
    p.integer("balanceFlag", r.balanceFlag);
    p.text("tradeNo", r.tradeNo);
    return true;
}

// Reads the answer to WarnInfo; warnNo and type tell which warning it belongs to, as the envelope
// id is not stored here either.
bool CvoskUtil::parseJson0117(const char *text, _VOSK_DATA_0117 &r)
{
    VoskPayloadReader p;
    if (!p.open(text, 33))
        return false;
    p.gunHead(r);
    p.text("warnNo", r.warnNo);
    p.integer("type", r.type);
    return true;
}

// Number 35 is UpdateBalance when received, but 36 is Starting when sent, so these two do not form
// a request and its answer as 23 and 24 do.
bool CvoskUtil::parseJson0119(const char *text, _VOSK_DATA_0119 &r)
{
    VoskPayloadReader p;
    if (!p.open(text, 35, r.uniqueId, sizeof r.uniqueId))
        return false;
    p.gunHead(r);
    p.integer("balance", r.balance);
    p.text("userCode", r.userCode);
    p.text("tradeNo", r.tradeNo);
    return true;
}

// Reads RemoteCurrentLimiting. The answer, 0122 under number 38, carries diff and limitAmt again
// beside the result.
bool CvoskUtil::parseJson0121(const char *text, _VOSK_DATA_0121 &r)
{
    VoskPayloadReader p;
    if (!p.open(text, 37, r.uniqueId, sizeof r.uniqueId))
        return false;
    p.gunHead(r);
    p.integer("diff", r.diff);
    p.integer("limitAmt", r.limitAmt);
    return true;
}

// ---- sent ------------------------------------------------------------------

namespace {

// "tradeNo" .. "stragyVal" of StartFail, Charging, ChargeEnd and Starting.
template <class R>
void addChargeHead(const R *r, ocpp::CJsonObject &payload)
{
    // A template, so any record type with these field names can be passed in. The casts give add
    // an int whatever the width of the field.
    addHead(r, payload);
    payload.add("connectorNo", int(r->connectorNo));
    payload.add("tradeNo", vosk::textOf(r->tradeNo));
    payload.add("startMode", int(r->startMode));
    payload.add("cardType", int(r->cardType));
    payload.add("userCode", vosk::textOf(r->userCode));
    payload.add("stragy", int(r->stragy));
    payload.add("stragyVal", int(r->stragyVal));
}

} // namespace

// Builds RealInfo: state, times, energy and cost of the gun in one flat object, followed by a
// nested bmsInfo object when the record has battery data.
void CvoskUtil::encodeJson0102(const _VOSK_DATA_0102 *r, ocpp::CJsonObject &payload)
{
    addHead(r, payload);
    payload.add("tradeNo", vosk::textOf(r->tradeNo));
    payload.add("connectorNo", int(r->connectorNo));
    payload.add("chargeMode", int(r->chargeMode));
    payload.add("startMode", int(r->startMode));
    payload.add("cardType", int(r->cardType));
    payload.add("userCode", vosk::textOf(r->userCode));
    payload.add("vinCode", vosk::textOf(r->vinCode));
    payload.add("workState", int(r->workState));
    payload.add("connectState", int(r->connectState));
    payload.add("homingState", int(r->homingState));
    payload.add("groundLockerState", int(r->groundLockerState));
    payload.add("faultCode", int(r->faultCode));
    payload.add("startingTime", vosk::textOf(r->startingTime));
    payload.add("startFailTime", vosk::textOf(r->startFailTime));
    payload.add("chargeStartTime", vosk::textOf(r->chargeStartTime));
    payload.add("chargeEndTime", vosk::textOf(r->chargeEndTime));
    // Passed in the type of the field, unlike the neighbours that are cast to int, so the value is
    // not narrowed on the way.
    payload.add("realCost", r->realCost);
    payload.add("realQuantity", r->realQuantity);
    payload.add("chargeVol", int(r->chargeVol));
    payload.add("chargeCur", int(r->chargeCur));
    payload.add("prevReading", r->prevReading);
    payload.add("currentReading", r->currentReading);
    payload.add("chargeTime", r->chargeTime);
    // The key is chargeStragy in this message, while the charge messages and the bill use stragy
    // for theirs.
    payload.add("chargeStragy", int(r->chargeStragy));
    payload.add("stragyVal", int(r->stragyVal));
    payload.add("positiveTemp", int(r->positiveTemp));
    payload.add("negativeTemp", int(r->negativeTemp));
    payload.add("reserveTime", vosk::textOf(r->reserveTime));
    payload.add("meterPrecision", int(r->meterPrecision));
    // Without battery data the bmsInfo key is left out altogether, so the receiver can tell
    // missing data from readings of zero.
    if (!r->hasBmsInfo)
        return;
    // Filled completely before it is added at the end, so nothing depends on payload seeing later
    // changes to this object.
    ocpp::CJsonObject bms;
    bms.add("batterType", int(r->batterType));
    bms.add("rateCapacity", int(r->rateCapacity));
    bms.add("rateTotalVol", int(r->rateTotalVol));
    bms.add("maxUnitAllowVol", int(r->maxUnitAllowVol));
    bms.add("maxAllowCur", int(r->maxAllowCur));
    bms.add("rateTotalEnergy", int(r->rateTotalEnergy));
    bms.add("maxAllowVol", int(r->maxAllowVol));
    bms.add("maxAllowTemp", int(r->maxAllowTemp));
    bms.add("beforeSoc", int(r->beforeSoc));
    bms.add("totalVol", int(r->totalVol));
    bms.add("requestVol", int(r->requestVol));
    bms.add("requestCur", int(r->requestCur));
    bms.add("detectVol", int(r->detectVol));
    bms.add("detectCur", int(r->detectCur));
    bms.add("maxUnitVol", int(r->maxUnitVol));
    bms.add("maxUnitGroupCode", int(r->maxUnitGroupCode));
    bms.add("currentSoc", int(r->currentSoc));
    bms.add("restTime", int(r->restTime));
    bms.add("maxUnitCode", int(r->maxUnitCode));
    bms.add("maxTemp", int(r->maxTemp));
    bms.add("maxTempCode", int(r->maxTempCode));
    bms.add("minTemp", int(r->minTemp));
    bms.add("minTempCode", int(r->minTempCode));
    bms.add("bmsState", int(r->bmsState));
    payload.add("bmsInfo", bms);
}

// Writes the card, account and VIN fields whatever startMode says. Fields that do not apply must
// therefore be empty in the record already.
void CvoskUtil::encodeJson0106(const _VOSK_DATA_0106 *r, ocpp::CJsonObject &payload)
{
    addHead(r, payload);
    payload.add("connectorNo", int(r->connectorNo));
    payload.add("startMode", int(r->startMode));
    payload.add("cardType", int(r->cardType));
    payload.add("physicalNo", vosk::textOf(r->physicalNo));
    payload.add("logicalNo", vosk::textOf(r->logicalNo));
    payload.add("account", vosk::textOf(r->account));
    payload.add("password", vosk::textOf(r->password));
    payload.add("vinCode", vosk::textOf(r->vinCode));
}

// Answers 0107 and carries operation, userCode, platType and tradeNo beside the result. The id of
// the request travels in the envelope.
void CvoskUtil::encodeJson0108(const _VOSK_DATA_0108 *r, ocpp::CJsonObject &payload)
{
    addHead(r, payload);
    payload.add("connectorNo", int(r->connectorNo));
    payload.add("operation", int(r->operation));
    payload.add("userCode", vosk::textOf(r->userCode));
    payload.add("result", int(r->result));
    payload.add("platType", int(r->platType));
    payload.add("tradeNo", vosk::textOf(r->tradeNo));
}

// Builds StartFail: the common charge fields, then the time and code of the failure.
void CvoskUtil::encodeJson0110(const _VOSK_DATA_0110 *r, ocpp::CJsonObject &payload)
{
    addChargeHead(r, payload);
    payload.add("startFailTime", vosk::textOf(r->startFailTime));
    payload.add("failCode", int(r->failCode));
}

// Sent as Charging under number 28, although the name recognised for the received number 27 is
// ChargeStart.
void CvoskUtil::encodeJson0112(const _VOSK_DATA_0112 *r, ocpp::CJsonObject &payload)
{
    addChargeHead(r, payload);
    payload.add("chargeStartTime", vosk::textOf(r->chargeStartTime));
    payload.add("startSoc", int(r->startSoc));
    payload.add("startMeterReading", r->startMeterReading);
    payload.add("meterPrecision", int(r->meterPrecision));
}

// Builds ChargeEnd. It has the end reading and the totals; the start reading went out with 0112,
// and ChargeBill holds both.
void CvoskUtil::encodeJson0114(const _VOSK_DATA_0114 *r, ocpp::CJsonObject &payload)
{
    addChargeHead(r, payload);
    payload.add("chargeEndTime", vosk::textOf(r->chargeEndTime));
    payload.add("endSoc", int(r->endSoc));
    payload.add("stopCd", int(r->stopCd));
    payload.add("endMeterReading", r->endMeterReading);
    payload.add("quantity", r->quantity);
    payload.add("cost", r->cost);
    payload.add("meterPrecision", int(r->meterPrecision));
}

// Builds ChargeBill: the totals first, then one element of periodDetails for each tariff period.
// The period arrays are the ones getNetTemplatBill fills.
void CvoskUtil::encodeJson0116(const _VOSK_DATA_0116 *r, ocpp::CJsonObject &payload)
{
    addHead(r, payload);
    payload.add("connectorNo", int(r->connectorNo));
    payload.add("tradeNo", vosk::textOf(r->tradeNo));
    payload.add("startMode", int(r->startMode));
    payload.add("cardType", int(r->cardType));
    payload.add("userCode", vosk::textOf(r->userCode));
    payload.add("vinCode", vosk::textOf(r->vinCode));
    payload.add("startSoc", int(r->startSoc));
    payload.add("endSoc", int(r->endSoc));
    payload.add("startingTime", vosk::textOf(r->startingTime));
    payload.add("startFailTime", vosk::textOf(r->startFailTime));
    payload.add("chargeStartTime", vosk::textOf(r->chargeStartTime));
    payload.add("chargeEndTime", vosk::textOf(r->chargeEndTime));
    payload.add("duration", r->duration);
    payload.add("stragy", int(r->stragy));
    payload.add("stragyVal", int(r->stragyVal));
    payload.add("startMeterReading", r->startMeterReading);
    payload.add("endMeterReading", r->endMeterReading);
    payload.add("quantity", r->quantity);
    payload.add("cost", r->cost);
    payload.add("chargeCost", r->chargeCost);
    payload.add("serviceCost", r->serviceCost);
    payload.add("lossRate", r->lossRate);
    payload.add("billType", int(r->billType));
    payload.add("billCause", int(r->billCause));
    payload.add("balanceFlag", int(r->balanceFlag));
    // The same limit of ten as in getNetTemplatBill. The capped number is the one written, so
    // periods agrees with the length of periodDetails.
    const int n = std::min<int>(r->periods, 10);
    payload.add("periods", n);
    payload.add("meterPrecision", int(r->meterPrecision));
    // Created ahead of the loop, so a bill without periods still has the key, with an empty array.
    payload.addEmptySubArray("periodDetails");
    // A reference into payload: elements added to details land in the message itself.
    ocpp::CJsonObject &details = payload["periodDetails"];
    for (int i = 0; i < n; ++i) {
        ocpp::CJsonObject d;
        d.add("startTime", vosk::textOf(r->startTime[i]));
        d.add("endTime", vosk::textOf(r->endTime[i]));
        d.add("price", r->price[i]);
        d.add("servicePrice", r->servicePrice[i]);
        d.add("quantity", r->periodQuantity[i]);
        d.add("chargeCost", r->periodChargeCost[i]);
        d.add("serviceCost", r->periodServiceCost[i]);
        details.add(d);
    }
}

// Builds Starting. It has the common charge fields and the moment the start began, but no meter
// readings.
void CvoskUtil::encodeJson0120(const _VOSK_DATA_0120 *r, ocpp::CJsonObject &payload)
{
    addChargeHead(r, payload);
    payload.add("startingTime", vosk::textOf(r->startingTime));
}

void CvoskUtil::encodeJson0122(const _VOSK_DATA_0122 *r, ocpp::CJsonObject &payload)
{
    addHead(r, payload);
    payload.add("connectorNo", int(r->connectorNo));
    payload.add("diff", int(r->diff));
    payload.add("limitAmt", int(r->limitAmt));
    payload.add("result", int(r->result));
}

// Copies the latest tariff periods of a gun into the bill, oldest first. The periods of the gun
// lie in a ring whose newest element is currentPeriod, so the bill's arrays are filled by walking
// up to that index. The totals of the bill are not touched.
void CvoskUtil::getNetTemplatBill(_VOSK_DATA_0116 *data, const Gun_Data_record *record)
{
    if (!data || !record)
        return;
    int n = std::min<int>(record->periodCount, GUN_PERIODS);
    data->periods = uint8_t(n);
    // With no periods the count is already 0 and the arrays keep what they held.
    if (n == 0)
        return;
    // Of more than ten periods the latest ten remain, because the walk below still ends at
    // currentPeriod: with 12, the two oldest are dropped.
    if (n > 10) {
        n = 10;
        data->periods = 10;
    }
    // An index outside the ring would read beyond the array, so it is forced into range first.
    const int c = std::clamp<int>(record->currentPeriod, 0, GUN_PERIODS - 1);
    // Steps back n - 1 places to the oldest period wanted. In a ring of 48, currentPeriod 2 with n
    // = 5 gives -2, which becomes 46; the loop then visits 46, 47, 0, 1 and 2.
    int e = c - (n - 1);
    if (e < 0)
        e += GUN_PERIODS;
    for (int i = 0; i < n; ++i, e = (e + 1) % GUN_PERIODS) {
        const _Gun_48_Period_time_record &p = record->periods[e];
        // Cleared first because the copies below add no terminator; the zeros after the text
        // provide it.
        std::memset(data->startTime[i], 0, sizeof data->startTime[i]);
        std::memset(data->endTime[i], 0, sizeof data->endTime[i]);
        // strnlen stops at the end of the source field, so a time without a terminator is not read
        // beyond it, and 31 limits what is written.
        std::memcpy(data->startTime[i], p.start_time,
                    std::min<std::size_t>(31, strnlen(p.start_time, sizeof p.start_time)));
        std::memcpy(data->endTime[i], p.end_time, std::min<std::size_t>(31, strnlen(p.end_time, sizeof p.end_time)));
        // Prices, energy and costs are copied unscaled, so the gun record and the bill have to use
        // the same units.
        data->price[i] = p.electric_price;
        data->servicePrice[i] = p.service_price;
        data->periodQuantity[i] = p.charge_energy;
        data->periodChargeCost[i] = p.electric_cost;
        data->periodServiceCost[i] = p.service_cost;
    }
}
