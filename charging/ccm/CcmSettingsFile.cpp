/*
 * Reads and updates the module link's keys in the standard settings file. The store functions take
 * the write lock before opening the file and hold it to the end, so comparing, writing and syncing
 * form one step for other users of the lock. They sync only when at least one key changed.
 */
#include "ccm/CcmSettingsFile.h"

#include "config/CIniRW.h"
#include "config/IniText.h"
#include "records/Constants.h"

#include <QReadLocker>
#include <QWriteLocker>
#include <cstring>

namespace ccm {

namespace {

QString gunKey(const char *group, int gun) { return QStringLiteral("%1/gun_cn%2").arg(QLatin1String(group)).arg(gun); }

// Sets the key when its stored text differs; true when it was written.
bool setIfChanged(QSettings &s, const QString &key, const QVariant &value)
{
    // Values are compared as text, so numbers match by their digits. A missing key is written even
    // when the new value is empty.
    if (s.contains(key) && ini::text(s.value(key)) == value.toString())
        return false;
    s.setValue(key, value);
    return true;
}

} // namespace

MeterFileSetting readMeterSetting(int gun)
{
    MeterFileSetting m;
    // A gun outside 1..MAX_GUNS gets empty texts, and the file is not opened.
    if (gun < 1 || gun > MAX_GUNS)
        return m;
    QReadLocker lock(&CIniRW::p_fileLocker);
    auto s = ini::open(QStringLiteral(SYS_STANDARD_FILE));
    m.maker = ini::text(s->value(gunKey("EMeterFactory", gun))).trimmed();
    m.address = ini::text(s->value(gunKey("EMeterComAddr", gun))).trimmed();
    return m;
}

int storeMeterReadback(const ParamReadback &r, int gunCount)
{
    // The clamp keeps g - 1 inside the read-back arrays; a negative count stores nothing.
    const int guns = qBound(0, gunCount, MAX_GUNS);
    int written = 0;
    QWriteLocker lock(&CIniRW::p_fileLocker);
    auto s = ini::open(QStringLiteral(SYS_STANDARD_FILE));
    for (int g = 1; g <= guns; ++g) {
        written += setIfChanged(*s, gunKey("EMeterFactory", g), int(r.meterMaker[g - 1]));
        written += setIfChanged(*s, gunKey("EMeterComAddr", g), r.meterAddress[g - 1]);
    }
    if (written)
        s->sync();
    return written;
}

int storeAcMeterConfig(const _SYS_ACMeter_ctrlInfo &c)
{
    // The address field may fill its array without a NUL, so the length is bounded by the array
    // size.
    const QString addr =
        QString::fromLatin1(c.Ctrl_ACMeterComAddr, int(::strnlen(c.Ctrl_ACMeterComAddr, sizeof c.Ctrl_ACMeterComAddr)));
    int written = 0;
    QWriteLocker lock(&CIniRW::p_fileLocker);
    auto s = ini::open(QStringLiteral(SYS_STANDARD_FILE));
    written += setIfChanged(*s, QStringLiteral("ACMeterConfig/Ctrl_ACMeterEnable"), int(c.Ctrl_ACMeterEnable));
    written +=
        setIfChanged(*s, QStringLiteral("ACMeterConfig/Ctrl_ACMeterResoluRatio"), int(c.Ctrl_ACMeterResoluRatio));
    written += setIfChanged(*s, QStringLiteral("ACMeterConfig/Ctrl_ACMeterCurrentTransRate"),
                            int(c.Ctrl_ACMeterCurrentTransRate));
    written += setIfChanged(*s, QStringLiteral("ACMeterConfig/Ctrl_ACMeterComAddr"), addr);
    if (written)
        s->sync();
    return written;
}

} // namespace ccm
