// The read-only table the screens show lists and readings in.
#pragma once

#include <QString>

class QTableWidget;
class QWidget;

namespace screenlook {

// rows x columns named name at the rectangle of rectKey in the style of
// styleKey: no editing, no focus, no scroll bars, alternating rows with
// wrapped text.
QTableWidget *addPlainTable(QWidget *parent, const QString &name, const QString &rectKey, const QString &styleKey,
                            int rows, int columns);

} // namespace screenlook
