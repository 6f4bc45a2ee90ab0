// Four guns to a page with the page arrows, and one gun's dialogs open at a
// time: opening another gun's keyboard or confirmation closes the first
// gun's, turning the page closes them all.
#include "UserSettingsFixture.h"

namespace {

struct Page {
    int firstGun; // guns shown: firstGun .. lastGun, all others hidden
    int lastGun;
    // Expected visibility of the two arrows on this page: no up arrow on the first page, no down
    // arrow on the last.
    bool up;
    bool down;
};

} // namespace

TEST_F(UserSettingsTest, PagesOfFourGunsWithArrowsFor4And6And12Guns)
{
    struct Case {
        int guns;
        std::vector<Page> pages;
    };
    // With 6 guns, page 1 shows guns 1 to 4 with only the down arrow, and page 2 shows guns 5 and
    // 6 with only the up arrow.
    const Case cases[] = {
        {4, {{1, 4, false, false}}},
        {6, {{1, 4, false, true}, {5, 6, true, false}}},
        {12, {{1, 4, false, true}, {5, 8, true, true}, {9, 12, true, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.guns);
        // open() loads gun records and builds a form only when none exists, so without this reset
        // the next case would keep the previous gun count.
        form.reset();
        open(c.guns);
        // The arrows are children of the form, so they are looked up again for each newly built
        // one.
        auto *up = usertest::part<TouchLabel>(form.get(), QStringLiteral("UpLabel"));
        auto *down = usertest::part<TouchLabel>(form.get(), QStringLiteral("DownLabel"));
        auto check = [&](const Page &p, int pageNo) {
            SCOPED_TRACE(pageNo);
            EXPECT_EQ(form->currentPage(), pageNo);
            for (int g = 1; g <= c.guns; ++g)
                EXPECT_EQ(frame(g)->isVisible(), g >= p.firstGun && g <= p.lastGun) << "gun " << g;
            EXPECT_EQ(up->isVisible(), p.up);
            EXPECT_EQ(down->isVisible(), p.down);
        };
        const int last = int(c.pages.size());
        check(c.pages[0], 1);
        // Page numbers start at 1 but the vector at 0, hence p - 1. For 12 guns the walk goes down
        // to pages 2 and 3, then up to 2 and 1.
        for (int p = 2; p <= last; ++p) {
            tap(down);
            check(c.pages[p - 1], p);
        }
        for (int p = last - 1; p >= 1; --p) {
            tap(up);
            check(c.pages[p - 1], p);
        }
        EXPECT_EQ(frame(c.guns + 1), nullptr);
        // Reopening starts on page 1 again.
        if (last > 1)
            tap(down);
        // The form still exists here, so open() only repeats initUIText() and show(); those calls
        // have to bring back page 1.
        open(c.guns);
        check(c.pages[0], 1);
    }
}

TEST_F(UserSettingsTest, OneGunsDialogsAtATimeAndTurningThePageClosesThemAll)
{
    // Six guns give a second page, which the down arrow at the end needs.
    open(6);
    tap(value(1, "MaxPowerValueLabel"));
    ASSERT_TRUE(frame(1)->numKeyboard());
    EXPECT_TRUE(frame(1)->numKeyboard()->isVisible());

    tap(value(2, "MaxCurrValueLabel"));
    EXPECT_FALSE(frame(1)->numKeyboard()->isVisible()) << "gun 1's keypad closed by gun 2's tap";
    ASSERT_TRUE(frame(2)->numKeyboard());
    EXPECT_TRUE(frame(2)->numKeyboard()->isVisible());
    EXPECT_NE(frame(2)->numKeyboard(), frame(1)->numKeyboard());

    // Within one gun the address keyboard replaces the keypad.
    tap(value(2, "vlabEleAddressValue"));
    EXPECT_FALSE(frame(2)->numKeyboard()->isVisible());
    ASSERT_TRUE(frame(2)->fullKeyboard());
    EXPECT_TRUE(frame(2)->fullKeyboard()->isVisible());

    tap(usertest::part<TouchButton>(frame(3), QStringLiteral("vlabEleDataWrite")));
    EXPECT_FALSE(frame(2)->fullKeyboard()->isVisible());
    ASSERT_TRUE(frame(3)->confirmDialog());
    EXPECT_TRUE(frame(3)->confirmDialog()->isVisible());

    tap(value(4, "MinCurrValueLabel"));
    EXPECT_FALSE(frame(3)->confirmDialog()->isVisible());
    EXPECT_TRUE(frame(4)->numKeyboard()->isVisible());
    // Gives gun 4's confirmation another gun's open keyboard to close.
    tap(value(1, "vlabEleAddressValue"));
    tap(usertest::part<TouchButton>(frame(4), QStringLiteral("vlabEleDataWrite")));
    EXPECT_FALSE(frame(1)->fullKeyboard()->isVisible());
    EXPECT_FALSE(frame(4)->numKeyboard()->isVisible()) << "its own keypad closes for the question";
    ASSERT_TRUE(frame(4)->confirmDialog());
    EXPECT_TRUE(frame(4)->confirmDialog()->isVisible());

    tap(usertest::part<TouchLabel>(form.get(), QStringLiteral("DownLabel")));
    for (int g = 1; g <= 4; ++g) {
        SCOPED_TRACE(g);
        AppUserFrame *f = frame(g);
        // The pointer is tested first because a gun may not have this dialog, and a missing one
        // counts as closed.
        EXPECT_FALSE(f->numKeyboard() && f->numKeyboard()->isVisible());
        EXPECT_FALSE(f->fullKeyboard() && f->fullKeyboard()->isVisible());
        EXPECT_FALSE(f->confirmDialog() && f->confirmDialog()->isVisible());
    }
}
