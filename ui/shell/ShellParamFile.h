// One parameter file read and written key by key through the configuration
// store (under its file lock). A key counts as present when its text is not
// empty; a present key that is no number reads as 0.
#pragma once

#include "CIniRW.h"
#include "IniText.h"

#include <QDebug>
#include <QString>
#include <QVariant>

namespace shell {

class ParamFile {
public:
    explicit ParamFile(const char *file) : m_file(QLatin1String(file)) {}

    QString text(const char *group, const QString &key) const
    {
        QVariant value;
        if (!m_ini.IniFileRead(m_file, QLatin1String(group), key, &value))
            return QString();
        return ini::text(value);
    }
    bool present(const char *group, const QString &key) const { return !text(group, key).isEmpty(); }
    int number(const char *group, const QString &key) const { return text(group, key).toInt(); }
    void write(const char *group, const QString &key, const QVariant &value) const
    {
        if (!m_ini.IniFileWriteKey(m_file, QLatin1String(group), key, value))
            qWarning().noquote() << "mainwidget:" << key << "not written to" << m_file;
    }

    // The key's number, or the default written back when it is missing.
    int numberOrDefault(const char *group, const QString &key, int defaultValue) const
    {
        if (present(group, key))
            return number(group, key);
        write(group, key, defaultValue);
        return defaultValue;
    }
    QString textOrDefault(const char *group, const QString &key, const QString &defaultValue) const
    {
        const QString value = text(group, key);
        if (!value.isEmpty())
            return value;
        write(group, key, defaultValue);
        return defaultValue;
    }

private:
    QString m_file;
    mutable CIniRW m_ini;
};

} // namespace shell
