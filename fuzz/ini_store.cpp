// The INI parameter store over any file content: the first byte picks the
// parameter file, the rest is its content. The file is read whole and key by
// key, written back whole and by key, and read again; every text field of the
// records stays terminated. Runs in a working tree of its own and leaves the
// process's working directory and records as it found them.
#include "FuzzTarget.h"

#include "CIniRW.h"
#include "Ocpp201Components.h"
#include "records/Ocpp16Keys.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

const char *const kFiles[] = {SYS_PARAM_DC_FILE, SYS_PARAM_AC_FILE,         OCPP_KEY_DC_FILE,
                              OCPP_KEY_AC_FILE,  OCPP_COMPONENT201_DC_FILE, SYS_STANDARD_FILE};

template <size_t N>
bool terminated(const char (&field)[N])
{
    return std::memchr(field, 0, N) != nullptr;
}

void resetRecords()
{
    for (int i = 0; i < PILE_COUNT; ++i) {
        g_SYS_pileparam[i] = _SYS_pile_PARAM();
        ocpp16_keys[i].setDefault();
        ocpp20_Components[i].setDefaults();
    }
}

void requireTerminatedRecords()
{
    for (const _SYS_pile_PARAM &p : g_SYS_pileparam)
        fuzz::require(terminated(p.pileCode) && terminated(p.password) && terminated(p.ocppUrl)
                          && terminated(p.serverIP) && terminated(p.wifi_pass) && terminated(p.qrCode)
                          && terminated(p.qeb_ocpp_key) && terminated(p.chargePointVendor)
                          && terminated(p.diagnosticsLocation) && terminated(p.ftpsCert),
                      "parameter texts terminated");
    for (const _OCPP16_KEYS &k : ocpp16_keys)
        fuzz::require(terminated(k.MeterValuesSampledData) && terminated(k.ConnectorPhaseRotation)
                          && terminated(k.SupportedFeatureProfiles),
                      "key texts terminated");
    for (const _OCPP201_CV_Component_DataType &c : ocpp20_Components)
        fuzz::require(terminated(c.transactionSnBase) && terminated(c.chargingRateUnitNotSupport),
                      "device-model texts terminated");
}

// The working tree <tmp>/work/bin with its setting folder, made once; in
// memory where the machine has it, as every write is synced.
QString workDir()
{
    static QTemporaryDir root(QDir(QStringLiteral("/dev/shm")).exists()
                                  ? QStringLiteral("/dev/shm/tcu-fuzz-XXXXXX")
                                  : QDir::tempPath() + QStringLiteral("/tcu-fuzz-XXXXXX"));
    static const QString bin = [] {
        const QString b = root.path() + QStringLiteral("/work/bin");
        QDir().mkpath(b);
        QDir().mkpath(root.path() + QStringLiteral("/work/setting"));
        return b;
    }();
    return bin;
}

} // namespace

TCU_FUZZ_TARGET(ini_store)
{
    if (size == 0)
        return 0;
    const QString previous = QDir::currentPath();
    fuzz::require(QDir::setCurrent(workDir()), "working tree at hand");
    resetRecords();

    const QString file = QString::fromLatin1(kFiles[data[0] % (sizeof kFiles / sizeof kFiles[0])]);
    QFile out(file);
    fuzz::require(out.open(QIODevice::WriteOnly | QIODevice::Truncate), "parameter file written");
    out.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    out.close();

    CIniRW rw;
    rw.IniFileRead(file, QString(), QString(), nullptr);
    requireTerminatedRecords();
    QVariant value;
    for (const char *key : {"SYS/password", "SYS/ocppUrl", "SYS/qeb_ocpp_key", "KEY/MeterValuesSampledData",
                            "KEY/HeartbeatInterval", "ModbusTCP/TransactionSerialNo"}) {
        const QString k = QString::fromLatin1(key);
        rw.IniFileRead(file, k.section('/', 0, 0), k.section('/', 1), &value);
    }
    rw.IniFileWrite(file, QStringLiteral("SYS"), QStringLiteral("qrCode"), QStringLiteral("https://q/1"));
    rw.IniFileWrite(file, QStringLiteral("SYS"), QStringLiteral("password"), QStringLiteral("secret"));
    rw.IniFileWrite(file, QString(), QString(), QVariant());
    rw.IniFileRead(file, QString(), QString(), nullptr);
    requireTerminatedRecords();
    rw.IniFileLoad_modbus_TransactionSerialNo(0);
    rw.get_OCPP201_WhiteListVersion(0);
    for (int gun = 0; gun <= 2; ++gun)
        (void)CUtil::getDoubleGunBMSMode(0, gun);

    resetRecords();
    for (const char *f : kFiles)
        QFile::remove(QString::fromLatin1(f));
    QDir::setCurrent(previous);
    return 0;
}
