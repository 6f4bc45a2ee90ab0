#include "widgets/ChildFrame.h"

#include "widgets/MainBackground.h"

#include <QRect>
#include <QString>
#include <QWidget>

namespace screenlook {

void frameChild(QWidget *dialog, const QString &title, const QRect &rect)
{
    dialog->setWindowTitle(title);
    // Flags before the geometry: a change of flags re-parents the widget.
    dialog->setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    dialog->setGeometry(rect);
    dialog->setAutoFillBackground(true);
    fillMainBackground(dialog);
}

} // namespace screenlook
