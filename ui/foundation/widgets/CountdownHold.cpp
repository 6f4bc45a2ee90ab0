/*
 * Filters the keyboard's events, turning Show into a pause of the countdown and Hide into a
 * restart, and passes them on.
 */
#include "widgets/CountdownHold.h"

#include "widgets/TimerLabel.h"

#include <QEvent>
#include <QWidget>

CountdownHold::CountdownHold(QWidget *keyboard, TimerLabel *countdown, QWidget *screen)
    : QObject(keyboard), m_countdown(countdown), m_screen(screen)
{
}

void CountdownHold::install(QWidget *keyboard, TimerLabel *countdown, QWidget *screen)
{
    keyboard->installEventFilter(new CountdownHold(keyboard, countdown, screen));
}

bool CountdownHold::eventFilter(QObject *watched, QEvent *event)
{
    // Either QPointer turns null when its widget is deleted. A keyboard hiding after its screen is
    // hidden does not restart the countdown.
    if (watched == parent() && m_countdown && m_screen && m_screen->isVisible()) {
        if (event->type() == QEvent::Show)
            m_countdown->pauseTimer();
        else if (event->type() == QEvent::Hide)
            m_countdown->restartTimer();
    }
    return QObject::eventFilter(watched, event);
}
