/*
 * Builds the list part of a record screen: add makes and sizes the table, and addPanel puts it in
 * a frame with page buttons and a counter. Both only create and style widgets. Filling rows,
 * connecting the buttons and writing the page numbers are left to the screen that receives the
 * Panel.
 */
#include "RecordTable.h"

#include "SpecSetting.h"
#include "ThemeKey.h"
#include "widgets/PlainTable.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TouchButton.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

namespace recordtable {

QTableWidget *add(QWidget *parent, const ThemeKey &key, int rows, int columns, Rows touch)
{
    QTableWidget *table = screenlook::addPlainTable(parent, QStringLiteral("pRecordView"), key("pRecordView"),
                                                    key("pRecordView"), rows, columns);
    table->setAttribute(Qt::WA_TranslucentBackground);
    if (touch == Rows::Selectable) {
        // A touch on one cell takes its whole row and replaces the earlier choice, so a selection
        // handler finds at most one selected row.
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
    } else {
        table->setSelectionMode(QAbstractItemView::NoSelection);
    }
    table->setShowGrid(false);

    QHeaderView *rowHeader = table->verticalHeader();
    rowHeader->hide();
    // Rows lower than the style's smallest section keep their theme height.
    rowHeader->setMinimumSectionSize(1);
    // Fixed sections cannot be dragged by the operator; the calls below still set their size.
    rowHeader->setSectionResizeMode(QHeaderView::Fixed);
    const int rowHeight = SpecSetting::getMaxNumSize(key("iRowHeight"));
    rowHeader->setDefaultSectionSize(rowHeight);
    for (int r = 0; r < rows; ++r)
        table->setRowHeight(r, rowHeight);

    QHeaderView *header = table->horizontalHeader();
    header->setStyleSheet(SpecSetting::getStyle(key("pRecordViewHeader")));
    header->setHighlightSections(false);
    header->setDefaultSectionSize(SpecSetting::getMaxNumSize(key("iDefaultSectionSize")));
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setFixedHeight(SpecSetting::getMaxNumSize(key("iFixedHeight")));
    // Theme keys count columns from 1: c = 0 reads "iColumnWidth1", and a table of four columns
    // ends at "iColumnWidth4".
    for (int c = 0; c < columns; ++c)
        table->setColumnWidth(c, SpecSetting::getMaxNumSize(key("iColumnWidth") + QString::number(c + 1)));
    return table;
}

Panel addPanel(QWidget *screen, const ThemeKey &key, int rows, int columns, Rows touch, const QString &counterStyle)
{
    Panel panel;
    panel.frame =
        screenlook::addPanel(screen, QStringLiteral("pFrameBottom"), key("pFrameBottom"), key("pFrameBottom"));
    // The table, buttons and counter are given the frame as parent, not the screen, so they move,
    // hide and are destroyed with it.
    panel.table = add(panel.frame, key, rows, columns, touch);
    panel.prev = screenlook::addButton(panel.frame, QStringLiteral("vlabPrevPage"), key("vlabPrevPage"));
    panel.next = screenlook::addButton(panel.frame, QStringLiteral("vlabNextPage"), key("vlabNextPage"));
    auto counter = [&](const QString &name, Qt::Alignment alignment) {
        return screenlook::addLabel(panel.frame, name, key(name), counterStyle, alignment | Qt::AlignVCenter);
    };
    // The current page is aligned right and the total left, so with the slash between them longer
    // numbers grow away from it.
    panel.page = counter(QStringLiteral("vlabPage"), Qt::AlignRight);
    panel.slash = counter(QStringLiteral("vlabBottomText"), Qt::AlignHCenter);
    panel.slash->setText(QStringLiteral("/"));
    panel.pages = counter(QStringLiteral("vlabTotalPage"), Qt::AlignLeft);
    return panel;
}

} // namespace recordtable
