// Texts of OCPP 2.0.1 frames as they may be logged: secrets taken out.
#pragma once

#include <QByteArray>
#include <QString>

namespace ocpp201 {

// The frame text for the console and the database log: the attributeValue
// (and any reported value) of the variable BasicAuthPassword of the
// component SecurityCtrlr is blanked, and the user information of every URL
// ("ftp://user:password@host/..." becomes "ftp://host/...") is removed.
QString maskForLog(const QByteArray &text);

} // namespace ocpp201
