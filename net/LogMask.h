// The one mask every message text passes before it reaches a log sink
// (console, log files, log database, uploaded logs), on every link: OCPP 1.6,
// OCPP 2.0.1 and the operator platform, received and sent alike.
#pragma once

#include <QByteArray>
#include <QString>

// The text with every secret blanked, read on the parsed message as the
// handlers read it (escapes decoded, names in any letter case):
// - the value of a member whose name holds "password", "passwd" or "secret",
//   ends in "key" (other than a plain "key"), or is "account" or "simPin";
//   and "key" inside a "vpn" object;
// - the "value" of an object whose "key" is AuthorizationKey;
// - the "attributeValue" and the attribute values of the variable
//   BasicAuthPassword;
// - the user information of every URL (UrlUserInfo.h).
// A blanked value becomes "". A text with nothing to hide comes back as it
// is; a text that is no JSON is masked by the same names in its raw form.
QString maskSecretsForLog(const QByteArray &text);
