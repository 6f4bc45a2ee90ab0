/*
 * Counts down in the label's own text: a tick lowers the count, then either redraws the text or
 * stops the timer and signals.
 */
#include "TimerLabel.h"

#include <QTimer>

TimerLabel::TimerLabel(QString name, QWidget *parent) : TouchLabel(std::move(name), parent) {}

TimerLabel::~TimerLabel() = default;

void TimerLabel::setLimitText(const int &seconds, const QString &text)
{
    m_count = seconds;
    m_baseText = text;
    showCount();
    // The timer is made once and kept; a later call restarts the same one with a full first
    // second.
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &TimerLabel::handleSelfTimeoutEvent);
    }
    m_timer->start(1000);
}

void TimerLabel::resetLimit(int seconds, QString text)
{
    m_count = seconds;
    if (!text.isEmpty())
        m_baseText = std::move(text);
    showCount();
}

void TimerLabel::pauseTimer()
{
    if (m_timer && m_timer->isActive())
        m_timer->stop();
}

void TimerLabel::restartTimer()
{
    if (m_timer && !m_timer->isActive())
        m_timer->start(1000);
}

bool TimerLabel::isCounting() const { return m_timer && m_timer->isActive(); }

void TimerLabel::handleSelfTimeoutEvent()
{
    --m_count;
    if (m_count > 0) {
        showCount();
        return;
    }
    // Stopped before the emit, so a countdown that a connected slot starts again is not stopped
    // afterwards.
    if (m_timer)
        m_timer->stop();
    emit signalTimeout(name(), -1);
}

void TimerLabel::showCount()
{
    setText(m_baseText + QStringLiteral(" (") + QString::number(m_count) + QLatin1Char(')'));
}
