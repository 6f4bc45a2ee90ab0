// The customer SOC-strategy schedule carried by DataTransfer: a day plan of
// slots, each with power limits for the pile and its guns and a battery
// limit. An accepted plan is stored with one generated ChargePointMax profile
// and one TxDefault profile per gun, all in one transaction, before any
// charging thread rebuilds its limit tables or reloads its SOC slots.
#include "COcpp16Util.h"

#include "CDb.h"
#include "Ocpp16QorSchedule.h"
#include "OcppLog.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"
#include "runtime/Clock.h"
#include "json/CJsonObject.h"
#include "json/cJSON.h"

#include <QList>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int kPile = 0; // the schedule serves pile 0 only
constexpr int64_t kDaySecs = 86400;
constexpr const char *kValidFrom = "2023-01-01T00:00:00";
constexpr const char *kValidTo = "2099-12-31T23:59:59";

int typeOf(const cJSON *n) { return n ? (n->type & 0xFF) : -1; }

struct Tree {
    cJSON *root;
    ~Tree() { cJSON_Delete(root); }
};

// A numeric member within 32 bits; with whole set, only a whole number.
// Otherwise the number is cut toward zero.
bool numberMember(const cJSON *object, const char *name, int32_t &out, bool whole)
{
    const cJSON *n = cJSON_GetObjectItem(object, name);
    const int t = typeOf(n);
    if (t != cJSON_Int && t != cJSON_Double)
        return false;
    const double v = n->doubleValue;
    if (!std::isfinite(v) || (whole && v != std::trunc(v)) || v <= double(INT32_MIN) - 1.0
        || v >= double(INT32_MAX) + 1.0)
        return false;
    out = int32_t(std::trunc(v));
    return true;
}

// "hh:mm:ss" split at ":" (empty parts kept): with three parts or more,
// h * 3600 + m * 60 + s, a part that is no decimal number counting 0; with
// fewer parts 0.
int64_t secondsOfDay(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() < 3)
        return 0;
    const auto number = [](const QByteArray &p) -> int64_t {
        bool ok = false;
        const qlonglong v = p.toLongLong(&ok, 10);
        return ok && v > -kDaySecs * 1000 && v < kDaySecs * 1000 ? v : 0;
    };
    return number(parts[0]) * 3600 + number(parts[1]) * 60 + number(parts[2]);
}

struct Slot {
    _OCPP16_DATA_06Data_mID04 entry;
    int64_t start = 0;
    int64_t end = 0;
};

// Why a schedule is refused, for the platform log; empty when accepted.
QString readSlots(const QByteArray &data, QList<Slot> &plan)
{
    const Tree tree{cJSON_Parse(data.constData())};
    if (typeOf(tree.root) != cJSON_Array || cJSON_GetArraySize(tree.root) == 0)
        return QStringLiteral("data is not a non-empty JSON array");
    const int count = std::min(cJSON_GetArraySize(tree.root), int(CDb::QOR_PLAN_MAX));
    for (int i = 0; i < count; ++i) {
        const cJSON *e = cJSON_GetArrayItem(tree.root, i);
        Slot s;
        _OCPP16_DATA_06Data_mID04 &x = s.entry;
        if (typeOf(e) != cJSON_Object || !numberMember(e, "duration", x.duration, true) || x.duration < 1
            || !numberMember(e, "chargingProfileId", x.chargingProfileId, true))
            continue; // no usable slot: dropped
        numberMember(e, "maxPowerW", x.maxPowerW, false);
        const cJSON *perGun = cJSON_GetObjectItem(e, "maxConnectorPowerW");
        if (typeOf(perGun) == cJSON_Object)
            for (int g = 1; g <= 12; ++g)
                numberMember(perGun, QByteArray::number(g).constData(), x.maxConnectorPW(g), false);
        const cJSON *start = cJSON_GetObjectItem(e, "startDateTime");
        if (typeOf(start) == cJSON_String && start->text) {
            copyText(x.startDateTime, start->text);
            s.start = secondsOfDay(QByteArray(start->text));
        }
        // A slot without a start runs from midnight, as its SOC slot does.
        s.end = s.start + x.duration;
        if (s.start < 0 || s.end > kDaySecs)
            return QStringLiteral("slot %1 lies outside the day").arg(i);
        numberMember(e, "maxBattery", x.maxBattery, false);
        plan.append(s);
    }
    if (plan.isEmpty())
        return QStringLiteral("no slot with a chargingProfileId and a duration");
    std::stable_sort(plan.begin(), plan.end(), [](const Slot &a, const Slot &b) { return a.start < b.start; });
    for (int i = 0; i < plan.size(); ++i)
        for (int j = i + 1; j < plan.size() && plan[j].start < plan[i].end; ++j)
            if (plan[j].entry.chargingProfileId != plan[i].entry.chargingProfileId)
                return QStringLiteral("slots of ids %1 and %2 overlap")
                    .arg(plan[i].entry.chargingProfileId)
                    .arg(plan[j].entry.chargingProfileId);
    return QString();
}

// The store reads profile times as central-system times; the schedule's
// times of day are the station's own, so the recurring day starts at the
// station's midnight.
void setStationTime(char (&field)[40], const char *local)
{
    char out[40] = {};
    COcppTime::transLocalTimeToUTCtime(local, out, g_SYS_pileparam[kPile].SYS_officetime);
    copyText(field, out);
}

_OCPP16_CHARGINGPROFILE generatedProfile(int connector)
{
    _OCPP16_CHARGINGPROFILE p;
    p.chargingProfileId = connector + 1;
    p.transactionId = -1;
    p.stackLevel = 0;
    p.chargingProfilePurpose = connector == 0 ? PROFILE16_CHARGE_POINT_MAX : PROFILE16_TX_DEFAULT;
    p.chargingProfileKind = 2; // Recurring
    p.recurrencyKind = 1; // Daily
    setStationTime(p.validFrom, kValidFrom);
    setStationTime(p.validTo, kValidTo);
    p.duration = 0;
    setStationTime(p.startSchedule, kValidFrom);
    p.chargingRateUnit = RATE_UNIT_W;
    p.minChargingRate = 0;
    return p;
}

// Periods in time order: at each slot start or end the slot in force is the
// latest started one that has not ended (the later one of equal starts);
// where none is, the connector gets its full power. Nothing before the first
// start.
void buildPeriods(const QList<Slot> &plan, QList<_OCPP16_CHARGINGPROFILE> &profiles)
{
    QList<int64_t> bounds;
    for (const Slot &s : plan) {
        bounds << s.start;
        if (s.end < kDaySecs)
            bounds << s.end;
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    int emitted = -2;
    for (const int64_t b : bounds) {
        int active = -1;
        for (int k = 0; k < plan.size(); ++k)
            if (plan[k].start <= b && b < plan[k].end && (active < 0 || plan[k].start >= plan[active].start))
                active = k;
        if (active == emitted)
            continue;
        emitted = active;
        for (int c = 0; c < profiles.size(); ++c) {
            _OCPP16_CHARGINGSCHEDULEPERIOD p = COcpp16Util::ExtQor_insertSpareTimeData(int32_t(b), c);
            if (active >= 0) {
                _OCPP16_DATA_06Data_mID04 e = plan[active].entry;
                p.limit = float(c > 0 && e.maxConnectorPW(c) > 0 ? e.maxConnectorPW(c) : e.maxPowerW);
            }
            profiles[c].chargingSchedulePeriod.append(p);
        }
    }
}

int gunCount() { return qBound(0, int(g_SYS_pileparam[kPile].Qun_Cnt), MAX_GUNS); }

} // namespace

_OCPP16_CHARGINGSCHEDULEPERIOD COcpp16Util::ExtQor_insertSpareTimeData(int32_t start, int connector)
{
    _OCPP16_CHARGINGSCHEDULEPERIOD p;
    p.startPeriod = start;
    p.numberPhases = 0;
    if (connector == 0) {
        p.limit = float(uint32_t(g_SYS_pileparam[kPile].pile_Max_PW) * 1000u);
    } else if (connector > 0 && connector <= MAX_GUNS) {
        const int32_t kw = g_SYS_QunPARAM[gunIndex(kPile, connector)].Gun_Max_PW;
        p.limit = float(uint32_t(std::max(kw, 0)) * 1000u);
    }
    return p;
}

void COcpp16Util::Smat_charege_add_Table(uint32_t time, int flag, int index)
{
    if (Charge_RunStopThread *t = chargeThread(kPile, index))
        t->Smat_charege_add_Table(time, flag);
}

void COcpp16Util::getQor_SOC_Stratgy(int index)
{
    if (Charge_RunStopThread *t = chargeThread(kPile, index))
        t->getQor_SOC_Stratgy();
}

namespace ocpp16 {

QString readQorSchedule(const QByteArray &data, int guns, QList<_OCPP16_DATA_06Data_mID04> &entries,
                        QList<_OCPP16_CHARGINGPROFILE> &profiles)
{
    entries.clear();
    profiles.clear();
    QList<Slot> plan;
    const QString refused = readSlots(data, plan);
    if (!refused.isEmpty())
        return refused;
    for (int c = 0; c <= qBound(0, guns, MAX_GUNS); ++c)
        profiles.append(generatedProfile(c));
    buildPeriods(plan, profiles);
    for (const Slot &s : plan)
        entries.append(s.entry);
    return QString();
}

} // namespace ocpp16

int COcpp16Util::parseJson06ExtQor(const QByteArray &data)
{
    const int guns = gunCount();
    QList<_OCPP16_DATA_06Data_mID04> entries;
    QList<_OCPP16_CHARGINGPROFILE> profiles;
    const QString refused = ocpp16::readQorSchedule(data, guns, entries, profiles);
    if (!refused.isEmpty()) {
        ocpp::logPlatform(QStringLiteral("Recv/Cmd/06"), QStringLiteral("setChargingProfiles"),
                          QStringLiteral("Rejected: %1").arg(refused));
        return 1;
    }
    if (!CDb::save_OCPPProfileQOR_Plan(entries, profiles, kPile)) {
        ocpp::logPlatform(QStringLiteral("Recv/Cmd/06"), QStringLiteral("setChargingProfiles"),
                          QStringLiteral("Rejected: the schedule could not be stored"));
        return 1;
    }
    const uint32_t now = uint32_t(tcu::nowSecs());
    for (int index = 0; index <= guns; ++index) {
        Smat_charege_add_Table(now, 0, index);
        getQor_SOC_Stratgy(index);
    }
    return 0;
}

void COcpp16Util::encodeJson06ExtQor(QByteArray &out)
{
    QList<_OCPP16_DATA_06Data_mID04> entries;
    CDb::get_OCPPProfileQOR_Data(entries);
    if (entries.isEmpty()) {
        _OCPP16_DATA_06Data_mID04 e;
        e.chargingProfileId = 1;
        long long sum = 0;
        for (int g = 1; g <= gunCount(); ++g)
            sum += (long long)g_SYS_QunPARAM[gunIndex(kPile, g)].Gun_Max_PW * 1000;
        e.maxPowerW = int32_t(qBound<long long>(INT32_MIN, sum, INT32_MAX));
        copyText(e.startDateTime, "00:00:00");
        e.duration = int32_t(kDaySecs);
        e.maxBattery = g_SYS_pileparam[kPile].soc_strategy_value;
        entries.append(e);
    }
    QList<QByteArray> objects;
    for (_OCPP16_DATA_06Data_mID04 &e : entries) {
        if (objects.size() >= CDb::QOR_PLAN_MAX)
            break;
        ocpp::CJsonObject o;
        o.add("chargingProfileId", int(e.chargingProfileId));
        o.add("maxPowerW", int(e.maxPowerW));
        ocpp::CJsonObject perGun;
        for (int g = 1; g <= 12; ++g)
            if (e.maxConnectorPW(g) > 0)
                perGun.add(std::to_string(g), int(e.maxConnectorPW(g)));
        if (!perGun.isEmpty())
            o.add("maxConnectorPowerW", perGun);
        o.add("startDateTime", std::string(textOf(e.startDateTime).constData()));
        o.add("duration", int(e.duration));
        if (e.maxBattery > 0)
            o.add("maxBattery", int(e.maxBattery));
        objects.append(QByteArray::fromStdString(o.toString()));
    }
    out = '[' + objects.join(',') + ']';
}
