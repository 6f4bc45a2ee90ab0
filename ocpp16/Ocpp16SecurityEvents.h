// SecurityEventNotification in the writer's charge-point pass: the station
// encoder that takes the oldest queued event and sends it, and the answer
// handler that drops its CALLRESULT (the CALL is never awaited).
#pragma once

namespace ocpp16 {

void registerSecurityEvents();

} // namespace ocpp16
