/*
 * Builds on addPlainTable by hiding both headers and taking section and row sizes from the
 * screen's theme keys. The shorter overload passes "pTableWidget" as name and its key as style to
 * the longer one, which does the work.
 */
#include "widgets/ReadingTable.h"

#include "SpecSetting.h"
#include "ThemeKey.h"
#include "widgets/PlainTable.h"

#include <QHeaderView>
#include <QTableWidget>

namespace screenlook {

QTableWidget *addReadingTable(QWidget *parent, const ThemeKey &key, int rows, int columns, int sizedRows)
{
    return addReadingTable(parent, key, QStringLiteral("pTableWidget"), key("pTableWidget"), rows, columns, sizedRows);
}

QTableWidget *addReadingTable(QWidget *parent, const ThemeKey &key, const QString &name, const QString &styleKey,
                              int rows, int columns, int sizedRows)
{
    QTableWidget *table = addPlainTable(parent, name, key(name), styleKey, rows, columns);
    table->horizontalHeader()->setVisible(false);
    table->verticalHeader()->setVisible(false);
    // The default section size still sets the column widths while the header is hidden.
    table->horizontalHeader()->setDefaultSectionSize(SpecSetting::getMaxNumSize(key("iDefaultSectionSize")));
    table->horizontalHeader()->setFixedHeight(SpecSetting::getMaxNumSize(key("iFixedHeight")));
    const int rowHeight = SpecSetting::getMaxNumSize(key("iRowHeight"));
    // The second test guards against sizedRows exceeding rows: with 5 rows and sizedRows 8, rows 0
    // to 4 are sized. Rows past sizedRows keep the table's default height.
    for (int r = 0; r < sizedRows && r < rows; ++r)
        table->setRowHeight(r, rowHeight);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    return table;
}

} // namespace screenlook
