// The starting screen: its status line by plug and module step, the title of
// a single gun and of a pair, the hand-over by its own poll to its own
// in-charge screen or to the start-failure view, cancel without a stop
// request, and the home screen given back once when a screen it handed over
// to closes. Then its looks under the default theme in both languages.
#include "ChargingFixture.h"

#include "ChargeStartingForm.h"
#include "ZulChagringForm.h"
#include "dialogs/ShowReasonForm.h"
#include "widgets/TouchLabel.h"

#include <QFrame>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const QString kStepList = QStringLiteral("ChargeStartingForm.vTextLabel");

class StartingScreen : public ChargingScreenTest {
protected:
    static void setGun(int g, int link, int step, int status)
    {
        gun(g)->updateGunData([=](Gun_Data_struct &d) {
            d.R_GunLink = uint8_t(link);
            d.R_StartStep = uint8_t(step);
            d.Work_Status = uint8_t(status);
        });
    }
    // The screen opened for the gun as the main window opens it.
    static ChargeStartingForm *open(QWidget *host, int g, ChargeStartingForm *form = nullptr)
    {
        if (!form)
            form = new ChargeStartingForm(g, host);
        form->setGunNo(g);
        form->initUIText();
        form->checkTimer()->start(ChargeStartingForm::kPollMs);
        form->show();
        iswichSetCVDEnable = OVERLAY_PROMPT;
        return form;
    }
    static QString statusLine(ChargeStartingForm *form)
    {
        return form->findChild<QLabel *>(QStringLiteral("vTextLabel"))->text();
    }
    static QString titleOf(ChargeStartingForm *form)
    {
        return form->findChild<QLabel *>(QStringLiteral("vlabGunNo"))->text();
    }
    static void cancel(ChargeStartingForm *form)
    {
        QTest::mouseClick(form->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
    }
};

} // namespace

TEST_F(StartingScreen, StatusLineFollowsThePlugAndTheModuleStep)
{
    m_LanguageMap[kStepList].fill(QStringLiteral("Checking,Locking,Insulation,Hand\nshake,Pre-charging"));
    struct Case {
        int link;
        int step;
        const char *shown; // null: the not-connected text
    } cases[] = {
        {0, 3, nullptr},        {1, 0, "Checking"}, {1, 1, "Checking"}, {1, 2, "Locking"},      {1, 4, "Handshake"},
        {1, 5, "Pre-charging"}, {1, 6, ""},         {1, 255, ""},       {2, 5, "Pre-charging"}, {0, 0, nullptr},
    };
    auto host = uitest::makeHost();
    ChargeStartingForm *form = open(host.get(), 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "link " << c.link << ", step " << c.step);
        setGun(2, c.link, c.step, WORK_STARTING);
        form->CheckWorkStatus();
        const QString expected = c.shown
                                     ? QString::fromUtf8(c.shown)
                                     : SpecSetting::getMsg(QStringLiteral("ChargeStartingForm.vTextLabelUnconnect"));
        EXPECT_EQ(statusLine(form), expected);
    }
    // A list missing from the language files is never read out of range.
    m_LanguageMap.remove(kStepList);
    setGun(2, 1, 3, WORK_STARTING);
    form->CheckWorkStatus();
    EXPECT_EQ(statusLine(form), QString());
    EXPECT_EQ(ChargeStartingForm::GetStartupMessage(200), QString());
}

// Only charging and a failed start hand over; any other status leaves the
// screen open and polling until the user cancels.
TEST_F(StartingScreen, OtherStatusesKeepTheScreenPolling)
{
    auto host = uitest::makeHost();
    ChargeStartingForm *form = open(host.get(), 1);
    QSignalSpy closed(form, SIGNAL(returnClose()));
    for (int status :
         {WORK_IDLE, WORK_STARTING, WORK_FINISHED, WORK_RESERVED, WORK_FAULT, WORK_UNAVAILABLE, WORK_OUT_OF_SERVICE}) {
        SCOPED_TRACE(status);
        setGun(1, 1, 2, status);
        form->CheckWorkStatus();
        EXPECT_FALSE(form->isHidden());
        EXPECT_TRUE(form->checkTimer()->isActive());
        EXPECT_EQ(iswichSetCVDEnable, OVERLAY_PROMPT);
    }
    EXPECT_EQ(form->chargingForm(), nullptr);
    EXPECT_EQ(form->reasonForm(), nullptr);
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(StartingScreen, TitleOfASingleGunAndOfAPair)
{
    const QString one = SpecSetting::GunIndexToCharacter(1) + QStringLiteral("#");
    const QString two = SpecSetting::GunIndexToCharacter(2) + QStringLiteral("#");
    const QString pair = one + QStringLiteral(" + ") + two;
    struct Case {
        int gun;
        int pairMode1; // two_gun_mod of gun 1
        int pairMode2;
        int guns; // Qun_Cnt
        QString title;
    } cases[] = {
        {1, 0, 0, 2, one},
        {1, 1, 1, 2, pair},
        {2, 1, 1, 2, two},
        {2, 0, 0, 2, two},
        {1, 1, 0, 2, pair},
        {1, 0, 1, 2, one},
        // the partner does not exist on a one-gun pile
        {1, 1, 1, 1, one},
    };
    auto host = uitest::makeHost();
    auto *form = new ChargeStartingForm(2, host.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "gun " << c.gun << ", modes " << c.pairMode1 << c.pairMode2 << ", guns "
                                        << c.guns);
        g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = uint8_t(c.pairMode1);
        g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = uint8_t(c.pairMode2);
        g_SYS_pileparam[0].Qun_Cnt = uint8_t(c.guns);
        form->setGunNo(c.gun);
        form->initUIText();
        EXPECT_EQ(titleOf(form), c.title);
    }
}

// Charging: within a poll its own in-charge screen shows the gun with its
// 1 s refresh running, overlay 1, the poll stopped, the screen closed
// without returnClose. When that screen hides or closes, returnClose comes
// once, and again only after the next hand-over.
TEST_F(StartingScreen, ChargingHandsOverToItsOwnInChargeScreen)
{
    auto host = uitest::makeHost();
    host->show();
    setGun(2, 1, 4, WORK_STARTING);
    ChargeStartingForm *form = open(host.get(), 2);
    QSignalSpy closed(form, SIGNAL(returnClose()));
    QSignalSpy pswError(form, SIGNAL(pswEndError()));

    setGun(2, 1, 6, WORK_CHARGING);
    ASSERT_TRUE(QTest::qWaitFor([form] { return form->chargingForm() && form->chargingForm()->isVisible(); }, 5000));
    ZulChagringForm *charging = form->chargingForm();
    EXPECT_EQ(charging->parentWidget(), host.get());
    EXPECT_EQ(charging->gunNo(), 2);
    EXPECT_TRUE(charging->updateTimer()->isActive());
    EXPECT_EQ(charging->updateTimer()->interval(), ChargeStartingForm::kChargingPollMs);
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_SCREEN);
    EXPECT_FALSE(form->checkTimer()->isActive());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(closed.count(), 0) << "a hand-over is not a cancel";

    emit charging->passwordError();
    EXPECT_EQ(pswError.count(), 1);

    // the charge ends: the in-charge screen hides itself, then closes
    emit charging->returnHide();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    emit charging->returnClose();
    EXPECT_EQ(closed.count(), 1) << "once per hand-over";

    // the screen is reused for another gun; so is its in-charge screen
    setGun(1, 1, 2, WORK_STARTING);
    open(host.get(), 1, form);
    setGun(1, 1, 6, WORK_CHARGING);
    form->CheckWorkStatus();
    EXPECT_EQ(form->chargingForm(), charging);
    EXPECT_EQ(host->findChildren<ZulChagringForm *>().size(), 1);
    EXPECT_EQ(charging->gunNo(), 1);
    emit charging->returnClose();
    EXPECT_EQ(closed.count(), 2);
    emit charging->returnHide();
    EXPECT_EQ(closed.count(), 2);
}

// A failed start: the reason screen in its start-failure view with a 30 s
// countdown, overlay 2; its closing gives the home screen back once.
TEST_F(StartingScreen, FailedStartHandsOverToTheReasonScreen)
{
    auto host = uitest::makeHost();
    host->show();
    setGun(1, 1, 3, WORK_STARTING);
    ChargeStartingForm *form = open(host.get(), 1);
    QSignalSpy closed(form, SIGNAL(returnClose()));

    gun(1)->updateGunData([](Gun_Data_struct &d) { d.Fail_Code = 21; });
    setGun(1, 1, 3, WORK_START_FAILED);
    ASSERT_TRUE(QTest::qWaitFor([form] { return form->reasonForm() && form->reasonForm()->isVisible(); }, 5000));
    ShowReasonForm *reason = form->reasonForm();
    EXPECT_EQ(reason->parentWidget(), host.get());
    EXPECT_EQ(reason->gun(), 1);
    EXPECT_EQ(reason->formStatus(), 2);
    EXPECT_FALSE(reason->panel(2)->isHidden());
    EXPECT_EQ(reason->okLabel()->count(), ChargeStartingForm::kReasonSeconds);
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_PROMPT);
    EXPECT_FALSE(form->checkTimer()->isActive());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(form->chargingForm(), nullptr);

    QTest::mouseClick(reason->okLabel(), Qt::LeftButton);
    EXPECT_FALSE(reason->isVisible());
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    EXPECT_EQ(closed.count(), 1);

    // the next failure, this time left to its countdown
    setGun(1, 1, 3, WORK_STARTING);
    open(host.get(), 1, form);
    setGun(1, 1, 3, WORK_START_FAILED);
    form->CheckWorkStatus();
    EXPECT_EQ(form->reasonForm(), reason);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(closed.count(), 1);
    tick(reason->okLabel(), ChargeStartingForm::kReasonSeconds);
    EXPECT_FALSE(reason->isVisible());
    EXPECT_EQ(closed.count(), 2);
}

// Cancel closes the screen only: no stop request, the start goes on.
TEST_F(StartingScreen, CancelClosesWithoutAStopRequest)
{
    auto host = uitest::makeHost();
    host->show();
    setGun(2, 1, 5, WORK_STARTING);
    ChargeStartingForm *form = open(host.get(), 2);
    QSignalSpy closed(form, SIGNAL(returnClose()));
    cancel(form);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->checkTimer()->isActive());
    EXPECT_EQ(gun(2)->gunDataCopy().W_Stop_CMD, 0);
    EXPECT_EQ(gun(2)->gunDataCopy().Work_Status, WORK_STARTING);

    // tapping the tile again reopens it for the same start
    open(host.get(), 2, form);
    form->CheckWorkStatus();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(statusLine(form), ChargeStartingForm::GetStartupMessage(5));
    EXPECT_EQ(closed.count(), 1);
}

// ---- looks ----------------------------------------------------------------

namespace {

class StartingScreenLook : public StartingScreen {
protected:
    static std::unique_ptr<QWidget> state(int g, int link, int step, bool pair = false)
    {
        g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = pair ? 1 : 0;
        g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = pair ? 1 : 0;
        setGun(g, link, step, WORK_STARTING);
        auto host = uitest::makeHost();
        ChargeStartingForm *form = open(host.get(), g);
        form->CheckWorkStatus();
        return host;
    }
    static QList<uitest::ScreenState> states()
    {
        QList<uitest::ScreenState> list = {
            {QStringLiteral("unplugged"), [] { return state(1, 0, 0); }},
            {QStringLiteral("at_step"), [] { return state(2, 1, 5); }},
            {QStringLiteral("pair_at_step"), [] { return state(1, 1, 3, true); }},
        };
        // every item of the step list fits its line
        const int items = SpecSetting::getMsgList(kStepList).size();
        for (int step = 1; step <= items; ++step)
            list.append({QStringLiteral("step%1").arg(step), [step] { return state(1, 1, step); }});
        return list;
    }
};

} // namespace

TEST_F(StartingScreenLook, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("ChargeStartingForm"), states());
}

TEST_F(StartingScreenLook, ReadableAndTouchable)
{
    uitest::expectReadableAndTouchable(QStringLiteral("ChargeStartingForm"), states());
}

TEST_F(StartingScreenLook, Screenshots)
{
    const QList<uitest::ScreenState> shot = states().mid(0, 3);
    const QStringList files = uitest::shootScreens(QStringLiteral("ChargeStartingForm"), shot);
    EXPECT_EQ(files.size(), shot.size() * uitest::languageCount());
}
