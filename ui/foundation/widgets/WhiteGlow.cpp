/*
 * Surrounds a widget with an even white shadow, which has no offset to either side.
 */
#include "widgets/WhiteGlow.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>

namespace screenlook {

void addWhiteGlow(QWidget *widget, int blurRadius)
{
    auto *glow = new QGraphicsDropShadowEffect(widget);
    glow->setBlurRadius(blurRadius);
    glow->setColor(Qt::white);
    glow->setOffset(0, 0);
    // The widget takes ownership of the effect and deletes an earlier one.
    widget->setGraphicsEffect(glow);
}

} // namespace screenlook
