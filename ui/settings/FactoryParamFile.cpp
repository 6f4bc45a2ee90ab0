/*
 * Reads and writes single parameter keys, each through a short-lived CIniRW; number builds on
 * text, so both see a stored value alike.
 */
#include "FactoryParamFile.h"

#include "CIniRW.h"

namespace factoryfile {

QString text(const QString &file, const QString &group, const QString &key)
{
    QVariant value;
    if (!CIniRW().IniFileRead(file, group, key, &value))
        return QString();
    // An unquoted text with commas reads back as a list.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

int number(const QString &file, const QString &group, const QString &key, int fallback)
{
    bool ok = false;
    // A list such as 1,2 arrives joined, fails to convert and gives the fallback.
    const int value = text(file, group, key).toInt(&ok);
    return ok ? value : fallback;
}

bool write(const QString &file, const QString &group, const QString &key, const QVariant &value)
{
    return CIniRW().IniFileWriteKey(file, group, key, value);
}

} // namespace factoryfile
