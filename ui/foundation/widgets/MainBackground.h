// The theme's main background colour as a widget's window brush, the way
// every full screen, panel and dialog of the station is filled.
#pragma once

class QWidget;

namespace screenlook {

void fillMainBackground(QWidget *widget);

} // namespace screenlook
