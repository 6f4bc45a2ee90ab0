// The charging profile a RemoteStartTransaction may carry: read from the
// request, checked to be a TxProfile, and handed to the profile store of the
// smart-charging code, which keeps it for the gun and rebuilds the gun's limit
// table. Until a store is installed a profile cannot be honoured, so a remote
// start that carries one is refused rather than started without its limit.
#pragma once

#include "OcppProfileRecords.h"
#include "json/CJsonObject.h"

#include <QByteArray>
#include <QVector>

#include <functional>

struct Ocpp16RemoteStartProfile {
    struct Period {
        int startPeriod = 0;
        double limit = 0;
        int numberPhases = 0;
    };
    int chargingProfileId = -1;
    int transactionId = -1;
    int stackLevel = -1;
    QByteArray purpose; // "TxProfile" is the only one a remote start takes
    QByteArray kind;
    QByteArray recurrencyKind;
    QByteArray validFrom; // station form "yyyy-MM-ddThh:mm:ss.zzzZ" (UTC) or empty
    QByteArray validTo;
    int duration = 0;
    QByteArray startSchedule;
    QByteArray chargingRateUnit;
    double minChargingRate = 0;
    QVector<Period> periods;
};

namespace ocpp16 {

// Stores the profile for the gun and rebuilds its limit table; false when it
// could not be stored.
using RemoteStartProfileStore = std::function<bool(int pile, int gun, const Ocpp16RemoteStartProfile &)>;
void setRemoteStartProfileStore(RemoteStartProfileStore store);

// Reads "chargingProfile" of the request into out (times rewritten into the
// station form); false when it is no TxProfile.
bool readRemoteStartProfile(const ocpp::CJsonObject &profile, Ocpp16RemoteStartProfile &out);
// Hands an accepted profile to the store; false when there is none or it failed.
bool storeRemoteStartProfile(int pile, int gun, const Ocpp16RemoteStartProfile &profile);

// The profile as the station's charging profile record; false when it is no
// TxProfile.
bool toChargingProfile(const Ocpp16RemoteStartProfile &in, _OCPP16_CHARGINGPROFILE &out);
// The station's store: keeps the profile for the gun in the profile database
// and rebuilds the gun's limit tables for the current time (also when the
// save failed, so the tables never lag behind the database).
bool storeInProfileDatabase(int pile, int gun, const Ocpp16RemoteStartProfile &profile);
// Installs storeInProfileDatabase as the store.
void installRemoteStartProfileStore();

} // namespace ocpp16
