// Secrets at rest. A secret setting is stored as "enc:v1:<base64>" holding a
// 12-byte nonce, the AES-256-GCM cipher text and the 16-byte tag. The key is
// per station: 32 random bytes in "../setting/.station.key" (mode 0600),
// made on first use. A stored value without the marker is a clear value from
// an older file; it is accepted as it is and protected when next written.
// Nothing here logs or prints a secret.
#pragma once

#include <QByteArray>
#include <QString>

class SecretBox {
public:
    static const char kMarker[]; // "enc:v1:"
    static const char kKeyFile[]; // "../setting/.station.key"

    static bool isProtected(const QString &stored);

    // Protected form of a clear value into *stored. An empty value stays empty
    // (there is nothing to hide). False, *stored untouched, when the station
    // key can neither be read nor made.
    static bool protect(const QString &clear, QString *stored);

    // Clear value of a stored one into *clear: a protected value is decrypted,
    // a legacy clear one is returned as it is. False, *clear untouched, when a
    // protected value cannot be decrypted (no key, other key, damaged text).
    static bool reveal(const QString &stored, QString *clear);

    // The same for a value that is bytes rather than text (a password made
    // of raw bytes): the bytes are kept exactly, never re-encoded.
    static bool protectBytes(const QByteArray &clear, QString *stored);
    static bool revealBytes(const QString &stored, QByteArray *clear);
};
