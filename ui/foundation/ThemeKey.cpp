/*
 * Joins a screen's prefix to a name, with a slash for theme entries and a dot for texts, which it
 * also looks up.
 */
#include "ThemeKey.h"

#include "SpecSetting.h"

ThemeKey::ThemeKey(const char *screen) : m_screen(QLatin1String(screen)) {}

QString ThemeKey::operator()(const char *name) const { return (*this)(QLatin1String(name)); }

QString ThemeKey::operator()(const QString &name) const { return m_screen + QLatin1Char('/') + name; }

QString ThemeKey::text(const char *name) const
{
    return SpecSetting::getMsg(m_screen + QLatin1Char('.') + QLatin1String(name));
}
