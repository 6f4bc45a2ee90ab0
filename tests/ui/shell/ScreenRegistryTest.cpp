// Start-up registers a maker for every screen of the factory; and the main
// window, left without makers, opens nothing and stays usable wherever a
// screen would have opened.
#include "HomeFixture.h"

#include "dialogs/ConfirmMsgForm.h"
#include "screens/ScreenFactory.h"
#include "widgets/TouchButton.h"

#include <QPushButton>
#include <QTest>

TEST(ScreenRegistry, RegistersEveryMakerOfTheFactory)
{
    ScreenFactory::clearMakers();
    ASSERT_FALSE(ScreenFactory::unregisteredMakers().isEmpty());
    registerScreens();
    EXPECT_EQ(ScreenFactory::unregisteredMakers(), QStringList());
}

class MissingScreens : public HomeTest {};

TEST_F(MissingScreens, OpenersLeaveTheHomeScreenAsItWas)
{
    auto w = build();
    w->show();
    ScreenFactory::clearMakers();
    auto expectNothingOpened = [&](const char *what) {
        EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE) << what;
        EXPECT_EQ(shownTitles(*w), "") << what;
    };

    // A gun's tile, in each state that opens a screen of its own.
    for (int status : {WORK_IDLE, WORK_STARTING, WORK_CHARGING}) {
        setGun(1, 1, status);
        auto *tile = w->findChild<QPushButton *>(QStringLiteral("btn1"));
        ASSERT_NE(tile, nullptr);
        QTest::mouseClick(tile, Qt::LeftButton);
        expectNothingOpened(qPrintable(QStringLiteral("tile, status %1").arg(status)));
    }

    QTest::mouseClick(w->pUHeaderForm->settingsButton, Qt::LeftButton);
    expectNothingOpened("settings button");
    emit w->pUHeaderForm->passwordRight();
    expectNothingOpened("settings menu");
    w->on_vlabChargeRecord_clicked();
    expectNothingOpened("charge records");
    w->on_vlabEmergencyFault_clicked();
    expectNothingOpened("emergency stop release");

    // The maintenance notice: its confirm would open the maintenance screen.
    w->on_vlabMainMessage_clicked();
    auto *notice = w->findChild<ConfirmMsgForm *>();
    ASSERT_NE(notice, nullptr);
    QTest::mouseClick(notice->confirmButton(), Qt::LeftButton);
    expectNothingOpened("maintenance screen");
}
