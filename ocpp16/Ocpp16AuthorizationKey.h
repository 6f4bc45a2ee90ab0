// The central system's AuthorizationKey: the new password of the station's
// Basic authorisation. The hexadecimal value is decoded to raw bytes, which
// are the password exactly as they are, kept in the pile parameters and stored
// sealed in the parameter file. The value is never logged or printed.
#pragma once

#include <QByteArray>

namespace ocpp16 {

// Bytes of a valid key value: only hexadecimal digits, an even number, 32 to
// 40 of them, and no zero byte (the password is a terminated text); false for
// anything else.
bool decodeAuthorizationKey(const QByteArray &hex, QByteArray &bytes);

// Stores the password of the pile (parameter file first, then memory);
// false, with the old password kept, when it cannot be stored.
bool changeAuthorizationKey(int pile, const QByteArray &hex);

// After the accepted change has been answered: ends the connection and the
// login, so the station connects and boots again with the new password.
void reconnectWithNewPassword(int pile);

} // namespace ocpp16
