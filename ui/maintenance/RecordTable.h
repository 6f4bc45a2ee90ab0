// The paged list of a record screen: a table of one page of rows under a
// fixed header, sized from the screen's theme keys.
#pragma once

#include <QString>

class QFrame;
class QLabel;
class QTableWidget;
class QWidget;
class ThemeKey;
class TouchButton;

namespace recordtable {

// What a touch on a row does.
enum class Rows { Inert, Selectable };

// A plain table (PlainTable.h) of rows x columns named "pRecordView" at the
// screen's rectangle and style of that name, header style
// "pRecordViewHeader", without grid or row header. Rows are
// "iRowHeight" high, sections "iDefaultSectionSize" wide under a header of
// "iFixedHeight"; column c is "iColumnWidth<c+1>" wide.
QTableWidget *add(QWidget *parent, const ThemeKey &key, int rows, int columns, Rows touch);

// The list panel of a record screen: the table above, the page arrows and
// the "page / pages" counter below it.
struct Panel {
    QFrame *frame = nullptr; // "pFrameBottom"
    QTableWidget *table = nullptr; // "pRecordView"
    TouchButton *prev = nullptr; // "vlabPrevPage"
    TouchButton *next = nullptr; // "vlabNextPage"
    QLabel *page = nullptr; // "vlabPage"
    QLabel *slash = nullptr; // "vlabBottomText", a "/"
    QLabel *pages = nullptr; // "vlabTotalPage"
};

// The panel on screen, each part at the screen's rectangle of its name; the
// frame in the style of its name, the counter in counterStyle.
Panel addPanel(QWidget *screen, const ThemeKey &key, int rows, int columns, Rows touch, const QString &counterStyle);

} // namespace recordtable
