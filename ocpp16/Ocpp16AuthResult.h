// Authorisation result codes given to the charging and card threads, and the
// reading of an answer's status text.
#pragma once

#include <QByteArray>
#include <cstdint>

enum OCPP16_AUTH_RESULT : uint8_t {
    AUTH_NONE = 0, // no answer, not logged in, no idTag, accepted but expired
    AUTH_ACCEPTED = 1,
    AUTH_BLOCKED = 2,
    AUTH_EXPIRED = 3,
    AUTH_INVALID = 4,
    AUTH_CONCURRENT_TX = 5,
    AUTH_LIST_ONLINE = 12,
    AUTH_LIST_OFFLINE = 13,
    AUTH_CACHE_ONLINE = 14,
    AUTH_CACHE_OFFLINE = 15,
    AUTH_UNKNOWN_OFFLINE = 16,
};

namespace ocpp16 {

// Longest idTag the protocol carries.
constexpr int kMaxIdTagChars = 20;
constexpr const char *kDefaultExpiry = "2045-12-30T00:00:00.000Z";

// Status text to code by case-insensitive substring tests, first match wins:
// Accepted 1, Blocked 2, Expired 3, Invalid 4, ConcurrentTx concurrentCode.
uint8_t authStatusCode(const QByteArray &status, uint8_t concurrentCode = AUTH_CONCURRENT_TX);
// True when the expiry text names an instant still in the future (a text
// without zone is UTC; an unreadable text counts as passed).
bool expiryInFuture(const QByteArray &expiryText);

} // namespace ocpp16
