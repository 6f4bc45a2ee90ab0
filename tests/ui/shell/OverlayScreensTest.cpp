// The whole main window in the states of its overlays, the double-gun
// controls and the shelf page, under the default theme in both languages:
// every key present, everything inside the 1280 x 800 display, no text cut;
// then their screenshots.
#include "HomeFixture.h"

#include "CUpdateFirmware.h"

namespace {

// Builds the main window once per overlay, pair or shelf state and hands the builds to the screen
// checks. states() pairs each name with a factory that prepares the shared gun and pile data, then
// calls window(), which resets the updater and counters, builds from the given settings and ticks
// the window into the wanted state. Much of this state is global, so a factory must set what it
// depends on, whatever ran before it.
class OverlayScreens : public HomeTest {
protected:
    void TearDown() override
    {
        // The updater and the counters are globals that outlive the fixture, so they are cleared
        // for the next test.
        updateFirmware.SetUpdateFirmwareStatus(CUpdateFirmware::FW_Idle);
        updateFirmware.SetSignedUpdateFirmwareStatus(CUpdateFirmware::SFW_Idle);
        upgrade_cnt = 0;
        UpdateStat_old = 0;
        isecond_upgrade = 0;
        setUpdateFirmwareVisible_mir = 0;
        CheckShelfGun_Cnt = 0;
        leftOrRight_flag = 0;
        shouModbusTCPFlash = 0;
        g_SYS_pileData[0].modbusLinkFlag.store(0);
        HomeTest::TearDown();
    }

    // The main window of the given settings in the language under check
    // (the window reads its language from the parameter file).
    std::unique_ptr<QWidget> window(const QString &settings, const std::function<void(mainwidget &)> &drive)
    {
        // Repeated from TearDown because one test builds many windows in a row: the status of one
        // update state would otherwise reach the next window.
        updateFirmware.SetUpdateFirmwareStatus(CUpdateFirmware::FW_Idle);
        updateFirmware.SetSignedUpdateFirmwareStatus(CUpdateFirmware::SFW_Idle);
        upgrade_cnt = 0;
        UpdateStat_old = 0;
        isecond_upgrade = 0;
        setUpdateFirmwareVisible_mir = 0;
        CheckShelfGun_Cnt = 0;
        leftOrRight_flag = 0;
        iswichSetCVDEnable = OVERLAY_NONE;
        // The language is read at each call, so one factory serves both languages. The settings
        // land under [SYS] after the language line, so they must be whole key lines, each with its
        // newline.
        auto w = build(QStringLiteral("[SYS]\nlanguage=%1\n").arg(SYSTEM_UI_LANGUAGE) + settings);
        drive(*w);
        return std::unique_ptr<QWidget>(w.release());
    }

    QList<uitest::ScreenState> states()
    {
        const auto plain = [this] {
            return window(QString(), [](mainwidget &w) {
                // The overlay text gains a line for each status change that a tick sees, so each
                // status is ticked before the next is set.
                updateFirmware.SetUpdateFirmwareStatus(CUpdateFirmware::FW_Downloading);
                tick(w, 20);
                updateFirmware.SetUpdateFirmwareStatus(CUpdateFirmware::FW_Downloaded);
                tick(w);
                updateFirmware.SetUpdateFirmwareStatus(CUpdateFirmware::FW_Installing);
                tick(w);
            });
        };
        const auto signedFailed = [this] {
            return window(QString(), [](mainwidget &w) {
                for (int status : {3, 1, 13, 7, 11}) {
                    updateFirmware.SetSignedUpdateFirmwareStatus(uint8_t(status));
                    tick(w, 2);
                }
            });
        };
        const auto saver = [this] {
            // A setting of 30 takes 60 idle ticks; the 61st raises the saver, and the next picture
            // would come nine ticks later.
            return window(QStringLiteral("Screensaver_second=30\n"), [](mainwidget &w) { tick(w, 61); });
        };
        const auto pair = [this] {
            g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 1;
            g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 1;
            tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=1\ngun_cn2=1\n");
            setGun(1, 1, 0);
            setGun(2, 1, 0);
            auto w = window(QStringLiteral("double_start_en=1\nbms_sel_enable=1\n"), [](mainwidget &m) { tick(m, 2); });
            // Neither window() nor TearDown clears the pair mode, so it is put back here before a
            // shelf state uses gun 1.
            g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 0;
            g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 0;
            return w;
        };
        const auto shelf = [this](bool charging, bool secondPage, bool modbus) {
            // The factory runs after shelf() has returned, so it must hold the three flags by
            // value.
            return [=] {
                tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=0\n");
                g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_PW = 160;
                g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_Cur = 2500;
                g_SYS_pileparam[0].qor_PileID = 12;
                gun(1)->updateGunData([=](Gun_Data_struct &d) {
                    d.R_GunLink = 1;
                    // The idle zeros matter because the states share gun 1: without them the
                    // second indicator page would inherit 6523 and 64 from the charging state.
                    d.Work_Status = charging ? 2 : 0;
                    d.R_Voltage = charging ? 6523 : 0;
                    d.R_Current = charging ? 1807 : 0;
                    d.R_SOC = charging ? 64 : 0;
                    d.R_Energy = 1234567;
                    d.used_charging_Energe = charging ? 18250 : 0;
                    d.Charging_Time[0] = 0;
                    d.Charging_Time[1] = charging ? 42 : 0;
                    d.Charging_Time[2] = charging ? 7 : 0;
                    d.R_SignalBits = charging ? 0x0024 : 0;
                });
                gun(1)->ModbusAlarmWord.store(secondPage ? 0x0110 : 0);
                g_SYS_pileData[0].modbusLinkFlag.store(modbus ? 1 : 0);
                // The second indicator page is given ten ticks to come up; the other shelf states
                // need one.
                auto w = window(QStringLiteral("use_shelf=1\n"), [=](mainwidget &m) { tick(m, secondPage ? 10 : 1); });
                g_SYS_pileData[0].modbusLinkFlag.store(0);
                return w;
            };
        };
        return {
            {QStringLiteral("upgrade_plain_installing"), plain},
            {QStringLiteral("upgrade_signed_verification_failed"), signedFailed},
            {QStringLiteral("screensaver_first_picture"), saver},
            {QStringLiteral("home_pair_with_dual_bms"), pair},
            {QStringLiteral("shelf_idle"), shelf(false, false, false)},
            {QStringLiteral("shelf_charging_signals_modbus"), shelf(true, false, true)},
            {QStringLiteral("shelf_second_indicator_page"), shelf(false, true, false)},
        };
    }
};

} // namespace

TEST_F(OverlayScreens, CompleteInsideAndUncutInBothLanguages)
{
    const QList<uitest::ScreenState> list = states();
    uitest::expectScreensClean(QStringLiteral("ShellOverlays"), list);
    // One shot per state and language is due: seven states in two languages give 14.
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("ShellOverlays"), list).size(),
              list.size() * uitest::languageCount());
}
