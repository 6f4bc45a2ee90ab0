// Codecs of the charging-profile actions: the profile readers shared with
// RequestStartTransaction, the requests of SetChargingProfile,
// ClearChargingProfile, GetCompositeSchedule and GetChargingProfiles, their
// answers, and the ReportChargingProfiles payload.
#include "COcpp201Util.h"
#include "Ocpp201ProfileRecords.h"

#include "json/CJsonObject.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace {

// Stops at the first NUL or at size, so a field filled to its last byte without a terminator is
// not read past its end.
std::string text(const char *field, size_t size) { return std::string(field, ::strnlen(field, size)); }

template <size_t N>
std::string text(const char (&field)[N])
{
    return text(field, N);
}

// Like the other read helpers here, this writes only when the member is present. A missing member
// leaves the old value, so the record must hold its defaults before parsing starts.
template <size_t N>
void readText(const ocpp::CJsonObject &json, const char *key, char (&field)[N])
{
    std::string s;
    if (json.get(key, s))
        COcpp201Util::parseJson_ProcessString(field, s.c_str(), int(N));
}

void readInt(const ocpp::CJsonObject &json, const char *key, int32_t &out)
{
    int v = 0;
    if (json.get(key, v))
        out = v;
}

void readFloat(const ocpp::CJsonObject &json, const char *key, float &out)
{
    float v = 0;
    if (json.get(key, v))
        out = v;
}

// Index of an exactly matching text, -1 for any other; untouched when absent.
void readEnum(const ocpp::CJsonObject &json, const char *key, const char *const *texts, int count, int32_t &out)
{
    std::string s;
    if (!json.get(key, s))
        return;
    out = -1;
    for (int i = 0; i < count; ++i)
        if (s == texts[i])
            out = i;
}

// The positions in these tables are the codes stored in the records, and encodeJson43 turns the
// purpose and kind codes back into text with literal numbers. Changing the order here means
// changing those numbers too: TxProfile is 3 in both places.
const char *const kPurposes[] = {"ChargingStationExternalConstraints", "ChargingStationMaxProfile", "TxDefaultProfile",
                                 "TxProfile"};
const char *const kKinds[] = {"Absolute", "Recurring", "Relative"};
const char *const kRecurrency[] = {"Daily", "Weekly"};
// The first entry only fills index 0, so that W is 1 and A is 2.
const char *const kRateUnits[] = {"NOTHING", "W", "A"};
const char *const kCostKinds[] = {"CarbonDioxideEmission", "RelativePricePercentage", "RenewableGenerationPercentage"};

// Calls each(index, element) for the first max elements of an array member.
template <typename F>
void forEachElement(const ocpp::CJsonObject &json, const char *key, int max, F each)
{
    // A missing member, or one that is not an array, counts as an empty list and is not reported.
    ocpp::CJsonObject array;
    if (!json.get(key, array) || !array.isArray())
        return;
    // The limit keeps the callbacks inside the fixed-size arrays of the records. Elements beyond
    // max are dropped without notice.
    const int n = std::min(array.getArraySize(), max);
    for (int i = 0; i < n; ++i) {
        ocpp::CJsonObject element;
        // An element that cannot be read as an object is skipped, but the index still moves on. If
        // element 1 of three fails, slots 0 and 2 are filled and slot 1 keeps its defaults.
        if (array.get(i, element))
            each(i, element);
    }
}

// Shared form of the answers with two outcomes: status 0 gives the accepted text and any other
// value gives the word the action uses for refusal.
QByteArray statusAnswer(int status, const char *accepted, const char *other, const _OCPP201_StatusInfoType &info)
{
    ocpp::CJsonObject payload;
    payload.add("status", std::string(status == 0 ? accepted : other));
    COcpp201Util::encodeStatusInfo(payload, info);
    return QByteArray::fromStdString(payload.toString());
}

} // namespace

// Resets a profile to "nothing received" and must run before getChargingProfileFromJason, which
// leaves missing members alone. The negative ids and start periods set here also serve as end
// marks: encodeJson43 stops at the first schedule with id below 0 and at the first period with
// startPeriod below 0.
void ocpp201ProfileDefaults(_OCPP201_ChargingProfileType &p)
{
    p.id = -1;
    p.stackLevel = 0;
    p.chargingProfilePurpose = -1;
    p.chargingProfileKind = -1;
    p.recurrencyKind = -1;
    p.validFrom[0] = p.validTo[0] = p.transactionId[0] = '\0';
    for (_OCPP201_ChargingScheduleType &s : p.chargingSchedule) {
        s.id = -1;
        s.startSchedule[0] = '\0';
        s.duration = -1;
        // Code 1 is W in kRateUnits, so a schedule that names no unit counts as watts.
        s.chargingRateUnit = 1;
        s.minChargingRate = -1.0f;
        for (_OCPP201_ChargingSchedulePeriodType &period : s.chargingSchedulePeriod)
            period = {-1, -1.0f, -1, -1};
        s.salesTariff.id = 0;
        s.salesTariff.salesTariffDescription[0] = '\0';
        s.salesTariff.numEPriceLevels = -1;
        // The entries are a growing list, not a fixed array, so those of an earlier profile have
        // to be removed explicitly.
        s.salesTariff.salesTariffEntry.clear();
    }
}

// Maps a limit source text to its code by looking for a known word anywhere in it, in any letter
// case. The result is -1 when none of the words occurs.
int COcpp201Util::chargingLimitSourceOf(const std::string &t)
{
    const QString s = QString::fromStdString(t);
    // The order decides the result, because "CSO" also contains "SO". Tested in this order, "cso"
    // gives 3; with SO ahead of CSO it would give 2.
    static const struct {
        const char *word;
        int source;
    } order[] = {{"EMS", 0}, {"Other", 1}, {"CSO", 3}, {"SO", 2}};
    for (const auto &o : order)
        if (s.contains(QLatin1String(o.word), Qt::CaseInsensitive))
            return o.source;
    return -1;
}

void COcpp201Util::getChargingSchedulePeriodFromJason(const ocpp::CJsonObject &json,
                                                      _OCPP201_ChargingSchedulePeriodType &out)
{
    readInt(json, "startPeriod", out.startPeriod);
    readFloat(json, "limit", out.limit);
    readInt(json, "numberPhases", out.numberPhases);
    readInt(json, "phaseToUse", out.phaseToUse);
}

void COcpp201Util::getSalesTariffEntryFromJason(const ocpp::CJsonObject &json, _OCPP201_SalesTariffEntryType &out)
{
    readInt(json, "ePriceLevel", out.ePriceLevel);
    ocpp::CJsonObject interval;
    // Start and duration are nested in their own object. Without it, both keep the values the
    // entry already had.
    if (json.get("relativeTimeInterval", interval)) {
        readInt(interval, "start", out.relativeTimeInterval.start);
        readInt(interval, "duration", out.relativeTimeInterval.duration);
    }
    // Costs are stored by position and capped at both levels, consumption blocks and costs within
    // a block, because both are fixed arrays.
    forEachElement(json, "consumptionCost", OCPP201_CONSUMPTION_COSTS_MAX, [&out](int i, const ocpp::CJsonObject &cc) {
        _OCPP201_ConsumptionCostType &c = out.consumptionCost[i];
        int start = 0;
        if (cc.get("startValue", start))
            c.startValue = float(start);
        forEachElement(cc, "cost", OCPP201_COSTS_MAX, [&c](int k, const ocpp::CJsonObject &cost) {
            readEnum(cost, "costKind", kCostKinds, 3, c.cost[k].costKind);
            readInt(cost, "amount", c.cost[k].amount);
            readInt(cost, "amountMultiplier", c.cost[k].amountMultiplier);
        });
    });
}

void COcpp201Util::getSalesTariffFromJason(const ocpp::CJsonObject &json, _OCPP201_SalesTariffType &out)
{
    readInt(json, "id", out.id);
    readText(json, "salesTariffDescription", out.salesTariffDescription);
    readInt(json, "numEPriceLevels", out.numEPriceLevels);
    // Entries are appended below, so without this step a second parse into the same record would
    // add to the old list.
    out.salesTariffEntry.clear();
    // The lambda does not capture this, so the reader it calls has to stay a static method. The
    // same holds for the period and schedule readers below.
    forEachElement(json, "salesTariffEntry", OCPP201_TARIFF_ENTRIES_MAX, [&out](int, const ocpp::CJsonObject &e) {
        // The entry is appended first and then filled in place, so members missing from the JSON
        // keep the initial values of a new entry. Unreadable elements leave no gap here, unlike in
        // the fixed arrays.
        out.salesTariffEntry.emplace_back();
        getSalesTariffEntryFromJason(e, out.salesTariffEntry.back());
    });
}

// Reads one schedule over the values already in out. A chargingRateUnit with an unknown text
// becomes -1, while a missing one keeps the default unit.
void COcpp201Util::getChargingScheduleFromJason(const ocpp::CJsonObject &json, _OCPP201_ChargingScheduleType &out)
{
    readInt(json, "id", out.id);
    readText(json, "startSchedule", out.startSchedule);
    readInt(json, "duration", out.duration);
    readEnum(json, "chargingRateUnit", kRateUnits, 3, out.chargingRateUnit);
    readFloat(json, "minChargingRate", out.minChargingRate);
    // Periods keep their position in the message, and those beyond OCPP201_PERIODS_MAX are cut
    // off.
    forEachElement(json, "chargingSchedulePeriod", OCPP201_PERIODS_MAX, [&out](int i, const ocpp::CJsonObject &p) {
        getChargingSchedulePeriodFromJason(p, out.chargingSchedulePeriod[i]);
    });
    ocpp::CJsonObject tariff;
    if (json.get("salesTariff", tariff))
        getSalesTariffFromJason(tariff, out.salesTariff);
}

// Top of the profile readers: it calls the schedule reader, which in turn reads periods and
// tariff. It sets no defaults and checks no combinations. An unknown purpose, kind or recurrency
// text only shows as -1, which the caller has to judge.
void COcpp201Util::getChargingProfileFromJason(const ocpp::CJsonObject &json, _OCPP201_ChargingProfileType &out)
{
    readInt(json, "id", out.id);
    readInt(json, "stackLevel", out.stackLevel);
    readEnum(json, "chargingProfilePurpose", kPurposes, 4, out.chargingProfilePurpose);
    readEnum(json, "chargingProfileKind", kKinds, 3, out.chargingProfileKind);
    readEnum(json, "recurrencyKind", kRecurrency, 2, out.recurrencyKind);
    readText(json, "validFrom", out.validFrom);
    readText(json, "validTo", out.validTo);
    readText(json, "transactionId", out.transactionId);
    forEachElement(json, "chargingSchedule", OCPP201_SCHEDULES_MAX, [&out](int i, const ocpp::CJsonObject &s) {
        getChargingScheduleFromJason(s, out.chargingSchedule[i]);
    });
}

// No defaults are set here, so r must arrive with them, or a missing member would keep whatever
// the record held before.
void COcpp201Util::parseJson51(const ocpp::CJsonObject &payload, _OCPP201_CMD51_SetChargingProfileRequest &r)
{
    readInt(payload, "evseId", r.evseId);
    ocpp::CJsonObject profile;
    if (payload.get("chargingProfile", profile))
        getChargingProfileFromJason(profile, r.chargingProfile);
}

// The profile id and the criteria are read independently and may both be present. This parser does
// not choose between them.
void COcpp201Util::parseJson07(const ocpp::CJsonObject &payload, _OCPP201_CMD07_ClearChargingProfileRequest &r)
{
    readInt(payload, "chargingProfileId", r.chargingProfileId);
    ocpp::CJsonObject criteria;
    if (payload.get("chargingProfileCriteria", criteria)) {
        readInt(criteria, "evseId", r.evseId);
        readEnum(criteria, "chargingProfilePurpose", kPurposes, 4, r.chargingProfilePurpose);
        readInt(criteria, "stackLevel", r.stackLevel);
    }
}

void COcpp201Util::parseJson20(const ocpp::CJsonObject &payload, _OCPP201_CMD20_GetCompositeScheduleRequest &r)
{
    readInt(payload, "duration", r.duration);
    readEnum(payload, "chargingRateUnit", kRateUnits, 3, r.chargingRateUnit);
    readInt(payload, "evseId", r.evseId);
}

void COcpp201Util::parseJson19(const ocpp::CJsonObject &payload, _OCPP201_CMD19_GetChargingProfilesRequest &r)
{
    readInt(payload, "requestId", r.requestId);
    readInt(payload, "evseId", r.evseId);
    ocpp::CJsonObject criterion;
    // Without the criterion object, the purpose, stack level, id list and source list all stay as
    // they were in r.
    if (!payload.get("chargingProfile", criterion))
        return;
    readEnum(criterion, "chargingProfilePurpose", kPurposes, 4, r.chargingProfilePurpose);
    readInt(criterion, "stackLevel", r.stackLevel);
    ocpp::CJsonObject ids;
    if (criterion.get("chargingProfileId", ids) && ids.isArray()) {
        int n = 0;
        // Two counters are used so that the stored ids have no gaps: i walks the message and n the
        // record. If the second of three ids cannot be read, the first and third land in slots 0
        // and 1.
        for (int i = 0; i < ids.getArraySize() && n < OCPP201_PROFILE_IDS_MAX; ++i) {
            int id = 0;
            if (ids.get(i, id))
                r.chargingProfileId[n++] = id;
        }
    }
    ocpp::CJsonObject sources;
    if (criterion.get("chargingLimitSource", sources) && sources.isArray()) {
        int n = 0;
        for (int i = 0; i < sources.getArraySize() && n < OCPP201_LIMIT_SOURCES_MAX; ++i) {
            std::string s;
            if (sources.get(i, s))
                r.chargingLimitSource[n++] = chargingLimitSourceOf(s);
        }
    }
}

QByteArray COcpp201Util::encodeJson51(const _OCPP201_CMD51_SetChargingProfileResponse &a)
{
    return statusAnswer(a.status, "Accepted", "Rejected", a.statusInfo);
}

QByteArray COcpp201Util::encodeJson07(const _OCPP201_CMD07_ClearChargingProfileResponse &a)
{
    return statusAnswer(a.status, "Accepted", "Unknown", a.statusInfo);
}

QByteArray COcpp201Util::encodeJson19(const _OCPP201_CMD19_GetChargingProfilesResponse &a)
{
    return statusAnswer(a.status, "Accepted", "NoProfiles", a.statusInfo);
}

QByteArray COcpp201Util::encodeJson20(const _OCPP201_CMD20_GetCompositeScheduleResponse &a)
{
    ocpp::CJsonObject payload;
    payload.add("status", std::string(a.status == 0 ? "Accepted" : "Rejected"));
    // The schedule belongs only to an accepted answer. For any other status its fields are not
    // looked at.
    if (a.status == 0) {
        ocpp::CJsonObject schedule;
        schedule.add("evseId", a.evseId);
        schedule.add("duration", a.duration);
        schedule.add("scheduleStart", text(a.scheduleStart));
        // Only two units can be answered, so whatever is not W is written as A.
        schedule.add("chargingRateUnit", std::string(a.chargingRateUnit == RATE_UNIT_W ? "W" : "A"));
        ocpp::CJsonObject periods;
        // Parsing "[]" makes the object an array from the start, so the member is a list even when
        // no period is added.
        periods.parse("[]");
        for (const _OCPP201_ChargingSchedulePeriodType &p : a.chargingSchedulePeriod) {
            // The first negative startPeriod marks the end of the used periods; a period that
            // starts at 0 is still written.
            if (p.startPeriod < 0)
                break;
            ocpp::CJsonObject period;
            period.add("startPeriod", p.startPeriod);
            period.add("limit", p.limit);
            // Zero and the default -1 both mean that no phase count was given, and the member is
            // left out. phaseToUse is handled the same way.
            if (p.numberPhases > 0)
                period.add("numberPhases", p.numberPhases);
            if (p.phaseToUse > 0)
                period.add("phaseToUse", p.phaseToUse);
            periods.add(period);
        }
        schedule.add("chargingSchedulePeriod", periods);
        payload.add("schedule", schedule);
    }
    encodeStatusInfo(payload, a.statusInfo);
    return QByteArray::fromStdString(payload.toString());
}

// Writes a single profile per message. When tbc is set, the message announces that more reports
// follow.
QByteArray COcpp201Util::encodeJson43(const _OCPP201_CMD43_ReportChargingProfilesRequest &r)
{
    const _OCPP201_ChargingProfileType &p = r.chargingProfile;
    ocpp::CJsonObject payload;
    payload.add("requestId", r.requestId);
    const int src = r.chargingLimitSource;
    // The numbers are the codes returned by chargingLimitSourceOf. Code 0 and any unknown value,
    // -1 included, are written as EMS.
    payload.add("chargingLimitSource", std::string(src == 1 ? "Other" : src == 2 ? "SO" : src == 3 ? "CSO" : "EMS"));
    if (r.tbc)
        payload.add("tbc", true, true);
    payload.add("evseId", r.evseId);

    ocpp::CJsonObject profile;
    profile.add("id", p.id);
    profile.add("stackLevel", p.stackLevel);
    // Code 2 and unknown codes share the last branch and are written as TxDefaultProfile. The kind
    // below works alike, with Absolute for 0 and unknown codes.
    const int purpose = p.chargingProfilePurpose;
    profile.add("chargingProfilePurpose", std::string(purpose == 1   ? "ChargingStationMaxProfile"
                                                      : purpose == 3 ? "TxProfile"
                                                      : purpose == 0 ? "ChargingStationExternalConstraints"
                                                                     : "TxDefaultProfile"));
    const int kind = p.chargingProfileKind;
    profile.add("chargingProfileKind", std::string(kind == 1 ? "Recurring" : kind == 2 ? "Relative" : "Absolute"));
    // The range check guards the table index and also leaves the member out for a profile that
    // does not recur, where the code is -1.
    if (p.recurrencyKind == 0 || p.recurrencyKind == 1)
        profile.add("recurrencyKind", std::string(kRecurrency[p.recurrencyKind]));
    if (p.validFrom[0])
        profile.add("validFrom", text(p.validFrom));
    if (p.validTo[0])
        profile.add("validTo", text(p.validTo));
    if (p.transactionId[0])
        profile.add("transactionId", text(p.transactionId));
    ocpp::CJsonObject schedules;
    schedules.parse("[]");
    for (const _OCPP201_ChargingScheduleType &s : p.chargingSchedule) {
        // The first schedule with a negative id ends the list, so schedules must be stored without
        // gaps; an id of 0 still counts as used.
        if (s.id < 0)
            break;
        ocpp::CJsonObject schedule;
        schedule.add("id", s.id);
        if (s.startSchedule[0])
            schedule.add("startSchedule", text(s.startSchedule));
        // A duration of 0 or the default -1 means that no length was set, and the member is
        // omitted. minChargingRate follows the same rule.
        if (s.duration > 0)
            schedule.add("duration", s.duration);
        schedule.add("chargingRateUnit", std::string(s.chargingRateUnit == RATE_UNIT_W   ? "W"
                                                     : s.chargingRateUnit == RATE_UNIT_A ? "A"
                                                                                         : " "));
        if (s.minChargingRate > 0)
            schedule.add("minChargingRate", s.minChargingRate);
        ocpp::CJsonObject periods;
        periods.parse("[]");
        for (const _OCPP201_ChargingSchedulePeriodType &period : s.chargingSchedulePeriod) {
            if (period.startPeriod < 0)
                break;
            ocpp::CJsonObject o;
            o.add("startPeriod", period.startPeriod);
            o.add("limit", period.limit);
            if (period.numberPhases > 0)
                o.add("numberPhases", period.numberPhases);
            if (period.phaseToUse > 0)
                o.add("phaseToUse", period.phaseToUse);
            periods.add(o);
        }
        schedule.add("chargingSchedulePeriod", periods);
        // A stored sales tariff is not reported: its entries are not kept
        // with the report, and a tariff without entries is no valid message.
        schedules.add(schedule);
    }
    profile.add("chargingSchedule", schedules);
    // The payload carries chargingProfile as a list, so the one profile is wrapped in an array.
    ocpp::CJsonObject profiles;
    profiles.parse("[]");
    profiles.add(profile);
    payload.add("chargingProfile", profiles);
    return QByteArray::fromStdString(payload.toString());
}
