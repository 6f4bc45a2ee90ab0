// Records of UpdateFirmware (64), FirmwareStatusNotification (15), GetLog
// (24) and LogStatusNotification (31).
#pragma once

#include "Ocpp201Records.h"

#include <cstdint>

// UpdateFirmwareStatusEnumType
enum OCPP201_UpdateFirmwareStatus : int32_t {
    // These values index the name table in encodeJson64 and pass through the answer block as a
    // single byte, so they must stay in this order and below 256.
    UPDATE_FW_ACCEPTED = 0,
    UPDATE_FW_REJECTED = 1,
    UPDATE_FW_ACCEPTED_CANCELED = 2,
    UPDATE_FW_INVALID_CERTIFICATE = 3,
    UPDATE_FW_REVOKED_CERTIFICATE = 4,
};

// FirmwareStatusEnumType
enum OCPP201_FirmwareStatus : int32_t {
    // The order is that of the names in firmwareStatusText; inserting a value in the middle would
    // shift every later status text.
    FW201_Downloaded = 0,
    FW201_DownloadFailed,
    FW201_Downloading,
    FW201_DownloadScheduled,
    FW201_DownloadPaused,
    FW201_Idle,
    FW201_InstallationFailed,
    FW201_Installing,
    FW201_Installed,
    FW201_InstallRebooting,
    FW201_InstallScheduled,
    FW201_InstallVerificationFailed,
    FW201_InvalidSignature,
    FW201_SignatureVerified,
};

// UploadLogStatusEnumType
enum OCPP201_UploadLogStatus : int32_t {
    LOG201_BadMessage = 0,
    LOG201_Idle = 1,
    LOG201_NotSupportedOperation = 2,
    LOG201_PermissionDenied = 3,
    LOG201_Uploaded = 4,
    LOG201_UploadFailure = 5,
    LOG201_Uploading = 6,
    LOG201_AcceptedCanceled = 7,
};

struct _OCPP201_CMD64_UpdateFirmwareRequest {
    _OCPP201_MessageHeader head;
    // In these three numbers -1 stands for not received.
    int32_t retries = -1;
    int32_t retryInterval = -1;
    int32_t requestId = -1;
    char location[513] = {};
    char retrieveDateTime[40] = {};
    char installDateTime[40] = {};
    // Room for 5500 characters and the terminating zero, which is needed because the text is
    // written to its file by strlen.
    char signingCertificate[5501] = {};
    char signature[801] = {};
};

struct _OCPP201_CMD64_UpdateFirmwareResponse {
    _OCPP201_MessageHeader head;
    // Starts as a refusal, so an answer whose status was never set cannot read as Accepted.
    int32_t status = UPDATE_FW_REJECTED;
    _OCPP201_StatusInfoType statusInfo;
};

struct _OCPP201_CMD15_FirmwareStatusNotificationRequest {
    _OCPP201_MessageHeader head;
    // Idle is 5 here, so the default has to be named: a zeroed record would report Downloaded.
    int32_t status = FW201_Idle;
    // A negative id is left out of the encoded message.
    int32_t requestId = -1;
};

struct _OCPP201_CMD24_GetLogRequest {
    _OCPP201_MessageHeader head;
    int32_t logType = -1; // 1 DiagnosticsLog, 2 SecurityLog
    int32_t requestId = -1;
    int32_t retries = -1;
    int32_t retryInterval = -1;
    char remoteLocation[513] = {};
    char oldestTimestamp[40] = {};
    char latestTimestamp[40] = {};
};

struct _OCPP201_CMD24_GetLogResponse {
    _OCPP201_MessageHeader head;
    int32_t status = 1; // 0 Accepted, 2 AcceptedCanceled, any other Rejected
    char filename[256] = {};
    _OCPP201_StatusInfoType statusInfo;
};

struct _OCPP201_CMD31_LogStatusNotificationRequest {
    _OCPP201_MessageHeader head;
    // Zero would mean BadMessage, hence the explicit Idle.
    int32_t status = LOG201_Idle;
    int32_t requestId = -1;
};
