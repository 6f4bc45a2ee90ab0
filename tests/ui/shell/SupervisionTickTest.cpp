// The main window's 500 ms tick, driven tick by tick: the emergency-stop
// latch and its unlock, the password-start lock, memory and disk, the clock
// check and the clock setting, the reservation text, the card pop-up with the
// real card thread, and the daily maintenance check with its question.
#include "HomeFixture.h"

#include "AccountForm.h"
#include "SetDatetimeForm.h"
#include "Taps.h"
#include "dialogs/ConfirmMsgForm.h"
#include "dialogs/DispalyVardNoForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "records/GunRecords.h"
#include "records/SharedStatics.h"
#include "widgets/PasswdLineEdit.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

const QString kEmergencyKey = QStringLiteral("SYS/manually_clear_emergency_stop");

// A fake clock that runs a hook after each of the card thread's one-second
// waits, so that the tick can run while the card waits for a gun.
class HookClock : public testsupport::FakeClock {
public:
    explicit HookClock(qint64 startMs) : FakeClock(startMs, 0) {}
    void sleepMs(quint32 ms) override
    {
        FakeClock::sleepMs(ms);
        ++sleeps;
        if (hook)
            hook(sleeps);
    }
    std::function<void(int)> hook;
    int sleeps = 0;
};

QByteArray freeOutput(int usedPercent)
{
    return QStringLiteral("              total        used        free      shared  buff/cache   available\n"
                          "Mem:           1000  %1          10           1          30          20\n")
        .arg(usedPercent * 10)
        .toLatin1();
}

QByteArray dfOutput(int usedPercent)
{
    // used and available in kB; the partition's total is their sum
    return QStringLiteral("Filesystem     1K-blocks    Used Available Use%% Mounted on\n"
                          "/dev/mmcblk0p6    1024000  %1  %2  0%% /data\n")
        .arg(usedPercent * 10240)
        .arg((100 - usedPercent) * 10240)
        .toLatin1();
}

// The maintenance screen as its opener sees it: records the grants given
// and the text runs; its close acts as the screen's.
class RecordingMaintainForm : public IMaintainSetForm {
public:
    explicit RecordingMaintainForm(QWidget *parent) : IMaintainSetForm(parent), m_timer(new QTimer(this))
    {
        setWindowTitle(QStringLiteral("MaintainSetForm"));
        setGeometry(0, 0, 1280, 720);
    }
    QTimer *refreshTimer() override { return m_timer; }
    void setMeterEditGrant(bool granted) override { grants.append(granted); }
    void initUIText() override { ++textRuns; }
    void closeByTouch()
    {
        m_timer->stop();
        close();
        emit returnClose();
    }

    QList<bool> grants;
    int textRuns = 0;

private:
    QTimer *m_timer;
};

} // namespace

class SupervisionTick : public HomeTest {
protected:
    void pressEmergencyStop(bool pressed)
    {
        gun(1)->updateGunData([=](Gun_Data_struct &d) {
            d.R_SignalBits = uint16_t(pressed ? (d.R_SignalBits | 0x80) : (d.R_SignalBits & ~0x80));
        });
    }
    // Memory and disk use as the board's commands report them.
    void useOfBoard(int memory, int disk)
    {
        boardUse.reset();
        boardUse = std::make_unique<testsupport::RecordingRunner>();
        boardUse->expectAny(QStringLiteral("free"), freeOutput(memory)).expectAny(QStringLiteral("df"), dfOutput(disk));
    }
    std::unique_ptr<testsupport::RecordingRunner> boardUse;

    // The code typed on the prompt's keyboard, OK, then the prompt's confirm.
    static void enterOnPrompt(IAccountForm *opened, const QString &code)
    {
        auto *prompt = dynamic_cast<AccountForm *>(opened);
        ASSERT_TRUE(prompt) << "the registered prompt";
        ASSERT_TRUE(uitest::tap(prompt->passwordField()));
        ASSERT_TRUE(prompt->keyboard()) << "a tap on the field opens the keyboard";
        uitest::typeAndOk(prompt->keyboard(), code);
        EXPECT_EQ(prompt->passwordField()->text(), code);
        uitest::tap(prompt->confirmButton());
    }
};

// With the lock on, a press is latched (stored once) and outlives the
// release; with the lock off the label follows the button tick by tick.
TEST_F(SupervisionTick, EmergencyStopLabelFollowsTheLockSetting)
{
    struct Case {
        int lock;
        QList<int> pressed; // per tick
        QList<bool> labelShown; // after each tick
        QString stored; // the file's latch afterwards
    };
    const QList<Case> cases = {
        {1, {1, 1, 0, 0}, {true, true, true, true}, "1"},
        {0, {1, 0, 1, 0}, {true, false, true, false}, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lock);
        pressEmergencyStop(false);
        auto w = build(QStringLiteral("[EStop_Lock]\nemergency_stop_Lock_Enable=%1\n").arg(c.lock));
        for (int i = 0; i < c.pressed.size(); ++i) {
            pressEmergencyStop(c.pressed[i]);
            tick(*w);
            EXPECT_EQ(!w->vlabEmergencyFault->isHidden(), c.labelShown[i]) << "tick " << i + 1;
            if (i == 0 && c.lock == 1) {
                EXPECT_EQ(dcValue(kEmergencyKey), QStringLiteral("1"));
                EXPECT_EQ(g_SYS_pileparam[0].manually_clear_emergency_stop, 1);
                // a later tick does not store it again
                setDcValue(QStringLiteral("SYS"), QStringLiteral("manually_clear_emergency_stop"),
                           QStringLiteral("kept"));
            }
        }
        EXPECT_EQ(dcValue(kEmergencyKey), c.lock == 1 ? QStringLiteral("kept") : c.stored);
    }
}

// The unlock code is the service time code of the current minute (the
// fixture's clock: the 5th, 14:07) with the button released.
TEST_F(SupervisionTick, EmergencyStopUnlockNeedsTheCodeOfThisMinuteAndAReleasedButton)
{
    struct Case {
        QString code;
        bool stillPressed;
        QString message; // language key of the header message, empty for none
        bool cleared;
    };
    const QList<Case> cases = {
        {"051407", false, "", true},
        {"051407", true, "mainwidget.vMessage3", false},
        {"051406", false, "mainwidget.vMessage1", false},
        {"000000", false, "mainwidget.vMessage1", false},
        {"051407 ", false, "mainwidget.vMessage1", false},
        {" 051407", false, "mainwidget.vMessage1", false},
        {"", false, "mainwidget.vMessage1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(("'" + c.code + "'").toStdString());
        pressEmergencyStop(false);
        auto w = build(
            QStringLiteral("[EStop_Lock]\nemergency_stop_Lock_Enable=1\n[SYS]\nmanually_clear_emergency_stop=1\n"));
        w->show();
        tick(*w);
        ASSERT_TRUE(uitest::tap(w->vlabEmergencyFault));
        ASSERT_NE(shown(*w, "AccountForm"), nullptr);
        EXPECT_EQ(iswichSetCVDEnable, OVERLAY_PROMPT);
        EXPECT_EQ(w->m_accountForm->countdownLabel()->count(), 30);

        pressEmergencyStop(c.stillPressed);
        QSignalSpy messages(w.get(), SIGNAL(returnMessage(QString)));
        enterOnPrompt(w->m_accountForm, c.code);
        EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
        if (c.message.isEmpty())
            EXPECT_EQ(messages.count(), 0);
        else {
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.at(0).at(0).toString(), SpecSetting::getMsg(c.message));
        }
        EXPECT_EQ(g_SYS_pileparam[0].manually_clear_emergency_stop, c.cleared ? 0 : 1);
        EXPECT_EQ(dcValue(kEmergencyKey), c.cleared ? QStringLiteral("0") : QStringLiteral("1"));
        EXPECT_EQ(w->vlabEmergencyFault->isHidden(), c.cleared);
        tick(*w);
        EXPECT_EQ(w->vlabEmergencyFault->isHidden(), c.cleared) << "the next tick agrees";
    }
}

// Five failures lock the password start until the 602nd tick; fewer
// failures are forgotten after 601 ticks without a new one.
TEST_F(SupervisionTick, PasswordStartLockCountsTicks)
{
    auto w = build();
    gun(1)->PswFailCount.store(5);
    gun(2)->PswFailCount.store(4);
    tick(*w);
    EXPECT_EQ(iPassForbidden[1], 1);
    EXPECT_EQ(iPassForbidden[2], 0);
    for (int t = 2; t <= 601; ++t)
        w->CheckGunStatus();
    EXPECT_EQ(iPassForbidden[1], 1) << "still locked after 601 ticks";
    EXPECT_EQ(gun(1)->PswFailCount.load(), 5u);
    EXPECT_EQ(gun(2)->PswFailCount.load(), 4u) << "failures kept for 601 ticks";
    w->CheckGunStatus();
    EXPECT_EQ(iPassForbidden[1], 0);
    EXPECT_EQ(gun(1)->PswFailCount.load(), 0u);
    EXPECT_EQ(gun(2)->PswFailCount.load(), 0u);
    EXPECT_EQ(iPassForbidden_mir[1], 0);
    EXPECT_EQ(iPassWordLockCnt_mir[1], 0);

    // a new failure restarts the countdown of the remembered ones
    gun(2)->PswFailCount.store(3);
    for (int t = 1; t <= 400; ++t)
        w->CheckGunStatus();
    gun(2)->PswFailCount.store(4);
    for (int t = 1; t <= 400; ++t)
        w->CheckGunStatus();
    EXPECT_EQ(gun(2)->PswFailCount.load(), 4u);
    EXPECT_EQ(iPassForbidden[2], 0);
}

// Event 9 once per excess, on an OCPP 1.6 pile only; armed again only after
// both figures fell below 50 %.
TEST_F(SupervisionTick, MemoryExhaustionIsReportedOncePerExcess)
{
    struct Step {
        int memory;
        int disk;
        QList<int> events;
    };
    const QList<Step> steps = {
        {96, 10, {9}}, {96, 10, {}}, {60, 10, {}}, {96, 10, {}},
        {40, 60, {}},  {96, 10, {}}, {40, 10, {}}, {10, 97, {9}},
    };
    struct Pile {
        int platform;
        int version;
        bool reports;
    };
    for (const Pile &p : {Pile{0, 1, true}, Pile{0, 2, false}, Pile{1, 1, false}}) {
        SCOPED_TRACE(QStringLiteral("platform %1 version %2").arg(p.platform).arg(p.version).toStdString());
        g_SYS_pileparam[0].PlatformType = uint8_t(p.platform);
        g_SYS_pileparam[0].ocppVersion = uint8_t(p.version);
        isMemExhaustion = 0;
        auto w = build();
        clearRaised();
        for (const Step &s : steps) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(s.memory).arg(s.disk).toStdString());
            useOfBoard(s.memory, s.disk);
            w->getMemoryAndDiskMessage();
            EXPECT_EQ(raised(), p.reports ? s.events : QList<int>());
            clearRaised();
        }
        EXPECT_EQ(strMemoryUseRate, QStringLiteral("10.00 %"));
        EXPECT_EQ(strHarddiskUseRate, QStringLiteral("97.00 %"));
        boardUse.reset();
    }
}

// A board whose figures cannot be read (no data partition in the disk list,
// no memory line) shows them as unknown, never as 0.00 %.
TEST_F(SupervisionTick, UnreadableUseFiguresShowAsUnknown)
{
    auto w = build();
    boardUse = std::make_unique<testsupport::RecordingRunner>();
    boardUse->expectAny(QStringLiteral("free"), QByteArray("total\n"))
        .expectAny(QStringLiteral("df"), QByteArray("Filesystem 1K-blocks Used Available Use% Mounted on\n"
                                                    "/dev/sda1 1000 500 500 50% /\n"));
    w->getMemoryAndDiskMessage();
    EXPECT_EQ(strMemoryUseRate, QStringLiteral("-"));
    EXPECT_EQ(strHarddiskUseRate, QStringLiteral("-"));
    useOfBoard(30, 40);
    w->getMemoryAndDiskMessage();
    EXPECT_EQ(strMemoryUseRate, QStringLiteral("30.00 %"));
    EXPECT_EQ(strHarddiskUseRate, QStringLiteral("40.00 %"));
    boardUse.reset();
}

// The tick looks at memory and disk every 602 ticks only.
TEST_F(SupervisionTick, MemoryCheckRunsEvery602Ticks)
{
    auto w = build();
    runner.clearCalls();
    auto frees = [this] {
        int n = 0;
        for (const testsupport::RecordedCommand &c : runner.calls())
            n += c.program == QLatin1String("free") ? 1 : 0;
        return n;
    };
    for (int t = 1; t <= 601; ++t)
        w->CheckGunStatus();
    EXPECT_EQ(frees(), 0);
    w->CheckGunStatus();
    EXPECT_EQ(frees(), 1);
    for (int t = 1; t <= 602; ++t)
        w->CheckGunStatus();
    EXPECT_EQ(frees(), 2);
}

// Before 2023-02-25 the clock has not been set: the date form comes back on
// every tick with a fresh 60 s countdown.
TEST_F(SupervisionTick, UnsetClockShowsTheDateFormOnEveryTick)
{
    clock.setNowMs(QDateTime(QDate(2023, 2, 24), QTime(23, 59, 0)).toMSecsSinceEpoch());
    auto w = build();
    tick(*w);
    ASSERT_NE(w->m_datetimeForm, nullptr);
    QWidget *form = shown(*w, "SetDatetimeForm");
    ASSERT_EQ(form, w->m_datetimeForm);
    EXPECT_EQ(form->geometry(), SpecSetting::getRect(QStringLiteral("mainwidget/pSetDatetimeForm")));
    EXPECT_EQ(w->m_datetimeForm->countdownLabel()->count(), 60);

    // A shown form stays as the operator leaves it: the next tick neither
    // wipes a typed value nor starts the countdown again.
    auto *dated = dynamic_cast<SetDatetimeForm *>(w->m_datetimeForm);
    ASSERT_NE(dated, nullptr);
    QTest::mouseClick(dated->valueLabel(SetDatetimeForm::Hour), Qt::LeftButton);
    ASSERT_TRUE(dated->keyboard());
    for (const char *key : {"clear", "n9", "ok"})
        QTest::mouseClick(dated->keyboard()->findChild<TouchLabel *>(QLatin1String(key)), Qt::LeftButton);
    dated->countdownLabel()->resetLimit(12, QString());
    tick(*w);
    EXPECT_EQ(dated->valueLabel(SetDatetimeForm::Hour)->text(), QStringLiteral("9"));
    EXPECT_EQ(dated->countdownLabel()->count(), 12);

    form->hide();
    w->m_datetimeForm->countdownLabel()->resetLimit(12, QString());
    tick(*w);
    EXPECT_EQ(shown(*w, "SetDatetimeForm"), form) << "the same form again";
    EXPECT_EQ(w->m_datetimeForm->countdownLabel()->count(), 60);

    clock.setNowMs(QDateTime(QDate(2023, 2, 25), QTime(0, 0, 0)).toMSecsSinceEpoch());
    form->hide();
    tick(*w);
    EXPECT_EQ(shown(*w, "SetDatetimeForm"), nullptr);

    auto fresh = build();
    tick(*fresh);
    EXPECT_EQ(fresh->m_datetimeForm, nullptr);
}

// The date form's answer sets the system clock and the hardware clock;
// event 4 only when both took it.
TEST_F(SupervisionTick, DateFormSetsTheClockAndReportsOnlyASuccess)
{
    struct Case {
        const char *name;
        QDate date;
        QTime time;
        int dateExit;
        int hwclockExit;
        QStringList lines;
        QList<int> events;
    };
    const QStringList both = {"date -s '2024-05-06 07:08:09'", "hwclock -w"};
    const QList<Case> cases = {
        {"accepted", QDate(2024, 5, 6), QTime(7, 8, 9), 0, 0, both, {4}},
        {"date refused", QDate(2024, 5, 6), QTime(7, 8, 9), 1, 0, {"date -s '2024-05-06 07:08:09'"}, {}},
        {"hwclock failed", QDate(2024, 5, 6), QTime(7, 8, 9), 0, 1, both, {}},
        {"invalid date", QDate(2024, 2, 30), QTime(7, 8, 9), 0, 0, {}, {}},
        {"invalid time", QDate(2024, 5, 6), QTime(25, 0, 0), 0, 0, {}, {}},
    };
    g_SYS_pileparam[0].PlatformType = 0;
    g_SYS_pileparam[0].ocppVersion = 1;
    auto w = build();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RecordingRunner commands;
        commands.expectAny(QStringLiteral("date"), QByteArray(), c.dateExit)
            .expectAny(QStringLiteral("hwclock"), QByteArray(), c.hwclockExit);
        clearRaised();
        // the date form's answer, also one its own checks would not let through
        w->ReceiveSetDatetimeFormSingal(c.date, c.time);
        EXPECT_EQ(commands.lines(), c.lines);
        EXPECT_EQ(raised(), c.events);
    }

    // the date form's own answer reaches the slot: the unset clock's date
    // is refused, a set year is handed on
    clock.setNowMs(QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch());
    tick(*w);
    testsupport::RecordingRunner commands;
    commands.expectAny(QStringLiteral("date")).expectAny(QStringLiteral("hwclock"));
    auto *form = dynamic_cast<SetDatetimeForm *>(w->m_datetimeForm);
    ASSERT_NE(form, nullptr) << "the registered date form";
    w->show();
    uitest::tap(form->countdownLabel());
    EXPECT_TRUE(commands.lines().isEmpty());
    tick(*w);
    ASSERT_TRUE(form->isVisible()) << "back on the next tick";
    uitest::tap(form->valueLabel(SetDatetimeForm::Year));
    uitest::typeAndOk(form->keyboard(), QStringLiteral("2024"));
    EXPECT_EQ(form->valueLabel(SetDatetimeForm::Year)->text(), QStringLiteral("2024"));
    uitest::tap(form->countdownLabel());
    EXPECT_EQ(commands.lines(), QStringList({"date -s '2024-01-02 03:04:05'", "hwclock -w"}));
}

TEST_F(SupervisionTick, ReservedPileShowsItsExpiry)
{
    auto w = build();
    const QString caption = SpecSetting::getMsg(QStringLiteral("mainwidget.MPileLabel"));
    const uint32_t expiry = uint32_t(QDateTime(QDate(2024, 3, 5), QTime(15, 7, 0)).toSecsSinceEpoch());
    gun(0)->updateGunData([=](Gun_Data_struct &d) {
        d.Work_Status = WORK_RESERVED;
        d.Reserve.expiryDate = expiry;
    });
    // Local clock time, with the date only when it is not today.
    const struct {
        QDateTime now;
        const char *shown;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(9, 30)), "15:07"},
        {QDateTime(QDate(2024, 3, 4), QTime(23, 50)), "2024-03-05 15:07"},
    };
    for (const auto &c : cases) {
        clock.setNowMs(c.now.toMSecsSinceEpoch());
        tick(*w);
        EXPECT_EQ(w->MPileLabel->text(), caption + QLatin1String(c.shown)) << c.shown;
    }
    gun(0)->updateGunData([](Gun_Data_struct &d) { d.Reserve.expiryDate = 0; });
    tick(*w);
    EXPECT_EQ(w->MPileLabel->text(), caption + QStringLiteral("2024-03-05 15:07")) << "an expiry of 0 keeps the text";
    gun(0)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_IDLE; });
    tick(*w);
    EXPECT_EQ(w->MPileLabel->text(), QString());
}

// The card road with the real card thread: the tick runs during the card
// thread's waits for the user's gun choice.
class CardRoad : public SupervisionTick {
protected:
    void SetUp() override
    {
        SupervisionTick::SetUp();
        hookClock = std::make_unique<HookClock>(clock.nowMs());
        scoped = std::make_unique<testsupport::ScopedClock>(*hookClock);
    }
    void TearDown() override
    {
        scoped.reset();
        SupervisionTick::TearDown();
    }
    // The card thread takes the swipe and waits for a choice.
    void waitForChoice(const std::function<void(int)> &duringWait)
    {
        card->Kestro_Card_LC();
        ASSERT_EQ(card->Card_LC.load(), 1);
        hookClock->hook = duringWait;
        card->Kestro_Card_LC();
        hookClock->hook = nullptr;
    }
    std::unique_ptr<HookClock> hookClock;
    std::unique_ptr<testsupport::ScopedClock> scoped;
};

TEST_F(CardRoad, PopUpShowsOnceAndClosesWhenTheCardThreadGivesUp)
{
    struct Case {
        int overlayBefore;
        int overlayShowing;
        int overlayAfter;
    };
    for (const Case &c :
         {Case{OVERLAY_NONE, OVERLAY_CARD, OVERLAY_NONE}, Case{OVERLAY_SCREEN, OVERLAY_SCREEN, OVERLAY_SCREEN}}) {
        SCOPED_TRACE(c.overlayBefore);
        auto w = build();
        iswichSetCVDEnable = c.overlayBefore;
        isCardActive = 0;
        swipeAtPile("CARD-1");
        QString firstText;
        waitForChoice([&](int second) {
            if (second == 1) {
                tick(*w);
                ASSERT_NE(w->m_cardNoForm, nullptr);
                EXPECT_FALSE(w->m_cardNoForm->isHidden());
                EXPECT_EQ(isCardActive, 1);
                EXPECT_EQ(iswichSetCVDEnable, c.overlayShowing);
                firstText = w->m_cardNoForm->cardNumberLabel()->text();
                EXPECT_TRUE(firstText.endsWith(QStringLiteral("****RD-1"))) << "the last four only";
                // Clear of the tiles' status labels under it.
                int labels = 0;
                for (QLabel *l : w->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^Gun1Label\\d+$")))) {
                    if (!l->isVisibleTo(w.get()))
                        continue;
                    ++labels;
                    const QRect at(l->mapTo(w.get(), QPoint()), l->size());
                    EXPECT_FALSE(at.intersects(w->m_cardNoForm->geometry())) << qPrintable(l->objectName());
                }
                EXPECT_GT(labels, 0);
                // a changed number is only stored by the later ticks
                std::strncpy(g_SYS_pileData[0].Received_cardNumber[0], "CARD-2", ID_TOKEN_SIZE - 1);
            } else if (second == 2) {
                tick(*w);
                EXPECT_EQ(w->m_cardNoForm->cardNumber(), QStringLiteral("CARD-2"));
                EXPECT_EQ(w->m_cardNoForm->cardNumberLabel()->text(), firstText) << "shown once, not again";
            }
        });
        EXPECT_EQ(hookClock->sleeps, 30) << "the card thread gave up after its 30 s";
        hookClock->sleeps = 0;
        tick(*w);
        EXPECT_TRUE(w->m_cardNoForm->isHidden());
        EXPECT_EQ(isCardActive, 0);
        EXPECT_EQ(iswichSetCVDEnable, c.overlayAfter);
    }
}

TEST_F(CardRoad, ChosenGunClosesThePopUpAndMarksTheCardToken)
{
    auto w = build();
    w->show();
    gun(2)->Charge_DATA.IdTokenType = 0;
    swipeAtPile("CARD-7");
    waitForChoice([&](int second) {
        if (second == 1) {
            tick(*w);
            ASSERT_FALSE(w->m_cardNoForm->isHidden());
        } else if (second == 2) {
            w->m_maintenanceDue = true;
            w->vlabMainMessage->hide();
            tapTile(*w, 2);
            EXPECT_EQ(shownTitles(*w), "DispalyVardNoForm") << "no screen opens for a waiting card";
            w->ReadCardSignal();
            EXPECT_TRUE(w->m_cardNoForm->isHidden());
            EXPECT_EQ(w->m_currentGun, 2);
            EXPECT_TRUE(w->vlabMainMessage->isHidden()) << "the message step waits for the next tick";
        }
    });
    EXPECT_EQ(gun(2)->Charge_DATA.IdTokenType, 2);
    EXPECT_EQ(g_SYS_pileData[0].Received_cardStartup[2].load(), 1) << "the card went to gun 2";
    tick(*w);
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    EXPECT_FALSE(w->vlabMainMessage->isHidden());
}

// The daily check reads the maintenance date and period; the next one runs
// on the next day only.
TEST_F(SupervisionTick, MaintenanceIsCheckedOnceADay)
{
    struct Case {
        QString date;
        int days;
        bool due;
    };
    const QList<Case> cases = {
        {"20240305", 0, true},  {"20240224", 10, true},  {"20240225", 10, false},
        {"20240101", 10, true}, {"20240305", 90, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.date + QLatin1Char('/') + QString::number(c.days)).toStdString());
        auto w = build(QStringLiteral("[SYS]\nmaintenance_date=%1\nmaintenance_days=%2\n").arg(c.date).arg(c.days));
        // the check is the tick's third step, the message its first
        tick(*w, 2);
        EXPECT_EQ(w->m_maintenanceDue, c.due);
        EXPECT_EQ(w->vlabMainMessage->isHidden(), !c.due);
        if (c.due) {
            EXPECT_EQ(w->vlabMainMessage->text(),
                      SpecSetting::getMsg(QStringLiteral("MaintainSetForm.vlabMainMessage")));
        }
    }

    auto w = build(QStringLiteral("[SYS]\nmaintenance_date=20240101\nmaintenance_days=10\n"));
    tick(*w);
    ASSERT_TRUE(w->m_maintenanceDue);
    setDcValue(QStringLiteral("SYS"), QStringLiteral("maintenance_date"), QStringLiteral("20240305"));
    clock.advanceMs(9 * 3600 * 1000LL); // 23:07 the same day
    tick(*w);
    EXPECT_TRUE(w->m_maintenanceDue) << "checked once a day";
    clock.advanceMs(3600 * 1000LL); // 00:07 the next day
    tick(*w, 2);
    EXPECT_FALSE(w->m_maintenanceDue);
    EXPECT_TRUE(w->vlabMainMessage->isHidden());
}

TEST_F(SupervisionTick, MaintenanceQuestionOpensTheScreenOrPausesTheMessage)
{
    ScreenFactory::maintainSetForm.set(
        [](QWidget *parent) -> IMaintainSetForm * { return new RecordingMaintainForm(parent); });
    auto w = build(QStringLiteral("[SYS]\nmaintenance_date=20240101\nmaintenance_days=10\n"));
    w->show();
    tick(*w, 2);
    ASSERT_FALSE(w->vlabMainMessage->isHidden());

    // confirmed: the maintenance screen at overlay 2, back to 0 on its close
    ASSERT_TRUE(uitest::tap(w->vlabMainMessage));
    ASSERT_NE(w->m_confirmForm, nullptr);
    EXPECT_TRUE(w->m_confirmForm->isVisible());
    EXPECT_EQ(w->m_confirmForm->geometry(), SpecSetting::getRect(QStringLiteral("QRcodeOrSwipeCard/pConfirmMsgForm")));
    EXPECT_TRUE(w->m_confirmForm->messageLabel()->text().contains(
        SpecSetting::getMsg(QStringLiteral("mainwidget.vTextMaintainSet"))));
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_PROMPT);
    uitest::tap(w->m_confirmForm->confirmButton());
    auto *maintenance = dynamic_cast<RecordingMaintainForm *>(w->m_maintainForm);
    ASSERT_NE(maintenance, nullptr);
    EXPECT_NE(shown(*w, "MaintainSetForm"), nullptr);
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_PROMPT);
    EXPECT_FALSE(maintenance->grants.contains(true)) << "no password was asked: no meter-edit grant";
    EXPECT_EQ(maintenance->textRuns, 1);
    EXPECT_TRUE(maintenance->refreshTimer()->isActive());
    EXPECT_EQ(maintenance->pos(),
              QPoint(0, SpecSetting::getMaxNumSize(QStringLiteral("ChargeRecordForm/ChargeRecordForm_MoveNum"))));
    maintenance->closeByTouch();
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);

    // cancelled: hidden, and the running tick keeps it hidden until the pause ended
    ASSERT_TRUE(uitest::tap(w->vlabMainMessage));
    uitest::tap(w->m_confirmForm->cancelButton());
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    EXPECT_TRUE(w->vlabMainMessage->isHidden());
    ASSERT_NE(w->m_maintenancePauseTimer, nullptr);
    EXPECT_TRUE(w->m_maintenancePauseTimer->isSingleShot());
    EXPECT_EQ(w->m_maintenancePauseTimer->interval(), 120000);
    tick(*w, 3);
    EXPECT_TRUE(w->vlabMainMessage->isHidden());
    QMetaObject::invokeMethod(w->m_maintenancePauseTimer, "timeout");
    EXPECT_FALSE(w->vlabMainMessage->isHidden());
    tick(*w);
    EXPECT_FALSE(w->vlabMainMessage->isHidden()) << "shown while maintenance is due";

    // a module message is shown whatever the maintenance state
    gun(0)->updateGunData([](Gun_Data_struct &d) { d.CCM_PileByte = 3; });
    tick(*w);
    EXPECT_TRUE(w->m_moduleMessage);
    EXPECT_EQ(w->vlabMainMessage->text(), SpecSetting::getMsg(QStringLiteral("mainwidget.vlabMainMessage")));
}

// What the tick and the home labels put over the home screen, under the
// default theme in both languages.
class HomeOverlayScreens : public SupervisionTick {
protected:
    QList<uitest::ScreenState> states()
    {
        auto window = [this](const QString &extra) {
            tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"),
                           QStringLiteral("[SYS]\nlanguage=%1\npileCode=T1000000000042\n%2")
                               .arg(SYSTEM_UI_LANGUAGE)
                               .arg(extra)
                               .toUtf8());
            for (int g = 1; g <= 2; ++g)
                setGun(g, 1, 0);
            auto w = build(QString());
            for (QLineEdit *latch : w->m_gunStandardEdit)
                latch->setText(QStringLiteral("0"));
            return w;
        };
        return {
            {QStringLiteral("card_popup"),
             [this, window]() -> std::unique_ptr<QWidget> {
                 auto w = window(QString());
                 swipeAtPile("1234567890ABCDEF");
                 card->HMI_Signal.store(1);
                 tick(*w);
                 card->HMI_Signal.store(0);
                 return w;
             }},
            {QStringLiteral("maintenance_question"),
             [window]() -> std::unique_ptr<QWidget> {
                 auto w = window(QStringLiteral("maintenance_date=20240101\nmaintenance_days=10\n"));
                 tick(*w, 2);
                 w->show();
                 uitest::tap(w->vlabMainMessage);
                 if (!w->m_confirmForm) {
                     ADD_FAILURE() << "the message's tap opened no question";
                     return w;
                 }
                 // the question is a window of its own over the full-screen
                 // main window: drawn into it here at the same place
                 const QRect rect = w->m_confirmForm->geometry();
                 w->m_confirmForm->setParent(w.get(), Qt::Widget | Qt::FramelessWindowHint);
                 w->m_confirmForm->setGeometry(rect);
                 w->m_confirmForm->show();
                 return w;
             }},
            {QStringLiteral("emergency_stop_latched"),
             [this, window]() -> std::unique_ptr<QWidget> {
                 auto w = window(QStringLiteral("[EStop_Lock]\nemergency_stop_Lock_Enable=1\n"));
                 pressEmergencyStop(true);
                 tick(*w);
                 pressEmergencyStop(false);
                 tick(*w);
                 return w;
             }},
            {QStringLiteral("reserved_pile"),
             [window]() -> std::unique_ptr<QWidget> {
                 auto w = window(QString());
                 gun(0)->updateGunData([](Gun_Data_struct &d) {
                     d.Work_Status = WORK_RESERVED;
                     d.Reserve.expiryDate = uint32_t(QDateTime(QDate(2024, 3, 5), QTime(15, 7, 0)).toSecsSinceEpoch());
                 });
                 tick(*w);
                 gun(0)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_IDLE; });
                 return w;
             }},
        };
    }
};

TEST_F(HomeOverlayScreens, CleanInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("mainwidget_overlays"), states());
}

TEST_F(HomeOverlayScreens, Screenshots)
{
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("mainwidget_overlays"), states()).size(),
              4 * uitest::languageCount());
}
