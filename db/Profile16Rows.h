// The rows of one OCPP 1.6 charging profile in charging_profile, written on a
// connection the caller has opened, inside the caller's transaction, so that
// several profiles (and other tables of the profile database) can be stored
// all together or not at all. The caller holds CDb::Profile_Locket.
#pragma once

#include "OcppProfileRecords.h"

#include <QSqlDatabase>

namespace profile16rows {

// Deletes the rows the profile replaces on its connector: the same id, or the
// same stack level and purpose. False when the statement failed.
bool deleteReplaced(QSqlDatabase &db, const _OCPP16_CHARGINGPROFILE &profile, int connector, int pile);

// Inserts one row per period; a duration outside 1..86400 becomes 86400 in
// the caller's record too. The rows written, or -1 when the profile has no
// period, the pile or connector is out of range, or a statement failed.
int insert(QSqlDatabase &db, _OCPP16_CHARGINGPROFILE &profile, int connector, int pile);

} // namespace profile16rows
