// The registered starting screen in the main window: the window disables the
// header's settings button when it opens the screen, and gets it back when a
// screen the starting screen handed over to closes, as after a cancel.
#include "HomeFixture.h"

#include "AppRes.h"
#include "ChargeStartingForm.h"
#include "ZulChagringForm.h"
#include "dialogs/ShowReasonForm.h"
#include "widgets/TimerLabel.h"

#include <QTest>

class StartingHandBack : public HomeTest {
protected:
    ChargeStartingForm *openStarting(mainwidget &w, int g)
    {
        setGun(g, 1, WORK_STARTING);
        AppRes touched;
        touched.gunIndex = g;
        w.onAppClicked(&touched);
        auto *form = dynamic_cast<ChargeStartingForm *>(w.m_startingForm);
        EXPECT_NE(form, nullptr) << "the registered starting screen";
        EXPECT_FALSE(settingsButtonEnabled(w));
        EXPECT_EQ(iswichSetCVDEnable, OVERLAY_PROMPT);
        return form;
    }
};

TEST_F(StartingHandBack, ClosingTheScreenItHandedOverToEnablesTheSettingsButton)
{
    auto w = build();
    w->show();

    // the charge runs: its own in-charge screen, not the window's
    ChargeStartingForm *starting = openStarting(*w, 1);
    ASSERT_TRUE(starting);
    setGun(1, 1, WORK_CHARGING);
    starting->CheckWorkStatus();
    ZulChagringForm *charging = starting->chargingForm();
    ASSERT_TRUE(charging);
    EXPECT_NE(static_cast<QWidget *>(charging), w->m_chargingForm);
    EXPECT_EQ(shownTitles(*w), "ZulChagringForm");
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_SCREEN);
    EXPECT_FALSE(settingsButtonEnabled(*w)) << "still covered by the in-charge screen";
    emit charging->returnHide();
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    EXPECT_TRUE(settingsButtonEnabled(*w));
    charging->close();

    // the start fails: the reason screen, closed by its OK
    EXPECT_EQ(openStarting(*w, 2), starting) << "made once";
    setGun(2, 1, WORK_START_FAILED);
    starting->CheckWorkStatus();
    ShowReasonForm *reason = starting->reasonForm();
    ASSERT_TRUE(reason);
    EXPECT_EQ(shownTitles(*w), "ShowReasonForm");
    EXPECT_FALSE(settingsButtonEnabled(*w));
    QTest::mouseClick(reason->okLabel(), Qt::LeftButton);
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    EXPECT_TRUE(settingsButtonEnabled(*w));
    EXPECT_EQ(shownTitles(*w), "");
}
