// The main window built as the station builds it: the settings it reads and
// writes back, its children and change latches, its texts in both
// languages, and its screenshots.
#include "ShellFixture.h"

#include "CIniRW.h"
#include "TransmitSignals.h"
#include "UHeaderForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "widgets/AnimationLabel.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchLabel.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

namespace {

// Both paths are relative, and the tests pass them through the fixture's work tree for each read,
// write and removal. A new test has to do the same, or it would touch files outside that tree.
const QString kDc = QStringLiteral("../setting/sys_param_DC.ini");
const QString kStandard = QStringLiteral("../setting/sys_standard.ini");

// Every key of an INI file as "group/key" -> text.
QMap<QString, QString> iniKeys(const testsupport::TempWorkTree &tree, const QString &file)
{
    // The codec is set before the first access because QSettings parses the file with whichever
    // codec is current at that moment; non-ASCII text would otherwise be decoded wrongly.
    QSettings s(tree.path(file), QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    QMap<QString, QString> keys;
    // QSettings reads a value with an unquoted comma as a string list, and toString() turns a list
    // of several entries into an empty text. Values compared through this map should therefore
    // hold no bare comma.
    for (const QString &k : s.allKeys())
        keys.insert(k, s.value(k).toString());
    return keys;
}

QString iniValue(const testsupport::TempWorkTree &tree, const QString &file, const QString &key)
{
    // The marker keeps an absent key apart from a key stored with an empty value, which reads as
    // an empty text.
    return iniKeys(tree, file).value(key, QStringLiteral("<missing>"));
}

} // namespace

// Fixture for the tests below. The window takes over its settings and gun records while it is
// built, so a test first prepares the INI files, the gun count and the gun records, and then calls
// build(). What is changed in the records afterwards shows on a tile once a latch changes.
class MainWindow : public ShellTest {
protected:
    // Construction and setupUI() are separate steps, and the window is not shown here. The caller
    // owns the result; in the loops the pointer is declared inside the body, so one window is gone
    // before the next pass prepares its files.
    std::unique_ptr<mainwidget> build()
    {
        auto w = std::make_unique<mainwidget>(QStringLiteral("main.widget"), nullptr);
        w->setupUI();
        return w;
    }
    // Gives the full command lines of one program in the order they were recorded. Comparing the
    // whole list with a single expected entry also proves that the command ran once, not just that
    // it ran.
    QStringList boardLines(const QString &program) const
    {
        QStringList lines;
        for (const testsupport::RecordedCommand &c : runner.calls())
            if (c.program == program)
                lines << c.line();
        return lines;
    }
    // The number at the end of the object name is the gun, so gun 2 is found as "Gun1Label2".
    // findChild gives null when no such label exists, so check the result before using it where
    // the tile may be absent.
    static QLabel *statusLabel(mainwidget &w, int gun)
    {
        return w.homesStacked.findChild<QLabel *>(QStringLiteral("Gun1Label%1").arg(gun));
    }
};

// Whole maps are compared, so a key written in addition fails the test just like a missing or
// changed one. Whoever adds a setting with a default to either file has to extend the expected map
// too.
TEST_F(MainWindow, EmptyParameterFilesGetExactlyTheDefaults)
{
    setGuns(3);
    auto w = build();
    // The expected date comes from the fixture's clock and is converted to local time, so the
    // comparison does not depend on the day the test runs.
    const QString today = QDateTime::fromMSecsSinceEpoch(clock.nowMs()).date().toString(QStringLiteral("yyyyMMdd"));
    const QMap<QString, QString> dc = {{"PASS_START/password_startfail_delayenable", "0"},
                                       {"SYS/password_start_en", "0"},
                                       {"SYS/vin_start_en", "0"},
                                       {"SYS/double_start_en", "0"},
                                       {"SYS/one_click_start", "0"},
                                       {"SYS/use_shelf", "0"},
                                       {"SYS/pic_Initial", "ZUL_VA"},
                                       {"SYS/hmi_password_type", "0"},
                                       {"SYS/kyb_customized", "0"},
                                       {"SYS/voltage_upper_limit", "1000"},
                                       {"SYS/voltage_lower_limit", "600"},
                                       {"SYS/bms_sel_enable", "1"},
                                       {"OCPP16/kyb_ocpp16_addition", "0"},
                                       {"OCPP16/offlineMetervaluesSendEnable", "0"},
                                       {"OCPP201/masterPassMode", "0"},
                                       {"OCPP201/NoSendStatus", "0"},
                                       {"SYS/maintenance_date", today},
                                       {"SYS/maintenance_days", "90"},
                                       {"Enable/AuxPower_show", "0"},
                                       {"Ad_Playback/ad_PlayMode", "0"},
                                       {"Ad_Playback/video_Initial", "ZUL_VI"},
                                       {"Ad_Playback/video_AudioVal", "80"},
                                       {"EStop_Lock/emergency_stop_Lock_Enable", "0"},
                                       {"SYS/manually_clear_emergency_stop", "0"},
                                       // the screensaver's switch and picture time
                                       {"SYS/Screensaver_second", "0"},
                                       {"SYS/Screenchange_second", "4"}};
    EXPECT_EQ(iniKeys(tree, kDc), dc);
    QMap<QString, QString> standard = {{"DATA/gun1_max_voltage", "10000"}};
    // The upper bound is inclusive: with three guns the expected keys run from gun_cn0 to gun_cn3,
    // four in all.
    for (int i = 0; i <= 3; ++i)
        standard.insert(QStringLiteral("SHOWOFFSET/gun_cn%1").arg(i), QStringLiteral("0"));
    for (int j = 0; j < 6; ++j)
        standard.insert(QStringLiteral("BMSDOUBLMOD/BMS_index%1").arg(j), QStringLiteral("2"));
    EXPECT_EQ(iniKeys(tree, kStandard), standard);

    // The brightness goes to the board as 255 although SYS/backlightVol is not among the keys
    // above: this fallback is applied without being written to the file. The loudspeaker level
    // follows from the default video_AudioVal of 80, which is written.
    EXPECT_EQ(boardLines(QStringLiteral("fltest_backlight")), QStringList{"fltest_backlight set 255"});
    EXPECT_EQ(boardLines(QStringLiteral("amixer")), QStringList{"amixer sset Headphone 115,115 -c 3"});
    EXPECT_EQ(gun1_MaxVoltage, 10000);
    EXPECT_EQ(iBMSSelEnable, 1);
    EXPECT_FALSE(w->m_useShelf);
    EXPECT_EQ(w->m_picPrefix, QStringLiteral("ZUL_VA"));
    EXPECT_EQ(g_SYS_pileparam[0].video_Initial, QStringLiteral("ZUL_VI"));
    EXPECT_FALSE(w->vlabEmergencyFault->isEnabled());
}

// One stored value each: what the window keeps in memory and what the file
// holds afterwards.
TEST_F(MainWindow, StoredValuesAreClampedAsTheStationExpects)
{
    struct Case {
        QString file;
        QString key;
        QString stored;
        // The reader gets the window because some values live in its members, such as
        // m_dualBmsMode, and others in globals; readers of globals ignore the argument.
        std::function<int(mainwidget &)> memory;
        int expectedMemory;
        QString expectedFile;
    };
    auto upper = [](mainwidget &) { return int(g_SYS_pileparam[0].voltage_upper_limit); };
    auto lower = [](mainwidget &) { return int(g_SYS_pileparam[0].voltage_lower_limit); };
    auto maxVoltage = [](mainwidget &) { return int(g_SYS_pileparam[0].gun1_max_voltage); };
    auto lock = [](mainwidget &) { return int(g_SYS_pileparam[0].emergency_stop_Lock_Enable); };
    // The cases show two ways to treat a value. For gun1_max_voltage and the emergency stop lock,
    // memory is corrected but the file keeps its text: 12000 becomes 10000 in memory and stays
    // 12000 on disk. The other keys end up equal in both places: BMS_index3=5 turns into 2 twice.
    // The voltage limits are tested on both sides of their edge: an upper limit of 109 falls back
    // to 1000 while 110 stays, and a lower limit of 64 falls back to 600 while 65 stays.
    const QList<Case> cases = {
        {kStandard, "DATA/gun1_max_voltage", "12000", maxVoltage, 10000, "12000"},
        {kStandard, "DATA/gun1_max_voltage", "-5", maxVoltage, 10000, "-5"},
        {kStandard, "DATA/gun1_max_voltage", "7500", maxVoltage, 7500, "7500"},
        {kStandard, "BMSDOUBLMOD/BMS_index3", "5", [](mainwidget &w) { return w.m_dualBmsMode[3]; }, 2, "2"},
        {kStandard, "BMSDOUBLMOD/BMS_index3", "1", [](mainwidget &w) { return w.m_dualBmsMode[3]; }, 1, "1"},
        {kDc, "SYS/voltage_upper_limit", "109", upper, 1000, "1000"},
        {kDc, "SYS/voltage_upper_limit", "110", upper, 110, "110"},
        {kDc, "SYS/voltage_lower_limit", "64", lower, 600, "600"},
        {kDc, "SYS/voltage_lower_limit", "65", lower, 65, "65"},
        {kDc, "PASS_START/password_startfail_delayenable", "3", [](mainwidget &) { return iPassDelayEnable; }, 1, "1"},
        {kDc, "Ad_Playback/ad_PlayMode", "1", [](mainwidget &) { return int(g_SYS_pileparam[0].ad_PlayMode); }, 0, "0"},
        {kDc, "EStop_Lock/emergency_stop_Lock_Enable", "2", lock, 1, "2"},
        {kDc, "SYS/use_shelf", "1", [](mainwidget &w) { return int(w.m_useShelf); }, 1, "1"},
        {kDc, "SYS/vin_start_en", "1", [](mainwidget &) { return iVINEnable; }, 1, "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.key + QLatin1Char('=') + c.stored).toStdString());
        // Both files go, not just the one under test, because the previous window wrote defaults
        // and corrected values into them. Each pass thus starts from a single stored key.
        QFile::remove(tree.path(kDc));
        QFile::remove(tree.path(kStandard));
        const QStringList gk = c.key.split(QLatin1Char('/'));
        ASSERT_TRUE(tree.writeFile(c.file, QStringLiteral("[%1]\n%2=%3\n").arg(gk[0], gk[1], c.stored).toUtf8()));
        auto w = build();
        EXPECT_EQ(c.memory(*w), c.expectedMemory);
        EXPECT_EQ(iniValue(tree, c.file, c.key), c.expectedFile);
    }
}

// Brightness is brought into a range before it reaches the board: 5 is raised to 15, 300 is
// lowered to 255, and 120 passes unchanged. The volume is not scaled in proportion: 100 gives 127,
// 80 gives 115, and 20 still gives 80.
TEST_F(MainWindow, BacklightAndLoudspeakerLevels)
{
    struct Case {
        QString stored;
        QString expected;
    };
    for (const Case &c : {Case{"[SYS]\nbacklightVol=5\n", "fltest_backlight set 15"},
                          Case{"[SYS]\nbacklightVol=300\n", "fltest_backlight set 255"},
                          Case{"[SYS]\nbacklightVol=120\n", "fltest_backlight set 120"},
                          Case{"[Ad_Playback]\nvideo_AudioVal=100\n", "amixer sset Headphone 127,127 -c 3"},
                          Case{"[Ad_Playback]\nvideo_AudioVal=80\n", "amixer sset Headphone 115,115 -c 3"},
                          Case{"[Ad_Playback]\nvideo_AudioVal=20\n", "amixer sset Headphone 80,80 -c 3"}}) {
        SCOPED_TRACE(c.stored.toStdString());
        // Without this, lines from earlier passes could satisfy the check. The three brightness
        // cases store no volume, so they already send the default 115,115 that the case with a
        // stored 80 looks for.
        runner.clearCalls();
        ASSERT_TRUE(tree.writeFile(kDc, c.stored.toUtf8()));
        auto w = build();
        // A search within the lines is used because each build sends both a backlight and a
        // loudspeaker command, and a case describes just one of them.
        EXPECT_TRUE(runner.lines().contains(c.expected)) << runner.lines().join(QLatin1Char('\n')).toStdString();
        // The file must keep the brightness as it was stored, so 300 is still 300 although the
        // board got 255. The expected text is whatever follows the first equals sign; for the
        // volume cases the key must still be absent.
        EXPECT_EQ(iniValue(tree, kDc, QStringLiteral("SYS/backlightVol")),
                  c.stored.contains(QLatin1String("backlightVol")) ? c.stored.section('=', 1).trimmed() : "<missing>");
    }
}

// The stored latch counts only while the lock is on. With lock 0 a stored 1 is dropped to 0, in
// memory and in the file; lock 2 behaves like 1; an empty latch becomes 0. The label follows the
// lock and not the latch, as the last case shows: latch 0, label enabled.
TEST_F(MainWindow, EmergencyStopLockDecidesTheLatchAndTheLabel)
{
    struct Case {
        QString lock;
        QString latched;
        int expectedLatched;
        bool labelEnabled;
    };
    for (const Case &c :
         {Case{"0", "1", 0, false}, Case{"1", "1", 1, true}, Case{"2", "1", 1, true}, Case{"1", "", 0, true}}) {
        SCOPED_TRACE((c.lock + QLatin1Char('/') + c.latched).toStdString());
        ASSERT_TRUE(tree.writeFile(kDc, QStringLiteral("[EStop_Lock]\nemergency_stop_Lock_Enable=%1\n[SYS]\n"
                                                       "manually_clear_emergency_stop=%2\n")
                                            .arg(c.lock, c.latched)
                                            .toUtf8()));
        auto w = build();
        EXPECT_EQ(g_SYS_pileparam[0].manually_clear_emergency_stop, c.expectedLatched);
        EXPECT_EQ(iniValue(tree, kDc, QStringLiteral("SYS/manually_clear_emergency_stop")),
                  QString::number(c.expectedLatched));
        EXPECT_EQ(w->vlabEmergencyFault->isEnabled(), c.labelEnabled);
    }
}

// Keys that the central-system clients wait for reach the DC record.
TEST_F(MainWindow, OcppSwitchesReachThePileRecord)
{
    ASSERT_TRUE(tree.writeFile(kDc, "[OCPP16]\nofflineMetervaluesSendEnable=1\nkyb_ocpp16_addition=1\n"
                                    "[OCPP201]\nmasterPassMode=1\nNoSendStatus=1\n"));
    auto w = build();
    EXPECT_EQ(g_SYS_pileparam[0].offlineMetervaluesSendEnable, 1);
    EXPECT_EQ(g_SYS_pileparam[0].kyb_ocpp16_addition, 1);
    EXPECT_EQ(g_SYS_pileparam[0].masterPassMode, 1);
    EXPECT_EQ(g_SYS_pileparam[0].NoSendStatus, 1);
    // With default settings this button is hidden, as ChildrenSitWhereTheThemeSays checks, so
    // finding it not hidden here proves that kyb_ocpp16_addition had its effect.
    EXPECT_FALSE(w->vlabChargeRecord->isHidden()) << "the record button shows with the OCPP addition";
}

TEST_F(MainWindow, ChildrenSitWhereTheThemeSays)
{
    auto w = build();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("mainwidget"));
    EXPECT_EQ(w->geometry(), QRect(0, 0, 1280, 800));
    struct Child {
        QWidget *widget;
        QString key;
        QWidget *parent;
        bool visible;
    };
    // Rectangles are relative to the parent, so the parent column matters as much as the key: the
    // home texts lie on MLabel1, and the two dual widgets lie inside m_body. A widget moved to
    // another parent would keep its numbers but change its place on the display.
    const QList<Child> children = {
        {w->MLabel1, "mainwidget/MLabel1", w.get(), true},
        {w->m_homeTexts[mainwidget::kWelcomeText], "mainwidget/MTextLabel0", w->MLabel1, true},
        {w->m_homeTexts[4], "mainwidget/MTextLabel4", w->MLabel1, true},
        {w->pUHeaderForm, "mainwidget/pUHeaderForm", w.get(), true},
        {&w->m_body, "mainwidget/m_body", w.get(), true},
        {w->vlabDualImg, "mainwidget/vlabDualImg", &w->m_body, false},
        {w->vlabDualBMS, "mainwidget/vlabDualBMS", &w->m_body, false},
        {w->MPileLabel, "mainwidget/MPileLabel", w.get(), true},
        {w->vlabPileCode, "mainwidget/vlabPileCode", w.get(), true},
        {w->vlabEmergencyFault, "mainwidget/vlabEmergencyFault", w.get(), false},
        {w->vlabChargeRecord, "mainwidget/vlabChargeRecord", w.get(), false},
        {w->vlabMainMessage, "mainwidget/vlabMainMessage", w.get(), false},
    };
    for (const Child &c : children) {
        SCOPED_TRACE(c.key.toStdString());
        ASSERT_NE(c.widget, nullptr);
        EXPECT_EQ(c.widget->geometry(), SpecSetting::getRect(c.key));
        EXPECT_EQ(c.widget->parentWidget(), c.parent);
        // isHidden() tells whether the widget itself was hidden. isVisible() would not do, since
        // the window is never shown in this test and each child would report false.
        EXPECT_EQ(!c.widget->isHidden(), c.visible);
    }
    // Children bottom to top in the table's order, the background lowest: it
    // would hide the home pages (m_body exists from construction) otherwise.
    QStringList order;
    for (QObject *o : w->children())
        if (o == w->MLabel1 || o == w->pUHeaderForm || o == &w->m_body || o == w->MPileLabel || o == w->vlabPileCode
            || o == w->vlabEmergencyFault || o == w->vlabChargeRecord || o == w->vlabMainMessage)
            order << (o == &w->m_body ? QStringLiteral("m_body") : o->metaObject()->className());
    // m_body appears under its own name, the other widgets under their class names. Raising or
    // lowering a child changes its position in children(), so such a call in the window's setup
    // can alter this text.
    EXPECT_EQ(order.join(QLatin1Char(' ')).toStdString(),
              "QLabel m_body UHeaderForm QLabel QLabel TouchLabel TouchLabel TouchLabel");
    // The latches are line edits placed directly on the window and used for their change signal,
    // not for input. The search is limited to direct children so that input fields of nested forms
    // are not taken for latches.
    for (QLineEdit *latch : w->findChildren<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(latch->isHidden());
}

TEST_F(MainWindow, GunCountDecidesPairsAndSecondGunLatches)
{
    struct Case {
        int guns;
        QList<int> twoGunMod; // of guns 1, 2, ...
        QList<int> pairs; // m_doubleGunPair
        bool secondLatches;
    };
    // Entry 0 of the pairs stands for guns 1 and 2, entry 1 for guns 3 and 4. A pair needs both
    // guns in the mode: {1, 0} gives none, {0, 0, 1, 1} gives entry 1, and with {1, 1, 1} gun 3
    // has no partner, so just entry 0 is set. The second slot's latches depend on the count alone
    // and exist with two guns even when these are not paired.
    const QList<Case> cases = {
        {1, {1}, {0, 0, 0, 0, 0, 0}, false},      {2, {1, 1}, {1, 0, 0, 0, 0, 0}, true},
        {2, {1, 0}, {0, 0, 0, 0, 0, 0}, true},    {4, {0, 0, 1, 1}, {0, 1, 0, 0, 0, 0}, true},
        {3, {1, 1, 1}, {1, 0, 0, 0, 0, 0}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.guns);
        setGuns(c.guns);
        // The modes are set before build(), since the pairs are read from the window straight
        // after it.
        for (int g = 1; g <= c.twoGunMod.size(); ++g)
            g_SYS_QunPARAM[gunIndex(0, g)].two_gun_mod = uint8_t(c.twoGunMod[g - 1]);
        auto w = build();
        EXPECT_EQ(QList<int>(std::begin(w->m_doubleGunPair), std::end(w->m_doubleGunPair)), c.pairs);
        EXPECT_EQ(w->m_latches[mainwidget::kSecondSlot].link != nullptr, c.secondLatches);
        EXPECT_EQ(w->m_latches[mainwidget::kSecondSlot].status != nullptr, c.secondLatches);
        EXPECT_EQ(w->m_latches[mainwidget::kSecondSlot].soc != nullptr, c.secondLatches);
        // The gun records are global and outlive the window. They are cleared so that modes set
        // for a pile with more guns do not reach a later case.
        for (auto &q : g_SYS_QunPARAM)
            q = _SYS_Qun_PARAM();
    }
}

TEST_F(MainWindow, OneGunPileIgnoresTheOtherGunsLatches)
{
    setGuns(1);
    setGun(1, 0, 0);
    auto w = build();
    const QString idle = statusLabel(*w, 1)->text();
    // The record changes without any latch being written, so the tile now shows an outdated text.
    // This makes a redraw detectable: if a latch of guns 2 to 12 triggered one, the text would
    // change.
    setGun(1, 1, 6); // fault, not yet shown
    for (int n = 2; n <= 12; ++n)
        w->m_gunStandardEdit[n - 1]->setText(QStringLiteral("3"));
    EXPECT_EQ(statusLabel(*w, 1)->text(), idle);
    // The text written is not what gets drawn. It merely has to differ from what the latch holds;
    // the tile then takes its content from the record, which says 6.
    w->m_gunStandardEdit[0]->setText(QStringLiteral("0"));
    EXPECT_NE(statusLabel(*w, 1)->text(), idle) << "gun 1's own latch redraws it";
}

namespace {

// Replaces the four steps of the tick with recorders, so neither the card reader nor the upgrade
// step does real work. This relies on the tick calling them as virtual methods; build() cannot be
// used because it creates a plain mainwidget.
class ProbeWindow : public mainwidget {
public:
    ProbeWindow() : mainwidget(QStringLiteral("main.widget"), nullptr) {}
    QStringList calls;
    void ReadCardSignal() override { calls << QStringLiteral("ReadCardSignal"); }
    void CheckUpgrade() override { calls << QStringLiteral("CheckUpgrade"); }
    void CheckGunStatus() override { calls << QStringLiteral("CheckGunStatus"); }
    void CheckShelfGunStatus() override { calls << QStringLiteral("CheckShelfGunStatus"); }
};

} // namespace

TEST_F(MainWindow, TickRunsItsFourStepsInOrderEveryTime)
{
    ProbeWindow w;
    w.setupUI();
    ASSERT_TRUE(w.m_tickTimer->isActive());
    EXPECT_EQ(w.m_tickTimer->interval(), 500);
    EXPECT_EQ(w.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).size(), 1) << "the one timer";
    // The signal is invoked by name because timeout is a private signal that cannot be emitted
    // from outside QTimer. The connected code runs at once, without waiting 500 ms. The second
    // call shows that no step is skipped on a later tick.
    ASSERT_TRUE(QMetaObject::invokeMethod(w.m_tickTimer, "timeout"));
    ASSERT_TRUE(QMetaObject::invokeMethod(w.m_tickTimer, "timeout"));
    const QStringList once = {"ReadCardSignal", "CheckUpgrade", "CheckGunStatus", "CheckShelfGunStatus"};
    EXPECT_EQ(w.calls, once + once);
}

TEST_F(MainWindow, MaintenanceCheckStartsYesterdayAndARetimeClearsTheDueMark)
{
    auto w = build();
    // The literal date is tied to the day the fixture's clock gives; moving that clock means
    // changing it here.
    EXPECT_EQ(w->m_maintenanceCheckDate, QDate(2024, 3, 4));
    w->m_maintenanceDue = true;
    // No event loop runs between the signal and the check, so the window has to react within the
    // emit itself. A queued connection would leave the mark set and fail the test.
    emit TransmitSignals::GetInstance()->sigReForMaintenanceRetime();
    EXPECT_FALSE(w->m_maintenanceDue);
}

TEST_F(MainWindow, MessagesGoToTheHeaderThroughTheHub)
{
    auto w = build();
    // The spy listens on the shared hub, not on the window, and so proves the relay. The count of
    // one also rules out a doubled connection, which would deliver each message twice.
    QSignalSpy hub(TransmitSignals::GetInstance(), SIGNAL(sigReForErrorMessage(QString)));
    emit w->returnMessage(QStringLiteral("Wrong password"));
    ASSERT_EQ(hub.count(), 1);
    EXPECT_EQ(hub.at(0).at(0).toString(), QStringLiteral("Wrong password"));
}

// The tick writes polled values into the latches; a tile is redrawn only
// when a value differs from the one held.
TEST_F(MainWindow, LatchesRedrawOnChangeOnly)
{
    setGun(1, 1, 0);
    setGun(2, 1, 0);
    auto w = build();
    QLabel *tile = statusLabel(*w, 1);
    ASSERT_NE(tile, nullptr);
    // Changing the record alone draws nothing; the latch write in the next step does. QLineEdit
    // emits textChanged only for a text that differs from the current one, and this is what makes
    // it usable as a change detector.
    setGun(1, 1, 2);
    w->m_latches[mainwidget::kFirstSlot].status->setText(QStringLiteral("2"));
    const QString charging = tile->text();
    setGun(1, 1, 6); // the record moves on; the latch is written the same again
    w->m_latches[mainwidget::kFirstSlot].status->setText(QStringLiteral("2"));
    EXPECT_EQ(tile->text(), charging) << "same value: no redraw";
    w->m_latches[mainwidget::kFirstSlot].status->setText(QStringLiteral("6"));
    EXPECT_NE(tile->text(), charging) << "new value: redrawn";

    QLabel *second = statusLabel(*w, 2);
    const QString before = second->text();
    setGun(2, 1, 6);
    // Writing a latch's own text back must do nothing, although the record already says 6. The
    // later 80 differs and redraws the tile, so a change of the soc latch also brings out a new
    // status.
    w->m_latches[mainwidget::kSecondSlot].soc->setText(w->m_latches[mainwidget::kSecondSlot].soc->text());
    EXPECT_EQ(second->text(), before);
    w->m_latches[mainwidget::kSecondSlot].soc->setText(QStringLiteral("80"));
    EXPECT_NE(second->text(), before);
}

TEST_F(MainWindow, LanguageChangeRedrawsEveryTileAtOnce)
{
    setGuns(3);
    for (int g = 1; g <= 3; ++g)
        setGun(g, 1, 0);
    auto w = build();
    // Puts the latches into the state they have on a running station. Starting from 0, the change
    // to -1 checked below is a real change and therefore triggers the redraw.
    for (QLineEdit *latch : w->m_gunStandardEdit)
        latch->setText(QStringLiteral("0")); // as the tick writes them
    ASSERT_EQ(SYSTEM_UI_LANGUAGE, 0);
    QStringList english;
    for (int g = 1; g <= 3; ++g)
        english << statusLabel(*w, g)->text();
    const QString welcome = w->m_homeTexts[mainwidget::kWelcomeText]->text();

    SYSTEM_UI_LANGUAGE = 1;
    emit TransmitSignals::GetInstance()->sigReForLanguageChange();
    // The value -1 differs from the 0 just written, so the tiles are redrawn at once, and a 0 from
    // the next tick will count as a change again.
    for (QLineEdit *latch : w->m_gunStandardEdit)
        EXPECT_EQ(latch->text(), QStringLiteral("-1"));
    for (int g = 1; g <= 3; ++g) {
        SCOPED_TRACE(g);
        // The work status, or the next step of a plugged or finished gun.
        const QStringList steps = SpecSetting::getMsg(QStringLiteral("ScrollHome.Gun1Label")).split(QLatin1Char(','));
        const QString shown = statusLabel(*w, g)->text();
        EXPECT_TRUE(shown == SpecSetting::GetWorkStatus(g) || steps.contains(shown)) << shown.toStdString();
        // Comparing with the English text as well guards against a lookup that gives the same
        // words in both languages; the check above could not notice that.
        EXPECT_NE(statusLabel(*w, g)->text(), english[g - 1]);
    }
    EXPECT_EQ(w->m_homeTexts[mainwidget::kWelcomeText]->text(),
              SpecSetting::getMsg(QStringLiteral("mainwidget.MTextLabel0")));
    EXPECT_NE(w->m_homeTexts[mainwidget::kWelcomeText]->text(), welcome);
}

TEST_F(MainWindow, SameUpgradeMessageIsAppendedOnce)
{
    auto w = build();
    const QString start = SpecSetting::getMsg(QStringLiteral("mainwidget.vUpgradeLabel"));
    EXPECT_EQ(w->m_upgradeText, start);
    // The text grows by one line per change: first "\nDownloading" is added, then nothing for the
    // repeated message, then "\nInstalling". The repeat is dropped because the edit already holds
    // that text.
    w->m_upgradeTextEdit->setText(QStringLiteral("Downloading"));
    w->m_upgradeTextEdit->setText(QStringLiteral("Downloading"));
    w->m_upgradeTextEdit->setText(QStringLiteral("Installing"));
    EXPECT_EQ(w->m_upgradeText, start + QStringLiteral("\nDownloading\nInstalling"));
}

TEST_F(MainWindow, ShelfLayoutChangesTheStepTextsButNotTheWelcome)
{
    // Both layouts run through the same checks: steps 1 to 4 take their texts from the
    // MTextLabelShelf keys when use_shelf is 1 and from the MTextLabel keys otherwise, while the
    // welcome keeps key 0 in both.
    for (const bool shelf : {false, true}) {
        SCOPED_TRACE(shelf);
        ASSERT_TRUE(tree.writeFile(kDc, shelf ? "[SYS]\nuse_shelf=1\n" : "[SYS]\nuse_shelf=0\n"));
        auto w = build();
        EXPECT_EQ(w->m_homeTexts[mainwidget::kWelcomeText]->text(),
                  SpecSetting::getMsg(QStringLiteral("mainwidget.MTextLabel0")));
        QLabel *steps[] = {w->m_homeTexts[1], w->m_homeTexts[2], w->m_homeTexts[3], w->m_homeTexts[4]};
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(
                steps[i - 1]->text(),
                SpecSetting::getMsg(
                    QString::fromLatin1(shelf ? "mainwidget.MTextLabelShelf%1" : "mainwidget.MTextLabel%1").arg(i)));
    }
}

TEST_F(MainWindow, DualBmsTextFollowsThePagesMode)
{
    struct Case {
        int mode;
        const char *key;
    };
    for (const Case &c : {Case{1, "mainwidget.vlabDualBMS1"}, Case{2, "mainwidget.vlabDualBMS2"},
                          Case{0, "mainwidget.vlabDualBMS0"}, Case{3, "mainwidget.vlabDualBMS0"}}) {
        SCOPED_TRACE(c.mode);
        auto w = build();
        // The mode is set after the build, which fills it from the settings, and initUIText() is
        // then called again to derive the text from it. Modes 1 and 2 have texts of their own; 0
        // and 3 share the text of key 0.
        w->m_dualBmsMode[0] = c.mode;
        w->initUIText();
        EXPECT_EQ(w->vlabDualBMS->text(), SpecSetting::getMsg(QLatin1String(c.key)));
    }
}

TEST_F(MainWindow, EmergencyTextIsTheFirstFaultReason)
{
    auto w = build();
    EXPECT_EQ(w->vlabEmergencyFault->text(),
              SpecSetting::getMsg(QStringLiteral("ShowReasonForm.vFaultReason")).section(QLatin1Char(','), 0, 0));
    // If the message were missing, both sides of the comparison above could be empty and still
    // match.
    EXPECT_FALSE(w->vlabEmergencyFault->text().isEmpty());
}

TEST_F(MainWindow, HideAllClosesOnlyTheListedScreens)
{
    auto w = build();
    // The window has to be shown first, because a child counts as visible only when its parents
    // are.
    w->show();
    IZulChagringForm *charging = ScreenFactory::zulChagringForm.make(1, w.get());
    auto *keypad =
        new CNumKeyBoardDialog(QString(), SpecSetting::getRect(QStringLiteral("mainwidget/m_body")), w.get());
    // Both screens are children of the window and open at the same time, but only the charging
    // screen is among those HideAllWidget() closes. The keypad, the header and the window itself
    // have to stay.
    charging->show();
    keypad->show();
    w->HideAllWidget();
    EXPECT_TRUE(charging->isHidden());
    EXPECT_FALSE(keypad->isHidden());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->pUHeaderForm->isVisible());

    // Nothing open: nothing changes.
    keypad->hide();
    QStringList visible;
    // The list covers the whole application, so an unrelated window being closed would show as
    // well. The two lists can be compared entry by entry because no widget is created or destroyed
    // between them.
    for (QWidget *x : QApplication::allWidgets())
        if (x->isVisible())
            visible << x->objectName() + QLatin1Char(':') + x->metaObject()->className();
    w->HideAllWidget();
    QStringList after;
    for (QWidget *x : QApplication::allWidgets())
        if (x->isVisible())
            after << x->objectName() + QLatin1Char(':') + x->metaObject()->className();
    EXPECT_EQ(after, visible);
}

TEST_F(MainWindow, DestroyingTheWindowReleasesEveryChildOnce)
{
    auto w = build();
    // Screens made on demand hang on the window too.
    ScreenFactory::zulChagringForm.make(1, w.get());
    // A QPointer becomes null when its object is destroyed, so it can be tested after the window
    // is gone. The search is recursive and includes m_body, which is both a member and a child:
    // its own destructor takes it off the parent's list before the parent deletes the remaining
    // children.
    QList<QPointer<QObject>> children;
    for (QObject *o : w->findChildren<QObject *>())
        children << o;
    // Keeps the loop below from passing on an empty or nearly empty list.
    ASSERT_GT(children.size(), 40);
    w.reset(); // the sanitizer pass reports a second release or a use after it
    for (const QPointer<QObject> &o : children)
        EXPECT_TRUE(o.isNull());
}

// The window under the default theme in both languages, home and shelf
// background: every key present, everything inside the display, no text cut.
class MainWindowScreens : public MainWindow {
protected:
    // Returns names with functions that build the windows, not finished windows. The language is
    // read when such a function runs, so the same list serves both languages. The functions
    // capture the fixture and must not outlive it.
    QList<uitest::ScreenState> states()
    {
        auto make = [this](bool shelf, int guns, int emergency) {
            return [this, shelf, guns, emergency]() -> std::unique_ptr<QWidget> {
                setGuns(guns);
                for (int g = 1; g <= guns; ++g)
                    setGun(g, g % 2, g == 1 ? 2 : 0);
                // The file gets the language currently in force, so that the settings read by the
                // window agree with the language of the picture.
                tree.writeFile(kDc, QStringLiteral("[SYS]\nlanguage=%1\nuse_shelf=%2\npileCode=T1000000000042\n"
                                                   "[OCPP16]\nkyb_ocpp16_addition=1\n")
                                        .arg(SYSTEM_UI_LANGUAGE)
                                        .arg(shelf ? 1 : 0)
                                        .toUtf8());
                auto w = build();
                // The station's first tick, 500 ms after the start, draws the
                // pile code and fills the shelf values: it runs here before
                // the grab, and no later tick undoes what is set below.
                w->m_tickTimer->stop();
                QMetaObject::invokeMethod(w->m_tickTimer, "timeout");
                for (QLineEdit *latch : w->m_gunStandardEdit)
                    latch->setText(QStringLiteral("0"));
                if (emergency)
                    w->vlabEmergencyFault->show();
                w->vlabMainMessage->show();
                // Written after the tick and with a fixed time, so the picture is the same on each
                // run.
                w->MPileLabel->setText(SpecSetting::getMsg(QStringLiteral("mainwidget.MPileLabel"))
                                       + QStringLiteral("2024-03-05 15:07"));
                // The charging glow pulses on the wall clock: held at its
                // brightest for the grab.
                for (AnimationLabel *glow : w->findChildren<AnimationLabel *>())
                    if (QPropertyAnimation *pulse = glow->animation()) {
                        // Paused before the position is set, so the animation cannot move on
                        // between here and the grab. Labels without an animation give null and are
                        // skipped by the condition.
                        pulse->pause();
                        pulse->setCurrentTime(pulse->duration() / 2);
                    }
                return w;
            };
        };
        return {{QStringLiteral("home_two_guns"), make(false, 2, 0)},
                {QStringLiteral("home_one_gun_emergency"), make(false, 1, 1)},
                {QStringLiteral("shelf_two_guns"), make(true, 2, 0)}};
    }
};

TEST_F(MainWindowScreens, CleanInBothLanguages) { uitest::expectScreensClean(QStringLiteral("mainwidget"), states()); }

TEST_F(MainWindowScreens, Screenshots)
{
    // The factor 3 is the number of entries in states(); change it together with that list.
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("mainwidget"), states()).size(), 3 * uitest::languageCount());
}
