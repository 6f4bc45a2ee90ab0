// Data the reader hands to the writer with an answer to a platform request
// (slot data of pile slots 4, 8, 12, 14 and 16, gun slots 24 and 38). The platform's request id is
// carried whole, so the answer echoes it unchanged.
#pragma once

#include <cstdint>

constexpr int VOSK_HANDOVER_ID_LEN = 64;

struct VoskAnswer04 { // WorkInfo answer
    int32_t keepLiveInterval; // as received; 0 when nothing was applied
    char id[VOSK_HANDOVER_ID_LEN];
    uint8_t result;
};

struct VoskAnswer08 { // FeeTemplate answer
    uint8_t result;
    char id[VOSK_HANDOVER_ID_LEN];
};

struct VoskAnswer12 { // RemoteUpdate answer
    uint8_t result;
    char progType; // '1', '2' or another character
    char id[VOSK_HANDOVER_ID_LEN];
};

struct VoskAnswer14 { // RemoteForbide answer
    uint8_t operation; // 1 or 2, else 0
    char id[VOSK_HANDOVER_ID_LEN];
    uint8_t result;
};

struct VoskAnswer16Entry {
    uint8_t result; // 1 done, 2 database failure
    char id[33];
    uint8_t operation;
};

struct VoskAnswer16 { // WhiteList answer
    uint8_t count;
    char id[VOSK_HANDOVER_ID_LEN];
    VoskAnswer16Entry entries[5];
};

struct VoskAnswer24 { // RemoteStartStop answer
    uint8_t result;
    uint8_t operation; // as received
    char id[VOSK_HANDOVER_ID_LEN];
    char userCode[32];
    uint8_t platType;
    char tradeNo[48]; // the platform's trade number when platType is not 0
};

struct VoskAnswer38 { // RemoteCurrentLimiting answer
    char id[VOSK_HANDOVER_ID_LEN];
};
