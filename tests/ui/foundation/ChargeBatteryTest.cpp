// The battery gauge under the default theme's battery drawing: power rules,
// the cap, the climbing band with its hold, and switching the animation.
#include "ThemedFixture.h"

#include "widgets/ChargeBattery.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const QColor kCap(34, 165, 14);
const QColor kFace(35, 181, 12);

bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

class ChargeBatteryTest : public ThemedTest {
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        gauge = std::make_unique<ChargeBattery>(nullptr);
        gauge->setGeometry(0, 0, 300, 420);
    }
    QColor at(int x, int y) { return QColor(gauge->grab().toImage().pixel(x, y)); }

    // Theme points: the fill's front face runs from y 390 up 3 px per
    // percent, the cap lies around (165, 70).
    static QPoint frontFaceAt(int percent) { return {140, 390 - 3 * percent + 2}; }
    static QPoint cap() { return {165, 70}; }

    std::unique_ptr<ChargeBattery> gauge;
};

} // namespace

TEST_F(ChargeBatteryTest, PowerIsTakenAsAByteAndKeptWithinOneToHundred)
{
    const struct {
        int in;
        int shown;
    } cases[] = {{0, 1}, {1, 1}, {40, 40}, {100, 100}, {150, 100}, {255, 100}, {256, 1}, {300, 44}, {-1, 100}};
    for (const auto &c : cases) {
        gauge->set_power(c.in);
        EXPECT_EQ(gauge->power(), c.shown) << c.in;
    }
}

TEST_F(ChargeBatteryTest, TheFillReachesThePowerAndTheCapOnlyAtHundred)
{
    SpecSetting::startCheck();
    gauge->set_power(40);
    EXPECT_TRUE(near(at(frontFaceAt(40).x(), frontFaceAt(40).y() + 10), kFace));
    EXPECT_FALSE(near(at(140, 200), kFace)); // above the fill and the band
    EXPECT_FALSE(near(at(cap().x(), cap().y()), kCap));

    gauge->set_power(100);
    EXPECT_TRUE(near(at(140, 200), kFace));
    EXPECT_TRUE(near(at(cap().x(), cap().y()), kCap));

    gauge->set_power(150);
    EXPECT_TRUE(near(at(cap().x(), cap().y()), kCap));
    EXPECT_EQ(SpecSetting::stopCheck(), QStringList());
}

TEST_F(ChargeBatteryTest, TheBandClimbsToTheTopThenHoldsWithoutBlockingTheEventLoop)
{
    gauge->set_power(40);
    gauge->SetTimerStatus(true);
    ASSERT_TRUE(gauge->stepTimer()->isActive());
    EXPECT_EQ(gauge->stepTimer()->interval(), 30);
    EXPECT_EQ(gauge->bandStep(), 1);

    // 59 driven steps take the band from 41 % to 100 %.
    for (int i = 0; i < 59; ++i)
        gauge->updateDispalyChagrge();
    EXPECT_EQ(gauge->bandStep(), 60);
    EXPECT_FALSE(gauge->holding());
    EXPECT_TRUE(near(at(140, 200), kFace)); // the band fills the battery
    EXPECT_TRUE(near(at(cap().x(), cap().y()), kCap));

    // The next step starts the hold: the band stays at the top.
    int stepAtHoldEnd = -1;
    bool steppingAtHoldEnd = false;
    QObject::connect(gauge->holdTimer(), &QTimer::timeout, [&] {
        stepAtHoldEnd = gauge->bandStep();
        steppingAtHoldEnd = gauge->stepTimer()->isActive();
    });
    QElapsedTimer held;
    held.start();
    gauge->updateDispalyChagrge();
    EXPECT_EQ(gauge->bandStep(), 1);
    EXPECT_TRUE(gauge->holding());
    EXPECT_FALSE(gauge->stepTimer()->isActive());

    // Another timer keeps firing during the hold.
    QTimer other;
    int otherTicks = 0;
    QObject::connect(&other, &QTimer::timeout, [&] { ++otherTicks; });
    other.start(10);
    // the hold is measured in real time
    while (gauge->holding() && held.elapsed() < 5000)
        QTest::qWait(5);
    const qint64 hold = held.elapsed();
    EXPECT_FALSE(gauge->holding());
    EXPECT_GE(hold, 350);
    EXPECT_LT(hold, 3000);
    // a hold that blocked the loop would let the other timer fire once at
    // most, after it; a busy machine may let it fire only a few times
    EXPECT_GE(otherTicks, 2);
    EXPECT_EQ(stepAtHoldEnd, 1);
    EXPECT_TRUE(steppingAtHoldEnd);
    EXPECT_FALSE(near(at(140, 200), kFace)); // back at the fill
}

TEST_F(ChargeBatteryTest, AtHundredTheBandNeverGrows)
{
    gauge->set_power(100);
    for (int i = 0; i < 3; ++i) {
        gauge->updateDispalyChagrge();
        EXPECT_EQ(gauge->bandStep(), 1);
        EXPECT_TRUE(gauge->holding());
    }
    EXPECT_TRUE(near(at(cap().x(), cap().y()), kCap));
}

TEST_F(ChargeBatteryTest, SwitchingTheAnimation)
{
    gauge->set_power(10);
    QSignalSpy ticks(gauge->stepTimer(), &QTimer::timeout);
    gauge->SetTimerStatus(true);
    gauge->SetTimerStatus(true);
    EXPECT_TRUE(gauge->animating());
    // One timer, one connection: each tick is one step.
    while (ticks.count() < 5)
        ASSERT_TRUE(ticks.wait(2000));
    EXPECT_EQ(gauge->bandStep(), 1 + ticks.count());

    gauge->SetTimerStatus(false);
    const int frozen = gauge->bandStep();
    EXPECT_FALSE(gauge->stepTimer()->isActive());
    // real time in which a running timer would step
    QTest::qWait(100);
    EXPECT_EQ(gauge->bandStep(), frozen);

    // Off during a hold ends it and nothing restarts afterwards.
    gauge->set_power(100);
    gauge->SetTimerStatus(true);
    gauge->updateDispalyChagrge();
    ASSERT_TRUE(gauge->holding());
    gauge->SetTimerStatus(false);
    EXPECT_FALSE(gauge->holding());
    // real time in which a restarted timer would show
    QTest::qWait(50);
    EXPECT_FALSE(gauge->stepTimer()->isActive());

    // The in-charge screen places the band itself.
    gauge->setBandStep(7);
    EXPECT_EQ(gauge->bandStep(), 7);
}
