// Console lines and database log rows of the OCPP 2.0.1 client. Frame texts
// go through the log mask (LogMask.h) before either.
#pragma once

#include <QByteArray>
#include <QString>

namespace ocpp201 {

// One console line.
void console(const QString &line);
// A row of the "Platform" table of the database log.
void logPlatform(const QString &section, const QString &key, const QString &value);
// A frame text sent or received: one console line and one "Platform" row,
// both redacted. direction: "REQ", "CONF", "CALLERROR" or "RCV".
void logFrame(const QString &section, const QString &direction, const QString &action, const QByteArray &text);

} // namespace ocpp201
