// Authorisation records of the OCPP 2.0.1 client: Authorize and its answer,
// the local list and cache requests, the decision's result codes. The
// IdToken records themselves live with the authorisation storage
// (OcppAuthRecords.h), which keeps them.
#pragma once

#include "Ocpp201Records.h"
#include "OcppAuthRecords.h"

#include <cstdint>

// Result codes of the authorisation decision.
enum Ocpp201AuthResult : uint8_t {
    OCPP201_AUTH_NONE = 0, // not authorised, or no decision
    OCPP201_AUTH_ACCEPTED = 1, // central system: Accepted, not expired
    OCPP201_AUTH_BLOCKED = 2,
    OCPP201_AUTH_EXPIRED = 3,
    OCPP201_AUTH_INVALID = 4,
    OCPP201_AUTH_CONCURRENT_TX = 5,
    OCPP201_AUTH_LIST_ONLINE = 12,
    OCPP201_AUTH_LIST_OFFLINE = 13,
    OCPP201_AUTH_CACHE_ONLINE = 14,
    OCPP201_AUTH_CACHE_OFFLINE = 15,
    OCPP201_AUTH_UNKNOWN_OFFLINE = 16,
    OCPP201_AUTH_MASTER_PASS_ONLINE = 18,
    OCPP201_AUTH_MASTER_PASS_OFFLINE = 19,
};

// AuthorizationStatusEnumType indexes.
enum Ocpp201AuthStatus : int32_t {
    OCPP201_STATUS_ACCEPTED = 0,
    OCPP201_STATUS_BLOCKED = 1,
    OCPP201_STATUS_CONCURRENT_TX = 2,
    OCPP201_STATUS_EXPIRED = 3,
    OCPP201_STATUS_INVALID = 4,
    OCPP201_STATUS_NO_CREDIT = 5,
    OCPP201_STATUS_UNKNOWN = 9,
};

// IdTokenEnumType index of the cards the station reads.
constexpr int32_t OCPP201_IDTOKEN_ISO14443 = 2;

// OCPP 2.0.1 OCSPRequestDataType.
struct _OCPP201_OCSPRequestDataType {
    int32_t hashAlgorithm = -1; // HashAlgorithmEnumType index, -1 none
    char issuerNameHash[129] = {};
    char issuerKeyHash[129] = {};
    char serialNumber[41] = {};
    char responderURL[513] = {};
};

struct _OCPP201_CMD01_AuthorizeRequest {
    _OCPP201_MessageHeader head;
    char certificate[5501] = {};
    _OCPP201_IdTokenType idToken;
    _OCPP201_OCSPRequestDataType iso15118CertificateHashData;
};

struct _OCPP201_CMD01_AuthorizeResponse {
    char uniqueId[104] = {}; // as it stood in the frame, quotes included
    int32_t certificateStatus = -1; // AuthorizeCertificateStatusEnumType index
    _OCPP201_IdTokenInfoType idTokenInfo;
};

struct _OCPP201_CMD50_SendLocalListResponse {
    _OCPP201_MessageHeader head;
    int32_t status = -1; // 0 Accepted, 2 VersionMismatch, other Failed
    _OCPP201_StatusInfoType statusInfo;
};

struct _OCPP201_CMD23_GetLocalListVersionRequest {
    _OCPP201_MessageHeader head;
};

struct _OCPP201_CMD23_GetLocalListVersionResponse {
    _OCPP201_MessageHeader head;
    int32_t versionNumber = 0;
};

struct _OCPP201_CMD06_ClearCacheRequest {
    _OCPP201_MessageHeader head;
};

struct _OCPP201_CMD06_ClearCacheResponse {
    _OCPP201_MessageHeader head;
    int32_t status = -1; // 0 Accepted, other Rejected
    _OCPP201_StatusInfoType statusInfo;
};

// SendLocalList answer status codes.
enum : int32_t {
    OCPP201_LIST_ACCEPTED = 0,
    OCPP201_LIST_FAILED = 1,
    OCPP201_LIST_VERSION_MISMATCH = 2,
};
