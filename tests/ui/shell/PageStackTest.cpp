// The home page stack: the swipe decision, a drag that turns the page, taps
// that capture nothing, and the page dots.
#include "ShellFixture.h"

#include "ScrollHome.h"
#include "SmoothStackedWidget.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

using Target = SmoothStackedWidget::SwipeTarget;

// Drives the page stack with synthetic mouse events and a fake clock, so that distance and speed
// of a swipe are exact. The decision table calls decideSwipe() directly; the other tests set the
// guns, build the home and then press, move and release on the current page. The guns come first
// because they fix the page count: 2 give one page, 5 or 6 give three. After a drag, slideEnds()
// must return before the page index is checked.
class PageStack : public ShellTest {
protected:
    SmoothStackedWidget &stack() { return home->homesStacked; }
    // Fetched anew for each event, so after a page turn the mouse acts on the new page. The cast
    // requires every page to be a scroll area.
    QWidget *viewport() { return static_cast<QAbstractScrollArea *>(stack().currentWidget())->viewport(); }

    void mouse(QEvent::Type type, int x)
    {
        QMouseEvent e(type, QPointF(x, 200), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers before it returns, so a test can check the stack's state right after
        // each call.
        QApplication::sendEvent(viewport(), &e);
    }
    // Press at fromX, move in steps to toX, release after ms of the fake clock.
    void drag(int fromX, int toX, int ms)
    {
        mouse(QEvent::MouseButtonPress, fromX);
        const int step = toX > fromX ? 30 : -30;
        // Stops short of toX so that the move after the loop lands exactly on it: 900 to 600 gives
        // 870 down to 630, then 600.
        for (int x = fromX + step; (step > 0 ? x < toX : x > toX); x += step)
            mouse(QEvent::MouseMove, x);
        mouse(QEvent::MouseMove, toX);
        clock.advanceMs(ms);
        mouse(QEvent::MouseButtonRelease, toX);
    }
    bool slideEnds()
    {
        // The animation runs on real time, not on the fake clock, so the event loop has to turn.
        // An animation that never started counts as ended at once.
        return QTest::qWaitFor([&] { return stack().slideAnimation()->state() == QAbstractAnimation::Stopped; }, 3000);
    }

    // What the stack paints itself (the dots), without background or pages.
    QImage ownPaint()
    {
        QImage img(stack().size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        // Empty flags drop the background and the child widgets that render() draws by default;
        // alpha 0 then means the stack painted nothing there.
        stack().render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
        return img;
    }

    std::unique_ptr<mainwidget> home;
};

} // namespace

TEST(SwipeDecision, FlickOrPositionDecides)
{
    const int W = 1280;
    struct Case {
        const char *name;
        int press, release;
        // A flick needs at least 300 px/s and at most 1000 ms: 400 px in 1001 ms is fast enough
        // but too late, so the strip position decides.
        qint64 ms;
        // The strip rests at -W with the current page in view; 0 shows the previous page and -2W
        // the next.
        double stripX;
        int index, count;
        // The durations follow the distance left at 900 ms per W, cut to whole milliseconds and
        // capped by the press time: 880 px give 880 * 900 / 1280 = 618, while the 30 px flick with
        // 1250 px left gets its 100 ms. Elapsed 0 expects 100.
        Target want;
    } cases[] = {
        // 30 px in 100 ms is 300 px/s: a flick, whatever the distance.
        {"short flick left", 600, 570, 100, -W - 30, 1, 3, {1, -2 * W, 100}},
        {"short flick right", 600, 630, 100, -W + 30, 1, 3, {-1, 0, 100}},
        {"29 px in 100 ms is no flick", 600, 571, 100, -W - 29, 1, 3, {0, -W, 20}},
        {"400 px in 1000 ms is a flick", 800, 400, 1000, -W - 400, 1, 3, {1, -2 * W, 618}},
        {"the same in 1001 ms goes by position", 800, 400, 1001, -W - 400, 1, 3, {0, -W, 281}},
        {"slow release just short of -1.5W stays", 900, 261, 4000, -1.5 * W + 1, 1, 3, {0, -W, 449}},
        {"slow release at -1.5W goes on", 900, 260, 4000, -1.5 * W, 1, 3, {1, -2 * W, 450}},
        {"slow release just past -0.5W stays", 100, 739, 4000, -0.5 * W - 1, 1, 3, {0, -W, 449}},
        {"slow release inside -0.5W goes back", 100, 740, 4000, -0.5 * W + 1, 1, 3, {-1, 0, 449}},
        {"elapsed 0 goes by position", 600, 500, 0, -W - 100, 1, 3, {0, -W, 100}},
        {"first page stays on a flick right", 600, 900, 200, -W + 42, 0, 3, {0, -W, 29}},
        {"last page stays on a flick left", 900, 600, 200, -W - 42, 2, 3, {0, -W, 29}},
        {"a single page stays", 900, 100, 200, -W - 112, 0, 1, {0, -W, 78}},
    };
    for (const Case &c : cases) {
        const Target t = SmoothStackedWidget::decideSwipe(c.press, c.release, c.ms, c.stripX, W, c.index, c.count);
        EXPECT_EQ(t.moveDirection, c.want.moveDirection) << c.name;
        EXPECT_EQ(t.targetX, c.want.targetX) << c.name;
        EXPECT_EQ(t.durationMs, c.want.durationMs) << c.name;
    }
}

TEST_F(PageStack, DragTurnsThePageAndSignalsIt)
{
    setGuns(5);
    home = makeHome();
    home->show();
    ASSERT_EQ(stack().count(), 3);
    QSignalSpy changed(&stack(), SIGNAL(UpdateCurrentIndex()));

    drag(900, 600, 150); // 300 px in 150 ms: a flick to the next page
    EXPECT_TRUE(stack().slideStrip()->isVisible() || stack().slideAnimation()->state() != QAbstractAnimation::Stopped);
    ASSERT_TRUE(slideEnds());
    EXPECT_EQ(stack().currentIndex(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(stack().slideStrip()->isVisible());
    EXPECT_TRUE(stack().slideStrip()->palette().brush(stack().backgroundRole()).texture().isNull())
        << "the hidden strip keeps no picture of the pages";
    EXPECT_TRUE(stack().currentWidget()->isVisible());
    EXPECT_EQ(stack().moveState(), 0);
    // The tiles of the new page were refreshed at the end of the slide.
    EXPECT_FALSE(home->findChild<QLabel *>(QStringLiteral("Gun1Label3"))->text().isEmpty());

    // A slow short drag slides back.
    drag(600, 500, 3000);
    // 100 px in 3000 ms is too slow for a flick and short of half a page, so the index stays and
    // no second signal comes.
    ASSERT_TRUE(slideEnds());
    EXPECT_EQ(stack().currentIndex(), 1);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(PageStack, MoveOfTwoPixelsIsATap)
{
    setGuns(4);
    home = makeHome();
    home->show();
    mouse(QEvent::MouseButtonPress, 500);
    EXPECT_EQ(stack().moveState(), 1);
    mouse(QEvent::MouseMove, 502);
    // 4 px from the last move but only 2 from the press: the distance counts from the press.
    mouse(QEvent::MouseMove, 498);
    EXPECT_EQ(stack().moveState(), 1);
    mouse(QEvent::MouseButtonRelease, 498);
    EXPECT_EQ(stack().moveState(), 0);
    EXPECT_EQ(stack().loadedIndex(), -1) << "nothing captured";
    EXPECT_FALSE(stack().slideStrip()->isVisible());
    EXPECT_EQ(stack().slideAnimation()->state(), QAbstractAnimation::Stopped);

    // A third pixel starts the drag.
    mouse(QEvent::MouseButtonPress, 500);
    mouse(QEvent::MouseMove, 503);
    EXPECT_EQ(stack().moveState(), 2);
    EXPECT_TRUE(stack().slideStrip()->isVisible());
    mouse(QEvent::MouseButtonRelease, 503);
    EXPECT_TRUE(slideEnds());
}

TEST_F(PageStack, RubberBandOnTheFirstPage)
{
    setGuns(4);
    home = makeHome();
    home->show();
    const int W = stack().width();
    mouse(QEvent::MouseButtonPress, 300);
    mouse(QEvent::MouseMove, 310); // starts the drag, strip at -W
    mouse(QEvent::MouseMove, 410); // 100 px right on the first page
    // Beyond the first page the strip follows at a seventh of the drag: 100 / 7 is cut to 14.
    EXPECT_EQ(stack().slideStrip()->x(), -W + 14);
    mouse(QEvent::MouseMove, 310); // back left: full speed while right of rest
    // The whole step counts in full, as the strip was right of rest when it began: 14 - 100 = -86.
    EXPECT_EQ(stack().slideStrip()->x(), -W - 86);
    // Too long for a flick, so the position decides, and 86 px is far from half a page.
    clock.advanceMs(5000);
    mouse(QEvent::MouseButtonRelease, 310);
    ASSERT_TRUE(slideEnds());
    EXPECT_EQ(stack().currentIndex(), 0);
}

TEST_F(PageStack, OnePageHasNoDotsAndNeverSignals)
{
    setGuns(2);
    home = makeHome();
    home->show();
    ASSERT_EQ(stack().count(), 1);
    QSignalSpy changed(&stack(), SIGNAL(UpdateCurrentIndex()));
    // Both drags cover 550 px in 120 ms, flicks that would turn the page if there were another.
    for (int to : {100, 1200}) {
        drag(650, to, 120);
        ASSERT_TRUE(slideEnds());
        EXPECT_EQ(stack().currentIndex(), 0);
    }
    EXPECT_EQ(changed.count(), 0);
    const QImage shot = ownPaint();
    for (int x = 0; x < shot.width(); ++x)
        ASSERT_EQ(qAlpha(shot.pixel(x, stack().dotY() + 4)), 0) << "something drawn at the dot row, x " << x;
}

TEST_F(PageStack, ThreePagesDrawACentredRowOfDots)
{
    setGuns(6);
    home = makeHome();
    home->show();
    ASSERT_EQ(stack().count(), 3);
    const int W = stack().width();
    const int left = stack().dotStartX();
    // Three dots span two pitches and one dot size; when centred, left and right add up to W, give
    // or take a pixel of rounding.
    const int right = left + 2 * stack().dotPitch() + stack().dotSize();
    EXPECT_LE(std::abs((left + right) - W), 1) << left << ".." << right;
    EXPECT_EQ(stack().dotY(), stack().height() - 40);

    home->ReceiveScrollHomeSingal(1);
    const QImage shot = ownPaint();
    const int y = stack().dotY() + stack().dotSize() / 2;
    for (int k = 0; k < 3; ++k) {
        // Sampled at the centre of the dot, away from its edge.
        const QRgb dot = shot.pixel(left + k * stack().dotPitch() + stack().dotSize() / 2, y);
        const int expect = k == 1 ? 235 : 120; // the current page is the bright one
        EXPECT_NEAR(qRed(dot), expect, 3) << k;
        EXPECT_GT(qAlpha(dot), 150) << k;
    }
    EXPECT_EQ(qAlpha(shot.pixel(left - 6, y)), 0);
}
