// The meter write, the choices stored on close, the access levels and the
// switches: a confirmed write stores the maker and marks the gun's meter for
// the module link; a maker changed without the write is stored on close
// without the mark; level 1 keeps the limits and the meter; a switch is
// stored at once and comes back on reopening; closing while the module
// reader writes its own keys of the same file loses no key of either.
#include "UserSettingsFixture.h"

#include "ccm/CcmSettingsFile.h"

#include <atomic>
#include <thread>

namespace {

// Follows the settings from a tap to where they are kept: the ini file for list choices, the gun
// record and its database column for switches, and the shared flags that tell the module link
// about a meter change. The confirm helper clicks the write button, which opens the panel's
// confirm dialog, and accepts it; a failed ASSERT inside it leaves only the helper, not the
// calling test. List choices wait for the tap on the cancel button that closes the form, while a
// confirmed meter write and a switch take effect at once. The last test closes the form repeatedly
// against a second thread writing to the same file.
void confirm(AppUserFrame *f)
{
    QTest::mouseClick(f->findChild<TouchButton *>(QStringLiteral("vlabEleDataWrite")), Qt::LeftButton);
    ASSERT_TRUE(f->confirmDialog());
    ASSERT_TRUE(f->confirmDialog()->isVisible());
    uitest::tap(f->confirmDialog()->confirmButton());
}

} // namespace

TEST_F(UserSettingsTest, ConfirmedMeterWriteStoresTheMakerAndMarksTheGunOthersWaitForClose)
{
    tree.writeFile(QStringLiteral("../setting/sys_standard.ini"),
                   "[EMeterFactory]\ngun_cn1=0\ngun_cn2=0\n[EMeterComAddr]\ngun_cn2=0000000012AB\n");
    open(3);

    // Cancelled: nothing changes.
    list(2, "vComEleManufacturer")->setCurrentIndex(2);
    tap(usertest::part<TouchButton>(frame(2), QStringLiteral("vlabEleDataWrite")));
    ASSERT_TRUE(uitest::tap(frame(2)->confirmDialog()->cancelButton()));
    EXPECT_EQ(stored("EMeterFactory/gun_cn2"), QStringLiteral("0"));
    EXPECT_EQ(reader->paramAckFlag.load(), 1);
    // The change marks are indexed by gun number, so gun 2 is entry 2.
    EXPECT_EQ(g_SYS_pileparam[0].EMeterFactoryChanged[2], 0);

    // Cancelling left maker 2 selected in the list, so the same choice is confirmed now without
    // picking it again.
    confirm(frame(2));
    EXPECT_EQ(stored("EMeterFactory/gun_cn2"), QStringLiteral("2"));
    // A confirmed write clears the acknowledge flag from 1 to 0 and marks this gun, in contrast to
    // the cancelled attempt above.
    EXPECT_EQ(reader->paramAckFlag.load(), 0);
    EXPECT_EQ(g_SYS_pileparam[0].EMeterFactoryChanged[2], 1);

    // Gun 1's maker changes without the write button: stored on close only.
    reader->paramAckFlag.store(1);
    list(1, "vComEleManufacturer")->setCurrentIndex(1);
    EXPECT_EQ(stored("EMeterFactory/gun_cn1"), QStringLiteral("0"));
    tap(cancelButton());
    EXPECT_EQ(stored("EMeterFactory/gun_cn1"), QStringLiteral("1"));
    EXPECT_EQ(g_SYS_pileparam[0].EMeterFactoryChanged[1], 0);
    // Gun 3 was never touched, so neither the write for gun 2 nor the close may mark it.
    EXPECT_EQ(g_SYS_pileparam[0].EMeterFactoryChanged[3], 0);
    EXPECT_EQ(reader->paramAckFlag.load(), 1);
}

TEST_F(UserSettingsTest, LevelOneKeepsLimitsAndMeterButNotSwitchesStandardAndVoltage)
{
    // The voltage list is visible only with the auxiliary supply enabled and standard 0, so both
    // are set up before its visibility is checked at each level.
    iAuxPowerEnable = 1;
    tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=0\n");
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        open(2, level);
        const bool factory = level == 2;
        for (const char *name : {"MaxPowerValueLabel", "MaxCurrValueLabel", "MinCurrValueLabel", "vlabEleAddressValue"})
            EXPECT_EQ(value(1, name)->isEnabled(), factory) << name;
        EXPECT_EQ(list(1, "vComEleManufacturer")->isEnabled(), factory);
        // The write button is hidden at level 1, whereas the value labels and the maker list stay
        // on screen disabled.
        EXPECT_EQ(usertest::part<TouchButton>(frame(1), QStringLiteral("vlabEleDataWrite"))->isVisible(), factory);
        for (const char *name : {"vComGunStandard", "vComAuxVol"}) {
            EXPECT_TRUE(list(1, name)->isEnabled()) << name;
            EXPECT_TRUE(list(1, name)->isVisible()) << name;
        }
        for (const char *name : {"pSwitchButtonlinkEna", "pSwitchButtonlinkMod"})
            EXPECT_TRUE(usertest::part<SwitchButton>(frame(1), QLatin1String(name))->isEnabled()) << name;
    }

    // A level-1 switch change is stored at once and survives a new screen:
    // the plug-in start of gun 2, the gun-type check of gun 1.
    open(2, 1);
    // Each gun gets a different switch changed, so a mix-up of guns or of switches would show in
    // the four columns checked below.
    tap(usertest::part<SwitchButton>(frame(2), QStringLiteral("pSwitchButtonlinkEna")));
    tap(usertest::part<SwitchButton>(frame(1), QStringLiteral("pSwitchButtonlinkMod")));
    EXPECT_EQ(record(2).Qun_Link_Charging_enable, 1);
    EXPECT_EQ(record(1).Check_Qun_Mod, 1);
    EXPECT_EQ(record(2).Check_Qun_Mod, 0);
    EXPECT_EQ(column(2, "Qun_Link_Charging_enable"), 1);
    EXPECT_EQ(column(1, "Check_Qun_Mod"), 1);
    EXPECT_EQ(column(2, "Check_Qun_Mod"), 0);
    EXPECT_EQ(column(1, "Qun_Link_Charging_enable"), 0);
    form.reset();
    // With the form gone and the records back to their defaults, the switch states after reopening
    // can only come from what was stored.
    for (auto &q : g_SYS_QunPARAM)
        q = _SYS_Qun_PARAM();
    open(2, 1);
    struct Switch {
        int gun;
        const char *name;
        bool on;
    };
    const Switch switches[] = {{1, "pSwitchButtonlinkEna", false},
                               {1, "pSwitchButtonlinkMod", true},
                               {2, "pSwitchButtonlinkEna", true},
                               {2, "pSwitchButtonlinkMod", false}};
    for (const Switch &s : switches)
        EXPECT_EQ(usertest::part<SwitchButton>(frame(s.gun), QLatin1String(s.name))->checked(), s.on)
            << s.gun << " " << s.name;
}

TEST_F(UserSettingsTest, AuxiliaryVoltageRowFollowsGunStandardZeroAndTheAuxiliarySwitch)
{
    struct Case {
        int standard;
        int auxEnable;
        bool shown;
    };
    // Both conditions are needed: the row appears for standard 0 with the supply enabled, and
    // either one failing hides it.
    const Case cases[] = {{0, 1, true}, {1, 1, false}, {0, 0, false}, {4, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("standard %1 aux %2").arg(c.standard).arg(c.auxEnable).toStdString());
        iAuxPowerEnable = c.auxEnable;
        // Written before each opening, because the form takes the standard from the file when it
        // opens.
        tree.writeFile(QStringLiteral("../setting/sys_standard.ini"),
                       QStringLiteral("[SYS]\ngun_cn1=%1\n[EMeterFactory]\ngun_cn1=0\n").arg(c.standard).toUtf8());
        open(1);
        EXPECT_EQ(list(1, "vComAuxVol")->isVisible(), c.shown);
        EXPECT_EQ(usertest::part<QLabel>(frame(1), QStringLiteral("vlabAuxVol"))->isVisible(), c.shown);
    }
}

TEST_F(UserSettingsTest, ClosingWhileTheModuleReaderWritesItsKeysLosesNoKeyOfEither)
{
    constexpr int kGuns = 12;
    constexpr int kCloses = 15;
    open(kGuns);
    // These are atomic because both threads use them while the closes are running.
    std::atomic<bool> stop{false};
    std::atomic<int> lastRatio{-1};
    std::atomic<int> rounds{0};
    std::thread moduleReader([&] {
        _SYS_ACMeter_ctrlInfo c;
        // Runs until told to stop but for at least 50 rounds, so the writer gets its share even
        // when all the closes finish early.
        for (int i = 0; !stop.load() || i < 50; ++i) {
            c.Ctrl_ACMeterEnable = 1;
            c.Ctrl_ACMeterResoluRatio = uint8_t(i % 2);
            c.Ctrl_ACMeterCurrentTransRate = uint16_t(100 + i);
            ccm::storeAcMeterConfig(c);
            // Noted after the write, so once the thread has ended this is the rate that was
            // written last.
            lastRatio.store(100 + i);
            rounds.fetch_add(1);
        }
    });
    for (int k = 0; k < kCloses; ++k) {
        open(kGuns);
        for (int g = 1; g <= kGuns; ++g) {
            // Values shift with the gun and with the round, so a lost or stale write is likely to
            // differ from the expected one. In round 14, gun 1 gets standard 15 % 5 = 0, voltage
            // 15 % 2 = 1 and maker 15 % 3 = 0.
            list(g, "vComGunStandard")->setCurrentIndex((g + k) % 5);
            list(g, "vComAuxVol")->setCurrentIndex((g + k) % 2);
            list(g, "vComEleManufacturer")->setCurrentIndex((g + k) % 3);
        }
        tap(cancelButton());
    }
    stop.store(true);
    // The file is compared only after the thread has ended; before that its last rate could still
    // change.
    moduleReader.join();
    EXPECT_GE(rounds.load(), 50);

    // Each close overwrites the choices of the one before, so only the last round, k = 14, can be
    // read back.
    const int k = kCloses - 1;
    for (int g = 1; g <= kGuns; ++g) {
        SCOPED_TRACE(g);
        const QString key = QStringLiteral("/gun_cn%1").arg(g);
        EXPECT_EQ(usertest::standardKey(tree, QStringLiteral("SYS") + key), QString::number((g + k) % 5));
        EXPECT_EQ(usertest::standardKey(tree, QStringLiteral("AuxVoltage") + key), QString::number((g + k) % 2));
        EXPECT_EQ(usertest::standardKey(tree, QStringLiteral("EMeterFactory") + key), QString::number((g + k) % 3));
    }
    // The other half of the check: the closes must not have put back an older copy of the module
    // reader's keys.
    EXPECT_EQ(stored("ACMeterConfig/Ctrl_ACMeterCurrentTransRate"), QString::number(lastRatio.load()));
    EXPECT_EQ(stored("ACMeterConfig/Ctrl_ACMeterEnable"), QStringLiteral("1"));
}
