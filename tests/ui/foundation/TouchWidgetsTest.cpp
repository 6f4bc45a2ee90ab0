// The signal hub, the touch label, the touch button and the drag-scrolled
// area, driven with synthetic touches (mouse events) under the default theme.
#include "ThemedFixture.h"

#include "TransmitSignals.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"
#include "widgets/VerticalScrollArea.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// A screen that reports messages to the header through the hub, wired in its
// constructor as every such screen is.
class MessagingScreen : public QWidget {
    Q_OBJECT
public:
    MessagingScreen()
    {
        // This links a signal to a signal, so each emission is passed on at once as the hub's own
        // signal. The SIGNAL strings are matched only at run time: a misspelled name still
        // compiles and merely logs a warning. Qt drops the connection when the screen is
        // destroyed.
        connect(this, SIGNAL(returnMessage(QString)), TransmitSignals::GetInstance(),
                SIGNAL(sigReForErrorMessage(QString)));
    }
signals:
    void returnMessage(QString);
};

// Stands for the header: shows each message it receives.
class MessageReceiver : public QObject {
    Q_OBJECT
public:
    MessageReceiver()
    {
        // The slot is looked up by its text, so the string must repeat the spelling of the method
        // below exactly. The connection ends with this object, and a receiver from one test hears
        // nothing of the next.
        connect(TransmitSignals::GetInstance(), SIGNAL(sigReForErrorMessage(QString)), this,
                SLOT(ReceiveErrorMessageSingal(QString)));
    }
    QStringList shown;
public slots:
    void ReceiveErrorMessageSingal(QString text) { shown << text; }
};

// Delivers one event straight to w and returns after it has been handled. No hit test takes place,
// so pos, in w's own coordinates, may lie outside the widget. button is the one that changed and
// buttons are those still held: a drag move passes NoButton with LeftButton, a release LeftButton
// with NoButton.
void sendMouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(SignalHub, ScreenMessagesReachTheHeaderOncePerEmission)
{
    TransmitSignals *hub = TransmitSignals::GetInstance();
    // Screens and header each fetch the hub for themselves, so they meet only if every call
    // returns the same object.
    EXPECT_EQ(TransmitSignals::GetInstance(), hub);

    MessageReceiver header;
    // Held by pointer so that it can be destroyed halfway through the test while the second screen
    // lives on.
    auto first = std::make_unique<MessagingScreen>();
    MessagingScreen second;
    emit first->returnMessage(QStringLiteral("one"));
    emit second.returnMessage(QStringLiteral("two"));
    emit first->returnMessage(QStringLiteral("three"));
    // Two screens share the hub, yet three emissions give three entries in the order sent. A
    // screen connected twice would show its messages doubled.
    EXPECT_EQ(header.shown, (QStringList{"one", "two", "three"}));

    // A screen that is gone no longer feeds the hub; the others still do.
    first.reset();
    emit second.returnMessage(QStringLiteral("four"));
    EXPECT_EQ(header.shown.size(), 4);
    EXPECT_EQ(header.shown.last(), QStringLiteral("four"));
}

TEST(SignalHub, ASignalWithoutReceiverIsLost)
{
    MessagingScreen screen;
    // The spy watches the hub's signal itself, so it counts the relay although no header exists.
    // Qt keeps no emission for receivers that connect later.
    QSignalSpy relayed(TransmitSignals::GetInstance(), &TransmitSignals::sigReForErrorMessage);
    emit screen.returnMessage(QStringLiteral("nobody listens"));
    EXPECT_EQ(relayed.count(), 1);
}

TEST(TouchLabelTest, TextChangedOnlyForANewText)
{
    QWidget host;
    TouchLabel label(QStringLiteral("vlabValue"), &host);
    EXPECT_EQ(label.objectName(), QStringLiteral("vlabValue"));
    EXPECT_EQ(label.name(), QStringLiteral("vlabValue"));
    EXPECT_EQ(label.alignment(), Qt::AlignCenter);
    EXPECT_TRUE(label.wordWrap());
    EXPECT_EQ(label.focusPolicy(), Qt::NoFocus);

    // Attached after construction, so only the setText calls below are counted.
    QSignalSpy changed(&label, &TouchLabel::textChanged);
    label.setText(QStringLiteral("12"));
    label.setText(QStringLiteral("12"));
    label.setText(QStringLiteral("13"));
    // Three calls give two signals, because the second "12" equals the text already shown. This
    // has to be an ASSERT, since at(1) below needs a second entry.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("12"));
    EXPECT_EQ(changed.at(1).at(0).toString(), QStringLiteral("13"));
    EXPECT_EQ(label.text(), QStringLiteral("13"));
}

TEST(TouchLabelTest, OnlyALeftReleaseOverTheLabelClicks)
{
    QWidget host;
    host.resize(300, 200);
    TouchLabel label(QStringLiteral("vlabPower"), &host);
    label.setGeometry(10, 10, 120, 40);
    host.show();
    QSignalSpy clicked(&label, &TouchLabel::clicked);

    // Positions are relative to the label, which is 120 x 40: x 20 is inside and x 200 is 80 px
    // past its right edge. No press is sent in any row, so the release alone decides the click.
    const struct {
        Qt::MouseButton button;
        QPoint at;
        int clicks;
    } releases[] = {
        {Qt::RightButton, {20, 20}, 0},
        {Qt::MiddleButton, {20, 20}, 0},
        {Qt::LeftButton, {200, 20}, 0}, // the finger slid off before it lifted
        {Qt::LeftButton, {20, 20}, 1},
    };
    for (const auto &r : releases) {
        // Each row counts from zero. The one clicking row must stay last, because its signal is
        // still read from the spy after the loop.
        clicked.clear();
        sendMouse(&label, QEvent::MouseButtonRelease, r.at, r.button, Qt::NoButton);
        EXPECT_EQ(clicked.count(), r.clicks) << int(r.button) << " at " << r.at.x();
    }
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), QStringLiteral("vlabPower"));
    EXPECT_EQ(clicked.at(0).at(1).toInt(), -1);
}

class TouchButtonTest : public ThemedTest {};

TEST_F(TouchButtonTest, StyleFollowsPressAndReleaseWhileEnabled)
{
    // The expected styles come from the same theme the button uses. The two asserts below keep the
    // test meaningful: with empty or equal styles, the comparisons after press and release could
    // hold without any change of style.
    const QString released = SpecSetting::getStyle(QStringLiteral("SetAuthListForm/vlabSave_MouseButtonRelease"));
    const QString pressed = SpecSetting::getStyle(QStringLiteral("SetAuthListForm/vlabSave_MouseButtonPress"));
    ASSERT_FALSE(released.isEmpty());
    ASSERT_NE(released, pressed);

    QWidget host;
    host.resize(300, 200);
    TouchButton button(&host);
    button.setGeometry(10, 10, 200, 80);
    host.show();
    QSignalSpy clicked(&button, &QPushButton::clicked);
    EXPECT_EQ(button.styleSheet(), released);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(button.styleSheet(), pressed);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(button.styleSheet(), released);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(TouchButtonTest, CreatedUnderADisabledParentKeepsTheDisabledStyle)
{
    const QString disabled = SpecSetting::getStyle(QStringLiteral("FactoryParameterForm/vlabMaxPowerValue"));
    ASSERT_FALSE(disabled.isEmpty());
    QWidget host;
    host.resize(300, 200);
    // The parent is disabled before the button exists, so the button is disabled from its first
    // moment and gets no later change of state to react to.
    host.setEnabled(false);
    TouchButton button(&host);
    button.setGeometry(10, 10, 200, 80);
    host.show();
    QSignalSpy clicked(&button, &QPushButton::clicked);
    EXPECT_EQ(button.styleSheet(), disabled);
    // Press and release are handed to the button directly, so an unchanged style shows how it
    // treats them while disabled, not that they missed it.
    sendMouse(&button, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(button.styleSheet(), disabled);
    sendMouse(&button, QEvent::MouseButtonRelease, {20, 20}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(button.styleSheet(), disabled);
    EXPECT_EQ(clicked.count(), 0);
}

namespace {

// A 200 x 100 area over 300 px of content: the scroll range is 0 to 200.
struct ScrollFixture {
    // The host owns the area as its child and the area owns the content with the row, so the raw
    // pointers stay valid as long as the fixture does.
    QWidget host;
    VerticalScrollArea *area;
    TouchLabel *row;
    ScrollFixture()
    {
        host.resize(400, 300);
        area = new VerticalScrollArea(&host);
        area->setGeometry(0, 0, 200, 100);
        auto *content = new QWidget;
        // The height sets the scroll range: 300 px of content less a 100 px viewport leaves 200. A
        // frame or a visible horizontal bar would shrink the viewport and change that figure.
        content->setMinimumHeight(300);
        row = new TouchLabel(QStringLiteral("row"), content);
        row->setGeometry(0, 50, 200, 40);
        area->setWidget(content);
        host.show();
        // Lets pending layout work finish, so that the range is settled before a test reads it.
        QApplication::processEvents();
    }
    QWidget *vp() const { return area->viewport(); }
    int value() const { return area->verticalScrollBar()->value(); }
};

} // namespace

TEST(VerticalScrollAreaTest, TheContentFollowsTheFingerWithinItsRange)
{
    ScrollFixture f;
    ASSERT_EQ(f.area->verticalScrollBar()->maximum(), 200);
    EXPECT_FALSE(f.area->verticalScrollBar()->isVisible());
    EXPECT_EQ(f.area->frameShape(), QFrame::NoFrame);

    sendMouse(f.vp(), QEvent::MouseButtonPress, {100, 80}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(f.area->dragging());
    // The finger moves up from y 80 to y 40, so the content follows by 80 - 40 = 40.
    sendMouse(f.vp(), QEvent::MouseMove, {100, 40}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(f.value(), 40);
    // Moving back down to y 50 lowers the value again: 80 - 50 = 30.
    sendMouse(f.vp(), QEvent::MouseMove, {100, 50}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(f.value(), 30);
    // Far past the end: the scroll bar keeps the value at its maximum.
    sendMouse(f.vp(), QEvent::MouseMove, {100, -400}, Qt::NoButton, Qt::LeftButton);
    // The finger's path of 80 + 400 = 480 px would ask for 480, but the range ends at 200.
    EXPECT_EQ(f.value(), 200);
    sendMouse(f.vp(), QEvent::MouseButtonRelease, {100, -400}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(f.area->dragging());
    // The left button is still reported as held, but the release has ended the drag. Were it still
    // running, y 0 would give 80 - 0 = 80 instead of 200.
    sendMouse(f.vp(), QEvent::MouseMove, {100, 0}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(f.value(), 200);
}

TEST(VerticalScrollAreaTest, AMoveWithoutALeftPressDoesNothing)
{
    ScrollFixture f;
    // A held button in the move is not enough: without a press before it there is no starting
    // point to measure from.
    sendMouse(f.vp(), QEvent::MouseMove, {100, 40}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(f.value(), 0);
    sendMouse(f.vp(), QEvent::MouseButtonPress, {100, 80}, Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(f.area->dragging());
    sendMouse(f.vp(), QEvent::MouseMove, {100, 40}, Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(f.value(), 0);
}

TEST(VerticalScrollAreaTest, ADragThatStartsOnALabelScrollsTheArea)
{
    ScrollFixture f;
    // The label does not take presses and moves: they reach the area.
    QTest::mousePress(f.row, Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_TRUE(f.area->dragging());
    // The row lies at y 50 in the content, so its y 30 and y -10 are 80 and 40 in the viewport.
    // That is the same 40 px drag as one made on the viewport itself.
    sendMouse(f.row, QEvent::MouseMove, {100, -10}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(f.value(), 40);
}

#include "TouchWidgetsTest.moc"
