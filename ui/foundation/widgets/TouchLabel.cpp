/*
 * Turns a left release inside the label into clicked and announces a text only when it differs
 * from the shown one.
 */
#include "TouchLabel.h"

#include <QMouseEvent>

TouchLabel::TouchLabel(QString name, QWidget *parent) : HoverHand(parent), m_name(std::move(name))
{
    setAlignment(Qt::AlignCenter);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(true);
    // The object name lets a screen find the label again with findChild, using the name that
    // clicked sends.
    setObjectName(m_name);
}

TouchLabel::~TouchLabel() = default;

void TouchLabel::setText(const QString &text)
{
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    emit textChanged(text);
}

void TouchLabel::mouseReleaseEvent(QMouseEvent *e)
{
    // A finger that slides off the label before it lifts touches nothing.
    if (e->button() == Qt::LeftButton && rect().contains(e->pos()))
        emit clicked(m_name, -1);
}
