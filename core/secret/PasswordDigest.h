// The one password-hashing step of the station: PBKDF2-HMAC-SHA-256 through
// OpenSSL, with a constant-time compare and a random source. The stored forms
// built on it (the white list's short form, the settings passwords' form)
// differ in how they write salt and digest; the step is shared.
#pragma once

#include <QByteArray>

namespace secret {

// PBKDF2-HMAC-SHA-256 of a password: length bytes, or empty when the
// parameters are unusable (iterations or length below 1) or OpenSSL fails.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length);

// Whether two byte strings are equal, in time that does not depend on where
// they first differ (texts of different lengths are unequal).
bool equalConstantTime(const QByteArray &a, const QByteArray &b);

// n bytes of the system's cryptographic random source; empty on failure.
QByteArray randomBytes(int n);

} // namespace secret
