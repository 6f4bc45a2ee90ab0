// Protected form of a white-list password: "$w1$", then 8 characters of
// Base64 salt (6 random bytes) and 20 of Base64 PBKDF2-HMAC-SHA256 digest
// (15 bytes): 32 characters, so the form fits the record's password field and
// a row read back can be saved again unchanged.
#pragma once

#include <QByteArray>

namespace whitelist {

bool isProtectedPassword(const QByteArray &stored);
// The protected form of a clear password; a value already in protected form
// is kept as it is, an empty one stays empty. Empty on a random-source failure.
QByteArray protectPassword(const QByteArray &clear);
// Whether a clear password is the one a stored value was made from. A stored
// value not in protected form never matches.
bool passwordMatches(const QByteArray &clear, const QByteArray &stored);

} // namespace whitelist
