// The in-charge screen under the default theme in both languages: every key
// present, everything inside the 1280 x 800 display, no text cut, texts
// readable and buttons touchable; then the screenshots of its states.
#include "InChargeFixture.h"

#include "AccountForm.h"
#include "EntryPauseStore.h"
#include "dialogs/ShowReasonForm.h"
#include "records/ModuleInfo.h"
#include "records/TextField.h"
#include "widgets/TouchLabel.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <cstring>

namespace {

// Fills a gun with a running charge whose figures are all set, so that labels are measured with
// real text in them. Voltages are stored in tenths: R_Voltage 4012 stands for 401.2, just as 4000
// is shown as "400.0" in the stop tests.
void live(Gun_Data_struct &d)
{
    d.Work_Status = WORK_CHARGING;
    d.Charging_Time[0] = 1;
    d.Charging_Time[1] = 27;
    d.Charging_Time[2] = 44;
    d.used_charging_Energe = 45678;
    d.R_Voltage = 4012;
    d.R_Current = -2515;
    d.R_SOC = 57;
    d.positiveTemp = -50;
    d.negativeTemp = 412;
    d.InsulationLimit[0] = 812;
    d.InsulationLimit[1] = 790;
    // Copies exactly the 17 characters and not the literal's closing zero, so whatever follows
    // them in R_VIN stays as it was.
    std::memcpy(d.R_VIN, "LSVAU2180N2183294", 17);
    d.R_DemandVoltage = 7500;
    d.R_DemandCurrent = 1205;
    d.maxAllowVol = 7500;
    d.maxAllowCur = 2500;
    d.detectVol = 3995;
    d.detectCur = 1198;
    d.maxUnitVol = 372;
    d.maxUnitAllowVol = 425;
    d.rateCapacity = 1500;
    d.restTime = 45;
    d.batterType = 8;
}

} // namespace

// Holds the list of screen states that the look tests walk through. A state sets the shared gun
// data and parameters, opens the screen, and puts them back before it returns. The screen keeps
// what it read, and the next state starts from the values of SetUp. A new state must restore what
// it changes, or it leaks into the later ones.
class InChargeLook : public InChargeTest {
protected:
    void SetUp() override
    {
        InChargeTest::SetUp();
        // With 0 the stop button of a password start asks for the password; with 1 it would stop
        // the charge at once and the password states could not be reached.
        g_SYS_pileparam[0].one_click_start = 0;
        // Gun 2 needs figures for its own screens, and gun 1 also feeds gun 2's screen, because
        // the even gun of a waiting pair shows the odd gun's time.
        for (int g = 1; g <= 2; ++g)
            gun(g)->updateGunData(live);
        gun(1)->updateChargeRecord([](Gun_Data_record &r) { copyText(r.start_time, "2024-05-01T08:30:00"); });
    }

    // Opens one gun's screen with the given start type: 1 is by card, 3 by vehicle, 4 by password.
    // `then` runs on the shown form, so it can tap its buttons. The form is a child of the
    // returned host and lives as long as it.
    static std::unique_ptr<QWidget> screen(int g, int startup,
                                           const std::function<void(ZulChagringForm *)> &then = nullptr)
    {
        // Changes just these two fields; a stop request or pair state left by an earlier state
        // would still be there.
        gun(g)->updateGunData([&](Gun_Data_struct &d) {
            d.R_Startup = uint8_t(startup);
            // For a password start the user id is the start password, which the stop entry is
            // compared with.
            copyText(d.USER_ID, startup == 4 ? "4711" : "E004A1B2C3D4E5F6");
        });
        auto host = uitest::makeHost();
        ZulChagringForm *form = open(host.get(), g);
        // A refresh reads the gun again, so a running timer could redraw the state after its
        // settings were put back: "module_away" would turn into an ordinary running charge.
        form->updateTimer()->stop();
        if (then)
            then(form);
        return host;
    }

    // The stop passwords' counts and pauses, in memory and stored.
    static void forgetStopPauses()
    {
        // Both have to go: resetAll() clears the memory only, and a pause still in the file is
        // taken up again, as after a restart.
        stopguard::resetAll();
        QFile::remove(QString::fromLatin1(entrypause::kFile));
    }

    // Each entry is a name and a function that builds the screen when it is called, so making the
    // list opens nothing. Two entries capture `this` because setStandards() is not static.
    QList<uitest::ScreenState> states()
    {
        return {
            {QStringLiteral("card_start"), [] { return screen(1, 1); }},
            {QStringLiteral("card_prompt"),
             [] {
                 return screen(1, 1, [](ZulChagringForm *f) {
                     QTest::mouseClick(f->findChild<TouchLabel *>(QStringLiteral("vlabEnd")), Qt::LeftButton);
                 });
             }},
            {QStringLiteral("card_prompt_wrong_card"),
             [] {
                 return screen(1, 1, [](ZulChagringForm *f) {
                     QTest::mouseClick(f->findChild<TouchLabel *>(QStringLiteral("vlabEnd")), Qt::LeftButton);
                     // EXPECT_NE carries on after a failure, so the check below keeps a missing
                     // prompt from being dereferenced.
                     EXPECT_NE(f->cardPrompt(), nullptr);
                     if (f->cardPrompt())
                         f->cardPrompt()->panelText(1)->setText(
                             SpecSetting::getMsg(QStringLiteral("ShowReasonForm.vTextLabelMismatch")));
                 });
             }},
            {QStringLiteral("stopping"),
             [] {
                 // A vehicle start stops on the tap without a prompt, which leaves the button on
                 // its stopping text.
                 auto host = screen(1, 3, [](ZulChagringForm *f) {
                     QTest::mouseClick(f->findChild<TouchLabel *>(QStringLiteral("vlabEnd")), Qt::LeftButton);
                 });
                 gun(1)->setStopCmd(0); // the next states start from a running charge
                 return host;
             }},
            // The end of a card charge waits for the lost module link.
            {QStringLiteral("module_away"),
             [] {
                 // A stop request alone would read as stopping; together with the lost link the
                 // screen says that it waits for the module.
                 gun(1)->setStopCmd(1);
                 gun(1)->AwaitingModuleLink.store(true);
                 auto host = screen(1, 1, [](ZulChagringForm *f) { f->updateDispalyText(); });
                 gun(1)->AwaitingModuleLink.store(false);
                 gun(1)->setStopCmd(0);
                 return host;
             }},
            {QStringLiteral("password_start_prompt"),
             [] {
                 // The list runs several times for the same gun and record, and a pause left over
                 // would open the paused notice instead of the password prompt.
                 forgetStopPauses();
                 return screen(1, 4, [](ZulChagringForm *f) {
                     QTest::mouseClick(f->findChild<TouchLabel *>(QStringLiteral("vlabEnd")), Qt::LeftButton);
                 });
             }},
            {QStringLiteral("password_stop_paused"),
             [] {
                 forgetStopPauses();
                 auto host = screen(1, 4, [](ZulChagringForm *f) {
                     QTest::mouseClick(f->findChild<TouchLabel *>(QStringLiteral("vlabEnd")), Qt::LeftButton);
                     // "0000" never matches "4711". The last of these entries starts the pause,
                     // which replaces the password prompt with the paused notice.
                     for (int i = 0; i < stopguard::WRONG_ENTRIES_MAX; ++i)
                         f->ReceiveValueFromAccountForm(QStringLiteral("0000"));
                 });
                 forgetStopPauses(); // the next states start unpaused
                 return host;
             }},
            {QStringLiteral("vin_start"), [] { return screen(1, 3); }},
            {QStringLiteral("remote_start_no_stop"), [] { return screen(1, 2); }},
            {QStringLiteral("insulation_warning"),
             [this] {
                 // Gun standard 0 shows no insulation warning, so gun 1 gets standard 1 along with
                 // the low value.
                 setStandards(1, 0);
                 gun(1)->updateGunData([](Gun_Data_struct &d) { d.InsulationLimit[0] = 150; });
                 auto host = screen(1, 3);
                 gun(1)->updateGunData([](Gun_Data_struct &d) { d.InsulationLimit[0] = 812; });
                 setStandards(0, 0);
                 return host;
             }},
            {QStringLiteral("ocpp_addition"),
             [] {
                 g_SYS_pileparam[0].kyb_ocpp16_addition = 1;
                 auto host = screen(1, 1);
                 g_SYS_pileparam[0].kyb_ocpp16_addition = 0;
                 return host;
             }},
            {QStringLiteral("double_gun_pair"),
             [] {
                 // Paired but not charging together: gun 2 keeps its own title, offers the arrow
                 // back to gun 1 and shows "---" for its energy.
                 for (int g = 1; g <= 2; ++g)
                     g_SYS_QunPARAM[gunIndex(0, g)].two_gun_mod = 1;
                 auto host = screen(2, 1);
                 for (int g = 1; g <= 2; ++g)
                     g_SYS_QunPARAM[gunIndex(0, g)].two_gun_mod = 0;
                 return host;
             }},
            {QStringLiteral("double_gun_together"),
             [] {
                 // Charging together, the title joins both gun names and neither arrow is shown.
                 for (int g = 1; g <= 2; ++g) {
                     g_SYS_QunPARAM[gunIndex(0, g)].two_gun_mod = 1;
                     gun(g)->updateGunData([](Gun_Data_struct &d) { d.R_DoubleGunState = 1; });
                 }
                 auto host = screen(1, 1);
                 for (int g = 1; g <= 2; ++g) {
                     g_SYS_QunPARAM[gunIndex(0, g)].two_gun_mod = 0;
                     gun(g)->updateGunData([](Gun_Data_struct &d) { d.R_DoubleGunState = 0; });
                 }
                 return host;
             }},
            {QStringLiteral("battery_panel_standard0"),
             [] {
                 return screen(1, 1, [](ZulChagringForm *f) {
                     QTest::mouseClick(f->findChild<TouchLabel *>(QStringLiteral("vlabDemandBMS")), Qt::LeftButton);
                 });
             }},
            {QStringLiteral("battery_panel_standard3"),
             [this] {
                 // The standard must stay at 3 until the tap inside screen() has opened the panel.
                 setStandards(3, 0);
                 auto host = screen(1, 1, [](ZulChagringForm *f) {
                     QTest::mouseClick(f->findChild<TouchLabel *>(QStringLiteral("vlabDemandBMS")), Qt::LeftButton);
                 });
                 setStandards(0, 0);
                 return host;
             }},
            {QStringLiteral("customised_with_ac_meter"),
             [] {
                 g_SYS_pileparam[0].kyb_customized = 1;
                 acMeterCtrlUpdate([](_SYS_ACMeter_ctrlInfo &c) { c.Ctrl_ACMeterEnable = 1; });
                 auto host = screen(1, 1);
                 g_SYS_pileparam[0].kyb_customized = 0;
                 acMeterCtrlUpdate([](_SYS_ACMeter_ctrlInfo &c) { c.Ctrl_ACMeterEnable = 0; });
                 return host;
             }},
        };
    }
};

TEST_F(InChargeLook, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("ZulChagringForm"), states());
}

TEST_F(InChargeLook, ReadableAndTouchable)
{
    uitest::expectReadableAndTouchable(QStringLiteral("ZulChagringForm"), states());
}

TEST_F(InChargeLook, Screenshots)
{
    const QStringList files = uitest::shootScreens(QStringLiteral("ZulChagringForm"), states());
    // One picture per state and language: 16 states in two languages make 32 files.
    EXPECT_EQ(files.size(), states().size() * uitest::languageCount());
}

// The battery panel is drawn in the station's dark blue like every screen,
// its texts without a black box, and its Close looks like every Close.
TEST_F(InChargeLook, BatteryPanelIsInTheStationsColours)
{
    auto host = screen(1, 1, [](ZulChagringForm *f) {
        QTest::mouseClick(f->findChild<TouchLabel *>(QStringLiteral("vlabDemandBMS")), Qt::LeftButton);
    });
    host->show();
    auto *form = host->findChild<ZulChagringForm *>();
    ASSERT_TRUE(form && form->bmsPanel()->isVisible());
    // Grabbing the panel draws its children too, so a caption with a ground of its own would show
    // in the pixels.
    const QImage panel = form->bmsPanel()->grab().toImage();
    const QColor dark(SpecSetting::getMainBackground());
    EXPECT_EQ(panel.pixelColor(4, 4).rgb(), dark.rgb()) << "panel ground";
    QLabel *caption = form->bmsPanel()->findChild<QLabel *>(QStringLiteral("vlabDemandVol"));
    ASSERT_NE(caption, nullptr);
    // geometry() counts from the caption's parent, so this point fits the picture only while the
    // caption sits directly on the panel. Two pixels in from the corner is meant to hit ground,
    // not text.
    const QPoint inCaption = caption->geometry().topLeft() + QPoint(2, 2);
    EXPECT_EQ(panel.pixelColor(inCaption).rgb(), dark.rgb()) << "a caption's ground";
    auto *close = form->bmsPanel()->findChild<TouchLabel *>(QStringLiteral("cancelLabel"));
    ASSERT_NE(close, nullptr);
    // Compares with the shared style by its key, so a change of theme needs no change here.
    EXPECT_EQ(close->styleSheet(), SpecSetting::getStyle(QStringLiteral("ParameterSetForm/cancelLabel")));
    EXPECT_FALSE(close->testAttribute(Qt::WA_TranslucentBackground)) << "its own ground, not the panel's";
}
