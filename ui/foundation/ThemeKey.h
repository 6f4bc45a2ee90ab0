// The theme keys of one screen: "<screen>/<name>" for rectangles, styles,
// fonts and pictures, "<screen>.<name>" for texts. A screen's source holds
// one at namespace scope and asks it for every key:
//
//   const ThemeKey key("AlarmRecordForm");
//   label->setGeometry(SpecSetting::getRect(key("vlabGunNo")));
#pragma once

#include <QString>

class ThemeKey {
public:
    explicit ThemeKey(const char *screen);

    QString operator()(const char *name) const;
    QString operator()(const QString &name) const;
    // The text of a key in the current language.
    QString text(const char *name) const;

private:
    QString m_screen;
};
