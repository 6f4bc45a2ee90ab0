// The date and time dialog: the field checks, the keypad, and what OK and
// the countdown hand on to the clock's receivers.
#include "SettingsDialogFixture.h"

#include "SetDatetimeForm.h"
#include "TransmitSignals.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchLabel.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const char *const kValueNames[] = {"vlabYearValue", "vlabMonthValue",  "vlabDayValue",
                                   "vlabHourValue", "vlabMinuteValue", "vlabSecondValue"};

class DatetimeDialog : public SettingsDialogTest {
protected:
    // Built and opened as its openers do.
    SetDatetimeForm *open(SetDatetimeForm *form = nullptr)
    {
        if (!form)
            form = new SetDatetimeForm(SpecSetting::getRect(QStringLiteral("mainwidget/pSetDatetimeForm")), host.get());
        form->initUIText();
        form->countdownLabel()->resetLimit(60, QString());
        form->countdownLabel()->restartTimer();
        host->show();
        form->show();
        return form;
    }
    // A value confirmed on the keypad.
    static void enter(SetDatetimeForm *form, SetDatetimeForm::Field field, const QString &text)
    {
        form->ReceiveValueFromKeyBoard(QLatin1String(kValueNames[field]), text);
    }
    static QString shown(SetDatetimeForm *form, SetDatetimeForm::Field field)
    {
        return form->valueLabel(field)->text();
    }
    // The dialog's second step, after the test clock moved.
    static void tickSecond(SetDatetimeForm *form)
    {
        for (QTimer *t : form->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
            if (t->interval() == 1000 && t->isActive())
                QMetaObject::invokeMethod(t, "timeout");
    }
    static void tapKey(SetDatetimeForm *form, const char *key)
    {
        auto *k = form->keyboard()->findChild<TouchLabel *>(QLatin1String(key));
        ASSERT_TRUE(k) << key;
        QTest::mouseClick(k, Qt::LeftButton);
    }
};

} // namespace

// Each field's own check, one entry at a time on a dialog built at
// 2024-03-05 14:07:30.
TEST_F(DatetimeDialog, EachFieldIsCheckedByItsLengthAndRange)
{
    using F = SetDatetimeForm;
    const struct {
        F::Field field;
        const char *text;
        bool accepted;
    } cases[] = {
        {F::Month, "13", false}, {F::Month, "12", true},   {F::Month, "-1", false},   {F::Month, "", false},
        {F::Day, "0", false},    {F::Day, "32", false},    {F::Day, "31", true},      {F::Day, "-1", false},
        {F::Hour, "24", false},  {F::Hour, "0", true},     {F::Hour, "00", true},     {F::Hour, "000", false},
        {F::Hour, "-1", false},  {F::Minute, "60", false}, {F::Minute, "59", true},   {F::Minute, "000", false},
        {F::Minute, "", false},  {F::Second, "60", false}, {F::Second, "00", true},   {F::Second, "-1", false},
        {F::Second, "x", false}, {F::Year, "24", false},   {F::Year, "20245", false}, {F::Year, "2025", true},
        {F::Year, "", false},
    };
    // A refusal names the field and what it takes (March has 31 days).
    const char *const takes[] = {"Year: 2023 to 2099", "Month: 1 to 12",  "Day: 1 to 31",
                                 "Hour: 0 to 23",      "Minute: 0 to 59", "Second: 0 to 59"};
    QSignalSpy hub(TransmitSignals::GetInstance(), SIGNAL(sigReForErrorMessage(QString)));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(kValueNames[c.field]) + " = \"" + c.text + "\"");
        auto *form = open();
        hub.clear();
        enter(form, c.field, QLatin1String(c.text));
        if (c.accepted) {
            EXPECT_EQ(shown(form, c.field), QLatin1String(c.text));
            EXPECT_EQ(form->acceptedValue(c.field), QString::fromLatin1(c.text).toInt());
            EXPECT_EQ(hub.count(), 0);
        } else {
            EXPECT_EQ(shown(form, c.field), QLatin1String(c.text)) << "the field shows what was typed";
            EXPECT_EQ(form->valueLabel(c.field)->styleSheet(),
                      SpecSetting::getStyle(QStringLiteral("SetDatetimeForm/vlabValueRefused")))
                << "the refused field stays outlined";
            ASSERT_EQ(hub.count(), 1);
            EXPECT_EQ(hub.at(0).at(0).toString(), QLatin1String(takes[c.field]));
        }
        delete form;
    }

    // Several fields failing in one check still give one message.
    auto *form = open();
    form->valueLabel(F::Month)->setText(QStringLiteral("13"));
    form->valueLabel(F::Second)->setText(QStringLiteral("77"));
    hub.clear();
    EXPECT_FALSE(form->checkDatefromUI());
    EXPECT_EQ(hub.count(), 1);
    EXPECT_EQ(shown(form, F::Month), QStringLiteral("13"));
    EXPECT_EQ(shown(form, F::Second), QStringLiteral("77"));
}

// With 31 March accepted, month 4 is stored and the day refused; until a
// valid day comes, later fields are shown but not stored.
TEST_F(DatetimeDialog, MonthWithoutTheAcceptedDayRefusesTheDay)
{
    clock.setNowMs(QDateTime(QDate(2024, 3, 31), QTime(14, 7, 30)).toMSecsSinceEpoch());
    auto *form = open();
    QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
    enter(form, SetDatetimeForm::Month, QStringLiteral("4"));
    EXPECT_EQ(form->acceptedValue(SetDatetimeForm::Month), 4);
    EXPECT_EQ(shown(form, SetDatetimeForm::Month), QStringLiteral("4"));
    EXPECT_EQ(shown(form, SetDatetimeForm::Day), QStringLiteral("31"));
    EXPECT_EQ(messages.count(), 1);

    enter(form, SetDatetimeForm::Hour, QStringLiteral("9"));
    EXPECT_EQ(shown(form, SetDatetimeForm::Hour), QStringLiteral("9"));
    EXPECT_EQ(form->acceptedValue(SetDatetimeForm::Hour), 14) << "not stored while the day fails";
    EXPECT_EQ(messages.count(), 2);

    enter(form, SetDatetimeForm::Day, QStringLiteral("30"));
    EXPECT_EQ(messages.count(), 2);
    EXPECT_EQ(form->acceptedValue(SetDatetimeForm::Day), 30);
    EXPECT_EQ(form->acceptedValue(SetDatetimeForm::Hour), 9);
}

TEST_F(DatetimeDialog, TwentyNinthOfFebruaryOnlyInALeapYear)
{
    const struct {
        const char *year;
        bool leap;
    } years[] = {{"2024", true}, {"2000", true}, {"2023", false}, {"2100", false}};
    for (const auto &y : years) {
        SCOPED_TRACE(y.year);
        auto *form = open();
        enter(form, SetDatetimeForm::Year, QLatin1String(y.year));
        enter(form, SetDatetimeForm::Month, QStringLiteral("2"));
        QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
        enter(form, SetDatetimeForm::Day, QStringLiteral("29"));
        EXPECT_EQ(messages.count(), y.leap ? 0 : 1);
        EXPECT_EQ(shown(form, SetDatetimeForm::Day), QStringLiteral("29"));
        EXPECT_EQ(form->valueLabel(SetDatetimeForm::Day)->styleSheet(),
                  SpecSetting::getStyle(y.leap ? QStringLiteral("SetDatetimeForm/vlabYearValue")
                                               : QStringLiteral("SetDatetimeForm/vlabValueRefused")));
        delete form;
    }
}

// OK and the countdown's end each hand on the shown values once and close.
TEST_F(DatetimeDialog, OkAndCountdownEndHandOnTheShownValuesOnce)
{
    auto *form = open();
    QSignalSpy closed(form, SIGNAL(returnClose(QDate, QTime)));
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toDate(), QDate(2024, 3, 5));
    EXPECT_EQ(closed.at(0).at(1).toTime(), QTime(14, 7, 30));
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->countdownLabel()->isCounting());

    open(form);
    enter(form, SetDatetimeForm::Hour, QStringLiteral("9"));
    closed.clear();
    runDown(form->countdownLabel());
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toDate(), QDate(2024, 3, 5));
    EXPECT_EQ(closed.at(0).at(1).toTime(), QTime(9, 7, 30));
    EXPECT_FALSE(form->isVisible());
}

// OK while the keypad holds an unconfirmed entry drops the entry.
TEST_F(DatetimeDialog, OkDropsAnUnconfirmedKeypadEntry)
{
    auto *form = open();
    QTest::mouseClick(form->valueLabel(SetDatetimeForm::Year), Qt::LeftButton);
    ASSERT_TRUE(form->keyboard() && form->keyboard()->isVisible());
    for (const char *key : {"clear", "n2", "n0", "n3", "n1"})
        tapKey(form, key);
    EXPECT_EQ(shown(form, SetDatetimeForm::Year), QStringLiteral("2031"));
    QSignalSpy closed(form, SIGNAL(returnClose(QDate, QTime)));
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toDate(), QDate(2024, 3, 5));
    EXPECT_FALSE(form->keyboard()->isVisible());

    // A confirmed entry goes through the check and is handed on.
    open(form);
    QTest::mouseClick(form->valueLabel(SetDatetimeForm::Year), Qt::LeftButton);
    for (const char *key : {"clear", "n2", "n0", "n3", "n1", "ok"})
        tapKey(form, key);
    closed.clear();
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toDate(), QDate(2031, 3, 5));
}

// A date that does not exist or that the clock cannot hold is not handed
// on: the message, and the dialog stays open with a fresh 60 s.
TEST_F(DatetimeDialog, ImpossibleOrOutOfRangeDatesAreRefused)
{
    const struct {
        const char *name;
        const char *year, *month, *day;
        bool handedOn;
    } cases[] = {
        {"31 April", "2024", "4", "31", false},
        {"year 2022", "2022", "6", "1", false},
        {"day before the first", "2023", "2", "24", false},
        {"first day", "2023", "2", "25", true},
        {"last day", "2099", "12", "31", true},
        {"after the last", "2100", "1", "1", false},
        {"year -999", "-999", "3", "5", false},
    };
    const auto refusal = [](const char *name) {
        return QLatin1String(name) == QLatin1String("31 April") ? QStringLiteral("Day: 1 to 30")
                                                                : QStringLiteral("Date: 2023-02-25 to 2099-12-31");
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 31 March accepted, so that 31 April can be left on show
        clock.setNowMs(QDateTime(QDate(2024, 3, 31), QTime(14, 7, 30)).toMSecsSinceEpoch());
        auto *form = open();
        enter(form, SetDatetimeForm::Day, QStringLiteral("1"));
        enter(form, SetDatetimeForm::Year, QLatin1String(c.year));
        enter(form, SetDatetimeForm::Month, QLatin1String(c.month));
        form->valueLabel(SetDatetimeForm::Day)->setText(QLatin1String(c.day));
        form->countdownLabel()->resetLimit(17, QString());
        QSignalSpy closed(form, SIGNAL(returnClose(QDate, QTime)));
        QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
        for (int way = 0; way < 2; ++way) {
            if (way == 0)
                QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
            else
                runDown(form->countdownLabel());
            if (c.handedOn) {
                EXPECT_EQ(closed.count(), 1);
                EXPECT_FALSE(form->isVisible());
                break;
            }
            EXPECT_EQ(closed.count(), 0) << "way " << way;
            ASSERT_EQ(messages.count(), way + 1);
            EXPECT_EQ(messages.last().at(0).toString(), refusal(c.name));
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(form->countdownLabel()->count(), 60);
            EXPECT_TRUE(form->countdownLabel()->isCounting());
        }
        delete form;
    }
}

// Closed from outside (the main window's close-all step) or hidden with its
// opener, the dialog hands nothing on when its countdown would run out.
TEST_F(DatetimeDialog, HiddenFromOutsideHandsNothingOn)
{
    auto *form = open();
    QSignalSpy closed(form, SIGNAL(returnClose(QDate, QTime)));
    form->close();
    EXPECT_FALSE(form->countdownLabel()->isCounting());
    runDown(form->countdownLabel());
    EXPECT_EQ(closed.count(), 0);

    open(form);
    host->hide();
    EXPECT_FALSE(form->countdownLabel()->isCounting());
    runDown(form->countdownLabel());
    EXPECT_EQ(closed.count(), 0);

    // Opened again, it works as before.
    open(form);
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
}

// Reopening shows the station clock as it is then (the clock the last OK
// set), and counts from 60 again.
TEST_F(DatetimeDialog, ReopeningShowsTheClockAndSixtySeconds)
{
    auto *form = open();
    enter(form, SetDatetimeForm::Hour, QStringLiteral("9"));
    enter(form, SetDatetimeForm::Minute, QStringLiteral("45"));
    form->countdownLabel()->resetLimit(12, QString());
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    clock.advanceMs(3 * 3600 * 1000);
    open(form);
    EXPECT_EQ(shown(form, SetDatetimeForm::Hour), QStringLiteral("17"));
    EXPECT_EQ(shown(form, SetDatetimeForm::Minute), QStringLiteral("7"));
    EXPECT_EQ(shown(form, SetDatetimeForm::Year), QStringLiteral("2024"));
    EXPECT_EQ(form->countdownLabel()->count(), 60);
    EXPECT_TRUE(form->countdownLabel()->isCounting());
}

// What an operator meets typing a wrong month on the keypad: whole-number
// keys only, the countdown standing still while typing, the page behind
// dimmed, and a refusal that names the field and what it takes, the field
// outlined until a month is accepted.
TEST_F(DatetimeDialog, AWrongMonthIsNamedAndOutlinedUntilMended)
{
    auto *form = open();
    DialogBackdrop *backdrop = DialogBackdrop::of(form);
    ASSERT_NE(backdrop, nullptr);
    EXPECT_TRUE(backdrop->isVisible()) << "the page behind is dimmed";
    clock.advanceMs(2000);
    tickSecond(form);
    ASSERT_EQ(shown(form, SetDatetimeForm::Second), QStringLiteral("32")) << "the fields run with the clock";
    clock.setNowMs(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 30)).toMSecsSinceEpoch());
    form->hide();
    open(form);

    QSignalSpy hub(TransmitSignals::GetInstance(), SIGNAL(sigReForErrorMessage(QString)));
    QTest::mouseClick(form->valueLabel(SetDatetimeForm::Month), Qt::LeftButton);
    ASSERT_TRUE(form->keyboard() && form->keyboard()->isVisible());
    for (const char *key : {"point", "-"}) {
        auto *k = form->keyboard()->findChild<TouchLabel *>(QLatin1String(key));
        EXPECT_TRUE(k == nullptr || !k->isVisible()) << key << " on a keypad for whole numbers";
    }
    EXPECT_FALSE(form->countdownLabel()->isCounting()) << "the countdown stands still while typing";
    for (const char *key : {"clear", "n1", "n3", "ok"})
        tapKey(form, key);
    EXPECT_FALSE(form->keyboard()->isVisible());
    EXPECT_TRUE(form->countdownLabel()->isCounting());
    ASSERT_EQ(hub.count(), 1);
    EXPECT_EQ(hub.at(0).at(0).toString(), QStringLiteral("Month: 1 to 12"));
    EXPECT_EQ(shown(form, SetDatetimeForm::Month), QStringLiteral("13")) << "the field shows the month it names";
    const QString outline = SpecSetting::getStyle(QStringLiteral("SetDatetimeForm/vlabValueRefused"));
    EXPECT_EQ(form->valueLabel(SetDatetimeForm::Month)->styleSheet(), outline);
    // The fields stand still meanwhile; OK hands nothing on while it is outlined.
    clock.advanceMs(5000);
    tickSecond(form);
    EXPECT_EQ(shown(form, SetDatetimeForm::Month), QStringLiteral("13"));
    EXPECT_EQ(shown(form, SetDatetimeForm::Second), QStringLiteral("30"));
    QSignalSpy closed(form, SIGNAL(returnClose(QDate, QTime)));
    hub.clear();
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 0);
    ASSERT_EQ(hub.count(), 1);
    EXPECT_EQ(hub.at(0).at(0).toString(), QStringLiteral("Month: 1 to 12"));
    EXPECT_TRUE(form->isVisible());

    // Another field typed meanwhile leaves the outline; a good month ends it.
    QTest::mouseClick(form->valueLabel(SetDatetimeForm::Hour), Qt::LeftButton);
    for (const char *key : {"clear", "n9", "ok"})
        tapKey(form, key);
    EXPECT_EQ(form->valueLabel(SetDatetimeForm::Month)->styleSheet(), outline);
    QTest::mouseClick(form->valueLabel(SetDatetimeForm::Month), Qt::LeftButton);
    for (const char *key : {"clear", "n4", "ok"})
        tapKey(form, key);
    EXPECT_EQ(form->acceptedValue(SetDatetimeForm::Month), 4);
    EXPECT_EQ(form->valueLabel(SetDatetimeForm::Month)->styleSheet(),
              SpecSetting::getStyle(QStringLiteral("SetDatetimeForm/vlabYearValue")));
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toDate(), QDate(2024, 4, 5));
    EXPECT_EQ(closed.at(0).at(1).toTime().hour(), 9);
}
