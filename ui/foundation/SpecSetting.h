// The theme and text store. Every screen takes its whole appearance from it:
//
//   geometry  SpecSetting::getRect("Form/widget")        [Form] widget.rect = "x,y,w,h"
//   style     SpecSetting::getStyle("Form/widget")       [Form] widget.style = Qt style sheet
//   picture   SpecSetting::getPicture("Form/widget")     [Form] widget.picture = file in ../UIimage/
//   font      SpecSetting::getFont("Form/textsizeN")     [Form] textsizeN_<suffix> = "points,weight"
//   number    SpecSetting::getMaxNumSize("Form/iRowCount"), getPointNum("ChargeBattery/x1")
//   text      SpecSetting::getMsg("Form.widget")         [Form] widget = text, in each language file
//
// The theme file is "../setting/config_system.ini"; its [SYSTEM] section names
// the screen size, the background colour, the language files and their font
// families. Everything runs in the GUI thread only; nothing is locked.
//
// Check mode (SpecSetting::startCheck / stopCheck) records every layout, font,
// number and text key answered with its default and every picture that does
// not load, so that a screen's test can prove the theme covers it.
#pragma once

#include <QFont>
#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QSettings;

// Text key {Section}.{key} to one text per language file, in file-list order.
extern QMap<QString, QVector<QString>> m_LanguageMap;

class SpecSetting {
public:
    // Theme file and languages.
    static bool loadAllSetting();
    static void unloadAllSetting();
    static QString getSettingIniName();
    static void loadLanguage();

    // Lookups; a missing entry gives the default the theme format names.
    static QString getMsg(const QString &key);
    // A comma list text as its items, empty items kept; every screen reads
    // its lists through these two, never by splitting on its own.
    static QStringList getMsgList(const QString &key);
    // Item `index` of a comma list; empty where the list has no such item.
    static QString getMsgItem(const QString &key, int index);
    static QRect getRect(const QString &key);
    static QRect getRect_offset(const QString &key, int dx, int dy);
    static QString getStyle(const QString &key);
    static QString getPicture(const QString &key);
    static QFont getFont(const QString &key);
    static int getMaxNumSize(const QString &key);
    static double getPointNum(const QString &key);
    static int getMainWidth();
    static int getMainHeigth();
    static QString getMainBackground();
    static QString getGunName();
    static QString GunIndexToCharacter(int gun);
    static int GetMaintenanceDays(const QString &date, int period);
    static QString get_string(QString text);

    // Reason and status texts of a gun's codes.
    static QString GetShutdownReason(int code);
    static QString GetFaultReason(int code);
    static QString GetStartFailureReason(int code);
    // The same for a driver: the words only; a code without words of its own
    // keeps its coded text above (code 0 then nothing).
    static QString ShutdownWords(int code);
    static QString FaultWords(int code);
    static QString StartFailureWords(int code);
    static QString GetWorkStatus(int gun);

    // Check mode: start clears the findings and records from then on; stop
    // ends recording and returns the findings ("rect: Form/widget",
    // "text: Form.widget", "font: Form/textsize1_en", "number: iconSize",
    // "picture: Form/widget"), sorted, each once.
    static void startCheck();
    static QStringList stopCheck();
    static bool checking();
    static QStringList checkFindings();

    // The open theme file; null before loading and after unloading.
    static QSettings *pSettings;

private:
    static void noteMissing(const QString &kind, const QString &key);
    static void notePicture(const QString &key, const QString &path);
    static QVariant themeValue(const QString &key, bool *present = nullptr);
    // A value of the [SYSTEM] section, noted when the theme lacks it.
    static QString systemValue(const QString &key);
};
