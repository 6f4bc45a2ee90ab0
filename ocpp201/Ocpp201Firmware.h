// UpdateFirmware (64) and FirmwareStatusNotification (15) of the OCPP 2.0.1
// client.
//
// The receive thread judges a request, keeps its signing certificate and
// signature under "../download" and hands an accepted one to the firmware
// updater (updateFirmware), which does the download, the signature check and
// the installation. Every status the updater stores is posted here (through
// the pile's charging client) and reported, in order, from the send
// thread's pile pass.
#pragma once

#include <cstdint>

class COcpp20PlatFormReadThread;
class COcpp20PlatFormWriteThread;
struct OcppMessage;
struct _OCPP201_CMD64_UpdateFirmwareRequest;

// Registers the handlers and encoders (at start-up, before the threads run).
void ocpp201RegisterFirmware();

namespace ocpp201fw {

// Results of judgeUpdateFirmwareStatus.
enum JudgeResult : int {
    JudgeAccepted = 0,
    JudgeRejected = 1,
    JudgeSignatureNotWritten = 2,
    JudgeInvalidCertificate = 3,
    JudgeBusy = 9
};

void handleRecvBuf64(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
// Checks in order (the first failing one decides): request id, a busy
// updater, certificate and signature present, the certificate, the two
// files written; then hands the request to the updater.
int judgeUpdateFirmwareStatus(int pile, const _OCPP201_CMD64_UpdateFirmwareRequest &request);
void encodeSendBuf64(COcpp20PlatFormWriteThread &writer, int slot);
void handleRecvBuf15(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
// "Downloaded" .. "SignatureVerified" for 0..13; "Idle" outside.
const char *firmwareStatusText(int status);

} // namespace ocpp201fw
