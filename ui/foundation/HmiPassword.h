// Stored form of the settings passwords ([SYS] "hmi_password1", the user
// level, and "hmi_password2", the factory level, of sys_param_DC.ini): the
// header bar's login verifies against it and the password settings screen
// writes it.
//
//   "pbkdf2-sha256$100000$<salt>$<digest>"
//
// PBKDF2-HMAC-SHA-256 with the iteration count, a fresh 16-byte random salt
// for every write and a 32-byte digest, salt and digest in Base64. The count
// is read back from the text and must lie within the bounds below, so that a
// hand-edited value cannot stall the screen.
//
// A stored value that does not begin with "pbkdf2-sha256$" is a clear
// password left by an earlier installation and verifies only an identical
// entry. Every compare runs in constant time; an empty entry never verifies,
// nor does any entry against a missing or empty stored value or a damaged
// stored form. Neither an entry nor a stored value is ever logged or shown.
#pragma once

#include <QString>

class HmiPassword {
public:
    static constexpr int kDefaultIterations = 100000;
    static constexpr int kMinIterations = 1000;
    static constexpr int kMaxIterations = 600000;

    // The stored form of a password; empty for an empty password, for an
    // iteration count outside the bounds, or when the random source fails.
    static QString makeStored(const QString &password, int iterations = kDefaultIterations);

    // Whether an entry is the password a stored value was made from (or, for
    // a clear legacy value, equals it).
    static bool verify(const QString &entry, const QString &stored);

    // A complete, well-formed stored form (not a clear value).
    static bool isStoredForm(const QString &stored);
};
