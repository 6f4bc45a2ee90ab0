#include "Ocpp201Log.h"

#include "LogMask.h"
#include "OcppLog.h"

#include <QDebug>

namespace ocpp201 {

void console(const QString &line) { qInfo().noquote() << line; }

void logPlatform(const QString &section, const QString &key, const QString &value)
{
    ocpp::logPlatform(section, key, value);
}

void logFrame(const QString &section, const QString &direction, const QString &action, const QByteArray &text)
{
    const QString masked = maskSecretsForLog(text);
    const QString line = QStringLiteral("[%1][%2][ %3 ]").arg(direction, action, masked);
    console(QStringLiteral("OCPP2.0.1 ") + line);
    logPlatform(section, direction, line);
}

} // namespace ocpp201
