// Names and upload locations of the log exports that both OCPP clients
// send on request (diagnostics and security logs).
#pragma once

#include <QByteArray>
#include <QString>

namespace ocpp {

// The upload URL of a request: the location (ftp or ftps only) with the
// file name appended to its path, query and fragment left out; empty when
// the location is refused or the result does not fit maxBytes whole.
QByteArray uploadUrl(const QByteArray &location, const QString &fileName, int maxBytes);

// A name for a new export under "../log/": "<prefix>-<time>.log", or
// "<prefix>-<time>-<n>.log" when that name was already given or a file has
// it (an earlier export of the same second may still be uploading).
QString freshLogFileName(const QString &prefix, const QString &time);

} // namespace ocpp
