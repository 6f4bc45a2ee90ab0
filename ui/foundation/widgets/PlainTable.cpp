/*
 * Creates a table as a child of the given parent, which deletes it, and switches off editing,
 * focus and scroll bars.
 */
#include "widgets/PlainTable.h"

#include "SpecSetting.h"

#include <QTableWidget>

namespace screenlook {

QTableWidget *addPlainTable(QWidget *parent, const QString &name, const QString &rectKey, const QString &styleKey,
                            int rows, int columns)
{
    auto *table = new QTableWidget(rows, columns, parent);
    table->setObjectName(name);
    table->setGeometry(SpecSetting::getRect(rectKey));
    table->setStyleSheet(SpecSetting::getStyle(styleKey));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(true);
    table->setAlternatingRowColors(true);
    // With both bars off, content beyond the rectangle has no bar to reach it, so rows and columns
    // should fit the theme's rectangle.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFocusPolicy(Qt::NoFocus);
    return table;
}

} // namespace screenlook
