// UpdateFirmware (20) and SignedUpdateFirmware (57) of OCPP 1.6 with their
// status reports, FirmwareStatusNotification (19) and
// SignedFirmwareStatusNotification (58).
//
// The reader checks a request and hands its fields to the firmware updater
// (updateFirmware), which downloads, verifies and installs in the network and
// pile threads and posts each status change; the reports go out from the
// writer's charge-point pass in order (status queue).
#pragma once

namespace ocpp16 {

// "Downloaded" .. "Installed" for the plain statuses 1..7; "" outside.
const char *firmwareStatusName(int status);
// "Idle" .. "SignatureVerified" for the signed statuses 0..13; "" outside.
const char *signedFirmwareStatusName(int status);

void registerFirmware();

} // namespace ocpp16
