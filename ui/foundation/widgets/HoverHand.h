// A touch widget under a mouse pointer (a bench, a service laptop) shows the
// pointing hand while the pointer is over it and the arrow once it leaves:
//
//   class TouchLabel : public HoverHand<QLabel> { ... };
#pragma once

#include <QCursor>
#include <QEvent>

template <class Base>
class HoverHand : public Base {
public:
    using Base::Base;

protected:
    void enterEvent(QEvent *event) override
    {
        this->setCursor(Qt::PointingHandCursor);
        Base::enterEvent(event);
    }

    void leaveEvent(QEvent *event) override
    {
        this->setCursor(Qt::ArrowCursor);
        Base::leaveEvent(event);
    }
};
