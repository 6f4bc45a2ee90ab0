// A password start hands its password on as the charge's user identifier,
// cut to what the free state takes. The one-click settings check against the
// same cut, so a stored password is never shortened on its way to a start.
#pragma once

#include <QByteArray>
#include <QString>

namespace startpassword {

// Longest start password the free state takes, in UTF-8 bytes.
constexpr int MAX_BYTES = 31;

// The password as a start takes it: its UTF-8 text, cut to MAX_BYTES before
// a character that would not fit whole.
QByteArray cut(const QString &password);
QByteArray cut(QByteArray utf8);

// Whether the password passes a start whole.
bool passesWhole(const QString &password);

} // namespace startpassword
