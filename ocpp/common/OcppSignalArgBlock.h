// The pump's argument block, shared by the OCPP 1.6 and 2.0.1 clients.
#pragma once

#include <cstdint>

constexpr int SIGNAL_ARG_BLOCK_SIZE = 583;

// One slot's arguments for one action. Bytes 0..6: small values of the action
// (for an answer, byte 0 is the status to answer); 7..70: the request's unique
// id as received, quotes included; 71..582: action data.
struct SignalArgBlock {
    uint8_t bytes[SIGNAL_ARG_BLOCK_SIZE];
    uint8_t *small() { return bytes; }
    char *uniqueId() { return reinterpret_cast<char *>(bytes + 7); }
    uint8_t *data() { return bytes + 71; }
};
static_assert(sizeof(SignalArgBlock) == SIGNAL_ARG_BLOCK_SIZE, "argument block size");
