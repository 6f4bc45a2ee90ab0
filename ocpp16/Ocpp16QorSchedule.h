// Reading the customer SOC-strategy schedule of a "setChargingProfiles"
// DataTransfer, without storing anything: the rules of the schedule in one
// place, for the request handler and for checks of its results.
#pragma once

#include "OcppProfileRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace ocpp16 {

// The slots of the data text (the first 50 elements; elements without a
// whole chargingProfileId or with a duration below 1 dropped), sorted by
// start, and the generated profiles of connectors 0..guns of pile 0 with
// their periods in time order. Empty when the schedule is acceptable, else
// why it is refused (entries and profiles then empty).
QString readQorSchedule(const QByteArray &data, int guns, QList<_OCPP16_DATA_06Data_mID04> &entries,
                        QList<_OCPP16_CHARGINGPROFILE> &profiles);

} // namespace ocpp16
