// Building the home pages: pages and columns by gun count, the arrows, a
// tile touch, the pressed button's rest rect and the double-gun column.
#include "ShellFixture.h"

#include "ScrollHome.h"
#include "widgets/TouchLabel.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Fixture for the home window's pages. Each test sets the gun count, and any pairing, before
// makeHome(), because the pages are laid out from these while the window is built; it then finds
// pages and tiles by object name and drives them with mouse events.
class HomePages : public ShellTest {
protected:
    // Page names count from 1 while the stack's index counts from 0, so page(2) is index 1. Gives
    // null when there is no such page.
    ScrollHome *page(int k)
    {
        return home->homesStacked.findChild<ScrollHome *>(QStringLiteral("ScrollHome%1").arg(k));
    }
    // Takes the gun number, counted from 1 through all pages: with two guns a page, gun 3 is the
    // first tile of page 2.
    QPushButton *button(int g) { return home->findChild<QPushButton *>(QStringLiteral("btn%1").arg(g)); }

    std::unique_ptr<mainwidget> home;
};

} // namespace

TEST_F(HomePages, ThreeGunsGiveTwoPagesOfTwoAndOneColumns)
{
    setGuns(3);
    home = makeHome();
    ASSERT_EQ(home->homesStacked.count(), 2);
    ASSERT_TRUE(page(1) && page(2));
    // With several pages this pointer ends at the last one, not at the page on show.
    EXPECT_EQ(home->m_homePage, page(2));
    EXPECT_EQ(page(1)->columns(), 2);
    EXPECT_EQ(page(1)->entries().size(), 2);
    EXPECT_EQ(page(2)->columns(), 1);
    ASSERT_EQ(page(2)->entries().size(), 1);
    EXPECT_EQ(page(2)->entries().at(0).gunIndex, 3);
    EXPECT_EQ(page(2)->entries().at(0).title, QStringLiteral("C# "));
    EXPECT_EQ(page(1)->columnWidth(0), home->m_body.width() / 2);
    // A lone column keeps half the body's width; it is not stretched over the page.
    EXPECT_EQ(page(2)->columnWidth(0), home->m_body.width() / 2);
    EXPECT_EQ(page(1)->rowHeight(0), home->m_body.height());

    // isHidden() asks for the widget's own hidden flag. The window is not shown in this test, so
    // isVisible() would be false for every arrow.
    EXPECT_TRUE(page(1)->lastArrow()->isHidden());
    EXPECT_FALSE(page(1)->nextArrow()->isHidden());
    EXPECT_FALSE(page(2)->lastArrow()->isHidden());
    EXPECT_TRUE(page(2)->nextArrow()->isHidden());
    // The gun number is appended even to names that already hold a 1: gun 3 has "Gun1Label3" and
    // "MBtn1Below3".
    for (int g = 1; g <= 3; ++g)
        for (const char *part : {"labelTop", "btn", "Gun1Label", "MBtn1Below"})
            EXPECT_TRUE(home->findChild<QWidget *>(QStringLiteral("%1%2").arg(QLatin1String(part)).arg(g)))
                << part << g;
}

TEST_F(HomePages, OneGunGivesOnePageWithoutArrows)
{
    setGuns(1);
    home = makeHome();
    ASSERT_EQ(home->homesStacked.count(), 1);
    EXPECT_TRUE(page(1)->lastArrow()->isHidden());
    EXPECT_TRUE(page(1)->nextArrow()->isHidden());

    // No guns is a valid setting: the window is still built, with an empty stack and a null page
    // pointer, so users of m_homePage have to allow for null.
    setGuns(0);
    home = makeHome();
    EXPECT_EQ(home->homesStacked.count(), 0);
    EXPECT_EQ(home->m_homePage, nullptr);
}

TEST_F(HomePages, TouchOnATileNamesItsGunAndWhereItSits)
{
    setGuns(3);
    home = makeHome();
    home->show();
    // Takes the stack index, so 1 brings page 2 with gun 3 to the front before the touch.
    home->ReceiveScrollHomeSingal(1);
    ASSERT_EQ(home->homesStacked.currentIndex(), 1);
    QSignalSpy clicked(page(2), SIGNAL(appClicked(AppRes *)));
    QTest::mouseClick(button(3), Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    const AppRes *entry = clicked.at(0).at(0).value<AppRes *>();
    ASSERT_TRUE(entry);
    // The signal carries a pointer into the page's list, so a receiver must not delete it.
    EXPECT_EQ(entry, &page(2)->entries().at(0)) << "the page's own entry";
    EXPECT_EQ(entry->gunIndex, 3);
    // The button's position is relative to its cell; adding the cell's own position gives the
    // place within the page. The size comes from the icon setting, not from the button.
    const QPoint at = button(3)->parentWidget()->pos() + button(3)->pos();
    EXPECT_EQ(entry->iconRect, QRect(at, QSize(entry->iconSize, entry->iconSize)));
    EXPECT_EQ(entry->iconSize, SpecSetting::getMaxNumSize(QStringLiteral("SYSTEM/iconSize")));
}

TEST_F(HomePages, ArrowsTurnThePageExceptUnderAPrompt)
{
    setGuns(4);
    home = makeHome();
    home->show();
    QSignalSpy turned(page(1), SIGNAL(returnPageIndex(int)));

    iswichSetCVDEnable = OVERLAY_PROMPT;
    QTest::mouseClick(page(1)->nextArrow(), Qt::LeftButton);
    EXPECT_EQ(turned.count(), 0);
    EXPECT_EQ(home->homesStacked.currentIndex(), 0);

    iswichSetCVDEnable = OVERLAY_NONE;
    QTest::mouseClick(page(1)->nextArrow(), Qt::LeftButton);
    // Has to hold before the first entry is read, since at(0) on an empty spy would abort the run.
    // The argument is the target's stack index: 1 going forward from page 1, 0 going back from
    // page 2.
    ASSERT_EQ(turned.count(), 1);
    EXPECT_EQ(turned.at(0).at(0).toInt(), 1);
    EXPECT_EQ(home->homesStacked.currentIndex(), 1) << "at once, no slide";
    QSignalSpy back(page(2), SIGNAL(returnPageIndex(int)));
    QTest::mouseClick(page(2)->lastArrow(), Qt::LeftButton);
    EXPECT_EQ(back.at(0).at(0).toInt(), 0);
    EXPECT_EQ(home->homesStacked.currentIndex(), 0);
}

TEST_F(HomePages, PressedButtonReturnsToItsRestRect)
{
    setGuns(2);
    home = makeHome();
    home->show();
    const QRect rest = SpecSetting::getRect(QStringLiteral("ScrollHome/btn"));
    QPushButton *b = button(1);
    // The rest rect is relative to the tile's own cell, so one setting serves every button.
    ASSERT_EQ(b->geometry(), rest);

    QTest::mousePress(b, Qt::LeftButton);
    EXPECT_EQ(b->geometry(), rest.translated(5, 5));
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(-40, -40)); // lifted outside
    EXPECT_EQ(b->geometry(), rest);

    // Left shifted (the release went elsewhere): a release on the page or
    // the main window puts every button back.
    for (QWidget *target : {static_cast<QWidget *>(page(1)->viewport()), static_cast<QWidget *>(home.get())}) {
        // Moved by hand without a press, so only the release on the target can bring the two
        // buttons back.
        b->setGeometry(rest.translated(5, 5));
        button(2)->setGeometry(rest.translated(5, 5));
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        EXPECT_EQ(b->geometry(), rest);
        EXPECT_EQ(button(2)->geometry(), rest);
    }

    // Presses count as touches for the screensaver.
    home->m_idleTicks = 9;
    QTest::mousePress(page(1)->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(home->m_idleTicks, 0);
    // Set again because the press on the page has just cleared it; any value but 0 would do.
    home->m_idleTicks = 9;
    QTest::mousePress(home.get(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 790));
    EXPECT_EQ(home->m_idleTicks, 0);
}

TEST_F(HomePages, PairPageHidesTheSecondColumnButKeepsItsWidgets)
{
    setGuns(4);
    // Both partners, guns 3 and 4, carry the flag. They share page 2, so page 1 keeps its two
    // columns.
    g_SYS_QunPARAM[gunIndex(0, 3)].two_gun_mod = 1;
    g_SYS_QunPARAM[gunIndex(0, 4)].two_gun_mod = 1;
    home = makeHome();
    EXPECT_FALSE(page(1)->isColumnHidden(1));
    EXPECT_TRUE(page(2)->isColumnHidden(1));
    auto *second = home->findChild<QLabel *>(QStringLiteral("labelTop4"));
    ASSERT_TRUE(second);
    // Gun 4 sits in the hidden column; its label must still follow the status, so that it is
    // current when the column returns.
    setGun(4, 1, 0);
    home->homesStacked.CheckGunStatus(4);
    EXPECT_EQ(second->text(), QStringLiteral("D# Connected")) << "still refreshed";

    // The pair ends: the column comes back with the page arrows' column pass.
    g_SYS_QunPARAM[gunIndex(0, 3)].two_gun_mod = 0;
    g_SYS_QunPARAM[gunIndex(0, 4)].two_gun_mod = 0;
    // Showing page 2 by its index 1 reads the pair flags again, so they must be cleared before
    // this call.
    home->ReceiveScrollHomeSingal(1);
    EXPECT_FALSE(page(2)->isColumnHidden(1));
}
