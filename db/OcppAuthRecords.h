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
    char status[20] = {}; // AuthorizationStatus text; empty: no IdTagInfo
};

// OCPP 2.0.1 AdditionalInfoType.
struct _OCPP201_AdditionalInfoType {
    char additionalIdToken[ID_TOKEN_SIZE] = {};
    char type[51] = {};
};

constexpr int OCPP201_ADDITIONAL_INFO_MAX = 20;

// OCPP 2.0.1 IdTokenType. An additionalInfo entry with an empty
// additionalIdToken ends the list.
struct _OCPP201_IdTokenType {
    char idToken[ID_TOKEN_SIZE] = {};
    int32_t type = -1; // IdTokenEnumType index, -1 absent
    _OCPP201_AdditionalInfoType additionalInfo[OCPP201_ADDITIONAL_INFO_MAX];
};

// OCPP 2.0.1 MessageContentType.
struct _OCPP201_MessageContentType {
    int32_t format = -1; // MessageFormatEnumType index, -1 absent
    char language[9] = {};
    char content[513] = {};
};

constexpr int OCPP201_IDTOKEN_EVSE_MAX = 13;

// OCPP 2.0.1 IdTokenInfoType.
struct _OCPP201_IdTokenInfoType {
    // AuthorizationStatusEnumType index 0..9. status is required inside
    // idTokenInfo, so -1 marks an entry that carries no idTokenInfo.
    int32_t status = -1;
    char cacheExpiryDateTime[40] = {};
    int32_t chargingPriority = -1;
    char language1[9] = {};
    int32_t evseId[OCPP201_IDTOKEN_EVSE_MAX] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    char language2[9] = {};
    _OCPP201_IdTokenType groupIdToken;
    _OCPP201_MessageContentType personalMessage;
};

struct _OCPP201_AuthorizationData {
    _OCPP201_IdTokenType idToken;
    _OCPP201_IdTokenInfoType idTokenInfo;
};

constexpr int OCPP201_LOCAL_LIST_MAX = 20;

struct _OCPP201_CMD50_SendLocalListRequest {
    char uniqueId[104] = {}; // as it stood in the frame, quotes included
    int32_t versionNumber = -1; // -1 absent
    int32_t updateType = -1; // 0 Differential, 1 Full, -1 other
    _OCPP201_AuthorizationData localAuthorizationList[OCPP201_LOCAL_LIST_MAX];
    // size of the received array; entries are read only when it is at most 20
    int32_t localAuthorizationListNum = 0;
};
