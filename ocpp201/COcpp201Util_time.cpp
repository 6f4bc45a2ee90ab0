// Time texts of the OCPP 2.0.1 messages: the same readings and forms as the
// OCPP 1.6 client's, one implementation for both (received zone offsets are
// applied; the offset argument is the pile's SYS_officetime or 0).
#include "COcpp201Util.h"
#include "COcppTime.h"

int COcpp201Util::transUTCtimeToLocaltime(const char *text, char *out, int offsetMinutes)
{
    return COcppTime::transUTCtimeToLocaltime(text, out, offsetMinutes);
}

int COcpp201Util::transUTCtimeToStdtime(const char *text, char *out, int offsetMinutes)
{
    return COcppTime::transUTCtimeToStdtime(text, out, offsetMinutes);
}

int COcpp201Util::transLocalTimeToUTCtime(const char *local, char *out, int offsetMinutes)
{
    return COcppTime::transLocalTimeToUTCtime(local, out, offsetMinutes);
}

void COcpp201Util::getCurrentTime(char *out, const char *compact) { COcppTime::getCurrentTime(out, compact); }
