// Theme file, language files and the layout, style, picture, font and number
// lookups of the theme and text store.
#include "SpecSetting.h"

#include "UiGlobals.h"
#include "records/Constants.h"
#include "runtime/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QTextCodec>

QMap<QString, QVector<QString>> m_LanguageMap;
QSettings *SpecSetting::pSettings = nullptr;

namespace {

// Names that come with the theme (language files, pictures) stay inside their
// folder: an upgrade package may bring them.
bool isPlainFileName(const QString &name)
{
    // Both separators are refused on every platform, and two dots anywhere refuse the name, so
    // "a..b.ini" fails too.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QLatin1String(".."));
}

QSettings *openIni(const QString &path)
{
    // The caller owns the returned object. The codec has to be set before the first read, or
    // non-ASCII text would be decoded wrongly.
    auto *s = new QSettings(path, QSettings::IniFormat);
    s->setIniCodec(QTextCodec::codecForName("UTF-8"));
    return s;
}

// Surrounding blanks are accepted; empty text, "12.5" or a number beyond int gives the fallback
// and sets ok to false.
int toIntOr(const QString &text, int fallback, bool *ok = nullptr)
{
    bool good = false;
    const int v = text.trimmed().toInt(&good);
    if (ok)
        *ok = good;
    return good ? v : fallback;
}

} // namespace

QString SpecSetting::getSettingIniName() { return QStringLiteral(SSETTING_FILE_PATH "config_system.ini"); }

bool SpecSetting::loadAllSetting()
{
    // A reload drops the old file first. If the theme file is missing, pSettings stays null and
    // theme lookups use their defaults, while texts loaded earlier remain in m_LanguageMap.
    delete pSettings;
    pSettings = nullptr;
    if (!QFile::exists(getSettingIniName()))
        return false;
    pSettings = openIni(getSettingIniName());
    m_LanguageMap.clear();
    // Needs pSettings open, because the language index and the file list come from the theme file.
    loadLanguage();
    return true;
}

void SpecSetting::unloadAllSetting()
{
    // Only the theme file goes; getMsg still answers from m_LanguageMap.
    delete pSettings;
    pSettings = nullptr;
}

QString SpecSetting::get_string(QString text)
{
    // Spaces inside a name go as well as those around commas: "a.ini, b.ini" becomes
    // "a.ini,b.ini".
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('\n'));
    return text;
}

QVariant SpecSetting::themeValue(const QString &key, bool *present)
{
    // present lets callers tell a missing entry from an empty one. Values with commas must be
    // quoted in the file: QSettings reads an unquoted one as a string list, and toString() on
    // several items is empty.
    const bool has = pSettings && pSettings->contains(key);
    if (present)
        *present = has;
    return has ? pSettings->value(key) : QVariant();
}

void SpecSetting::loadLanguage()
{
    // Each load puts the language back to the one in the theme file, or to 0 if that entry is
    // missing or not a number.
    SYSTEM_UI_LANGUAGE = toIntOr(themeValue(QStringLiteral("SYSTEM/language_set")).toString(), 0);
    const QStringList files = get_string(themeValue(QStringLiteral("SYSTEM/language_path")).toString())
                                  .split(QLatin1Char(','), Qt::KeepEmptyParts);
    // Splitting an empty string still yields one empty item, so count is at least 1 and every text
    // vector has an item 0.
    const int count = files.size();
    m_LanguageMap.clear();

    // One pass per file over its named sections; [General] keys carry no "/".
    // A file that is missing, unreadable or not a plain name adds nothing but
    // keeps its index.
    QVector<QSettings *> opened(count, nullptr);
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral(SSETTING_FILE_PATH) + files.at(i);
        if (isPlainFileName(files.at(i)) && QFile::exists(path))
            opened[i] = openIni(path);
    }
    for (int i = 0; i < count; ++i) {
        if (!opened[i])
            continue;
        for (const QString &k : opened[i]->allKeys()) {
            const int slash = k.indexOf(QLatin1Char('/'));
            if (slash <= 0)
                continue;
            QString textKey = k;
            // Only the first slash changes: "Form/widget" is stored as "Form.widget", the form
            // getMsg is asked for.
            textKey[slash] = QLatin1Char('.');
            auto it = m_LanguageMap.find(textKey);
            // A new key starts with an empty text for every file, so a language lacking the key
            // reads empty instead of shifting the others.
            if (it == m_LanguageMap.end())
                it = m_LanguageMap.insert(textKey, QVector<QString>(count));
            (*it)[i] = opened[i]->value(k).toString();
        }
    }
    qDeleteAll(opened);
}

QString SpecSetting::getMsg(const QString &key)
{
    const auto it = m_LanguageMap.constFind(key);
    // "?" means no language file has the key; a key known only to other languages gives an empty
    // text instead.
    if (it == m_LanguageMap.constEnd()) {
        noteMissing(QStringLiteral("text"), key);
        return QStringLiteral("?");
    }
    const QVector<QString> &texts = *it;
    // An index outside the loaded languages reads language 0.
    const int lang = (SYSTEM_UI_LANGUAGE >= 0 && SYSTEM_UI_LANGUAGE < texts.size()) ? SYSTEM_UI_LANGUAGE : 0;
    QString text = texts.value(lang);
    // A text empty in every language is not reported, only one that another language fills.
    if (text.isEmpty() && checking()) {
        for (const QString &other : texts)
            if (!other.isEmpty()) {
                noteMissing(QStringLiteral("text"), key);
                break;
            }
    }
    return text;
}

QStringList SpecSetting::getMsgList(const QString &key)
{
    // The result has at least one item: a missing key gives the single item "?", an empty text one
    // empty item.
    return getMsg(key).split(QLatin1Char(','), Qt::KeepEmptyParts);
}

QString SpecSetting::getMsgItem(const QString &key, int index)
{
    const QStringList items = getMsgList(key);
    return index >= 0 && index < items.size() ? items.at(index) : QString();
}

QRect SpecSetting::getRect(const QString &key)
{
    bool present = false;
    const QString value = themeValue(key + QStringLiteral(".rect"), &present).toString();
    // Missing trailing items take the defaults, but an unreadable item becomes 0: "10,20" gives
    // 10,20,5,5 and "10,x,30,40" gives 10,0,30,40. Both are noted as incomplete; items past the
    // fourth are ignored.
    const QStringList items = (present ? value : QStringLiteral("0,0,5,5")).split(QLatin1Char(','));
    static const int defaults[4] = {0, 0, 5, 5};
    int v[4];
    bool complete = present;
    for (int i = 0; i < 4; ++i) {
        if (i < items.size()) {
            bool ok = false;
            v[i] = toIntOr(items.at(i), 0, &ok);
            complete = complete && ok;
        } else {
            v[i] = defaults[i];
            complete = false;
        }
    }
    if (!complete)
        noteMissing(QStringLiteral("rect"), key);
    return QRect(v[0], v[1], v[2], v[3]);
}

QRect SpecSetting::getRect_offset(const QString &key, int dx, int dy) { return getRect(key).translated(dx, dy); }

QString SpecSetting::getStyle(const QString &key) { return themeValue(key + QStringLiteral(".style")).toString(); }

QString SpecSetting::getPicture(const QString &key)
{
    QString name = themeValue(key + QStringLiteral(".picture")).toString();
    // A refused or missing name leaves the bare folder path, which check mode reports as a picture
    // that does not load.
    if (!isPlainFileName(name))
        name.clear();
    QString path = QStringLiteral(SSETTING_PUCTURE_PATH) + name;
    notePicture(key, path);
    return path;
}

QFont SpecSetting::getFont(const QString &key)
{
    const QStringList suffixes =
        themeValue(QStringLiteral("SYSTEM/language_suffix")).toString().split(QLatin1Char(','));
    // With suffixes "cn,en" and language 1, key "Form/textsize1" reads "Form/textsize1_en" and the
    // family "SYSTEM/fontFamily_en".
    const QString suffix = (SYSTEM_UI_LANGUAGE >= 0 && SYSTEM_UI_LANGUAGE < suffixes.size())
                               ? suffixes.at(SYSTEM_UI_LANGUAGE)
                               : QStringLiteral("cn");
    bool hasFamily = false;
    QString family = themeValue(QStringLiteral("SYSTEM/fontFamily_") + suffix, &hasFamily).toString();
    if (!hasFamily) {
        family = QStringLiteral("Microsoft YaHei");
        noteMissing(QStringLiteral("font"), QStringLiteral("SYSTEM/fontFamily_") + suffix);
    }
    const QString entry = key + QLatin1Char('_') + suffix;
    bool present = false;
    const QStringList items = (themeValue(entry, &present).toString()).split(QLatin1Char(','));
    if (!present) {
        noteMissing(QStringLiteral("font"), entry);
        // A missing entry gets weight 40, whereas an unusable one below gets 50.
        return QFont(family, 18, 40);
    }
    bool sizeOk = true;
    bool weightOk = true;
    const int size = items.size() > 0 ? toIntOr(items.at(0), 18, &sizeOk) : 18;
    const int weight = items.size() > 1 ? toIntOr(items.at(1), 50, &weightOk) : 50;
    // One bad part discards both: "24,120" gives 18 points at weight 50, since Qt 5 weights run
    // from 0 to 99.
    if (!sizeOk || !weightOk || size <= 0 || weight < 0 || weight > 99) {
        noteMissing(QStringLiteral("font"), entry);
        return QFont(family, 18, 50);
    }
    // A size alone is used but noted: "24" gives 24 points at weight 50.
    if (items.size() < 2)
        noteMissing(QStringLiteral("font"), entry);
    return QFont(family, size, weight);
}

int SpecSetting::getMaxNumSize(const QString &key)
{
    const QString value = themeValue(key).toString();
    if (value.isEmpty()) {
        noteMissing(QStringLiteral("number"), key);
        return 0;
    }
    // Text that is not a whole number also gives 0, but without a finding.
    return toIntOr(value, 0);
}

double SpecSetting::getPointNum(const QString &key)
{
    const QString value = themeValue(key).toString();
    if (value.isEmpty()) {
        noteMissing(QStringLiteral("number"), key);
        return 0.0;
    }
    bool ok = false;
    const double v = value.trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

QString SpecSetting::systemValue(const QString &key)
{
    bool present = false;
    QString value = themeValue(key, &present).toString();
    // An entry that is present but empty is not noted.
    if (!present)
        noteMissing(QStringLiteral("number"), key);
    return value;
}

int SpecSetting::getMainWidth() { return toIntOr(systemValue(QStringLiteral("SYSTEM/width")), 0); }

int SpecSetting::getMainHeigth() { return toIntOr(systemValue(QStringLiteral("SYSTEM/heigth")), 0); }

QString SpecSetting::getMainBackground() { return systemValue(QStringLiteral("SYSTEM/backGround")); }

QString SpecSetting::getGunName() { return themeValue(QStringLiteral("SYSTEM/gun_name")).toString(); }

QString SpecSetting::GunIndexToCharacter(int gun)
{
    const QStringList labels = getGunName().split(QLatin1Char(','));
    // Guns 2 to 12 map to items 1 to 11; gun 1 and any other number take item 0. A list too short
    // gives an empty label.
    const int item = (gun >= 2 && gun <= 12) ? gun - 1 : 0;
    return labels.value(item);
}

int SpecSetting::GetMaintenanceDays(const QString &date, int period)
{
    const QDate from = QDate::fromString(date, QStringLiteral("yyyyMMdd"));
    const QDate today = QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs()).date();
    // An unreadable date counts as no days passed, so the whole period is left. With a period of
    // 90, a date 30 days ago gives 60 and one 100 days ago gives 0; a future date gives more than
    // the period.
    const qint64 passed = from.isValid() ? from.daysTo(today) : 0;
    const qint64 left = qint64(period) - passed;
    return left < 0 ? 0 : int(qMin<qint64>(left, INT_MAX));
}
