// Tariff template: up to 48 stages with prices and start/end time words (hours
// in BCD in the high byte, minutes in BCD in the low byte; 24:00 is 0x2400).
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct _RATE_STAGE {
    uint8_t stages_code;
    uint32_t electric_price;
    uint32_t service_price;
    uint32_t service_rate;
    uint16_t start_time;
    uint16_t end_time;
};

struct _RATE_TEMPLATE {
    int32_t version; // -1: not stored yet
    char name[16];
    uint8_t nums; // stages in use, at most 48
    uint16_t loss_rate;
    _RATE_STAGE stages[48];

    _RATE_TEMPLATE() { setDefault(); }
    // 48 half-hour stages with zero prices, version -1, loss rate 10000.
    void setDefault();
};
#pragma pack(pop)

// Time word of a number of minutes after midnight (1440 gives 0x2400).
uint16_t rateTimeWord(int minutesAfterMidnight);
