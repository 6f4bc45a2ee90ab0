/*
 * Gives an existing widget its rectangle and its style sheet from the theme in one call.
 */
#include "widgets/ThemedTouch.h"

#include "SpecSetting.h"

#include <QWidget>

namespace screenlook {

void placeThemed(QWidget *widget, const QString &rectKey, const QString &styleKey)
{
    widget->setGeometry(SpecSetting::getRect(rectKey));
    widget->setStyleSheet(SpecSetting::getStyle(styleKey));
}

} // namespace screenlook
