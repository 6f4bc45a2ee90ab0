// Scroll area that follows a dragging finger: the content moves with the
// finger one pixel per pixel, no threshold and no kinetic scrolling. Both
// scroll bars are hidden. The screen sets the geometry from the theme and
// puts in a content widget taller than the area:
//
//   auto *area = new VerticalScrollArea(this);
//   area->setGeometry(SpecSetting::getRect("ChargeRecordForm/vQScrollArea"));
//   area->setWidget(content);
//
// Touches reach the area through its viewport; labels inside it still get
// their own releases (TouchLabel::clicked).
#pragma once

#include <QScrollArea>

class VerticalScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit VerticalScrollArea(QWidget *parent);
    ~VerticalScrollArea() override;

    bool dragging() const { return m_pressed; }

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    bool m_pressed = false;
    int m_x = 0;
    int m_y = 0;
};
