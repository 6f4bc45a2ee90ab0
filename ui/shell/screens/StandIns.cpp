/*
 * Builds simple placeholder screens from theme entries. A shared template constructor lays out the
 * labels and routes both a touch on the close label and the end of an optional countdown to the
 * virtual closeByTouch(). Each concrete class implements that step: it first brings its own state
 * to rest, then closes, and last emits its closing signal if its interface has one.
 */
#include "screens/StandIns.h"

#include "SpecSetting.h"
#include "UiGlobals.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchLabel.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <algorithm>

// Both rectangles are in the parent's own coordinates. A theme area at (100, 50) of 800x600 in a
// 640x480 parent becomes 540x430 at the same corner; without overlap the result is empty.
QRect standInRect(QWidget *parent)
{
    const QRect area = SpecSetting::getRect(QStringLiteral("ScreenStandIn/screen"));
    return parent ? area.intersected(parent->rect()) : area;
}

template <class Screen>
StandIn<Screen>::StandIn(const char *className, const QRect &rect, QWidget *parent, int countdownSeconds)
    : Screen(parent)
{
    const QString title = QString::fromLatin1(className);
    this->setWindowTitle(title);
    this->setObjectName(title);
    // Adding to the current flags keeps the window type, so a screen with a parent stays its
    // child.
    this->setWindowFlags(this->windowFlags() | Qt::FramelessWindowHint);
    this->setGeometry(rect);
    // Without this a child widget would let its parent show through and ignore the palette's
    // Window brush.
    this->setAutoFillBackground(true);
    QPalette pal = this->palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(SpecSetting::getMainBackground()), Qt::SolidPattern));
    this->setPalette(pal);

    const int w = rect.width();
    const int h = rect.height();
    m_frame = new QFrame(this);
    m_frame->setGeometry(0, 0, w, h);
    m_frame->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ScreenStandIn/pFrame")));

    m_name = new QLabel(title, this);
    m_name->setObjectName(QStringLiteral("vlabName"));
    m_name->setGeometry(24, 16, w - 48, 64);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ScreenStandIn/vlabName")));

    // y is the top of the next free row. At h = 600 the hint starts at 88 and is 400 high; with a
    // countdown it starts at 152 and is 336 high. Either way it ends 16 above the close label.
    int y = 88;
    if (countdownSeconds > 0) {
        m_countdown = new TimerLabel(QStringLiteral("vlabCountdown"), this);
        m_countdown->setGeometry(24, y, w - 48, 56);
        m_countdown->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ScreenStandIn/vlabCountdown")));
        m_countdown->setLimitText(countdownSeconds, SpecSetting::getMsg(QStringLiteral("ScreenStandIn.vlabCountdown")));
        m_countdown->pauseTimer();
        // closeByTouch() is still pure virtual while this constructor runs, so it may only be
        // reached later, through the signal.
        QObject::connect(m_countdown, &TimerLabel::signalTimeout, this, [this] { closeByTouch(); });
        y += 64;
    }

    // Width 800 gives 280, centred at x = 260; width 300 gives 252 at x = 24.
    const int closeWidth = std::min(280, w - 48);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("vlabHint"));
    m_hint->setGeometry(24, y, w - 48, std::max(0, h - y - 112));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ScreenStandIn/vlabHint")));

    m_close = new TouchLabel(QStringLiteral("cancelLabel"), this);
    m_close->setGeometry((w - closeWidth) / 2, h - 96, closeWidth, 72);
    m_close->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ScreenStandIn/cancelLabel")));
    QObject::connect(m_close, &TouchLabel::clicked, this, [this] { closeByTouch(); });

    // Must come last, since it dereferences the labels created above.
    applyTexts();
}

template <class Screen>
void StandIn<Screen>::applyTexts()
{
    const QFont title = SpecSetting::getFont(QStringLiteral("ScreenStandIn/textsize1"));
    const QFont text = SpecSetting::getFont(QStringLiteral("ScreenStandIn/textsize2"));
    m_name->setFont(title);
    m_hint->setFont(text);
    m_hint->setText(SpecSetting::getMsg(QStringLiteral("ScreenStandIn.vlabHint")));
    m_close->setFont(title);
    m_close->setText(SpecSetting::getMsg(QStringLiteral("ScreenStandIn.cancelLabel")));
    if (m_countdown)
        m_countdown->setFont(text);
}

template class StandIn<IChargeStartingForm>;
template class StandIn<IZulChagringForm>;
template class StandIn<IParameterSetForm>;
template class StandIn<IAlarmRecordForm>;
template class StandIn<ISetAuthListForm>;

namespace {

// The owner deletes the timer. No timeout handler is connected here; isActive() and interval()
// show what an opener did.
QTimer *recordingTimer(QObject *owner)
{
    auto *timer = new QTimer(owner);
    timer->setSingleShot(false);
    return timer;
}

void stop(QTimer *timer)
{
    if (timer->isActive())
        timer->stop();
}

} // namespace

// ---- charging screens -----------------------------------------------------

ChargeStartingFormStandIn::ChargeStartingFormStandIn(int gun, QWidget *parent)
    : StandIn("ChargeStartingForm", standInRect(parent), parent), m_gun(gun), m_timer(recordingTimer(this))
{
}

void ChargeStartingFormStandIn::closeByTouch()
{
    stop(m_timer);
    close();
    emit returnClose();
}

ZulChagringFormStandIn::ZulChagringFormStandIn(int gun, QWidget *parent)
    : StandIn("ZulChagringForm", standInRect(parent), parent), m_gun(gun), m_timer(recordingTimer(this))
{
}

// Leaves the timer as the opener set it. The overlay state is reset before the signal, so directly
// connected slots already see OVERLAY_NONE.
void ZulChagringFormStandIn::closeByTouch()
{
    close();
    iswichSetCVDEnable = OVERLAY_NONE;
    emit returnClose();
}

// ---- settings screens -----------------------------------------------------

ParameterSetFormStandIn::ParameterSetFormStandIn(QWidget *parent)
    : StandIn("ParameterSetForm", standInRect(parent), parent)
{
}

void ParameterSetFormStandIn::closeByTouch()
{
    close();
    emit returnValue();
}

// ---- maintenance and records screens --------------------------------------

AlarmRecordFormStandIn::AlarmRecordFormStandIn(QWidget *parent)
    : StandIn("AlarmRecordForm", standInRect(parent), parent), m_timer(recordingTimer(this))
{
}

// The interface has no closing signal, so nothing is emitted. With the timer stopped, an opener
// that checks isActive() starts it afresh.
void AlarmRecordFormStandIn::closeByTouch()
{
    stop(m_timer);
    close();
}

SetAuthListFormStandIn::SetAuthListFormStandIn(QWidget *parent)
    : StandIn("SetAuthListForm", standInRect(parent), parent)
{
}

void SetAuthListFormStandIn::closeByTouch()
{
    close();
}
