/*
 * Turns the texts of an authorisation answer into values the station can act on: a status text
 * into a result code, and an expiry text into a yes or no against the station's clock.
 */
#include "Ocpp16AuthResult.h"

#include "COcpp16Util.h"
#include "runtime/Clock.h"

namespace ocpp16 {

uint8_t authStatusCode(const QByteArray &status, uint8_t concurrentCode)
{
    const QByteArray s = status.toLower();
    if (s.contains("accepted"))
        return AUTH_ACCEPTED;
    if (s.contains("blocked"))
        return AUTH_BLOCKED;
    if (s.contains("expired"))
        return AUTH_EXPIRED;
    if (s.contains("invalid"))
        return AUTH_INVALID;
    if (s.contains("concurrenttx"))
        return concurrentCode;
    return AUTH_NONE;
}

bool expiryInFuture(const QByteArray &expiryText)
{
    int64_t expiry = 0;
    if (!COcppTime::parseReceivedTime(expiryText.constData(), expiry))
        return false;
    // An expiry equal to the current second counts as passed.
    return tcu::nowSecs() < expiry;
}

} // namespace ocpp16
