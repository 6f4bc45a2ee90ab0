// Time texts of the OCPP messages (both versions). Local times are the
// station clock's wall time; the offset (minutes east of UTC) is the pile's
// SYS_officetime.
#pragma once

#include <cstdint>

class COcppTime {
public:
    // Output buffers of at least 25 bytes.
    static void getCurrentTime(char *out, const char *compact = nullptr);
    static int transLocalTimeToUTCtime(const char *localText, char *out, int offsetMinutes);
    static int transUTCtimeToStdtime(const char *received, char *out, int offsetMinutes);
    static int transUTCtimeToLocaltime(const char *received, char *out, int offsetMinutes);
    // Strict reading of a received date-time ("yyyy-MM-ddThh:mm:ss", optional
    // fraction, optional "Z" or "+hh:mm"/"-hh:mm"; no zone means UTC): epoch
    // seconds of the instant. False when the text is no such time.
    static bool parseReceivedTime(const char *text, int64_t &utcSecs, int *millis = nullptr);
};
