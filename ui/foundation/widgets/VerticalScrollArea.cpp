/*
 * Scrolls by the finger's path: a press stores the start point, each move shifts the scroll bar by
 * the distance since the last point, and a left release ends the drag.
 */
#include "VerticalScrollArea.h"

#include <QMouseEvent>
#include <QScrollBar>

VerticalScrollArea::VerticalScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

VerticalScrollArea::~VerticalScrollArea() = default;

void VerticalScrollArea::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_x = qRound(e->localPos().x());
    m_y = qRound(e->localPos().y());
}

void VerticalScrollArea::mouseMoveEvent(QMouseEvent *e)
{
    // During a move, buttons() tells what is held down; button() is NoButton for move events.
    if (!m_pressed || !(e->buttons() & Qt::LeftButton))
        return;
    const int x = qRound(e->localPos().x());
    const int y = qRound(e->localPos().y());
    // The content follows the finger: moving up scrolls down. The scroll bar
    // keeps the value inside its range.
    QScrollBar *bar = verticalScrollBar();
    // From m_y = 200 to y = 190 the difference is -10, so the value grows by 10.
    bar->setValue(bar->value() - (y - m_y));
    m_x = x;
    m_y = y;
}

void VerticalScrollArea::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        m_pressed = false;
}
