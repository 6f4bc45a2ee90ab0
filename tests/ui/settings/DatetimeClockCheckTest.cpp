// The date dialog as the running station reaches it: the home screen's
// clock check opens the registered dialog, and a confirmed date sets the
// clock through the main window's receiver.
#include "../shell/HomeFixture.h"

#include "SetDatetimeForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "widgets/TimerLabel.h"

#include <QTest>

class DatetimeClockCheck : public HomeTest {};

TEST_F(DatetimeClockCheck, UnsetClockOpensTheDialogAndAConfirmedDateSetsTheClockOnce)
{
    clock.setNowMs(QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch());
    auto w = build();
    w->show();
    tick(*w);
    auto *form = dynamic_cast<SetDatetimeForm *>(w->m_datetimeForm);
    ASSERT_NE(form, nullptr) << "the registered dialog, not a stand-in";
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->valueLabel(SetDatetimeForm::Year)->text(), QStringLiteral("2023"));

    testsupport::RecordingRunner commands;
    commands.expectAny(QStringLiteral("date")).expectAny(QStringLiteral("hwclock"));
    // The unset clock's own date is not handed on.
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    EXPECT_TRUE(commands.lines().isEmpty());
    EXPECT_TRUE(form->isVisible());

    QTest::mouseClick(form->valueLabel(SetDatetimeForm::Year), Qt::LeftButton);
    ASSERT_TRUE(form->keyboard());
    for (const char *key : {"clear", "n2", "n0", "n2", "n5", "ok"}) {
        auto *k = form->keyboard()->findChild<TouchLabel *>(QLatin1String(key));
        ASSERT_TRUE(k) << key;
        QTest::mouseClick(k, Qt::LeftButton);
    }
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    EXPECT_EQ(commands.lines(), QStringList({"date -s '2025-01-02 03:04:05'", "hwclock -w"}));
    EXPECT_FALSE(form->isVisible());
}
