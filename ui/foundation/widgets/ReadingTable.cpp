#include "widgets/ReadingTable.h"

#include "SpecSetting.h"
#include "ThemeKey.h"

#include <QHeaderView>
#include <QTableWidget>

namespace screenlook {

QTableWidget *addReadingTable(QWidget *parent, const ThemeKey &key, int rows, int columns, int sizedRows)
{
    auto *table = new QTableWidget(rows, columns, parent);
    table->setObjectName(QStringLiteral("pTableWidget"));
    table->setGeometry(SpecSetting::getRect(key("pTableWidget")));
    table->setStyleSheet(SpecSetting::getStyle(key("pTableWidget")));
    table->horizontalHeader()->setVisible(false);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setDefaultSectionSize(SpecSetting::getMaxNumSize(key("iDefaultSectionSize")));
    table->horizontalHeader()->setFixedHeight(SpecSetting::getMaxNumSize(key("iFixedHeight")));
    const int rowHeight = SpecSetting::getMaxNumSize(key("iRowHeight"));
    for (int r = 0; r < sizedRows && r < rows; ++r)
        table->setRowHeight(r, rowHeight);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(true);
    table->setAlternatingRowColors(true);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFocusPolicy(Qt::NoFocus);
    return table;
}

} // namespace screenlook
