// Group SYS of the system parameter files and the Modbus transaction serial
// number kept in the DC file.
#include "CIniRW.h"

#include "IniText.h"
#include "records/SysPileParam.h"
#include "secret/SecretBox.h"

#include <QDebug>
#include <QFileInfo>
#include <QWriteLocker>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace {

using P = _SYS_pile_PARAM;

// Maps the SYS group of a parameter file onto a pile's g_SYS_pileparam record through one table,
// sysKeys, whose flags decide which read pass handles a key and whether the writer touches it. The
// whole-file read takes texts and secrets first, then integers, then keys with a written-back
// default, then the customer key, and can itself change the settings. The writer seals secrets
// before storing them. A separate pair of methods loads and saves the Modbus serial number under
// the store's lock.
enum class Kind { Text, U8, U16, I32, AtomicU8 };

// Has no general definition, so a table row for a field of any other type fails to compile instead
// of being stored with the wrong width.
template <typename T>
struct KindOf;
template <size_t N>
struct KindOf<char[N]> {
    static constexpr Kind value = Kind::Text;
};
template <>
struct KindOf<uint8_t> {
    static constexpr Kind value = Kind::U8;
};
template <>
struct KindOf<uint16_t> {
    static constexpr Kind value = Kind::U16;
};
template <>
struct KindOf<int32_t> {
    static constexpr Kind value = Kind::I32;
};
template <>
struct KindOf<AtomicValue<uint8_t>> {
    static constexpr Kind value = Kind::AtomicU8;
};

// The bits combine, and READ is 0, so it cannot be tested with &; the writer looks for WRITE
// instead. WRITE | SECRET marks a password that is sealed on writing, READ | SECRET | SPECIAL one
// that only its own step in the reader handles.
enum Flags : unsigned {
    READ = 0, // read only: the writer leaves the key as it is
    WRITE = 1, // also written by the whole-file write
    SECRET = 2, // stored protected
    DEFAULT0 = 4, // 0 written back when missing or empty
    SPECIAL = 8, // read by its own step
};

// field returns an untyped pointer into the given record, so one row serves each pile. kind must
// match the real type, because storeInt and intValue cast by it alone.
struct SysKey {
    const char *key;
    Kind kind;
    unsigned flags;
    void *(*field)(P &);
    size_t width;
};

// The member name becomes the key text, so renaming a member also renames its key, and values
// stored under the old name are no longer found. The lambda captures nothing, which lets it
// convert to the plain function pointer in SysKey.
#define SYS_KEY(f, fl)                                                                                                 \
    SysKey                                                                                                             \
    {                                                                                                                  \
#f, KindOf < std::remove_reference_t < decltype(std::declval <P &>().f)>> ::value, fl,                         \
            [](P & p) -> void * { return &p.f; }, sizeof(P::f)                                                         \
    }

// Every key of group SYS that the whole-file read fills, in record order.
const SysKey sysKeys[] = {
    SYS_KEY(pileCode, WRITE),
    SYS_KEY(Qun_Cnt, WRITE),
    SYS_KEY(Pile_Max_Cur, WRITE),
    SYS_KEY(Pile_Min_Cur, WRITE),
    SYS_KEY(pile_Max_PW, WRITE),
    SYS_KEY(pile_StopCharging_lowCurrent, READ),
    SYS_KEY(SYS_officetime, WRITE),
    SYS_KEY(password, WRITE | SECRET),
    SYS_KEY(ocppUrl, WRITE),
    SYS_KEY(serverIP, WRITE),
    SYS_KEY(serverPort, WRITE),
    SYS_KEY(vin_start_en, READ),
    SYS_KEY(password_start_en, READ),
    SYS_KEY(double_start_en, READ),
    SYS_KEY(use_dhcp, WRITE),
    SYS_KEY(use_eth0, WRITE),
    SYS_KEY(use_wifi, WRITE),
    SYS_KEY(use_4g, WRITE),
    SYS_KEY(CheckNetWorkOnlineAddr1, WRITE),
    SYS_KEY(CheckNetWorkOnlineAddr1Port, WRITE),
    SYS_KEY(CheckNetWorkOnlineAddr2, WRITE),
    SYS_KEY(CheckNetWorkOnlineAddr2Port, WRITE),
    SYS_KEY(CheckNetWorkOnlineAddr3, WRITE),
    SYS_KEY(CheckNetWorkOnlineAddr3Port, WRITE),
    SYS_KEY(localIP_wifi, WRITE),
    SYS_KEY(localMask_wifi, WRITE),
    SYS_KEY(localGateway_wifi, WRITE),
    SYS_KEY(localBroadcast_wifi, WRITE),
    SYS_KEY(wifi_userName, WRITE),
    SYS_KEY(wifi_pass, WRITE | SECRET),
    SYS_KEY(localIP, WRITE),
    SYS_KEY(localdns, WRITE),
    SYS_KEY(localMask, WRITE),
    SYS_KEY(localGateway, WRITE),
    SYS_KEY(localBroadcast, WRITE),
    SYS_KEY(localPort, WRITE),
    SYS_KEY(ssl, WRITE),
    SYS_KEY(localIP_ccm, WRITE),
    SYS_KEY(localMask_ccm, WRITE),
    SYS_KEY(localGateway_ccm, WRITE),
    SYS_KEY(localBroadcast_ccm, WRITE),
    SYS_KEY(PlatformType, WRITE),
    SYS_KEY(handShakeType, WRITE),
    SYS_KEY(ocppVersion, WRITE),
    SYS_KEY(chargeBoxSerialNumber, WRITE),
    SYS_KEY(chargePointSerialNumber, WRITE),
    SYS_KEY(chargePointModel, WRITE),
    SYS_KEY(chargePointVendor, WRITE),
    SYS_KEY(iccid, WRITE),
    SYS_KEY(imsi, WRITE),
    SYS_KEY(meterSerialNumber, WRITE),
    SYS_KEY(meterType, WRITE),
    SYS_KEY(Phase, WRITE),
    SYS_KEY(CanAcceptReservations, WRITE),
    SYS_KEY(qrCode, WRITE),
    SYS_KEY(gun_connection_time, WRITE),
    SYS_KEY(ftpsCert, WRITE),
    SYS_KEY(soc_strategy_value, READ),
    SYS_KEY(billFEEShow, READ | DEFAULT0),
    SYS_KEY(use_shelf, READ | DEFAULT0),
    SYS_KEY(qeb_customized, READ | DEFAULT0),
    SYS_KEY(qeb_ocpp_key, READ | SECRET | SPECIAL),
};

// Narrows v to the field's type: 300 stored in a U8 field becomes 300 - 256 = 44. A Text row is
// left untouched.
void storeInt(const SysKey &k, P &p, int32_t v)
{
    void *f = k.field(p);
    switch (k.kind) {
    case Kind::U8:
        *static_cast<uint8_t *>(f) = uint8_t(v);
        break; // low bits kept
    case Kind::U16:
        *static_cast<uint16_t *>(f) = uint16_t(v);
        break;
    case Kind::I32:
        *static_cast<int32_t *>(f) = v;
        break;
    case Kind::AtomicU8:
        static_cast<AtomicValue<uint8_t> *>(f)->store(uint8_t(v));
        break;
    case Kind::Text:
        break;
    }
}

// Counterpart of storeInt for the writer. A Text row yields an invalid QVariant, so text has to be
// handled before the call.
QVariant intValue(const SysKey &k, P &p)
{
    void *f = k.field(p);
    switch (k.kind) {
    case Kind::U8:
        return uint(*static_cast<uint8_t *>(f));
    case Kind::U16:
        return uint(*static_cast<uint16_t *>(f));
    case Kind::I32:
        return int(*static_cast<int32_t *>(f));
    case Kind::AtomicU8:
        return uint(static_cast<AtomicValue<uint8_t> *>(f)->load());
    case Kind::Text:
        break;
    }
    return QVariant();
}

void storeText(const SysKey &k, P &p, const QString &text)
{
    ini::copyUtf8(static_cast<char *>(k.field(p)), k.width, text.toUtf8());
}

// Clear value of a stored secret; a value that cannot be decrypted leaves the
// field empty rather than handing cipher text on as a password.
QString secretValue(const SysKey &k, const QString &stored)
{
    QString clear;
    if (!SecretBox::reveal(stored, &clear)) {
        qWarning() << "INI store: stored secret SYS/" << k.key << "cannot be decrypted; left empty";
        return QString();
    }
    return clear;
}

// Works on bytes instead of a QString, so a password that is not valid UTF-8 is not altered by a
// conversion. After a failed decryption the emptied buffer is still copied, which clears the
// field.
void secretStore(const SysKey &k, P &p, const QString &stored)
{
    QByteArray clear;
    if (!SecretBox::revealBytes(stored, &clear)) {
        qWarning() << "INI store: stored secret SYS/" << k.key << "cannot be decrypted; left empty";
        clear.clear();
    }
    ini::copyUtf8(static_cast<char *>(k.field(p)), k.width, clear);
    clear.fill('\0');
}

// 0 is kept as a value of its own; otherwise the result lies in 80 to 100: 50 gives 80, 90 stays
// 90, 120 gives 100.
uint8_t clampSocStrategy(uint8_t v)
{
    if (v == 0)
        return 0;
    if (v < 80)
        return 80;
    return v > 100 ? 100 : v;
}

} // namespace

QString CIniRW::installDefaultCustomerKey()
{
    auto settings = ini::open(QStringLiteral(INSTALL_DEFAULTS_FILE));
    return ini::text(settings->value(QStringLiteral("SYS/qeb_ocpp_key"))).trimmed();
}

// Checks for the file first, so a missing defaults file gives an empty string without a settings
// object being opened on it.
QString CIniRW::installDefaultHmiFactoryPassword()
{
    if (!QFileInfo(QStringLiteral(INSTALL_DEFAULTS_FILE)).isFile())
        return QString();
    auto settings = ini::open(QStringLiteral(INSTALL_DEFAULTS_FILE));
    return ini::text(settings->value(QStringLiteral("HMI/factory_password"))).trimmed();
}

// The settings object must be writable, since sealed secrets and defaults are stored back during
// the read; nothing is synced here. The order of the passes matters: the customer-key step may
// override a flag read by an earlier one.
void CIniRW::IniFileReadAll_SYSPARAM(QSettings &settings, uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return;
    P &p = g_SYS_pileparam[pile];
    settings.beginGroup(QStringLiteral("SYS"));

    for (const SysKey &k : sysKeys) {
        if (k.kind == Kind::Text && !(k.flags & SPECIAL))
            std::memset(k.field(p), 0, k.width);
    }
    for (const SysKey &k : sysKeys) {
        if (k.kind != Kind::Text || (k.flags & SPECIAL))
            continue;
        const QString text = ini::text(settings.value(QLatin1String(k.key)));
        if (!(k.flags & SECRET)) {
            storeText(k, p, text);
            continue;
        }
        secretStore(k, p, text); // the stored bytes exactly, never re-encoded
        // A clear value (written by hand or by an older release) does not
        // wait for the next write to be protected.
        QString sealed;
        if (!text.isEmpty() && !SecretBox::isProtected(text)) {
            QByteArray clear = text.toUtf8();
            if (SecretBox::protectBytes(clear, &sealed))
                settings.setValue(QLatin1String(k.key), sealed);
            else
                qWarning() << "INI store: clear secret SYS/" << k.key
                           << "left as found: the station key is not available";
            clear.fill('\0');
        }
    }
    // A key the file lacks reads as 0 here and is not written back, unlike the DEFAULT0 keys
    // below.
    for (const SysKey &k : sysKeys) {
        if (k.kind != Kind::Text && !(k.flags & (DEFAULT0 | SPECIAL)))
            storeInt(k, p, settings.value(QLatin1String(k.key)).toInt());
    }
    // Runs after the integer pass has filled the field. The key is READ, so the limited value
    // stays in memory and the file keeps what was entered.
    p.soc_strategy_value = clampSocStrategy(p.soc_strategy_value);

    for (const SysKey &k : sysKeys) {
        if (!(k.flags & DEFAULT0))
            continue;
        const QVariant v = settings.value(QLatin1String(k.key));
        // Text that is not a number counts as present: the record gets 0 and the file keeps the
        // text.
        if (!ini::text(v).isEmpty()) {
            storeInt(k, p, v.toInt());
        } else {
            settings.setValue(QLatin1String(k.key), 0);
            storeInt(k, p, 0);
        }
    }

    // Customer key: a missing one gets the installation's default; a clear
    // one found in the file is protected now, as the writer never writes it.
    const SysKey &qk =
        *std::find_if(std::begin(sysKeys), std::end(sysKeys), [](const SysKey &k) { return (k.flags & SPECIAL) != 0; });
    const QString stored = ini::text(settings.value(QStringLiteral("qeb_ocpp_key")));
    if (!stored.isEmpty()) {
        const QString clear = secretValue(qk, stored);
        storeText(qk, p, clear);
        QString sealed;
        if (!SecretBox::isProtected(stored) && SecretBox::protect(clear, &sealed))
            settings.setValue(QStringLiteral("qeb_ocpp_key"), sealed);
    } else {
        const QString def = installDefaultCustomerKey();
        QString sealed;
        if (def.isEmpty()) {
            qWarning() << "INI store: no default customer key in" << INSTALL_DEFAULTS_FILE
                       << "- customer key left empty and its header off";
            std::memset(p.qeb_ocpp_key, 0, sizeof p.qeb_ocpp_key);
            // Has to come after the DEFAULT0 pass, which would otherwise set the flag again from
            // the file. Only the record changes, so the stored flag can take effect again once a
            // key exists.
            p.qeb_customized = 0;
        } else if (SecretBox::protect(def, &sealed)) {
            settings.setValue(QStringLiteral("qeb_ocpp_key"), sealed);
            storeText(qk, p, def);
        } else {
            qWarning() << "INI store: default customer key not stored: the station key is not available";
            // The record still gets the key for this run; the file stays without one, so the next
            // read looks up the default again.
            storeText(qk, p, def);
        }
    }
    // A stored ocppVersion is kept as it is (2 selects the OCPP 2.0.1 client).
    settings.endGroup();
}

// Returns false when the pile is out of range or a secret could not be sealed; in the second case
// the other keys are still written. Nothing is synced here, so true does not confirm a write to
// disk.
bool CIniRW::IniFileWriteAll_SYSPARAM(QSettings &settings, uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return false;
    P &p = g_SYS_pileparam[pile];
    bool ok = true;
    settings.beginGroup(QStringLiteral("SYS"));
    for (const SysKey &k : sysKeys) {
        if (!(k.flags & WRITE))
            continue;
        if (k.kind != Kind::Text) {
            settings.setValue(QLatin1String(k.key), intValue(k, p));
            continue;
        }
        const QString text = ini::fieldText(static_cast<const char *>(k.field(p)), k.width);
        if (!(k.flags & SECRET)) {
            settings.setValue(QLatin1String(k.key), text);
            continue;
        }
        QString sealed;
        const char *field = static_cast<const char *>(k.field(p));
        // strnlen stops at the field's width, so a password that fills the array without a
        // terminator is not read past its end. The raw bytes are sealed, matching secretStore.
        if (SecretBox::protectBytes(QByteArray(field, int(::strnlen(field, k.width))), &sealed)) {
            settings.setValue(QLatin1String(k.key), sealed);
        } else {
            // Never in clear: the old stored value stays and the write fails.
            qWarning() << "INI store: secret SYS/" << k.key << "not written: the station key is not available";
            ok = false;
        }
    }
    settings.endGroup();
    return ok;
}

// Takes the write lock although it loads, since a missing number is created in the file as 1. The
// record is filled before the status is checked, so it holds a number even when a failed sync
// returns false.
bool CIniRW::IniFileLoad_modbus_TransactionSerialNo(uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return false;
    QWriteLocker lock(&p_fileLocker);
    auto settings = ini::open(QStringLiteral(SYS_PARAM_DC_FILE));
    const QString key = QStringLiteral("ModbusTCP/TransactionSerialNo");
    const QString text = ini::text(settings->value(key));
    if (!text.isEmpty()) {
        g_SYS_pileparam[pile].modbus_TransactionSerialNo = text.toULongLong();
    } else {
        settings->setValue(key, 1);
        g_SYS_pileparam[pile].modbus_TransactionSerialNo = 1;
    }
    settings->sync();
    qDebug().noquote()
        << QStringLiteral("!!!---snSerialNo = ([%1])---!!!").arg(g_SYS_pileparam[pile].modbus_TransactionSerialNo);
    return settings->status() == QSettings::NoError;
}

// Stores the number as the record holds it, so a caller that advances it must do so first. sync()
// comes before status(), so that a failed write to disk shows in the result.
bool CIniRW::IniFileSave_modbus_TransactionSerialNo(uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return false;
    QWriteLocker lock(&p_fileLocker);
    auto settings = ini::open(QStringLiteral(SYS_PARAM_DC_FILE));
    settings->setValue(QStringLiteral("ModbusTCP/TransactionSerialNo"),
                       QString::number(g_SYS_pileparam[pile].modbus_TransactionSerialNo));
    settings->sync();
    return settings->status() == QSettings::NoError;
}
