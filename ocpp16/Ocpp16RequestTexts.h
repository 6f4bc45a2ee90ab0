// Codes of the enumeration texts in the central system's remote-control and
// trigger requests. A text is tested against the words in a fixed order,
// letter case ignored, and the first word found anywhere inside it wins
// (longer words that contain shorter ones come first); 0 for no match.
#pragma once

namespace ocpp16 {

int getResetType(const char *text); // Hard 1, Soft 2
int getDataAvailiablityType(const char *text); // Inoperative 2, Operative 1
// BootNotification 1, DiagnosticsStatusNotification 2, FirmwareStatusNotification 3,
// Heartbeat 4, MeterValues 5, StatusNotification 6
int getMessageTriggerType(const char *text);

} // namespace ocpp16
