// The switch, the countdown label and the glow label. Timers are driven by
// calling their slots; no test waits out a countdown.
#include "ThemedFixture.h"

#include "widgets/AnimationLabel.h"
#include "widgets/AnimationPace.h"
#include "widgets/SwitchButton.h"
#include "widgets/TimerLabel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// The switch drawn alone on a transparent image, so track alpha reads as is.
QImage draw(SwitchButton &sw)
{
    QImage img(sw.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out DrawWindowBackground, which render uses by default.
    // With it the window colour would lie behind the track and make its alpha read 255.
    sw.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

bool isSlider(QRgb c)
{
    // The slider is an opaque grey of 192 in each channel, with 2 levels of slack for rounding.
    // The alpha test keeps the half transparent track of an enabled switch from matching.
    return qAlpha(c) == 255 && qAbs(qRed(c) - 192) <= 2 && qAbs(qGreen(c) - 192) <= 2 && qAbs(qBlue(c) - 192) <= 2;
}

// Left edge and width of the slider on the middle row.
std::pair<int, int> sliderSpan(const QImage &img)
{
    // Only one row is scanned. Both edges start at -1, which means that no slider pixel has been
    // found.
    const int y = img.height() / 2;
    int first = -1;
    int last = -1;
    for (int x = 0; x < img.width(); ++x)
        if (isSlider(img.pixel(x, y))) {
            if (first < 0)
                first = x;
            last = x;
        }
    // Both edges belong to the slider, hence the + 1: pixels 62 to 97 give a width of 36. Without
    // a slider the result is -1 and 0.
    return {first, first < 0 ? 0 : last - first + 1};
}

} // namespace

class SwitchTest : public ThemedTest {};

TEST_F(SwitchTest, SetCheckedEmitsOnlyForANewState)
{
    SwitchButton sw(QRect(10, 20, 100, 40), nullptr);
    EXPECT_EQ(sw.geometry(), QRect(10, 20, 100, 40));
    EXPECT_FALSE(sw.checked());
    QSignalSpy changed(&sw, &SwitchButton::statusChanged);
    // A new switch is already off, so this call changes nothing and must stay silent.
    sw.setChecked(false);
    EXPECT_EQ(changed.count(), 0);
    sw.setChecked(true);
    sw.setChecked(true);
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the new state as its first argument.
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    sw.setChecked(false);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_FALSE(changed.at(1).at(0).toBool());
}

TEST_F(SwitchTest, ATouchMovesTheSliderToTheOtherEnd)
{
    // Both modes have to end in the same picture. They differ in how it is reached: with animation
    // the timer's slot moves the slider, without it the press itself does.
    for (bool animated : {true, false}) {
        SCOPED_TRACE(animated ? "animated" : "at once");
        SwitchButton sw(QRect(0, 0, 100, 40), nullptr);
        sw.setAnimation(animated);
        sw.show();
        QApplication::processEvents();
        // The slider is drawn 2 pixels in from its position, so position 0 shows at 2 and the end
        // position 60 shows at 62.
        EXPECT_NEAR(sliderSpan(draw(sw)).first, 2, 1);

        QSignalSpy changed(&sw, &SwitchButton::statusChanged);
        // The state changes on the press; no release is sent.
        QTest::mousePress(&sw, Qt::LeftButton, {}, QPoint(20, 20));
        ASSERT_EQ(changed.count(), 1);
        EXPECT_TRUE(changed.at(0).at(0).toBool());
        EXPECT_EQ(sw.step(), 10);
        // The end position matches the width less the height, 100 - 40 = 60. The slider's 36
        // pixels then leave 2 free at the right edge.
        EXPECT_EQ(sw.endX(), 60);
        EXPECT_EQ(sw.stepTimer()->isActive(), animated);
        if (animated)
            sw.updateValue(); // the first 30 ms step
        else
            EXPECT_EQ(sw.startX(), 60);
        // A single updateValue has already brought the slider from 0 to its end, although step()
        // is 10. The call after this check merely finds it there and stops the timer.
        const auto [x, width] = sliderSpan(draw(sw));
        EXPECT_NEAR(x, 62, 1);
        EXPECT_NEAR(width, 36, 2);
        if (animated) {
            sw.updateValue(); // the slider stands at its end: the timer stops
            EXPECT_FALSE(sw.stepTimer()->isActive());
        }

        // And back.
        QTest::mousePress(&sw, Qt::LeftButton, {}, QPoint(80, 20));
        EXPECT_FALSE(sw.checked());
        if (animated)
            sw.updateValue();
        // The way back also takes one updateValue when animated.
        EXPECT_NEAR(sliderSpan(draw(sw)).first, 2, 1);
    }
}

TEST_F(SwitchTest, TheTrackIsHalfTransparentOnlyWhileEnabled)
{
    SwitchButton sw(QRect(0, 0, 100, 40), nullptr);
    // On the middle row the slider covers about 2 to 37 while off and 62 to 97 while on. The probe
    // at 75 or 25 therefore hits bare track in the matching state; on the slider it would read
    // grey with alpha 255.
    const QPoint trackOff(75, 20); // right of the slider while off
    for (bool on : {false, true}) {
        sw.setChecked(on);
        const QPoint track = on ? QPoint(25, 20) : trackOff;
        sw.setEnabled(true);
        QRgb c = draw(sw).pixel(track);
        EXPECT_EQ(qAlpha(c), 150) << on;
        sw.setEnabled(false);
        c = draw(sw).pixel(track);
        EXPECT_EQ(qAlpha(c), 255) << on;
        const QColor expected = on ? sw.bgColorOn() : sw.bgColorOff();
        // QColor built from a QRgb ignores the alpha, so this compares the colour alone. It is
        // done on the opaque track, where no blending has rounded the channels.
        EXPECT_EQ(QColor(c).rgb(), expected.rgb()) << on;
    }
}

// The slot is called by hand and no event loop runs in between, so the label's own timer cannot
// add a tick to the count.
TEST(TimerLabelTest, CountsDownAndSignalsOnceAtTheThirtiethTick)
{
    QWidget host;
    // The constructor's text is not shown on the label. It comes back as the first argument of
    // signalTimeout.
    TimerLabel label(QStringLiteral("OK"), &host);
    EXPECT_TRUE(label.text().isEmpty());
    QSignalSpy timeout(&label, &TimerLabel::signalTimeout);
    label.setLimitText(30, QStringLiteral("T"));
    EXPECT_EQ(label.text(), QStringLiteral("T (30)"));
    EXPECT_TRUE(label.isCounting());
    // Each tick takes one off the display, so tick 29 leaves "T (1)" without a signal.
    for (int tick = 1; tick <= 29; ++tick) {
        label.handleSelfTimeoutEvent();
        EXPECT_EQ(label.text(), QStringLiteral("T (%1)").arg(30 - tick));
    }
    EXPECT_EQ(timeout.count(), 0);
    label.handleSelfTimeoutEvent();
    ASSERT_EQ(timeout.count(), 1);
    EXPECT_EQ(timeout.at(0).at(0).toString(), QStringLiteral("OK"));
    EXPECT_EQ(timeout.at(0).at(1).toInt(), -1);
    // The last tick signals and stops the timer instead of redrawing, so the text stays at 1 and
    // never shows 0.
    EXPECT_EQ(label.text(), QStringLiteral("T (1)"));
    EXPECT_FALSE(label.isCounting());
}

TEST(TimerLabelTest, ResetKeepsTheTextAndTheTimerState)
{
    QWidget host;
    TimerLabel label(QStringLiteral("OK"), &host);
    label.setLimitText(30, QStringLiteral("T"));
    // 30 - 18 = 12 ticks remain, so the reset below starts from a count that has moved.
    for (int i = 0; i < 18; ++i)
        label.handleSelfTimeoutEvent();
    EXPECT_EQ(label.text(), QStringLiteral("T (12)"));
    label.pauseTimer();
    EXPECT_FALSE(label.isCounting());

    // An empty text means "keep the old one" here, and the paused timer stays paused although the
    // count is now 60.
    label.resetLimit(60, QString());
    EXPECT_EQ(label.text(), QStringLiteral("T (60)"));
    EXPECT_FALSE(label.isCounting());
    label.restartTimer();
    EXPECT_TRUE(label.isCounting());
    EXPECT_EQ(label.count(), 60);
    // The same call on a running timer leaves it running, and a text that is not empty replaces
    // the old one.
    label.resetLimit(10, QStringLiteral("Q"));
    EXPECT_EQ(label.text(), QStringLiteral("Q (10)"));
    EXPECT_TRUE(label.isCounting());

    // An empty base text leaves the count alone on screen.
    label.setLimitText(5, QString());
    // setLimitText takes an empty text as given, unlike resetLimit. The space in front of the
    // bracket belongs to the fixed format and remains.
    EXPECT_EQ(label.text(), QStringLiteral(" (5)"));
}

TEST(TimerLabelTest, RestartBeforeAnyLimitDoesNothingAndZeroSignalsAtTheFirstTick)
{
    QWidget host;
    TimerLabel label(QStringLiteral("OK"), &host);
    label.restartTimer();
    label.pauseTimer();
    EXPECT_FALSE(label.isCounting());
    // The timer is a child of the label that the first setLimitText creates. Before that, restart
    // and pause have no timer to work on and must not create one.
    EXPECT_TRUE(label.findChildren<QTimer *>().isEmpty());
    EXPECT_TRUE(label.text().isEmpty());

    QSignalSpy timeout(&label, &TimerLabel::signalTimeout);
    label.setLimitText(0, QStringLiteral("T"));
    EXPECT_EQ(label.findChildren<QTimer *>().size(), 1);
    // With a limit of 0 the first tick already signals, and the count does not go below 0.
    label.handleSelfTimeoutEvent();
    EXPECT_EQ(timeout.count(), 1);
    EXPECT_EQ(label.text(), QStringLiteral("T (0)"));
    // The second setLimitText reuses the timer.
    label.setLimitText(3, QStringLiteral("T"));
    EXPECT_EQ(label.findChildren<QTimer *>().size(), 1);
}

TEST(TimerLabelTest, TheRealTimerTicksOncePerSecond)
{
    QWidget host;
    TimerLabel label(QStringLiteral("OK"), &host);
    QSignalSpy timeout(&label, &TimerLabel::signalTimeout);
    label.setLimitText(1, QStringLiteral("T"));
    // The wait ends as soon as the signal arrives; 5000 ms is just the upper limit for a slow
    // machine. With a limit of 1 the first real tick is also the last.
    EXPECT_TRUE(timeout.wait(5000));
    EXPECT_EQ(timeout.count(), 1);
    EXPECT_EQ(label.text(), QStringLiteral("T (1)"));
}

class AnimationLabelTest : public ThemedTest {};

TEST_F(AnimationLabelTest, OneGlowAtATimeAndAFreshOneAfterStop)
{
    QWidget host;
    AnimationLabel label(QStringLiteral("MBtn1Below1"), 0, &host);
    EXPECT_EQ(label.objectName(), QStringLiteral("MBtn1Below1"));
    // The rectangle is looked up under the name without its final digit, while the object name
    // keeps it.
    EXPECT_EQ(label.geometry(), SpecSetting::getRect(QStringLiteral("ScrollHome/MBtn1Below")));
    EXPECT_EQ(label.status, 0);
    EXPECT_FALSE(label.glowing());

    label.setChargeStatus(1);
    // A repeated status of 1 must not start a second animation beside the first, which the count
    // of child animations below checks.
    label.setChargeStatus(1);
    EXPECT_EQ(label.status, 1);
    EXPECT_TRUE(label.glowing());
    // The label paints its glow itself: an effect would paint past its edge.
    EXPECT_EQ(label.graphicsEffect(), nullptr);
    EXPECT_EQ(label.findChildren<QPropertyAnimation *>().size(), 1);
    // A QPointer becomes null when its object is destroyed. This lets the test see below that the
    // animation is really deleted and not just stopped.
    QPointer<QPropertyAnimation> firstAnimation = label.animation();
    ASSERT_TRUE(firstAnimation);
    EXPECT_EQ(firstAnimation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(firstAnimation->propertyName(), QByteArray("iBorderRadius"));
    EXPECT_EQ(firstAnimation->duration(), 2000);
    // A loop count of -1 runs until it is stopped, so the glow ends through a status change and
    // not by itself.
    EXPECT_EQ(firstAnimation->loopCount(), -1);
    // The strength peaks halfway through the loop, 1000 ms into the 2000.
    EXPECT_EQ(firstAnimation->keyValueAt(0.5).toInt(), 100);

    // 2 is stored and changes nothing.
    label.setChargeStatus(2);
    EXPECT_EQ(label.status, 2);
    EXPECT_TRUE(label.glowing());
    EXPECT_EQ(firstAnimation->state(), QAbstractAnimation::Running);

    label.setChargeStatus(0);
    EXPECT_FALSE(label.glowing());
    // No events are processed since the status change, so the animation has to be deleted
    // directly. A deleteLater would leave this pointer set.
    EXPECT_TRUE(firstAnimation.isNull());
    EXPECT_TRUE(label.findChildren<QPropertyAnimation *>().isEmpty());

    label.setChargeStatus(1);
    ASSERT_TRUE(label.animation());
    EXPECT_EQ(label.findChildren<QPropertyAnimation *>().size(), 1);
    EXPECT_TRUE(label.glowing());
    EXPECT_EQ(label.animation()->state(), QAbstractAnimation::Running);

    // 2 while plain starts nothing.
    label.setChargeStatus(0);
    label.setChargeStatus(2);
    EXPECT_FALSE(label.glowing());
    // This holds both when no animation is left and when a stopped one is kept.
    for (QPropertyAnimation *a : label.findChildren<QPropertyAnimation *>())
        EXPECT_NE(a->state(), QAbstractAnimation::Running);
}

TEST_F(AnimationLabelTest, ThePulseBrightensAGreenRingInsideTheLabel)
{
    QWidget host;
    AnimationLabel label(QStringLiteral("MBtn1Below1"), 0, &host);
    // The probe lies 42 percent of the height above the centre. On a label 100 pixels high that is
    // 50 - 42 = 8 pixels below the top edge.
    const QPoint ring(label.width() / 2, label.height() / 2 - int(label.height() * 0.42));
    auto greenAt = [&](int strength) {
        label.setBorderRadius(strength);
        const QImage img = label.grab().toImage();
        const QColor c = img.pixelColor(ring);
        // The lead of green over the stronger of the other two channels. Grey or white gives 0, so
        // a bright background does not pass for glow.
        return c.green() - qMax(c.red(), c.blue());
    };
    // The baseline is taken at full strength but before charging starts, so whatever green the
    // plain label has is not counted as glow.
    const int plain = greenAt(100);
    label.setChargeStatus(1);
    // A running animation would write its own strength over the values set by greenAt. Stopping it
    // leaves the label in its charging state, so the glow is still painted.
    label.animation()->stop();
    const int dim = greenAt(1);
    const int bright = greenAt(100);
    EXPECT_GT(dim, plain) << "the glow shows even at the pulse's low point";
    EXPECT_GT(bright, dim + 40) << "the pulse drives the glow's strength";
    label.setChargeStatus(0);
    // Back at status 0 even strength 100 must give the same pixel as before, so the strength alone
    // does not bring the glow back.
    EXPECT_EQ(greenAt(100), plain);
}

// A label that counts its paints.
class CountingGlow : public AnimationLabel {
public:
    using AnimationLabel::AnimationLabel;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        AnimationLabel::paintEvent(event);
    }
};

TEST_F(AnimationLabelTest, APulseRepaintsPerStepNotPerFrame)
{
    QWidget host;
    host.resize(800, 600);
    CountingGlow label(QStringLiteral("MBtn1Below1"), 0, &host);
    // The host must be visible, because Qt sends no paint events to hidden widgets and the count
    // would stay at 0.
    host.show();
    label.setChargeStatus(1);
    label.animation()->stop();
    // Events are processed after each value so that a requested repaint takes place at once.
    // Without that Qt would merge the requests into one paint and hide how many there were. The
    // loop runs to + step exclusive, so the last value is included in both directions.
    const auto sweep = [&](int from, int to) {
        const int step = from < to ? 1 : -1;
        for (int r = from; r != to + step; r += step) {
            label.setBorderRadius(r);
            QCoreApplication::processEvents();
        }
    };
    // Sets the value 1 once and lets the first paints of the shown window pass, so that they do
    // not count below.
    sweep(1, 1);
    label.paints = 0;
    // One pulse: every value up and down, as frames would bring them.
    sweep(2, 100);
    sweep(99, 1);
    EXPECT_GE(label.paints, 10) << "the glow still moves through its steps";
    // The two sweeps set 99 values each, 198 in all. With ten steps up and ten down they may cause
    // 20 paints, and two more are allowed for the turning points.
    EXPECT_LE(label.paints, 2 * 10 + 2) << "one repaint per step, not per frame";
    // Out of charge, a new strength paints nothing.
    label.setChargeStatus(0);
    // Lets the repaint caused by the status change run before the counter is cleared.
    QCoreApplication::processEvents();
    label.paints = 0;
    sweep(1, 100);
    EXPECT_EQ(label.paints, 0);
}

// Two home pages, one glow on each; only one page shows at a time.
TEST_F(AnimationLabelTest, PulsesAdvanceAtTheirStepAndOnlyWhileAGlowShows)
{
    AnimationPace *pace = AnimationPace::instance();
    ASSERT_TRUE(pace);
    QWidget window;
    window.resize(800, 600);
    QWidget pageA(&window);
    QWidget pageB(&window);
    // Both pages fill the same area, as pages of one window that are switched by hide and show.
    pageA.setGeometry(window.rect());
    pageB.setGeometry(window.rect());
    AnimationLabel glowA(QStringLiteral("MBtn1Below1"), 0, &pageA);
    AnimationLabel glowB(QStringLiteral("MBtn1Below2"), 0, &pageB);
    pageB.hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // 2000 ms divided by 20 steps, ten up and ten down, gives a tick of 100 ms.
    const int stepMs = 2000 / 20;

    glowB.setChargeStatus(1);
    // The animation counts as running even on the hidden page. What saves work is the shared pace,
    // which does not tick for it.
    EXPECT_EQ(glowB.animation()->state(), QAbstractAnimation::Running);
    EXPECT_FALSE(pace->ticking()) << "the only pulse is on a page not shown";

    // the animations start with the next turn of the event loop
    glowA.setChargeStatus(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pace->tickMs() == stepMs; }, 3000));
    const int from = glowA.iBorderRadius();
    EXPECT_TRUE(QTest::qWaitFor([&] { return glowA.iBorderRadius() != from; }, 3000)) << "the pulse moves";

    // A screen opened over the home page covers the glow: the next tick is the last.
    QWidget cover(&window);
    cover.setGeometry(window.rect());
    // A plain child widget does not paint a background by itself. With the fill it is opaque, so
    // the glow below really has no visible part left.
    cover.setAutoFillBackground(true);
    cover.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pace->ticking(); }, 3000));
    cover.hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pace->tickMs() == stepMs; }, 3000)) << "uncovered, it moves again";

    // The page turns: the other glow shows.
    pageA.hide();
    // Hiding and showing a page takes effect at once, so these checks need no wait, unlike the
    // cover above, which is noticed at a tick.
    EXPECT_FALSE(pace->ticking());
    pageB.show();
    EXPECT_EQ(pace->tickMs(), stepMs);

    // A slide beside a shown pulse runs at the frame rate, and only while it slides.
    QPropertyAnimation slide(&cover, "pos");
    pace->addSmooth(&slide);
    // A minute is far longer than the test, so the slide ends by stop() and not by running out.
    slide.setDuration(60000);
    slide.setStartValue(QPoint(0, 0));
    slide.setEndValue(QPoint(100, 0));
    slide.start();
    // The faster of the two demands sets the tick. The slide counts through being registered with
    // addSmooth and running, although its target is hidden here.
    EXPECT_EQ(pace->tickMs(), AnimationPace::FRAME_MS);
    slide.stop();
    EXPECT_EQ(pace->tickMs(), stepMs);

    // Out of charge: the pulse left runs on a hidden page and nothing ticks.
    glowB.setChargeStatus(0);
    // The animation of glowA still runs, but its page is hidden, so it must not keep the ticks
    // alive.
    EXPECT_FALSE(pace->ticking());
    glowA.setChargeStatus(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pace->ticking(); }, 3000));
}
