// The maintenance reminder: stored keys, days left, the period entry, the
// restart and the one re-parented screen.
#include "MaintenanceFixture.h"

#include "widgets/TouchButton.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// Drives the maintenance reminder screen the way an operator does, with mouse clicks and keypad
// events, and compares its labels with the text of the DC settings file. Each test writes that
// file first, because opening the screen reads the start date and period from it. Entries change
// the labels at once, while a changed period reaches the file when the close label is clicked. The
// fixed clock keeps the days left exact, and the screen is one shared instance that moves between
// host windows.
class MaintainReminder : public MaintenanceTest {};

TEST_F(MaintainReminder, FirstOpeningWritesTodayAndTheDefaultPeriodAndClosingStoresIt)
{
    // The section holds neither key, so both values checked below must have been written by the
    // opening itself. With the start date set to today, the full 90 days are left.
    writeDc("[SYS]\n");
    MaintainSetForm *form = openMaintenance(false);
    EXPECT_EQ(dcKey(QStringLiteral("maintenance_date")), QStringLiteral("20240301"));
    EXPECT_EQ(dcKey(QStringLiteral("maintenance_days")), QStringLiteral("90"));
    EXPECT_EQ(form->field(QStringLiteral("vlabSurplusValue"))->text(), QStringLiteral("90"));
    EXPECT_TRUE(form->dueMessage()->isHidden());
    // openMaintenance starts this timer from outside, so the check shows that initUIText and show
    // leave it running.
    EXPECT_TRUE(form->refreshTimer()->isActive());

    // a stored period the operator cleared meanwhile: the close stores 90 again
    writeDc("[SYS]\nmaintenance_date=20240301\nmaintenance_days=\n");
    QSignalSpy closed(form, SIGNAL(returnClose()));
    QTest::mouseClick(form->closeLabel(), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->refreshTimer()->isActive()) << "the refresh runs only while the screen is open";
    EXPECT_EQ(dcKey(QStringLiteral("maintenance_days")), QStringLiteral("90"));
}

TEST_F(MaintainReminder, RunOutPeriodShowsTheMessageUntilTheRestart)
{
    // The start date becomes 20240121. Of 30 days 40 have passed, which gives -10, and the label
    // must show 0 instead of a negative count.
    writeDc("[SYS]\nmaintenance_date=" + daysAgo(40).toLatin1() + "\nmaintenance_days=30\n");
    MaintainSetForm *form = openMaintenance(false);
    EXPECT_EQ(form->field(QStringLiteral("vlabMaintainTimeValue"))->text(), QStringLiteral("30"));
    EXPECT_EQ(form->field(QStringLiteral("vlabSurplusValue"))->text(), QStringLiteral("0"));
    EXPECT_FALSE(form->dueMessage()->isHidden());

    QSignalSpy retimed(TransmitSignals::GetInstance(), SIGNAL(sigReForMaintenanceRetime()));
    QTest::mouseClick(form->retimeButton(), Qt::LeftButton);
    EXPECT_EQ(retimed.count(), 1);
    // The restart moves the start date to today and keeps the period, so 30 - 0 = 30 days are left
    // without the screen being opened again.
    EXPECT_EQ(form->field(QStringLiteral("vlabSurplusValue"))->text(), QStringLiteral("30"));
    EXPECT_TRUE(form->dueMessage()->isHidden());
    EXPECT_EQ(dcKey(QStringLiteral("maintenance_date")), QStringLiteral("20240301"));

    // the next opening reads the new start date
    QTest::mouseClick(form->closeLabel(), Qt::LeftButton);
    form = openMaintenance(false);
    EXPECT_EQ(form->field(QStringLiteral("vlabSurplusValue"))->text(), QStringLiteral("30"));
    EXPECT_TRUE(form->dueMessage()->isHidden());
}

TEST_F(MaintainReminder, PeriodEntriesAreShownAtOnceAndStoredOnlyAtClosing)
{
    // Days left are the accepted period minus the 2 days passed, not below 0: 120 gives 118, 007
    // gives 5, and 0 or -3 give 0. Entries of 0 and -3 stay in the field but are replaced by the
    // default 90 at closing, while text that is no whole number falls back to the stored 45 at
    // once.
    struct Case {
        const char *typed;
        const char *shown;
        const char *left; // start date 2 days ago
        const char *stored; // at closing
    } cases[] = {
        {"0", "0", "0", "90"},  {"-3", "-3", "0", "90"}, {"1.5", "45", "43", "45"}, // refused: the stored period again
        {"", "45", "43", "45"}, {"007", "7", "5", "7"},  {"120", "120", "118", "120"},
    };
    int round = 0;
    for (const Case &c : cases) {
        // A comment of a new length each round: the store's reader takes a
        // rewrite of the same size within the same second for its cached one.
        writeDc("[SYS]\nmaintenance_date=" + daysAgo(2).toLatin1() + "\nmaintenance_days=45\n; "
                + QByteArray(++round, 'x') + "\n");
        MaintainSetForm *form = openMaintenance(false);
        TouchLabel *period = form->field(QStringLiteral("vlabMaintainTimeValue"));
        QTest::mouseClick(period, Qt::LeftButton);
        ASSERT_TRUE(form->numericKeyboard()) << c.typed;
        EXPECT_TRUE(form->numericKeyboard()->isVisible()) << "the period takes the keypad even without the grant";
        period->setText(QLatin1String(c.typed)); // the keypad types into the field
        form->numericKeyboard()->handleChildPressedEvent(QStringLiteral("ok"), -1);
        EXPECT_FALSE(form->numericKeyboard()->isVisible());
        EXPECT_EQ(period->text(), QLatin1String(c.shown)) << c.typed;
        EXPECT_EQ(form->field(QStringLiteral("vlabSurplusValue"))->text(), QLatin1String(c.left)) << c.typed;
        EXPECT_EQ(dcKey(QStringLiteral("maintenance_days")), QStringLiteral("45")) << "nothing stored before closing";
        QTest::mouseClick(form->closeLabel(), Qt::LeftButton);
        // In the refused rows the file held 45 before the close too, so it is the rows ending in
        // 90, 7 and 120 that prove the close writes the period.
        EXPECT_EQ(dcKey(QStringLiteral("maintenance_days")), QLatin1String(c.stored)) << c.typed;
    }
}

TEST_F(MaintainReminder, InstanceReparentsTheOneScreen)
{
    writeDc("[SYS]\n");
    auto first = uitest::makeHost();
    auto second = uitest::makeHost();
    MaintainSetForm *form = MaintainSetForm::Instance(first.get());
    form->initUIText();
    // show() clears the hidden flag whether or not the host is on the screen. The isHidden check
    // below can therefore pass only through the second Instance call.
    form->show();
    EXPECT_EQ(MaintainSetForm::Instance(second.get()), form);
    EXPECT_EQ(form->parentWidget(), second.get());
    EXPECT_TRUE(form->isHidden()) << "re-parenting hides it until its opener shows it";
    EXPECT_FALSE(form->refreshTimer()->isActive()) << "the screen does not start its own refresh";
}

} // namespace

// The battery block has nothing to show: no title stands alone for it.
TEST_F(MaintainReminder, NoBatteryTitleWithoutItsBlock)
{
    MaintainSetForm *form = openMaintenance(true);
    for (const char *name : {"vlabBatteryInfo", "vlabBatteryMessage"}) {
        auto *label = form->findChild<QLabel *>(QLatin1String(name));
        // A label that cannot be found by its object name fails here, so a renamed label does not
        // pass as a hidden one.
        ASSERT_TRUE(label) << name;
        EXPECT_FALSE(label->isVisibleTo(form)) << name;
    }
}
