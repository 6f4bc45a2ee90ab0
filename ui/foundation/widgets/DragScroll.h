// A finger dragged over a list scrolls it, one pixel per pixel, instead of
// moving the selection. The press is held back until the finger lifts: a
// tap (no move beyond a few pixels) then reaches the list as a press and a
// release where it went down, so it selects and clicks as before; a drag
// reaches it not at all.
//
//   auto *view = new QTableView(frame);
//   view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
//   new DragScroll(view);   // owned by the view
#pragma once

#include <QObject>
#include <QPoint>

class QAbstractScrollArea;

class DragScroll : public QObject {
    Q_OBJECT
public:
    // Moves of up to this many pixels are still a tap.
    static constexpr int kTapSlop = 8;

    explicit DragScroll(QAbstractScrollArea *area);
    ~DragScroll() override;

    bool dragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractScrollArea *m_area;
    // Compared without asking the area: the viewport still sends events
    // while the area is being destroyed.
    QObject *m_viewport;
    bool m_pressed = false;
    bool m_replaying = false; // the held press and its release going in
    bool m_dragging = false;
    int m_startY = 0;
    int m_lastY = 0;
    QPoint m_pressPos;
};
