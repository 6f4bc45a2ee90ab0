// Message records of the central-system clients that the authorisation list
// reads: one OCPP 1.6 local-list entry and the OCPP 2.0.1 SendLocalList
// request. Texts are NUL-terminated and empty when the message lacks them.
#pragma once

#include "records/TextField.h"

#include <cstdint>

// One OCPP 1.6 SendLocalList entry (AuthorizationData with its IdTagInfo).
struct _OCPP16_AUTHORIZATIONDATA {
    char idTag[ID_TOKEN_SIZE] = {};
    char expiryDate[40] = {};
    char parentIdTag[ID_TOKEN_SIZE] = {};
    char status[20] = {};          // AuthorizationStatus text; empty: no IdTagInfo
};

// OCPP 2.0.1 IdTokenType.
struct _OCPP201_IdTokenType {
    char idToken[ID_TOKEN_SIZE] = {};
    int32_t type = -1;             // IdTokenEnumType index, -1 absent
};

// OCPP 2.0.1 IdTokenInfoType, as far as the local list keeps it.
struct _OCPP201_IdTokenInfoType {
    // AuthorizationStatusEnumType index 0..9. status is required inside
    // idTokenInfo, so -1 marks an entry that carries no idTokenInfo.
    int32_t status = -1;
    char cacheExpiryDateTime[40] = {};
    _OCPP201_IdTokenType groupIdToken;
};

struct _OCPP201_AuthorizationData {
    _OCPP201_IdTokenType idToken;
    _OCPP201_IdTokenInfoType idTokenInfo;
};

constexpr int OCPP201_LOCAL_LIST_MAX = 20;

struct _OCPP201_CMD50_SendLocalListRequest {
    int32_t versionNumber = 0;
    int32_t updateType = -1;       // 0 Differential, 1 Full, -1 other
    _OCPP201_AuthorizationData localAuthorizationList[OCPP201_LOCAL_LIST_MAX];
    int32_t localAuthorizationListNum = 0;   // entries in use, at most 20
};
