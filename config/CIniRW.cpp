/*
 * Routes each request on a parameter file either to one key or, when the group is empty, to the
 * whole-file reader or writer chosen by the exact path. IniFileRead, IniFileWrite and
 * IniFileWriteKey take p_fileLocker first and then open their own settings object; IniFileReadAll
 * and IniFileWriteAll expect the lock to be held already. For single keys, storedForm seals
 * secrets on the way in and SecretBox::reveal opens them on the way out, so callers deal in clear
 * values. A write ends with sync before the lock is released, and the status after it decides the
 * result.
 */
#include "CIniRW.h"

#include "IniText.h"
#include "records/GunRuntime.h"
#include "secret/SecretBox.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QReadLocker>
#include <QWriteLocker>

// Default-constructed, so it is not recursive: a thread that holds it and calls a locking method
// again blocks itself.
QReadWriteLock CIniRW::p_fileLocker;

namespace {

// Whole-file readers that write defaults back need the write lock.
bool readerWrites(const QString &file)
{
    // IniFileRead picks its lock from this list. A whole-file reader that starts calling setValue
    // needs its file added here, or it would write under a shared lock.
    return file == QLatin1String(SYS_PARAM_DC_FILE) || file == QLatin1String(SYS_PARAM_AC_FILE)
           || file == QLatin1String(OCPP_COMPONENT201_DC_FILE);
}

bool fileExists(const QString &file) { return QFileInfo(file).isFile(); }

} // namespace

// Both names must match exactly, case included. IniFileRead and storedForm both ask here, so a key
// added to the list is sealed and revealed together.
bool CIniRW::isSecretKey(const QString &group, const QString &key)
{
    return group == QLatin1String("SYS")
           && (key == QLatin1String("password") || key == QLatin1String("wifi_pass")
               || key == QLatin1String("qeb_ocpp_key") || key == QLatin1String("APN"));
}

bool CIniRW::IniFileRead(const QString &file, const QString &group, const QString &key, QVariant *value)
{
    if (group.isEmpty()) {
        if (readerWrites(file)) {
            QWriteLocker lock(&p_fileLocker);
            IniFileReadAll(file);
        } else {
            QReadLocker lock(&p_fileLocker);
            IniFileReadAll(file);
        }
        return true;
    }

    QReadLocker lock(&p_fileLocker);
    if (!fileExists(file))
        return false;
    auto settings = ini::open(file);
    const QString path = group + QLatin1Char('/') + key;
    if (!settings->contains(path))
        return false;
    QVariant v = settings->value(path);
    if (isSecretKey(group, key)) {
        QString clear;
        // To the caller a secret that cannot be decrypted looks like a missing key; the sealed
        // text is not handed out in its place.
        if (!SecretBox::reveal(ini::text(v), &clear)) {
            qWarning() << "INI store: stored secret" << path << "cannot be decrypted";
            return false;
        }
        v = clear;
    }
    // A null pointer turns the call into a test of whether the key exists and, for a secret, can
    // be decrypted.
    if (value)
        *value = v;
    return true;
}

namespace {

// The value as the file keeps it: secret keys sealed. False when a secret
// cannot be sealed.
bool storedForm(const QString &group, const QString &key, const QVariant &value, QVariant *stored)
{
    if (!CIniRW::isSecretKey(group, key)) {
        *stored = value;
        return true;
    }
    QString sealed;
    // bytes (a password of raw bytes) are sealed exactly as they are
    const bool ok = value.userType() == QMetaType::QByteArray ? SecretBox::protectBytes(value.toByteArray(), &sealed)
                                                              : SecretBox::protect(value.toString(), &sealed);
    if (!ok) {
        qWarning() << "INI store: secret" << group + QLatin1Char('/') + key
                   << "not written: the station key is not available";
        return false;
    }
    *stored = sealed;
    return true;
}

} // namespace

bool CIniRW::IniFileWrite(const QString &file, const QString &group, const QString &key, const QVariant &value)
{
    QWriteLocker lock(&p_fileLocker);
    // Must come before ini::open: syncing a changed QSettings object creates a missing file.
    if (!fileExists(file))
        return false;
    if (group.isEmpty())
        return IniFileWriteAll(file);

    auto settings = ini::open(file);
    const QString path = group + QLatin1Char('/') + key;
    if (!settings->contains(path))
        return false;
    QVariant stored;
    if (!storedForm(group, key, value, &stored))
        return false;
    settings->setValue(path, stored);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool CIniRW::IniFileWriteKey(const QString &file, const QString &group, const QString &key, const QVariant &value)
{
    if (group.isEmpty() || key.isEmpty())
        return false;
    QWriteLocker lock(&p_fileLocker);
    const QFileInfo info(file);
    // Refuses a path taken by something other than a file, such as a folder, and a file whose
    // folder is missing.
    if ((info.exists() && !info.isFile()) || !info.absoluteDir().exists())
        return false;
    QVariant stored;
    // Sealing comes before the file is opened, so a secret that cannot be sealed leaves no new
    // file behind.
    if (!storedForm(group, key, value, &stored))
        return false;
    auto settings = ini::open(file);
    settings->setValue(group + QLatin1Char('/') + key, stored);
    settings->sync();
    // A new QFileInfo is needed because the one above may still hold what it cached before the
    // file was created.
    return settings->status() == QSettings::NoError && QFileInfo(file).isFile();
}

bool CIniRW::IniFileReadAll(const QString &file)
{
    struct Reader {
        const char *path;
        int kind;
        uint8_t index;
    };
    // kind selects the reader and index the pile's record: the AC system file has kind 0 and index
    // 1, so it fills g_SYS_pileparam[1].
    static const Reader readers[] = {
        {SYS_PARAM_DC_FILE, 0, 0}, {SYS_PARAM_AC_FILE, 0, 1},         {OCPP_KEY_DC_FILE, 1, 0},
        {OCPP_KEY_AC_FILE, 1, 1},  {OCPP_COMPONENT201_DC_FILE, 2, 0},
    };
    for (const Reader &r : readers) {
        if (file != QLatin1String(r.path))
            continue;
        auto settings = ini::open(file);
        switch (r.kind) {
        case 0:
            IniFileReadAll_SYSPARAM(*settings, r.index);
            break;
        case 1:
            IniFileReadAll_KEYPARAM(*settings, r.index);
            break;
        default:
            IniFileReadAll_OCPP201_ComponentPARAM(*settings, r.index);
            break;
        }
        // Flushes defaults the reader wrote back while the caller still holds the lock.
        settings->sync();
        return settings->status() == QSettings::NoError;
    }
    return true; // not a file of the store: nothing to read
}

bool CIniRW::IniFileWriteAll(const QString &file)
{
    uint8_t index;
    bool sys;
    if (file == QLatin1String(SYS_PARAM_DC_FILE) || file == QLatin1String(SYS_PARAM_AC_FILE)) {
        sys = true;
        index = file == QLatin1String(SYS_PARAM_DC_FILE) ? 0 : 1;
    } else if (file == QLatin1String(OCPP_KEY_DC_FILE) || file == QLatin1String(OCPP_KEY_AC_FILE)) {
        sys = false;
        index = file == QLatin1String(OCPP_KEY_DC_FILE) ? 0 : 1;
    } else {
        return true; // not a file the store writes whole
    }
    auto settings = ini::open(file);
    bool ok = true;
    if (sys)
        ok = IniFileWriteAll_SYSPARAM(*settings, index);
    else
        IniFileWriteAll_KEYPARAM(*settings, index);
    settings->sync();
    // the gun threads act on the pile's settings now
    if (sys)
        wakeGuns(index);
    // ok carries a refusal by IniFileWriteAll_SYSPARAM, which a successful sync would otherwise
    // hide.
    return ok && settings->status() == QSettings::NoError;
}
