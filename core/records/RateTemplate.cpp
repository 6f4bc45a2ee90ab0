/*
 * Encodes minutes after midnight as BCD time words and fills a template with half-hour stages
 * built from them.
 */
#include "records/RateTemplate.h"

#include <cstring>

uint16_t rateTimeWord(int minutesAfterMidnight)
{
    const int hours = minutesAfterMidnight / 60;
    const int minutes = minutesAfterMidnight % 60;
    // For 810 minutes, 13:30, the bytes are 0x13 and 0x30, so the word is 0x1330.
    const int hourBcd = ((hours / 10) << 4) | (hours % 10);
    const int minuteBcd = ((minutes / 10) << 4) | (minutes % 10);
    return uint16_t((hourBcd << 8) | minuteBcd);
}

void _RATE_TEMPLATE::setDefault()
{
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
    version = -1;
    nums = 48;
    loss_rate = 10000;
    for (int i = 0; i < 48; ++i) {
        stages[i].start_time = rateTimeWord(i * 30);
        // The last stage ends at minute 1440, stored as 0x2400 rather than wrapping to 0.
        stages[i].end_time = rateTimeWord((i + 1) * 30);
    }
}
