// The main window's start-up settings: the UI switches and device settings
// of "../setting/sys_param_DC.ini" and "../setting/sys_standard.ini", each
// key read and, when missing, written back with its default through the
// configuration store's single-key operations (under its file lock). A key
// counts as present when its text is not empty; a present key that is no
// number reads as 0. A file that cannot be written keeps its content and
// the values are used in memory only.
#include "mainwidget.h"

#include "ShellParamFile.h"
#include "UiGlobals.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"
#include "widgets/TouchLabel.h"

#include <QDateTime>
#include <QDebug>

namespace {

using shell::ParamFile;

// Built on first use and shared by the three readers below, which all work on the same file.
const ParamFile &paramFile()
{
    static const ParamFile file(SYS_PARAM_DC_FILE);
    return file;
}

const ParamFile &standardFile()
{
    static const ParamFile file(SYS_STANDARD_FILE);
    return file;
}

QString key(const char *name) { return QLatin1String(name); }

} // namespace

// Reads the values for the password delay, backlight, gun offsets, gun 1 voltage and BMS modes.
// DC_AC_mode and the gun count of its record must be set before the call, as they choose the
// offsets to load.
void mainwidget::readConstructorSettings()
{
    const ParamFile &dc = paramFile();
    const ParamFile &standard = standardFile();

    int delay = 0;
    if (dc.present("PASS_START", key("password_startfail_delayenable"))) {
        delay = dc.number("PASS_START", key("password_startfail_delayenable"));
        // A stored 5 becomes 1 in memory and in the file; negative values pass unchanged.
        if (delay > 1) {
            delay = 1;
            dc.write("PASS_START", key("password_startfail_delayenable"), 1);
        }
    } else {
        dc.write("PASS_START", key("password_startfail_delayenable"), 0);
    }
    iPassDelayEnable = delay;

    // A missing key gives full brightness and is not written. A stored 5 is raised to 15, as is
    // text that is no number, so the screen never gets a value below 15 from here.
    int backlight = 255;
    if (dc.present("SYS", key("backlightVol")))
        backlight = qBound(15, dc.number("SYS", key("backlightVol")), 255);
    CUtil::setBacklightVal(backlight);

    const int guns = g_SYS_pileparam[DC_AC_mode].Qun_Cnt;
    // Index 0 is included, so two guns load gun_cn0, gun_cn1 and gun_cn2. MAX_GUNS bounds the
    // index whatever the gun count says.
    for (int i = 0; i <= guns && i <= MAX_GUNS; ++i)
        CUtil::setGunIndexOffset_Data(i, standard.numberOrDefault("SHOWOFFSET", QStringLiteral("gun_cn%1").arg(i), 0));

    // In tenths of a volt: 10000 is 1000.0 V. A value out of range is replaced in memory only, and
    // the range also makes the cast to 16 bits lossless.
    int voltage = standard.numberOrDefault("DATA", key("gun1_max_voltage"), 10000);
    if (voltage > 10000 || voltage < 0)
        voltage = 10000;
    gun1_MaxVoltage = voltage;
    g_SYS_pileparam[0].gun1_max_voltage = uint16_t(voltage);

    for (int j = 0; j < 6; ++j) {
        const QString name = QStringLiteral("BMS_index%1").arg(j);
        const bool stored = standard.present("BMSDOUBLMOD", name);
        int mode = stored ? standard.number("BMSDOUBLMOD", name) : 2;
        // Only 1 and 2 are modes. A missing key, a 0 or text that is no number becomes 2, and the
        // file is corrected with it.
        if (!stored || (mode != 1 && mode != 2)) {
            mode = 2;
            standard.write("BMSDOUBLMOD", name, 2);
        }
        m_dualBmsMode[j] = mode;
    }
}

// Fills the global switches and the pile record of the current mode, so DC_AC_mode must be settled
// first.
void mainwidget::readSetupSettings()
{
    const ParamFile &dc = paramFile();
    _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];

    SYSTEM_UI_LANGUAGE = dc.number("SYS", key("language"));

    // Here a missing key stores 0 while iPassEnable keeps the value it had; numberOrDefault, used
    // further down, assigns its result instead. The VIN and BMS selection switches follow the same
    // pattern.
    if (dc.present("SYS", key("password_start_en")))
        iPassEnable = dc.number("SYS", key("password_start_en"));
    else
        dc.write("SYS", key("password_start_en"), 0);
    if (dc.present("SYS", key("vin_start_en")))
        iVINEnable = dc.number("SYS", key("vin_start_en"));
    else
        dc.write("SYS", key("vin_start_en"), 0);
    iDoubleEnable = dc.numberOrDefault("SYS", key("double_start_en"), 0);
    pile.one_click_start = uint8_t(dc.numberOrDefault("SYS", key("one_click_start"), 0));
    m_useShelf = dc.numberOrDefault("SYS", key("use_shelf"), 0) != 0;
    m_picPrefix = dc.textOrDefault("SYS", key("pic_Initial"), QStringLiteral("ZUL_VA"));
    m_pileCodeText = dc.text("SYS", key("pileCode"));
    // Only makes sure the key exists; its value is not used here.
    if (!dc.present("SYS", key("hmi_password_type")))
        dc.write("SYS", key("hmi_password_type"), 0);
    pile.kyb_customized = uint8_t(dc.numberOrDefault("SYS", key("kyb_customized"), 0));

    int upper = dc.numberOrDefault("SYS", key("voltage_upper_limit"), 1000);
    // The smallest accepted upper limit is 110. A lower number, or text that reads as 0, becomes
    // 1000 in the file too, so the next start finds a usable value.
    if (upper <= 109) {
        upper = 1000;
        dc.write("SYS", key("voltage_upper_limit"), 1000);
    }
    pile.voltage_upper_limit = uint16_t(upper);
    int lower = dc.numberOrDefault("SYS", key("voltage_lower_limit"), 600);
    // Same rule as for the upper limit: 65 is the smallest accepted value, and 64 or less becomes
    // 600.
    if (lower <= 64) {
        lower = 600;
        dc.write("SYS", key("voltage_lower_limit"), 600);
    }
    pile.voltage_lower_limit = uint16_t(lower);

    if (dc.present("SYS", key("bms_sel_enable")))
        iBMSSelEnable = dc.number("SYS", key("bms_sel_enable"));
    else
        dc.write("SYS", key("bms_sel_enable"), QStringLiteral("1"));

    pile.kyb_ocpp16_addition = uint8_t(dc.numberOrDefault("OCPP16", key("kyb_ocpp16_addition"), 0));
    pile.offlineMetervaluesSendEnable = uint8_t(dc.numberOrDefault("OCPP16", key("offlineMetervaluesSendEnable"), 0));
    pile.masterPassMode = uint8_t(dc.numberOrDefault("OCPP201", key("masterPassMode"), 0));
    pile.NoSendStatus = uint8_t(dc.numberOrDefault("OCPP201", key("NoSendStatus"), 0));

    const QDate today = QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs()).date();
    // Written only while missing, so the date stays that of the first start with this file and
    // later starts do not move it.
    if (!dc.present("SYS", key("maintenance_date")))
        dc.write("SYS", key("maintenance_date"), today.toString(QStringLiteral("yyyyMMdd")));
    if (!dc.present("SYS", key("maintenance_days")))
        dc.write("SYS", key("maintenance_days"), 90);

    iAuxPowerEnable = dc.numberOrDefault("Enable", key("AuxPower_show"), 0);

    // The screensaver starts with pictures at every start.
    dc.write("Ad_Playback", key("ad_PlayMode"), 0);
    pile.ad_PlayMode = 0;
    pile.video_Initial = dc.textOrDefault("Ad_Playback", key("video_Initial"), QStringLiteral("ZUL_VI"));
    const int audio = dc.numberOrDefault("Ad_Playback", key("video_AudioVal"), 80);
    // Maps the stored 20 to 100 onto 80 to 127. The default 80 gives 60 * 47 / 80 = 35 in
    // integers, plus 80 is 115. The multiplication has to come first, or the division would drop
    // most of the steps.
    CUtil::setAudioVolVal((audio - 20) * 47 / 80 + 80);
}

// Loads the emergency-stop lock and, depending on it, the manual clearing switch.
void mainwidget::readEmergencyLockSettings()
{
    const ParamFile &dc = paramFile();
    _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];

    const int lock = dc.numberOrDefault("EStop_Lock", key("emergency_stop_Lock_Enable"), 0);
    pile.emergency_stop_Lock_Enable = uint8_t(lock > 0 ? 1 : lock);
    // The label may not exist yet. A disabled widget takes no touches, so it reacts only while the
    // lock is configured.
    if (vlabEmergencyFault)
        vlabEmergencyFault->setEnabled(lock != 0);

    // Manual clearing counts only together with the lock. With the lock off, a stored 1 is
    // overwritten with 0, so turning the lock on again does not bring the old choice back.
    if (pile.emergency_stop_Lock_Enable == 1 && dc.present("SYS", key("manually_clear_emergency_stop"))) {
        pile.manually_clear_emergency_stop = uint8_t(dc.number("SYS", key("manually_clear_emergency_stop")));
    } else {
        pile.manually_clear_emergency_stop = 0;
        dc.write("SYS", key("manually_clear_emergency_stop"), 0);
    }
}
