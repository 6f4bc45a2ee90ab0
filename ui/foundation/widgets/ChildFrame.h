// The frame of a dialog drawn inside its parent screen (keypads, the card
// number pop-up): no window of its own, so it moves and hides with the screen.
#pragma once

class QRect;
class QString;
class QWidget;

namespace screenlook {

// Titles the dialog, makes it a frameless child without a window type,
// places it at rect and fills it with the main background.
void frameChild(QWidget *dialog, const QString &title, const QRect &rect);

} // namespace screenlook
