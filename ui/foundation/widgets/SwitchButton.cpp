/*
 * Paints a two-state switch and flips it on a mouse press or through setChecked, reporting each
 * change with statusChanged. Painting takes the side of the slider, the colours and the text from
 * m_checked alone. The setters for the look store a value and ask for a repaint, without a signal.
 */
#include "SwitchButton.h"

#include "SpecSetting.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>

namespace {

// Setting a value the switch already has costs no repaint.
template <typename T>
void setIfChanged(QWidget *w, T &member, const T &value)
{
    if (member == value)
        return;
    member = value;
    w->update();
}

} // namespace

SwitchButton::SwitchButton(QRect rect, QWidget *parent) : QWidget(parent)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(30);
    connect(m_timer, &QTimer::timeout, this, &SwitchButton::updateValue);
    setGeometry(rect);
}

SwitchButton::~SwitchButton() = default;

void SwitchButton::setChecked(bool on)
{
    // Stopping on an equal state lets a statusChanged receiver call setChecked back with the same
    // value without looping.
    if (m_checked == on)
        return;
    m_checked = on;
    update();
    emit statusChanged(on);
}

void SwitchButton::mousePressEvent(QMouseEvent *)
{
    // The switch flips on the press, not the release, and for whichever mouse button was used.
    m_checked = !m_checked;
    emit statusChanged(m_checked);
    m_step = width() / 10;
    // Worked out after the signal, so a receiver that has set the state back is taken into
    // account.
    m_endX = m_checked ? width() - height() : 0;
    if (m_animation) {
        m_timer->start();
    } else {
        m_startX = m_endX;
        update();
    }
}

void SwitchButton::updateValue()
{
    if (m_checked ? m_startX < m_endX : m_startX > m_endX) {
        m_startX += m_checked ? m_step : -m_step;
    } else {
        // Once the end is reached or passed, the position is set exactly to it and the timer
        // stops, so no ticks run while the switch rests.
        m_startX = m_endX;
        m_timer->stop();
    }
    update();
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int w = width();
    const int h = height();
    const int d = std::min(w, h);

    // Track: both end circles and the rectangle between them, filled as one.
    QColor track = m_checked ? m_bgColorOn : m_bgColorOff;
    if (isEnabled())
        track.setAlpha(150);
    // At 60 by 24, the circles start at x 0 and 36 and the rectangle runs from 12 to 48. The
    // winding rule joins the overlaps, where the default odd-even rule would cut them out.
    QPainterPath path;
    path.addEllipse(0, 0, d, d);
    path.addEllipse(w - d, 0, d, d);
    path.addRect(d / 2, 0, w - d, h);
    path.setFillRule(Qt::WindingFill);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawPath(path.simplified());

    // At 60 by 24 with a space of 2 this is 15: the on text is centred between x 0 and 45, the off
    // text between 15 and 60, each moved away from the slider.
    const int textWidth = d - 2 * m_space - 5;
    p.setPen(m_textColor);
    p.setFont(SpecSetting::getFont(QStringLiteral("textsize8")));
    if (m_checked)
        p.drawText(QRect(0, 0, w - textWidth, h), Qt::AlignCenter, m_textOn);
    else
        p.drawText(QRect(textWidth, 0, w - textWidth, h), Qt::AlignCenter, m_textOff);

    // The slider always stands at the end of its state.
    m_startX = m_checked ? w - h : 0;
    // Drawn last, the slider lies over the text. At 60 by 24 with a space of 2 it is 20 across,
    // starting at x 38 when on and 2 when off.
    p.setPen(Qt::NoPen);
    p.setBrush(m_checked ? m_sliderColorOn : m_sliderColorOff);
    p.drawEllipse(QRect(m_space + m_startX, m_space, d - 2 * m_space, d - 2 * m_space));
}

void SwitchButton::setSpace(int space) { setIfChanged(this, m_space, space); }
void SwitchButton::setAnimation(bool on) { setIfChanged(this, m_animation, on); }
void SwitchButton::setBgColorOn(const QColor &color) { setIfChanged(this, m_bgColorOn, color); }
void SwitchButton::setBgColorOff(const QColor &color) { setIfChanged(this, m_bgColorOff, color); }
void SwitchButton::setSliderColorOn(const QColor &color) { setIfChanged(this, m_sliderColorOn, color); }
void SwitchButton::setSliderColorOff(const QColor &color) { setIfChanged(this, m_sliderColorOff, color); }
void SwitchButton::setTextColor(const QColor &color) { setIfChanged(this, m_textColor, color); }
void SwitchButton::setTextOn(const QString &text) { setIfChanged(this, m_textOn, text); }
void SwitchButton::setTextOff(const QString &text) { setIfChanged(this, m_textOff, text); }
