// The white glow around the station's cancel and close labels and its
// floating panels.
#pragma once

class QWidget;

namespace screenlook {

void addWhiteGlow(QWidget *widget, int blurRadius);

} // namespace screenlook
