// The read-only table in which a technician screen shows its readings.
#pragma once

#include <QString>

class QTableWidget;
class QWidget;
class ThemeKey;

namespace screenlook {

// rows x columns named "pTableWidget" at the screen's rectangle and style of
// that name; no headers, no scroll bars, no editing, no focus, alternating
// rows with wrapped text. Its sections are "iDefaultSectionSize" wide under a
// header of "iFixedHeight"; the first sizedRows rows are "iRowHeight" high.
QTableWidget *addReadingTable(QWidget *parent, const ThemeKey &key, int rows, int columns, int sizedRows);
// The same table named name, at the screen's rectangle of that name, in the
// style of styleKey.
QTableWidget *addReadingTable(QWidget *parent, const ThemeKey &key, const QString &name, const QString &styleKey,
                              int rows, int columns, int sizedRows);

} // namespace screenlook
