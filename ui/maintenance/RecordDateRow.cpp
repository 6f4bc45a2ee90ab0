/*
 * Creates the caption, field and dash widgets of a date range under one parent and returns them as
 * plain pointers in a Row. addRow comes first; setFonts then works on the Row it returned, so a
 * screen can reapply fonts without rebuilding anything.
 */
#include "RecordDateRow.h"

#include "SpecSetting.h"
#include "ThemeKey.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TouchLabel.h"

#include <QLabel>

namespace recorddates {

Row addRow(QWidget *parent, const ThemeKey &key, const RowLook &look, const Values &values)
{
    auto caption = [&](const QString &name, Qt::Alignment alignment) {
        return screenlook::addLabel(parent, name, key(name), look.captionStyle, alignment);
    };
    Row row;
    row.startCaption = caption(QStringLiteral("vlabSDate"), Qt::AlignLeft | Qt::AlignVCenter);
    row.endCaption = caption(QStringLiteral("vlabEDate"), Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < FieldCount; ++i) {
        auto *field = new TouchLabel(QLatin1String(FIELD_NAMES[i]), parent);
        field->setGeometry(SpecSetting::getRect(key(FIELD_NAMES[i])));
        field->setStyleSheet(SpecSetting::getStyle(look.fieldStyle));
        field->setAlignment(look.fieldAlignment);
        // Nothing pads the number: a value of 3 shows as "3", not "03".
        field->setText(QString::number(values[i]));
        row.fields[i] = field;
    }
    for (int i = 0; i < kSeparators; ++i) {
        // Widget names count from 1, so i = 0 gives "vlabTopText1".
        row.separators[i] = caption(QStringLiteral("vlabTopText%1").arg(i + 1), Qt::AlignCenter);
        row.separators[i]->setText(QStringLiteral("-"));
    }
    return row;
}

void setFonts(const Row &row, const QFont &fieldFont, const QFont &separatorFont)
{
    // The pointers are used unchecked; a default-constructed Row holds nulls and must not get
    // here.
    for (TouchLabel *field : row.fields)
        field->setFont(fieldFont);
    for (QLabel *separator : row.separators)
        separator->setFont(separatorFont);
}

} // namespace recorddates
