// An absolute OCPP 1.6 charging profile (id 1, stack level 1) for the
// charging tests that store one.
#pragma once

#include "OcppProfileRecords.h"

inline _OCPP16_CHARGINGPROFILE absoluteProfile16(int purpose, int duration, int unit,
                                                 const QList<_OCPP16_CHARGINGSCHEDULEPERIOD> &periods)
{
    _OCPP16_CHARGINGPROFILE p;
    p.chargingProfileId = 1;
    p.stackLevel = 1;
    p.chargingProfilePurpose = purpose;
    p.chargingProfileKind = 1;
    p.duration = duration;
    p.chargingRateUnit = unit;
    p.chargingSchedulePeriod = periods;
    return p;
}
