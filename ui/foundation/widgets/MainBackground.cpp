/*
 * Gives a widget the theme's main background by changing only the window brush of its palette, in
 * every colour group, so its other colours stay.
 */
#include "widgets/MainBackground.h"

#include "SpecSetting.h"

#include <QBrush>
#include <QColor>
#include <QPalette>
#include <QWidget>

namespace screenlook {

void fillMainBackground(QWidget *widget)
{
    QPalette pal = widget->palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(SpecSetting::getMainBackground())));
    widget->setPalette(pal);
}

} // namespace screenlook
