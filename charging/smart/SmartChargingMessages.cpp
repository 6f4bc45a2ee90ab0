/*
 * Answers three OCPP 1.6 requests: installing a charging profile, clearing profiles and reporting
 * the composite schedule. Each handler parses the JSON into a request record, checks the connector
 * against the pile's gun count, then works through the profile database and the charging threads.
 * Installing and clearing touch the database first and rebuild the limit tables afterwards,
 * because the tables derive from stored profiles. The schedule query rebuilds one thread's table,
 * fetches it, and encodes a stretch of it as JSON. Failures come back inside the SmartAnswer, as a
 * status word or a call error.
 */
#include "smart/SmartChargingMessages.h"

#include "CDb.h"
#include "gun/Charge_RunStopThread.h"
#include "gun/ChargingPileSettings.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstring>
#include <limits>

namespace smart16 {

namespace {

bool contains(const std::string &text, const char *word)
{
    return QString::fromStdString(text).contains(QLatin1String(word), Qt::CaseInsensitive);
}

template <std::size_t N>
void copyBounded(char (&dst)[N], const std::string &src)
{
    // Text of N characters or more is cut to N - 1 so that the terminator fits: 50 characters
    // going into a char[40] keep the first 39.
    const std::size_t n = std::min(src.size(), N - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// A member that is a whole number within the signed 32-bit range.
bool int32Member(const ocpp::CJsonObject &o, const char *key, int32_t &out)
{
    // The number is read as a double, so the whole-number and range tests must precede the cast,
    // which is undefined for values outside int32. 2.0 passes; 2.5 and 3000000000 fail and leave
    // out untouched.
    double v = 0;
    if (!o.get(key, v) || !std::isfinite(v) || std::trunc(v) != v || v < std::numeric_limits<int32_t>::min()
        || v > std::numeric_limits<int32_t>::max())
        return false;
    out = int32_t(v);
    return true;
}

// Tells a present member from an absent one by trying it as text, number, object and explicit
// null. parseJson25 needs the difference because it accepts a missing connectorId but not a
// malformed one.
bool hasMember(const ocpp::CJsonObject &o, const char *key)
{
    ocpp::CJsonObject unused;
    std::string text;
    double number = 0;
    return o.get(key, text) || o.get(key, number) || o.get(key, unused) || o.isNull(key);
}

void normaliseTime(char (&field)[40])
{
    // An empty field means that no time was given and has to stay empty; fromProfile16, for
    // instance, takes an empty start as now.
    if (!field[0])
        return;
    char out[40] = {};
    CUtil::transUTCtimeToStdtime(field, out, 0);
    // The result is built in a separate zeroed buffer, so the source is not overwritten while it
    // is being read, and copying the whole array also clears the tail of a longer old text.
    std::memcpy(field, out, sizeof field);
    field[sizeof field - 1] = '\0';
}

int gunCount(int pile) { return chargingPileSettings(pile).gunCount; }

void rebuild(int pile, int gun, uint32_t now)
{
    // A gun without a thread is skipped, which lets callers loop over gun numbers without checking
    // each one.
    if (Charge_RunStopThread *t = chargeThread(pile, gun))
        t->Smat_charege_add_Table(now, 0);
}

// The status goes into the JSON unescaped, so callers must pass plain words without quotes or
// backslashes.
std::string statusPayload(const char *status) { return std::string("{\"status\":\"") + status + "\"}"; }

SmartAnswer answer(int slot, const char *status)
{
    SmartAnswer a;
    a.slot = slot;
    a.payload = statusPayload(status);
    return a;
}

SmartAnswer constraintError(int slot)
{
    SmartAnswer a;
    a.slot = slot;
    a.callError = true;
    a.errorCode = "PropertyConstraintViolation";
    return a;
}

} // namespace

int getChargingProfilePurpose(const std::string &text)
{
    if (contains(text, "ChargePointMaxProfile"))
        return 1;
    if (contains(text, "TxDefaultProfile"))
        return 2;
    if (contains(text, "TxProfile"))
        return 3;
    return 0;
}

int getChargingProfileKindType(const std::string &text)
{
    if (contains(text, "Absolute"))
        return 1;
    if (contains(text, "Recurring"))
        return 2;
    if (contains(text, "Relative"))
        return 3;
    return 0;
}

int getRecurrencyKindType(const std::string &text)
{
    if (contains(text, "Daily"))
        return 1;
    if (contains(text, "Weekly"))
        return 2;
    return 0;
}

// W has to be tested first because the match is a case-insensitive substring: "Watt" also contains
// an a, yet gives 1, while "Amp" has no w and gives 2.
int getChargingRateUnitType(const std::string &text)
{
    if (contains(text, "W"))
        return 1;
    if (contains(text, "A"))
        return 2;
    return 0;
}

std::string transChargingRateUnitToString(int unit) { return unit == 1 ? "W" : unit == 2 ? "A" : ""; }

std::string transChargingProfileStatusToString(int status)
{
    switch (status) {
    case 1:
        return "Accepted";
    case 2:
        return "Rejected";
    case 3:
        return "NotSupported";
    default:
        return "";
    }
}

void parseJson27(const ocpp::CJsonObject &payload, _OCPP16_DATA_27_REQ &req)
{
    // A bad connector does not stop the parsing; it is only recorded here, and
    // handleSetChargingProfile turns it into a rejection.
    req.connectorValid = int32Member(payload, "connectorId", req.connectorId);
    ocpp::CJsonObject profile;
    if (!payload.get("csChargingProfiles", profile))
        return;
    _OCPP16_CHARGINGPROFILE &p = req.csChargingProfiles;
    std::string text;
    profile.get("chargingProfileId", p.chargingProfileId);
    profile.get("stackLevel", p.stackLevel);
    if (profile.get("chargingProfilePurpose", text))
        p.chargingProfilePurpose = getChargingProfilePurpose(text);
    // The purpose must already be parsed at this point, since a transactionId is taken over for Tx
    // profiles alone. One that is not a 32-bit integer is ignored and leaves the field as it was.
    if (p.chargingProfilePurpose == PROFILE16_TX) {
        int32_t tx = -1;
        if (int32Member(profile, "transactionId", tx))
            p.transactionId = tx;
    }
    if (profile.get("chargingProfileKind", text))
        p.chargingProfileKind = getChargingProfileKindType(text);
    if (profile.get("recurrencyKind", text))
        p.recurrencyKind = getRecurrencyKindType(text);
    if (profile.get("validFrom", text))
        copyBounded(p.validFrom, text);
    if (profile.get("validTo", text))
        copyBounded(p.validTo, text);
    ocpp::CJsonObject schedule;
    if (!profile.get("chargingSchedule", schedule))
        return;
    schedule.get("duration", p.duration);
    if (schedule.get("startSchedule", text))
        copyBounded(p.startSchedule, text);
    if (schedule.get("chargingRateUnit", text))
        p.chargingRateUnit = getChargingRateUnitType(text);
    schedule.get("minChargingRate", p.minChargingRate);
    ocpp::CJsonObject periods;
    if (!schedule.get("chargingSchedulePeriod", periods))
        return;
    for (int i = 0; i < periods.getArraySize(); ++i) {
        ocpp::CJsonObject item;
        // An element that cannot be read as an object is dropped, and the periods after it are
        // still taken.
        if (!periods.get(i, item))
            continue;
        _OCPP16_CHARGINGSCHEDULEPERIOD period;
        item.get("startPeriod", period.startPeriod);
        item.get("limit", period.limit);
        item.get("numberPhases", period.numberPhases);
        p.chargingSchedulePeriod.append(period);
    }
}

void parseJson25(const ocpp::CJsonObject &payload, _OCPP16_DATA_25_REQ &req)
{
    payload.get("id", req.id);
    // An absent connectorId keeps -1 with connectorValid true, which means no restriction to one
    // connector. A member that is there must be a 32-bit integer, otherwise the request is
    // refused.
    if (hasMember(payload, "connectorId"))
        req.connectorValid = int32Member(payload, "connectorId", req.connectorId);
    std::string text;
    if (payload.get("chargingProfilePurpose", text))
        req.chargingProfilePurpose = getChargingProfilePurpose(text);
    payload.get("stackLevel", req.stackLevel);
}

void parseJson26(const ocpp::CJsonObject &payload, _OCPP16_DATA_26_REQ &req)
{
    // Unlike in parseJson25, the connector is mandatory: if it is absent, connectorValid becomes
    // false and the handler answers with a call error.
    req.connectorValid = int32Member(payload, "connectorId", req.connectorId);
    payload.get("duration", req.duration);
    std::string text;
    if (payload.get("chargingRateUnit", text))
        req.chargingRateUnit = getChargingRateUnitType(text);
}

std::string encodeJson26(const _OCPP16_DATA_26_CONF &conf)
{
    const bool accepted = conf.status == 1;
    QString out = QStringLiteral("{\"status\":\"%1\",\"connectorId\":%2")
                      .arg(QString::fromStdString(accepted ? "Accepted" : "Rejected"))
                      .arg(conf.connectorId);
    // A rejected reply carries just the status and the connector; start time and schedule are
    // added for an accepted one.
    if (accepted) {
        const _OCPP16_CHARGINGSCHEDULE &s = conf.chargingSchedule;
        // strnlen keeps the read inside the 32-byte field even if the text fills it without a
        // terminator.
        out += QStringLiteral(",\"scheduleStart\":\"%1\",\"chargingSchedule\":{\"duration\":%2")
                   .arg(QString::fromLatin1(conf.scheduleStart, int(::strnlen(conf.scheduleStart, 32))))
                   .arg(s.duration);
        const std::string unit = transChargingRateUnitToString(s.chargingRateUnit);
        if (!unit.empty())
            out += QStringLiteral(",\"chargingRateUnit\":\"%1\"").arg(QString::fromStdString(unit));
        // With no periods the array is left out altogether. Smart_Get_Send_Table produces that
        // case when the requested start lies outside the table.
        if (!s.chargingSchedulePeriod.isEmpty()) {
            out += QStringLiteral(",\"chargingSchedulePeriod\":[");
            for (int i = 0; i < s.chargingSchedulePeriod.size(); ++i) {
                const auto &p = s.chargingSchedulePeriod[i];
                out += QStringLiteral("%1{\"startPeriod\":%2,\"limit\":%3,\"numberPhases\":%4}")
                           .arg(i ? QStringLiteral(",") : QString())
                           .arg(p.startPeriod)
                           .arg(QString::number(double(p.limit), 'f', 1))
                           .arg(p.numberPhases);
            }
            out += QLatin1Char(']');
        }
        out += QLatin1Char('}');
    }
    out += QLatin1Char('}');
    return out.toStdString();
}

bool storeGunProfile(int pile, int gun, _OCPP16_CHARGINGPROFILE &profile, uint32_t now)
{
    // Saving comes before the rebuild so that the new tables can take the profile into account.
    const bool stored = CDb::saveProfile(profile, gun, pile) > 0;
    rebuild(pile, gun, now);
    return stored;
}

SmartAnswer handleSetChargingProfile(int pile, const ocpp::CJsonObject &payload)
{
    // The time is read once, so all guns touched by this request are rebuilt for the same second.
    const uint32_t now = uint32_t(tcu::nowSecs());
    _OCPP16_DATA_27_REQ req;
    parseJson27(payload, req);
    _OCPP16_CHARGINGPROFILE &p = req.csChargingProfiles;
    normaliseTime(p.validFrom);
    normaliseTime(p.validTo);
    normaliseTime(p.startSchedule);
    const int guns = gunCount(pile);
    // Connector 0 stands for the whole charge point, so with two guns 0, 1 and 2 are accepted. An
    // invalid number cannot serve as a slot, hence the answer goes out on slot 0.
    if (!req.connectorValid || req.connectorId < 0 || req.connectorId > guns)
        return answer(0, "Rejected");
    // A missing, zero, negative or overlong duration becomes a full day, so the stored value lies
    // between 1 and PROFILE_DAY_SECS.
    if (p.duration < 1 || p.duration > CDb::PROFILE_DAY_SECS)
        p.duration = CDb::PROFILE_DAY_SECS;
    const int connector = req.connectorId;

    switch (p.chargingProfilePurpose) {
    case PROFILE16_TX_DEFAULT:
        if (connector == 0) {
            // Connector 0 gives each gun its own stored copy. The store call stands left of && so
            // that an earlier failure cannot short-circuit it: if gun 1 fails, gun 2 is still
            // stored and rebuilt, and the answer is Rejected.
            bool stored = true;
            for (int g = 1; g <= guns; ++g)
                stored = storeGunProfile(pile, g, p, now) && stored;
            return answer(0, stored ? "Accepted" : "Rejected");
        } else {
            return answer(connector, storeGunProfile(pile, connector, p, now) ? "Accepted" : "Rejected");
        }
    // A Tx profile belongs to a running transaction, so it needs a specific gun that is charging
    // at this moment.
    case PROFILE16_TX: {
        if (connector == 0)
            return answer(0, "Rejected");
        Charge_RunStopThread *gun = chargeThread(pile, connector);
        if (!gun || gun->workStatus() != WORK_CHARGING)
            return answer(connector, "Rejected");
        // -1 means that the request named no transaction, and the profile then applies to whatever
        // is running. Otherwise the id must equal the gun's batch id read as a number; a batch id
        // that is not numeric can match nothing and leads to Rejected.
        if (p.transactionId != -1) {
            bool ok = false;
            const qlonglong current = gun->batchId().toLongLong(&ok);
            if (!ok || current != p.transactionId)
                return answer(connector, "Rejected");
        }
        return answer(connector, storeGunProfile(pile, connector, p, now) ? "Accepted" : "Rejected");
    }
    case PROFILE16_CHARGE_POINT_MAX: {
        if (connector != 0)
            return answer(connector, "Rejected");
        // The station maximum is stored once under gun 0, the number Smart_chareging_add_Table
        // loads it from. It limits all guns, so each one is rebuilt, even after a failed save.
        const bool stored = CDb::saveProfile(p, 0, pile) > 0;
        for (int g = 1; g <= guns; ++g)
            rebuild(pile, g, now);
        return answer(0, stored ? "Accepted" : "Rejected");
    }
    default:
        return answer(connector, "Rejected");
    }
}

SmartAnswer handleClearChargingProfile(int pile, const ocpp::CJsonObject &payload)
{
    const uint32_t now = uint32_t(tcu::nowSecs());
    _OCPP16_DATA_25_REQ req;
    parseJson25(payload, req);
    const int guns = gunCount(pile);
    // A connector that the station does not have clears nothing.
    if (!req.connectorValid || req.connectorId < -1 || req.connectorId > guns)
        return constraintError(0);
    // The filter record carries just the profile id; the other criteria travel as separate
    // arguments. Criteria the request left out keep their absent values, -1 or, for the purpose,
    // 0.
    _OCPP16_CHARGINGPROFILE filter;
    filter.chargingProfileId = req.id;
    const bool ok = CDb::deleteProfile(filter, req.chargingProfilePurpose, req.connectorId, req.stackLevel, pile);
    // A clear without a connector, or of the station maximum, can affect any gun, so all of them
    // are rebuilt whatever the deletion returned.
    for (int g = 1; g <= guns; ++g)
        rebuild(pile, g, now);
    // An absent connector is -1, which is no slot, so it is answered on slot 0.
    return answer(req.connectorId > 0 ? req.connectorId : 0, ok ? "Accepted" : "Unknown");
}

SmartAnswer handleGetCompositeSchedule(int pile, const ocpp::CJsonObject &payload)
{
    _OCPP16_DATA_26_REQ req;
    parseJson26(payload, req);
    const int guns = gunCount(pile);
    if (!req.connectorValid || req.connectorId < 0 || req.connectorId > guns)
        return constraintError(0);
    Charge_RunStopThread *thread = chargeThread(pile, req.connectorId);
    if (!thread)
        return constraintError(0);

    // One start second, a second ahead of now, is used for the rebuild, the extraction and
    // scheduleStart. They have to agree, because Smart_Get_Send_Table finds its first entry by
    // subtracting the table's start from t.
    const uint32_t t = uint32_t(tcu::nowSecs()) + 1;
    thread->Smat_charege_add_Table(t, 0);
    int unit = req.chargingRateUnit;
    // A request without a recognised unit gets the unit configured in the database.
    if (unit == 0)
        unit = CDb::GetProfilechargingRateUnitData();
    std::unique_ptr<struct_porfile_1S_table> table =
        thread->copyLimitTable(unit == RATE_UNIT_W ? RATE_UNIT_W : RATE_UNIT_A);
    // A single gun may be weaker than the pile, so its limits are capped at the gun's own maximum,
    // in W or A to match the table. Connector 0 keeps the pile-wide values.
    if (req.connectorId > 0) {
        const _SYS_Qun_PARAM &gun = g_SYS_QunPARAM[gunIndex(pile, req.connectorId)];
        const float max = unit == RATE_UNIT_W ? float(gun.Gun_Max_PW) * 1000.0f : float(gun.Gun_Max_Cur / 10);
        // The negated comparison also replaces a NaN entry by the maximum, which a plain limit >
        // max test would let through.
        for (int e = 0; e < SMART_DAY_SECS; ++e)
            if (!(table->limit[e] < max))
                table->limit[e] = max;
    }
    _OCPP16_DATA_26_CONF conf;
    conf.connectorId = req.connectorId;
    const int office = g_SYS_pileparam[pile].SYS_officetime;
    thread->Smart_Get_Send_Table(t, office, req.duration, *table, conf.chargingSchedule);
    My_Timestamp().MY_timestamp_to_Utctime(office, t, conf.scheduleStart);
    conf.status = 1;
    SmartAnswer a;
    a.slot = req.connectorId;
    a.payload = encodeJson26(conf);
    return a;
}

} // namespace smart16
