#include "widgets/ElidedTouchLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

QString ElidedTouchLabel::shownText() const
{
    return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedTouchLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    if (shown == text()) {
        TouchLabel::paintEvent(event);
        return;
    }
    // The frame and border of the style sheet, then the start of the value.
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                          foregroundRole());
}
