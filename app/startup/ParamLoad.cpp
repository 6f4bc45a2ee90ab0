// Parameter load at start-up: files, gun counts, per-gun parameters, start-up
// keys with their defaults written back, meter settings and the tariff template.
#include "Startup.h"

#include "CDb.h"
#include "CIniRW.h"
#include "ParamFileCheck.h"
#include "records/ModuleInfo.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QSettings>
#include <QTextCodec>
#include <QWriteLocker>

namespace {

struct StartupKey {
    const char *group;
    const char *key;
    int defaultValue;
};

// A key counts as present when its text is not empty.
bool present(QSettings &s, const QString &key) { return !s.value(key).toString().isEmpty(); }

// Reads a present key as an integer, or writes the default back; returns the value.
int readOrDefault(QSettings &s, const QString &key, int defaultValue)
{
    if (present(s, key))
        return s.value(key).toInt();
    s.setValue(key, defaultValue);
    return defaultValue;
}

void clampGunCounts()
{
    uint8_t &dc = g_SYS_pileparam[0].Qun_Cnt;
    uint8_t &ac = g_SYS_pileparam[1].Qun_Cnt;
    if (dc > MAX_GUNS)
        dc = MAX_GUNS;
    if (dc == 0)
        dc = 1;
    if (dc + ac > MAX_GUNS)
        ac = uint8_t(MAX_GUNS - dc);
}

void loadStartupKeys()
{
    _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    QWriteLocker lock(&CIniRW::p_fileLocker);
    QSettings s(QStringLiteral(SYS_PARAM_DC_FILE), QSettings::IniFormat);
    s.setIniCodec(QTextCodec::codecForName("UTF-8"));

    p.ExpiryDataID_StopOnCharging = uint8_t(readOrDefault(s, QStringLiteral("SYS/ExpiryDataID_StopOnCharging"), 0));
    p.Insulation_selfcheck_en = uint8_t(readOrDefault(s, QStringLiteral("SYS/Insulation_selfcheck_en"), 0));
    const int jap = readOrDefault(s, QStringLiteral("SYS/jap_check_en"), 1);
    p.jap_check_en = uint8_t(jap > 1 ? 1 : jap);

    if (present(s, QStringLiteral("SYS/Priority_eth0"))) {
        p.Priority_eth0 = uint8_t(s.value(QStringLiteral("SYS/Priority_eth0")).toInt());
        if (present(s, QStringLiteral("SYS/Priority_wifi")))
            p.Priority_wifi = uint8_t(s.value(QStringLiteral("SYS/Priority_wifi")).toInt());
        if (present(s, QStringLiteral("SYS/Priority_4g")))
            p.Priority_4g = uint8_t(s.value(QStringLiteral("SYS/Priority_4g")).toInt());
    } else {
        p.Priority_eth0 = 1;
        p.Priority_wifi = 2;
        p.Priority_4g = 3;
        s.setValue(QStringLiteral("SYS/Priority_eth0"), 1);
        s.setValue(QStringLiteral("SYS/Priority_wifi"), 2);
        s.setValue(QStringLiteral("SYS/Priority_4g"), 3);
    }

    p.QRCodeMode = uint8_t(readOrDefault(s, QStringLiteral("QRCode/QRCodeMode"), 0));
    p.use_ModbusTCP = uint8_t(readOrDefault(s, QStringLiteral("ModbusTcp/use_ModbusTCP"), 0));
    p.modbusTcpServerPort = uint16_t(readOrDefault(s, QStringLiteral("ModbusTcp/modbusTcpServerPort"), 502));
    p.qor_PileID = uint16_t(readOrDefault(s, QStringLiteral("ModbusTcp/qor_PileID"), 1));
    p.strategy_Con_Enable = uint8_t(readOrDefault(s, QStringLiteral("Enable/strategy_Con_Enable"), 0));
    // Whether meter values stored while offline are replayed; the main
    // window's set-up reads the same key once it exists.
    p.offlineMetervaluesSendEnable =
        uint8_t(readOrDefault(s, QStringLiteral("OCPP16/offlineMetervaluesSendEnable"), 0) & 0xFF);
    s.sync();
}

void loadStandardFile()
{
    QWriteLocker lock(&CIniRW::p_fileLocker);
    QSettings s(QStringLiteral(SYS_STANDARD_FILE), QSettings::IniFormat);
    s.setIniCodec(QTextCodec::codecForName("UTF-8"));

    // The module's meter settings as last saved; the pending command stays untouched.
    const uint8_t enable = uint8_t(s.value(QStringLiteral("ACMeterConfig/Ctrl_ACMeterEnable")).toInt());
    const uint8_t ratio = uint8_t(s.value(QStringLiteral("ACMeterConfig/Ctrl_ACMeterResoluRatio")).toInt());
    const uint16_t transRate = uint16_t(s.value(QStringLiteral("ACMeterConfig/Ctrl_ACMeterCurrentTransRate")).toInt());
    const QString addr =
        s.value(QStringLiteral("ACMeterConfig/Ctrl_ACMeterComAddr")).toString().rightJustified(12, QLatin1Char('0'));
    acMeterInfoUpdate([&](_SYS_ACMeter_info &info) {
        _SYS_ACMeter_ctrlInfo &meter = info.ctrlInfo;
        meter.Ctrl_ACMeterEnable = enable;
        meter.Ctrl_ACMeterResoluRatio = ratio;
        meter.Ctrl_ACMeterCurrentTransRate = transRate;
        copyText(meter.Ctrl_ACMeterComAddr, addr.toUtf8());
    });

    const int guns = g_SYS_pileparam[0].Qun_Cnt;
    for (int g = 1; g <= guns; ++g) {
        _SYS_Qun_PARAM &gun = g_SYS_QunPARAM[gunIndex(0, g)];
        const QString key = QStringLiteral("gun_cn%1").arg(g);

        const QString factory = QStringLiteral("EMeterFactory/") + key;
        gun.EMeterFactory = uint8_t(readOrDefault(s, factory, 0));

        const QString address = QStringLiteral("EMeterComAddr/") + key;
        if (present(s, address)) {
            gun.EMeterComAddr = s.value(address).toString();
        } else {
            gun.EMeterComAddr.clear();
            s.setValue(address, QString());
        }

        gun.lastDBValue = uint32_t(CDb::GetTopOneDBData(0, g));
        const QString replaced = QStringLiteral("Energy_Replace_Before/") + key;
        if (present(s, replaced)) {
            gun.Energy_Replace_Before = s.value(replaced).toUInt();
        } else {
            gun.Energy_Replace_Before = 0;
            s.setValue(replaced, 0u);
        }
    }
    s.sync();
}

void loadTariffTemplate()
{
    _RATE_TEMPLATE stored; // default: 48 half-hour stages, version -1
    if (!CDb::getLastOrAssignNetTemplate(stored, -1))
        return;
    _RATE_TEMPLATE expanded = currentRateTemplate(0);
    if (CUtil::net2LocalTemplate(stored, expanded))
        setCurrentRateTemplate(0, expanded);
}

} // namespace

void Data_Init_pileparam()
{
    CIniRW ini;
    for (const char *name : {OCPP_KEY_AC_FILE, OCPP_KEY_DC_FILE, SYS_PARAM_AC_FILE, SYS_PARAM_DC_FILE}) {
        const QString file = QString::fromLatin1(name);
        const ini::StartFile found = ini::checkAtStart(file, tcu::clock().nowMs());
        // A system parameter file that is not there is made by its reader,
        // with the defaults it writes back.
        ini.IniFileRead(file, QString(), QString(), nullptr);
        // A key file set aside gets a new one holding the keys in force, so
        // that later changes of the central system are kept.
        if (found == ini::StartFile::SetAside
            && (file == QLatin1String(OCPP_KEY_AC_FILE) || file == QLatin1String(OCPP_KEY_DC_FILE))) {
            QWriteLocker lock(&CIniRW::p_fileLocker);
            ini.IniFileWriteAll(file);
        }
    }

    clampGunCounts();

    for (int g = 0; g <= g_SYS_pileparam[0].Qun_Cnt; ++g)
        CDb::loadGun_SYS_PARAM(g, 0, g_SYS_QunPARAM[gunIndex(0, g)]);
    for (int g = 0; g <= g_SYS_pileparam[1].Qun_Cnt; ++g)
        CDb::loadGun_SYS_PARAM(g, 1, g_SYS_QunPARAM[gunIndex(1, g)]);

    // The device model exists only in a station that runs OCPP 2.0.1.
    const _SYS_pile_PARAM &dc = g_SYS_pileparam[0];
    if (selectedClient(dc) == CentralSystemClient::Ocpp201) {
        ini.IniFileRead(QString::fromLatin1(OCPP_COMPONENT201_DC_FILE), QString(), QString(), nullptr);
        // The device model's password may have replaced the pile's; it is
        // saved now that the component file's read holds no lock.
        ini.IniFileSave_OCPP201_CentralSystemPassword();
    }

    loadStartupKeys();
    ini.IniFileLoad_modbus_TransactionSerialNo(0);
    loadStandardFile();
    loadTariffTemplate();
}
