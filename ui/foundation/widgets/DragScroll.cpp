#include "DragScroll.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>

DragScroll::DragScroll(QAbstractScrollArea *area) : QObject(area), m_area(area), m_viewport(area->viewport())
{
    area->viewport()->installEventFilter(this);
}

DragScroll::~DragScroll() = default;

bool DragScroll::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_viewport)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_replaying || e->button() != Qt::LeftButton)
            return false;
        // Held back until the finger lifts: a press that turns into a drag
        // must not choose the row it started on.
        m_pressed = true;
        m_dragging = false;
        m_startY = m_lastY = e->pos().y();
        m_pressPos = e->pos();
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!m_pressed || !(e->buttons() & Qt::LeftButton))
            return false;
        const int y = e->pos().y();
        if (!m_dragging && qAbs(y - m_startY) <= kTapSlop)
            return true; // a tap's wobble moves nothing
        m_dragging = true;
        QScrollBar *bar = m_area->verticalScrollBar();
        bar->setValue(bar->value() - (y - m_lastY));
        m_lastY = y;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_replaying || e->button() != Qt::LeftButton || !m_pressed)
            return false;
        m_pressed = false;
        // A drag ends as a scroll, never as a click on the row under the finger.
        if (m_dragging) {
            m_dragging = false;
            return true;
        }
        // A tap: the held press goes in now, where the finger went down,
        // then this release.
        m_replaying = true;
        QMouseEvent press(QEvent::MouseButtonPress, m_pressPos, Qt::LeftButton, Qt::LeftButton, e->modifiers());
        QCoreApplication::sendEvent(m_area->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, m_pressPos, Qt::LeftButton, Qt::NoButton, e->modifiers());
        QCoreApplication::sendEvent(m_area->viewport(), &release);
        m_replaying = false;
        return true;
    }
    default:
        return false;
    }
}
