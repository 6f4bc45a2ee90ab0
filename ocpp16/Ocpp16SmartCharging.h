// SetChargingProfile, ClearChargingProfile and GetCompositeSchedule of the
// OCPP 1.6 reader: the requests are checked and carried out by the
// smart-charging messages of the charging control; here they are answered.
#pragma once

// Installs the three request handlers (start-up, before the reader runs).
void registerSmartChargingHandlers();
