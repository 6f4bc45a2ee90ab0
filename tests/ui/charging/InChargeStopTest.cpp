// The in-charge screen's stop by start type (at once, by password with its
// lock, by card), the end of the charge (bill once, idle hides), and the
// double-gun title, pair buttons and switch.
#include "InChargeFixture.h"

#include "AccountForm.h"
#include "CDb.h"
#include "ChargeOrderForm.h"
#include "FakeClock.h"
#include "PromptTyping.h"
#include "dialogs/ShowReasonForm.h"
#include "records/TextField.h"
#include "widgets/TouchLabel.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <cstring>

namespace {

void tap(QWidget *form, const char *name)
{
    auto *button = form->findChild<TouchLabel *>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

class InChargeStop : public InChargeTest {
protected:
    void startedBy(int g, int startup, const char *userId = "")
    {
        charging(g, [&](Gun_Data_struct &d) {
            d.R_Startup = uint8_t(startup);
            copyText(d.USER_ID, userId);
        });
        gun(g)->updateChargeRecord([](Gun_Data_record &r) { r.id = 41; });
    }
    static uint8_t stopRequest(int g) { return gun(g)->gunDataCopy().W_Stop_CMD; }
    // 2024-03-01 08:05:03 local time: a pause of five minutes has run out by 08:11.
    static qint64 pausedFrom() { return QDateTime(QDate(2024, 3, 1), QTime(8, 5, 3)).toMSecsSinceEpoch(); }
    // The card prompt says that the password stop is paused, until when, and
    // what else ends the charge.
    static void expectPausedPrompt(ZulChagringForm *form)
    {
        ASSERT_NE(form->cardPrompt(), nullptr);
        EXPECT_TRUE(form->cardPrompt()->isVisible());
        EXPECT_EQ(form->cardPrompt()->formStatus(), 1);
        EXPECT_EQ(form->cardPrompt()->panelText(1)->text(),
                  SpecSetting::getMsg(QStringLiteral("ZulChagringForm.vTextStopPaused")).arg(QLatin1String("08:11")));
    }
    // The stop password's security lines in the log database (the log queue
    // is the process's: lines of earlier tests may wait in it).
    QStringList securityLines()
    {
        QStringList out;
        while (CDb::logQueueCount() > 0)
            EXPECT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("stop_log_read"));
            db.setDatabaseName(tree.path(QStringLiteral("../db/log.db")));
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(
                q.exec(QStringLiteral("SELECT KeyVal FROM Other WHERE Section = 'Security/StopPassword' ORDER BY id")));
            while (q.next())
                out << q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("stop_log_read"));
        return out;
    }
    // What the gun thread does when the charge has ended: the record closed
    // in the history, the gun finished.
    static void finish(int g, uint16_t stopCode)
    {
        const Gun_Data_struct d = gun(g)->gunDataCopy();
        auto r = std::make_unique<Gun_Data_record>();
        r->Gun_cn = uint8_t(g);
        r->charging_flag = 1;
        r->upload = 2;
        ASSERT_NE(CDb::saveCharge_record(*r, 0), 0u);
        std::memcpy(r->USER_ID, d.USER_ID, sizeof r->USER_ID);
        r->Startup = d.R_Startup;
        r->Stop_Code = stopCode;
        r->charging_flag = 0;
        ASSERT_NE(CDb::updataCharge_record_onlyUpload(*r, 0), 0u);
        gun(g)->updateGunData([](Gun_Data_struct &data) { data.Work_Status = WORK_FINISHED; });
    }
    // The screen's own once-a-second refresh.
    static void second(ZulChagringForm *form) { QMetaObject::invokeMethod(form->updateTimer(), "timeout"); }
    static void expectStopping(ZulChagringForm *form)
    {
        auto *stop = form->findChild<TouchLabel *>(QStringLiteral("vlabEnd"));
        EXPECT_EQ(stop->text(), SpecSetting::getMsg(QStringLiteral("ZulChagringForm.vlabEndStopping")));
        EXPECT_FALSE(stop->isEnabled());
        EXPECT_FALSE(form->findChild<TouchLabel *>(QStringLiteral("MLabel11"))->isEnabled());
    }
};

TEST_F(InChargeStop, StopButtonsFollowTheStartType)
{
    auto host = uitest::makeHost();
    auto *form = new ZulChagringForm(1, host.get());
    for (int startup = 0; startup <= 6; ++startup) {
        startedBy(1, startup);
        open(host.get(), 1, form);
        const bool offered = startup == 1 || startup == 3 || startup == 4;
        EXPECT_EQ(!form->findChild<TouchLabel *>(QStringLiteral("vlabEnd"))->isHidden(), offered) << startup;
        EXPECT_EQ(!form->findChild<TouchLabel *>(QStringLiteral("MLabel11"))->isHidden(), offered) << startup;
    }
}

// Stopped at once, the screen stays as after a card stop: it says the charge
// is stopping and puts up the bill of the charge once it has ended.
TEST_F(InChargeStop, VehicleStartAndOneClickPasswordStopAtOnceAndShowTheBill)
{
    ASSERT_EQ(CDb::initAllDb(), 1);
    struct Case {
        int startup;
        int oneClick;
        const char *button;
        const char *userShown;
    } cases[] = {{3, 0, "vlabEnd", "****"}, {3, 1, "MLabel11", "****"}, {4, 1, "vlabEnd", "****"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.startup << " one-click " << c.oneClick);
        g_SYS_pileparam[0].one_click_start = uint8_t(c.oneClick);
        gun(1)->setStopCmd(0);
        startedBy(1, c.startup, "1234");
        auto host = uitest::makeHost();
        ZulChagringForm *form = open(host.get(), 1);
        QSignalSpy closed(form, SIGNAL(returnClose()));
        tap(form, c.button);
        EXPECT_EQ(stopRequest(1), 1);
        EXPECT_EQ(closed.count(), 0);
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->updateTimer()->isActive());
        EXPECT_EQ(iswichSetCVDEnable, OVERLAY_SCREEN);
        EXPECT_EQ(form->passwordPrompt(), nullptr);
        expectStopping(form);
        second(form);
        expectStopping(form);

        finish(1, 25);
        second(form);
        ChargeOrderForm *bill = form->billForm();
        ASSERT_NE(bill, nullptr);
        EXPECT_TRUE(bill->isVisible());
        EXPECT_EQ(text(bill, "vlabEndReasonValue"), QStringLiteral("Stopped on the screen"));
        EXPECT_EQ(text(bill, "vlabUserIdValue"), QLatin1String(c.userShown));
        QTest::mouseClick(bill->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    }
}

// The prompt used as a finger uses it: the stop button, the keyboard, OK and
// confirm; only the start password stops the charge.
TEST_F(InChargeStop, PasswordStopAsksForTheStartPassword)
{
    g_SYS_pileparam[0].one_click_start = 0;
    startedBy(1, 4, "QWER");
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);
    QSignalSpy closed(form, SIGNAL(returnClose()));
    QSignalSpy refused(form, SIGNAL(passwordError()));

    const std::initializer_list<const char *> wrongEntries[] = {{"pBtnQ", "pBtnW", "pBtnE", "pBtnT"},
                                                                {},
                                                                {"pBtnQ", "pBtnW", "pBtnE", "pBtnR", "pBtnT"},
                                                                {"pBtnQ", "pBtnW", "pBtnE"}};
    for (const auto &keys : wrongEntries) {
        tap(form, "vlabEnd");
        ASSERT_NE(form->passwordPrompt(), nullptr);
        ASSERT_TRUE(form->passwordPrompt()->isVisible());
        const QString typed = uitest::typeAndConfirm(form->passwordPrompt(), keys);
        EXPECT_EQ(stopRequest(1), 0) << qPrintable(typed);
        EXPECT_TRUE(form->isVisible()) << qPrintable(typed);
    }
    EXPECT_EQ(refused.count(), 4);
    EXPECT_EQ(closed.count(), 0);

    tap(form, "vlabEnd");
    EXPECT_EQ(uitest::typeAndConfirm(form->passwordPrompt(), {"pBtnQ", "pBtnW", "pBtnE", "pBtnR"}),
              QStringLiteral("QWER"));
    EXPECT_EQ(stopRequest(1), 1);
    EXPECT_EQ(refused.count(), 4);
    EXPECT_EQ(closed.count(), 0) << "the screen stays for the bill";
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->passwordPrompt()->isVisible());
    expectStopping(form);

    // A one_click_start other than 0 or 1: the button does nothing.
    gun(1)->setStopCmd(0);
    g_SYS_pileparam[0].one_click_start = 2;
    auto otherHost = uitest::makeHost();
    ZulChagringForm *other = open(otherHost.get(), 1);
    tap(other, "vlabEnd");
    EXPECT_EQ(other->passwordPrompt(), nullptr);
    EXPECT_EQ(stopRequest(1), 0);
}

// The stored start password is the cut the charging thread makes; the stop
// compares against that same cut.
TEST_F(InChargeStop, LongStartPasswordStopsItsCharge)
{
    g_SYS_pileparam[0].one_click_start = 0;
    const QString typed = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz%1").arg(QStringLiteral("ABCD"));
    ASSERT_EQ(typed.toUtf8().size(), 40);
    // What the gun thread takes from the password start.
    CUtil::SetPSWStartFlag(1, true, typed);
    gun(1)->HMI_PSW_Charging_Get();
    ASSERT_EQ(QByteArray(gun(1)->gunDataCopy().USER_ID), typed.toUtf8().left(31));
    charging(1);
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);
    tap(form, "vlabEnd");
    form->ReceiveValueFromAccountForm(typed);
    EXPECT_EQ(stopRequest(1), 1);

    // A cut inside a multi-byte character steps back to its start, on both sides.
    gun(1)->setStopCmd(0);
    const QString wide = QString(30, QLatin1Char('x')) + QStringLiteral("\u00e9\u00e9"); // 30 + 2 x 2 bytes
    CUtil::SetPSWStartFlag(1, true, wide);
    gun(1)->HMI_PSW_Charging_Get();
    ASSERT_EQ(QByteArray(gun(1)->gunDataCopy().USER_ID), QByteArray(30, 'x'));
    charging(1);
    ZulChagringForm *again = open(host.get(), 1);
    again->ReceiveValueFromAccountForm(wide);
    EXPECT_EQ(stopRequest(1), 1);
}

// After five wrong stop passwords the password stop is paused, and the stop
// button still answers: it says that entries are paused, until when, and what
// else ends the charge, and takes a card that may end it.
TEST_F(InChargeStop, FiveWrongPasswordsPauseThePasswordStopAndTheScreenSaysWhy)
{
    testsupport::FakeClock clock(pausedFrom());
    testsupport::ScopedClock useClock(clock);
    g_SYS_pileparam[0].one_click_start = 0;
    startedBy(1, 4, "4711");
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);
    QSignalSpy refused(form, SIGNAL(passwordError()));

    tap(form, "vlabEnd");
    for (int i = 0; i < stopguard::WRONG_ENTRIES_MAX - 1; ++i)
        form->ReceiveValueFromAccountForm(QStringLiteral("0000"));
    EXPECT_TRUE(form->cardPrompt() == nullptr || !form->cardPrompt()->isVisible());
    // the fifth pauses the password stop, and the screen says so at once
    form->ReceiveValueFromAccountForm(QStringLiteral("0000"));
    EXPECT_EQ(refused.count(), 5);
    expectPausedPrompt(form);
    EXPECT_FALSE(form->passwordPrompt()->isVisible());
    // even the right password no longer stops
    form->ReceiveValueFromAccountForm(QStringLiteral("4711"));
    EXPECT_EQ(stopRequest(1), 0);
    // the stop button opens the same words, not the password prompt
    form->cardPrompt()->hide();
    tap(form, "vlabEnd");
    expectPausedPrompt(form);
    EXPECT_FALSE(form->passwordPrompt()->isVisible());
    EXPECT_EQ(refused.count(), 5) << "no \"wrong password\" for what was not checked";
    EXPECT_EQ(card->GetCardGun(), 1) << "a card that may end the charge is taken";
    form->cardPrompt()->hide();

    // Another gun is not paused.
    startedBy(2, 4, "9999");
    auto otherHost = uitest::makeHost();
    ZulChagringForm *other = open(otherHost.get(), 2);
    tap(other, "vlabEnd");
    EXPECT_TRUE(other->passwordPrompt()->isVisible());
    other->passwordPrompt()->hide();

    // Just before the five minutes end, still paused; then the prompt again.
    clock.advanceMs(stopguard::LOCK_MS - 1000);
    tap(form, "vlabEnd");
    EXPECT_FALSE(form->passwordPrompt()->isVisible());
    form->cardPrompt()->hide();
    clock.advanceMs(1000);
    tap(form, "vlabEnd");
    EXPECT_TRUE(form->passwordPrompt()->isVisible());
    form->ReceiveValueFromAccountForm(QStringLiteral("4711"));
    EXPECT_EQ(stopRequest(1), 1);
}

// A restart keeps the pause (the station can be restarted from outside): the
// screens made anew still refuse the password stop until its end and say
// so, and every wrong entry and refusal leaves its security line. A clock
// set back across the restart cannot make the pause longer than its length.
TEST_F(InChargeStop, APausedPasswordStopOutlastsARestartButNeverItsOwnLength)
{
    CDb::initAllDb();
    const int earlier = securityLines().size();
    testsupport::FakeClock clock(pausedFrom());
    testsupport::ScopedClock useClock(clock);
    g_SYS_pileparam[0].one_click_start = 0;
    for (const qint64 clockStepMs : {0LL, -24LL * 3600 * 1000}) {
        SCOPED_TRACE(clockStepMs);
        clock.setNowMs(pausedFrom());
        gun(1)->setStopCmd(0);
        startedBy(1, 4, "4711");
        gun(1)->updateChargeRecord([&](Gun_Data_record &r) { r.id = clockStepMs == 0 ? 41 : 42; });
        {
            auto host = uitest::makeHost();
            ZulChagringForm *form = open(host.get(), 1);
            tap(form, "vlabEnd");
            for (int i = 0; i < stopguard::WRONG_ENTRIES_MAX; ++i)
                form->ReceiveValueFromAccountForm(QStringLiteral("0000"));
        }
        // the station off (the clock moved meanwhile) and started again
        clock.advanceMs(clockStepMs);
        stopguard::resetAll();
        auto host = uitest::makeHost();
        ZulChagringForm *form = open(host.get(), 1);
        tap(form, "vlabEnd");
        EXPECT_FALSE(form->passwordPrompt() && form->passwordPrompt()->isVisible());
        expectPausedPrompt(form);
        form->ReceiveValueFromAccountForm(QStringLiteral("4711")); // a prompt open across the restart
        EXPECT_EQ(stopRequest(1), 0);
        clock.advanceMs(stopguard::LOCK_MS);
        form->cardPrompt()->hide();
        tap(form, "vlabEnd");
        ASSERT_NE(form->passwordPrompt(), nullptr);
        EXPECT_TRUE(form->passwordPrompt()->isVisible()) << "the pause ends after its own length";
        form->ReceiveValueFromAccountForm(QStringLiteral("4711"));
        EXPECT_EQ(stopRequest(1), 1);
    }
    const QStringList lines = securityLines().mid(earlier);
    ASSERT_EQ(lines.size(), 2 * 6);
    EXPECT_EQ(lines.at(0), QStringLiteral("wrong stop password at gun 1, 1 in a row"));
    EXPECT_EQ(lines.at(4),
              QStringLiteral("wrong stop password at gun 1, 5 in a row: stop by password paused for 300 s"));
    EXPECT_EQ(lines.at(5), QStringLiteral("stop password at gun 1 refused: paused after 5 wrong passwords"));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QLatin1String("0000")) || line.contains(QLatin1String("4711")))
            << line.toStdString();
}

TEST_F(InChargeStop, WrongCountStartsAgainWithTheNextCharge)
{
    g_SYS_pileparam[0].one_click_start = 0;
    startedBy(1, 4, "4711");
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);
    for (int i = 0; i < stopguard::WRONG_ENTRIES_MAX; ++i)
        form->ReceiveValueFromAccountForm(QStringLiteral("0000"));
    ASSERT_TRUE(stopguard::locked(1, 41));
    // The next charge of the gun has its own record id.
    gun(1)->updateChargeRecord([](Gun_Data_record &r) { r.id = 42; });
    tap(form, "vlabEnd");
    ASSERT_NE(form->passwordPrompt(), nullptr);
    EXPECT_TRUE(form->passwordPrompt()->isVisible());
    form->ReceiveValueFromAccountForm(QStringLiteral("4711"));
    EXPECT_EQ(stopRequest(1), 1);
}

TEST_F(InChargeStop, CardStopChoosesTheGunAndShowsTheCardPrompt)
{
    startedBy(2, 1, "E004A1B2C3D4");
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 2);
    tap(form, "vlabEnd");
    EXPECT_EQ(card->GetCardGun(), 2);
    EXPECT_EQ(card->Card_Gun_Mode.load(), 2);
    ASSERT_NE(form->cardPrompt(), nullptr);
    EXPECT_TRUE(form->cardPrompt()->isVisible());
    EXPECT_EQ(form->cardPrompt()->formStatus(), 1);
    EXPECT_EQ(stopRequest(2), 0) << "the card thread stops the charge";
    EXPECT_TRUE(form->isVisible());

    // The refresh while the choice stands keeps the prompt; the card thread
    // clearing its choice closes it at the next tick.
    form->updateDispalyText();
    EXPECT_TRUE(form->cardPrompt()->isVisible());
    card->clear_Kestro_Card_flag();
    form->updateDispalyText();
    EXPECT_FALSE(form->cardPrompt()->isVisible());
}

TEST_F(InChargeStop, FinishedOpensTheBillOnceAndIdleHides)
{
    ASSERT_EQ(CDb::initAllDb(), 1);
    startedBy(1, 3);
    charging(1, [](Gun_Data_struct &d) { d.R_Voltage = 4000; });
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);
    QSignalSpy hidden(form, SIGNAL(returnHide()));
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.Work_Status = WORK_FINISHED;
        d.R_Voltage = 3000;
    });
    form->updateDispalyText();
    ChargeOrderForm *bill = form->billForm();
    ASSERT_NE(bill, nullptr);
    EXPECT_TRUE(bill->isVisible());
    EXPECT_EQ(bill->parentWidget(), host.get());
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_SCREEN);
    EXPECT_FALSE(form->updateTimer()->isActive()) << "the values freeze";
    EXPECT_EQ(text(form, "MLabelValue17"), "300.0");
    int bills = 0;
    for (QWidget *w : host->findChildren<ChargeOrderForm *>())
        bills += w->isVisible() ? 1 : 0;
    EXPECT_EQ(bills, 1);

    // Closing the bill closes the screen.
    QTest::mouseClick(bill->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
    EXPECT_FALSE(bill->isVisible());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    EXPECT_EQ(hidden.count(), 0);

    // Idle: returnHide and closed, at once.
    charging(1);
    open(host.get(), 1, form);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_IDLE; });
    form->updateDispalyText();
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    EXPECT_EQ(text(form, "MLabelValue13"), "00:00:00");
}

// A lost module link ends the charge, but its end waits for the module: the
// screen does not say "Stopping" over figures that no longer move; it says
// that the module cannot be reached, that the station waits for it and that
// the figures are the last it reported, whatever the gun's standard. When
// the wait ends the screen follows the end as for any stop.
TEST_F(InChargeStop, ALostModuleLinkIsToldWhileTheEndWaitsForIt)
{
    ASSERT_EQ(CDb::initAllDb(), 1);
    struct Case {
        int language;
        const char *waiting;
        const char *told;
    } cases[] = {
        {0, "Waiting…", "The charger module cannot be reached: the station waits up to 2 minutes"},
        {1, "等待模块…", "无法连接充电模块：充电桩最多等待2分钟"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        SYSTEM_UI_LANGUAGE = c.language;
        startedBy(1, 1);
        gun(1)->setStopCmd(0);
        auto host = uitest::makeHost();
        ZulChagringForm *form = open(host.get(), 1);
        auto *stop = form->findChild<TouchLabel *>(QStringLiteral("vlabEnd"));
        ASSERT_NE(stop, nullptr);
        EXPECT_TRUE(stop->isEnabled());
        EXPECT_FALSE(shown(form, "vlabAlarmText")) << "no warning on this gun standard";

        // What the gun does when the link goes: a stop request to the module
        // it cannot reach, and the wait.
        gun(1)->setStopCmd(1);
        gun(1)->AwaitingModuleLink.store(true);
        second(form);
        EXPECT_EQ(stop->text(), QString::fromUtf8(c.waiting));
        EXPECT_FALSE(stop->isEnabled());
        EXPECT_FALSE(form->findChild<TouchLabel *>(QStringLiteral("MLabel11"))->isEnabled());
        EXPECT_TRUE(shown(form, "vlabAlarmText"));
        EXPECT_TRUE(text(form, "vlabAlarmText").startsWith(QString::fromUtf8(c.told)))
            << qPrintable(text(form, "vlabAlarmText"));

        // The link back: the station stops the module.
        gun(1)->AwaitingModuleLink.store(false);
        second(form);
        expectStopping(form);
        EXPECT_FALSE(shown(form, "vlabAlarmText"));
        finish(1, 103);
        second(form);
        ASSERT_NE(form->billForm(), nullptr);
        EXPECT_TRUE(form->billForm()->isVisible());
        QTest::mouseClick(form->billForm()->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
    }
    SYSTEM_UI_LANGUAGE = 0;
}

TEST_F(InChargeStop, HomeButtonHidesAndTheChargeGoesOn)
{
    startedBy(1, 3);
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);
    QSignalSpy hidden(form, SIGNAL(returnHide()));
    TouchLabel *home = nullptr;
    for (TouchLabel *t : form->findChildren<TouchLabel *>())
        if (t->name().isEmpty())
            home = t;
    ASSERT_NE(home, nullptr);
    QTest::mouseClick(home, Qt::LeftButton);
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->updateTimer()->isActive());
    EXPECT_EQ(stopRequest(1), 0);
}

TEST_F(InChargeStop, DoubleGunTitleAndPairButtons)
{
    const QString a = chargingtext::gunName(1), b = chargingtext::gunName(2);
    struct Case {
        int gun;
        int twoGunMode;
        int active;
        QString title;
        bool last, next;
        const char *energyCaption;
    } cases[] = {
        {1, 0, 0, a, false, false, "ZulChagringForm.MLabel14"},
        {2, 0, 1, b, false, false, "ZulChagringForm.MLabel14"},
        {1, 1, 1, a + " + " + b, false, false, "ZulChagringForm.MLabel14"},
        {1, 1, 0, a, false, true, "ZulChagringForm.MLabel14"},
        {2, 1, 1, a + " + " + b, false, false, "ZulChagringForm.MLabel14"},
        {2, 1, 0, b, true, false, "ZulChagringForm.MLabelOccupy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "gun " << c.gun << " mode " << c.twoGunMode << " active " << c.active);
        ZulChagringForm::resetCounters();
        for (int g = 1; g <= 2; ++g) {
            g_SYS_QunPARAM[gunIndex(0, g)].two_gun_mod = uint8_t(c.twoGunMode);
            charging(g, [&](Gun_Data_struct &d) {
                d.R_DoubleGunState = uint16_t(c.active);
                d.Charging_Time[2] = uint16_t(10 * g);
                d.used_charging_Energe = 1000u * unsigned(g);
            });
        }
        auto host = uitest::makeHost();
        ZulChagringForm *form = open(host.get(), c.gun);
        EXPECT_EQ(text(form, "vlabGunNo"), c.title);
        EXPECT_EQ(shown(form, "labLast"), c.last);
        EXPECT_EQ(shown(form, "labNext"), c.next);
        EXPECT_EQ(text(form, "MLabel14"), SpecSetting::getMsg(QLatin1String(c.energyCaption)));
        if (QLatin1String(c.energyCaption).endsWith(QLatin1String("Occupy"))) {
            EXPECT_EQ(text(form, "MLabelValue13"), "00:00:10") << "the odd gun's time";
            EXPECT_EQ(text(form, "MLabelValue14"), "---");
        }
    }
}

TEST_F(InChargeStop, EvenGunOfAPairSwitchesToItsPartnerOnThe21stSecond)
{
    for (int g = 1; g <= 2; ++g) {
        g_SYS_QunPARAM[gunIndex(0, g)].two_gun_mod = 1;
        charging(g);
    }
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 2);
    ZulChagringForm::resetCounters(); // from here, one refresh a second
    for (int second = 1; second <= 20; ++second)
        form->updateDispalyText();
    EXPECT_EQ(form->gunNo(), 2);
    form->updateDispalyText();
    EXPECT_EQ(form->gunNo(), 1) << "21st second";
    EXPECT_TRUE(shown(form, "labNext"));
    EXPECT_EQ(ZulChagringForm::pairSwitchCount(), 0);
    // The odd gun stays.
    for (int second = 0; second < 30; ++second)
        form->updateDispalyText();
    EXPECT_EQ(form->gunNo(), 1);
}

TEST_F(InChargeStop, PairNavigationStaysWithinTheConfiguredGuns)
{
    setGuns(3);
    for (int g = 1; g <= 3; ++g) {
        g_SYS_QunPARAM[gunIndex(0, g)].two_gun_mod = 1;
        charging(g);
    }
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 3);
    EXPECT_FALSE(shown(form, "labNext")) << "the last configured gun is odd: no partner";
    // the arrows below are hidden, no finger reaches them: the slot's own guard
    form->on_TouchLabel_click(QStringLiteral("labNext"));
    EXPECT_EQ(form->gunNo(), 3);
    form->setGunNo(1);
    EXPECT_FALSE(shown(form, "labLast"));
    form->on_TouchLabel_click(QStringLiteral("labLast"));
    EXPECT_EQ(form->gunNo(), 1);
    ASSERT_TRUE(shown(form, "labNext"));
    QTest::mouseClick(form->findChild<TouchLabel *>(QStringLiteral("labNext")), Qt::LeftButton);
    EXPECT_EQ(form->gunNo(), 2);
}

TEST_F(InChargeStop, GunZeroChangesNothing)
{
    charging(1, [](Gun_Data_struct &d) { d.R_Voltage = 4000; });
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);
    form->setGunNo(0);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_Voltage = 1000; });
    form->updateDispalyText();
    EXPECT_EQ(text(form, "MLabelValue17"), "400.0");
}
