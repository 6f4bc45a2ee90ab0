// The start password as the gun record keeps it, and the stop check against
// it. The charging thread stores a password start's text in USER_ID; the
// in-charge screen compares the stop password with that stored text, so both
// sides cut the text the same way here, and the one-click settings check
// against the same cut, so a stored password is never shortened on its way
// to a start.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

namespace startpassword {

// Longest password kept, in UTF-8 bytes.
constexpr int PASSWORD_MAX = 31;

// The password's UTF-8 bytes cut to PASSWORD_MAX, never inside a character.
QByteArray storedForm(const QString &password);

// Whether the password passes a start whole (nothing cut).
bool passesWhole(const QString &password);

// Whether the entry, cut as above, equals the stored text (up to its first
// zero byte, at most width bytes); constant time in the compared bytes. An
// empty stored text matches nothing.
bool matches(const QString &entry, const char *stored, std::size_t width);

} // namespace startpassword
