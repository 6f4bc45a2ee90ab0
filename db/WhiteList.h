// One entry of the operator platform's white list (table Rafu_WhiteList).
// Text fields are NUL-terminated; their width includes the terminator.
#pragma once

#include <cstdint>

struct _WHITE_LIST {
    char identifier[33] = {}; // the platform's id; entries are replaced and deleted by it
    uint32_t type = 0; // 1 card, 2 app account, 3 vehicle VIN, 4 user account
    uint32_t chargeType = 0; // 2: never gets balance updates
    char physicalCard[33] = {}; // stored in upper case
    char logicalCard[33] = {};
    char user[33] = {};
    char password[33] = {}; // secret: stored and read back only in its protected form
    char vin[18] = {};
    char app[17] = {};
    char validity[15] = {}; // expiry "yyyyMMddhhmmss"
    uint32_t balance = 0;
    uint32_t times = 0;
};
