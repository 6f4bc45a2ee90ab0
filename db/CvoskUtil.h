// Operator-platform time conversions that the charge records also use: the
// four-digit tariff time text "hhmm" and the tariff time word (BCD hours in the
// high byte, BCD minutes in the low byte; 24:00 is 0x2400). The platform
// client adds its other conversions to this class.
#pragma once

#include <cstddef>

class CvoskUtil {
public:
    CvoskUtil() = delete;

    // Time word of "hhmm"; a shorter text is left-padded with zeros, an empty
    // one gives 0, characters that are not digits read as 0.
    static int convertTemplateTimeToTimeInterval(const char *text);
    // Writes "hhmm" of a time word into buffer (at least 5 bytes); returns 1.
    static int convertTimeIntervalToTemplateTime(int word, char *buffer);

    static constexpr std::size_t TEMPLATE_TIME_SIZE = 5;
};
