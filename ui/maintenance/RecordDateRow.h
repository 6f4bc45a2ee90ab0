// The date range row of a record screen's filter: the start and end
// captions, the six date fields (RecordDateFields.h) and the dashes between
// year, month and day.
#pragma once

#include "RecordDateFields.h"

#include <QString>

class QFont;
class QLabel;
class QWidget;
class ThemeKey;
class TouchLabel;

namespace recorddates {

constexpr int kSeparators = 4;

struct Row {
    QLabel *startCaption = nullptr; // "vlabSDate"
    QLabel *endCaption = nullptr; // "vlabEDate"
    TouchLabel *fields[FieldCount] = {}; // FIELD_NAMES
    QLabel *separators[kSeparators] = {}; // "vlabTopText1" to "vlabTopText4"
};

// How a screen draws the row: the style key of the captions and dashes, the
// style key of the fields and where a field puts its number.
struct RowLook {
    QString captionStyle;
    QString fieldStyle;
    Qt::Alignment fieldAlignment;
};

// The row on parent, each part at the screen's rectangle of its name, the
// fields showing values.
Row addRow(QWidget *parent, const ThemeKey &key, const RowLook &look, const Values &values);

// The fonts of the fields and of the dashes (the captions come with their
// texts).
void setFonts(const Row &row, const QFont &fieldFont, const QFont &separatorFont);

} // namespace recorddates
