/*
 * Reads the charging profile of a remote start into a plain struct and passes it to an
 * exchangeable store function. readRemoteStartProfile comes first, and its result tells whether
 * the profile may be used; storeRemoteStartProfile then calls the installed store. That function
 * is the only shared state, guarded by a mutex.
 */
#include "Ocpp16RemoteStartProfile.h"

#include "COcpp16Util.h"

#include <QMutex>
#include <QMutexLocker>

#include <string>

namespace {

// Guards s_store both when it is replaced and when it is copied for a call.
QMutex s_storeLock;
ocpp16::RemoteStartProfileStore s_store;

QByteArray textMember(const ocpp::CJsonObject &o, const char *name)
{
    std::string v;
    return o.get(name, v) ? QByteArray::fromStdString(v) : QByteArray();
}

// The caller chooses the value for a missing or unreadable member: -1 for the ids and the stack
// level, where 0 could be real, and 0 for durations and phases.
int intMember(const ocpp::CJsonObject &o, const char *name, int absent)
{
    int v = absent;
    return o.get(name, v) ? v : absent;
}

double numberMember(const ocpp::CJsonObject &o, const char *name)
{
    double v = 0;
    return o.get(name, v) ? v : 0;
}

// A received time in the station form; empty stays empty.
QByteArray stationTime(const QByteArray &received)
{
    if (received.isEmpty())
        return received;
    // Zeroed first, so a conversion that wrote nothing would yield an empty time and not stray
    // bytes.
    char out[40] = {};
    COcppTime::transUTCtimeToStdtime(received.constData(), out, 0);
    return QByteArray(out);
}

} // namespace

namespace ocpp16 {

void setRemoteStartProfileStore(RemoteStartProfileStore store)
{
    QMutexLocker lock(&s_storeLock);
    s_store = std::move(store);
}

bool readRemoteStartProfile(const ocpp::CJsonObject &p, Ocpp16RemoteStartProfile &out)
{
    // Drops what an earlier call left in out, so a missing member shows its default. The struct is
    // filled even when the result is false.
    out = Ocpp16RemoteStartProfile();
    out.chargingProfileId = intMember(p, "chargingProfileId", -1);
    out.transactionId = intMember(p, "transactionId", -1);
    out.stackLevel = intMember(p, "stackLevel", -1);
    out.purpose = textMember(p, "chargingProfilePurpose");
    out.kind = textMember(p, "chargingProfileKind");
    out.recurrencyKind = textMember(p, "recurrencyKind");
    out.validFrom = stationTime(textMember(p, "validFrom"));
    out.validTo = stationTime(textMember(p, "validTo"));
    ocpp::CJsonObject schedule;
    // A profile without a schedule is still read; it keeps duration 0 and has no periods.
    if (p.get("chargingSchedule", schedule)) {
        out.duration = intMember(schedule, "duration", 0);
        out.startSchedule = stationTime(textMember(schedule, "startSchedule"));
        out.chargingRateUnit = textMember(schedule, "chargingRateUnit");
        out.minChargingRate = numberMember(schedule, "minChargingRate");
        ocpp::CJsonObject periods;
        if (schedule.get("chargingSchedulePeriod", periods) && periods.isArray()) {
            for (int i = 0; i < periods.getArraySize(); ++i) {
                ocpp::CJsonObject e;
                // An element that cannot be read is left out, and the others keep their order.
                if (!periods.get(i, e))
                    continue;
                Ocpp16RemoteStartProfile::Period period;
                period.startPeriod = intMember(e, "startPeriod", 0);
                period.limit = numberMember(e, "limit");
                period.numberPhases = intMember(e, "numberPhases", 0);
                out.periods.append(period);
            }
        }
    }
    // The purpose is matched as a whole name, in any case.
    return out.purpose.toLower() == "txprofile";
}

bool storeRemoteStartProfile(int pile, int gun, const Ocpp16RemoteStartProfile &profile)
{
    // The function is copied under the lock and called after its release. A slow store thus does
    // not hold up setRemoteStartProfileStore, and a store that installs another one does not
    // deadlock.
    RemoteStartProfileStore store;
    {
        QMutexLocker lock(&s_storeLock);
        store = s_store;
    }
    return store && store(pile, gun, profile);
}

} // namespace ocpp16
