// The charging profile of a remote start, kept like any profile that
// SetChargingProfile installs for one gun.
#include "Ocpp16RemoteStartProfile.h"

#include "runtime/Clock.h"
#include "smart/SmartChargingMessages.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies at most N - 1 bytes and always terminates the text: into a char[5], "abcdefg" goes as
// "abcd". An empty source gives an empty text.
template <std::size_t N>
void copyBounded(char (&dst)[N], const QByteArray &src)
{
    const std::size_t n = std::min(std::size_t(src.size()), N - 1);
    std::memcpy(dst, src.constData(), n);
    dst[n] = '\0';
}

} // namespace

namespace ocpp16 {

bool toChargingProfile(const Ocpp16RemoteStartProfile &in, _OCPP16_CHARGINGPROFILE &out)
{
    out = _OCPP16_CHARGINGPROFILE();
    // The purpose is judged before anything else is copied, so after a false result the record
    // holds defaults and that purpose only.
    out.chargingProfilePurpose = smart16::getChargingProfilePurpose(in.purpose.toStdString());
    if (out.chargingProfilePurpose != PROFILE16_TX)
        return false;
    out.chargingProfileId = in.chargingProfileId;
    out.transactionId = in.transactionId;
    out.stackLevel = in.stackLevel;
    out.chargingProfileKind = smart16::getChargingProfileKindType(in.kind.toStdString());
    out.recurrencyKind = smart16::getRecurrencyKindType(in.recurrencyKind.toStdString());
    // the times are already in the station form
    copyBounded(out.validFrom, in.validFrom);
    copyBounded(out.validTo, in.validTo);
    copyBounded(out.startSchedule, in.startSchedule);
    out.duration = in.duration;
    out.chargingRateUnit = smart16::getChargingRateUnitType(in.chargingRateUnit.toStdString());
    // Rates and limits are narrowed to float: a received 16.1 is kept as the nearest float and no
    // longer equals the double it came from.
    out.minChargingRate = float(in.minChargingRate);
    // The periods keep the order in which they were received; nothing is sorted here.
    for (const Ocpp16RemoteStartProfile::Period &p : in.periods) {
        _OCPP16_CHARGINGSCHEDULEPERIOD period;
        period.startPeriod = p.startPeriod;
        period.limit = float(p.limit);
        period.numberPhases = p.numberPhases;
        out.chargingSchedulePeriod.append(period);
    }
    return true;
}

bool storeInProfileDatabase(int pile, int gun, const Ocpp16RemoteStartProfile &profile)
{
    // The record is built first, so a profile with another purpose returns false before the
    // database is touched. The current time in seconds goes along for the rebuilding of the limit
    // tables.
    _OCPP16_CHARGINGPROFILE record;
    if (!toChargingProfile(profile, record))
        return false;
    return smart16::storeGunProfile(pile, gun, record, uint32_t(tcu::nowSecs()));
}

void installRemoteStartProfileStore() { setRemoteStartProfileStore(&storeInProfileDatabase); }

} // namespace ocpp16
