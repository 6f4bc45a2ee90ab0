// The list: loading, the shown page, the current entry, paging, add and delete.
#include "SetAuthListForm.h"

#include "AuthListRules.h"
#include "ChargeRecordText.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "widgets/TouchLabel.h"

#include <QLabel>
#include <QTableWidget>

namespace {

constexpr int kColNumber = 0;
constexpr int kColIdTag = 1;
constexpr int kColUpdate = 2;
constexpr int kColExpiry = 3;
// kAdd and kRemove are the change argument that storeChange hands on to
// CDb::UpdateAuthorizationRecord, so their values must agree with it.
constexpr int kAdd = 0;
constexpr int kRemove = 1;

// The returned item has no owner until setItem gives it to the table.
QTableWidgetItem *cell(const QString &text, bool selectable)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    // Blank filler rows get no flags, so a touch on them cannot select them.
    item->setFlags(selectable ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags);
    return item;
}

} // namespace

void SetAuthListForm::say(const char *messageKey)
{
    emit returnMessage(SpecSetting::getMsg(QLatin1String(messageKey)));
}

// Reloading always returns to page 1 and entry 0, since an add or delete can shift the indexes of
// the entries.
void SetAuthListForm::GetDataFromDB()
{
    recordMap.clear();
    iCurPage = 1;
    CDb::GetAuthorizationList(DC_AC_mode, recordMap);
    const int n = recordMap.size();
    if (iMaxRecord <= 0)
        iTotalPage = 1;
    else
        iTotalPage = qMax(1, n / iMaxRecord + (n % iMaxRecord ? 1 : 0));
    iRecordCount = n;
    // With no entry left the top frame would still show the one just
    // deleted; delete and import would act on it.
    if (n == 0)
        clearFrameTop();
    // Must precede UpdateRecordPage, which highlights the row of iCurEntry. On an empty list index
    // 0 is refused, so the cleared frame stays.
    PutDataToFrameTop(0);
    UpdateRecordPage();
}

void SetAuthListForm::clearFrameTop()
{
    iCurEntry = 0;
    m_currentIdTag.clear();
    for (QLabel *l : {vlbCardValue, vlbStartDateValue, vlbEndDateValue, vlbVerValue})
        l->clear();
}

void SetAuthListForm::PutDataToFrameTop(int index)
{
    // Besides the range, the key itself is checked, because operator[] below would insert an empty
    // entry for a missing one.
    if (index < 0 || index >= recordMap.size() || !recordMap.contains(index))
        return;
    iCurEntry = index;
    const QMap<QString, QString> &e = recordMap[index];
    m_currentIdTag = e.value(QStringLiteral("idTag"));
    vlbCardValue->setText(authlist::shownIdTag(m_currentIdTag));
    vlbStartDateValue->setText(recordtext::timeText(e.value(QStringLiteral("updateTm"))));
    vlbEndDateValue->setText(recordtext::timeText(e.value(QStringLiteral("expiryDate"))));
    // Version 0 is no list of the central system's: an entry added here to
    // an empty list has none to show.
    const QString version = e.value(QStringLiteral("version"));
    vlbVerValue->setText(version.toInt() > 0 ? version : QStringLiteral("-"));
}

// Redraws the table from recordMap for iCurPage without touching the database or the top frame.
void SetAuthListForm::UpdateRecordPage()
{
    m_list.page->setText(QString::number(iCurPage));
    m_list.pages->setText(QString::number(iTotalPage));
    const int n = recordMap.size();
    iRecordCount = n;
    // With 25 entries at 10 a page, page 3 runs from 20 to min(29, 24) = 24: rows 0 to 4 are
    // filled, 5 to 9 blank. An empty list gives 0 to -1, so no row counts as filled.
    iPageFirst = iMaxRecord * (iCurPage - 1);
    iPageLast = qMin(iMaxRecord * iCurPage - 1, n - 1);

    // The rows are rebuilt under a blocked selection: a row passing through
    // the selection on the way is not a choice of the operator.
    QItemSelectionModel *selection = m_list.table->selectionModel();
    const bool blocked = selection->blockSignals(true);
    m_list.table->clearSelection();
    m_list.table->clearContents();
    for (int row = 0; row < iMaxRecord; ++row) {
        const int index = iPageFirst + row;
        const bool filled = index <= iPageLast;
        const QMap<QString, QString> e = filled ? recordMap.value(index) : QMap<QString, QString>();
        m_list.table->setItem(row, kColNumber, cell(filled ? QString::number(index + 1) : QString(), filled));
        m_list.table->setItem(row, kColIdTag, cell(authlist::shownIdTag(e.value(QStringLiteral("idTag"))), filled));
        m_list.table->setItem(row, kColUpdate, cell(recordtext::timeText(e.value(QStringLiteral("updateTm"))), filled));
        m_list.table->setItem(row, kColExpiry,
                              cell(recordtext::timeText(e.value(QStringLiteral("expiryDate"))), filled));
    }
    // Entry 23 on the page starting at 20 is row 3. An entry on another page fails the test and
    // nothing is highlighted.
    const int row = iCurEntry - iPageFirst;
    if (row >= 0 && iCurEntry <= iPageLast) {
        m_list.table->setCurrentCell(row, 0);
        m_list.table->selectRow(row);
    }
    // Restores the earlier state instead of plainly unblocking, so a caller's own block would
    // survive.
    selection->blockSignals(blocked);
}

void SetAuthListForm::ItemSelect()
{
    const QModelIndexList rows = m_list.table->selectionModel()->selectedRows();
    // Falls back to the current cell when no full row is selected; without one the row is -1 and
    // the shown entry stays.
    const int row = rows.isEmpty() ? m_list.table->selectionModel()->currentIndex().row() : rows.first().row();
    if (row < 0)
        return;
    // Turns the table row back into a list index: row 3 on page 3 at 10 a page is 3 + 20 = 23. An
    // index past the last entry is refused there.
    PutDataToFrameTop(row + iMaxRecord * (iCurPage - 1));
}

void SetAuthListForm::on_vlabPrevPage_clicked()
{
    // On page 1 the number stays, but the page's first entry is still shown again.
    if (iCurPage > 1)
        --iCurPage;
    // The page's first entry, also when the page stays.
    PutDataToFrameTop(iMaxRecord * (iCurPage - 1));
    UpdateRecordPage();
}

void SetAuthListForm::on_vlabNextPage_clicked()
{
    if (iCurPage < iTotalPage)
        ++iCurPage;
    // The entry is set before the redraw so that the highlight lands on the new page's first row;
    // going from page 1 to 2 at 10 a page shows entry 10.
    PutDataToFrameTop(iMaxRecord * (iCurPage - 1));
    UpdateRecordPage();
}

void SetAuthListForm::on_vlabConfirm_clicked()
{
    const QString idTag = vlabAuthId->text();
    if (idTag.isEmpty())
        return;
    // An unfit idTag is turned down before the database is touched, with the same message as a
    // failed add.
    if (!authlist::idTagFits(idTag, authlist::ocpp16Selected())) {
        say("SetAuthListForm.vMessage1");
        return;
    }
    storeChange(idTag, kAdd, "SetAuthListForm.vMessage1", "SetAuthListForm.vMessage");
}

void SetAuthListForm::on_vlabDelete_clicked()
{
    // Acts on the full idTag kept in m_currentIdTag, as the label shows just a shortened form.
    if (m_currentIdTag.isEmpty())
        return;
    storeChange(m_currentIdTag, kRemove, "SetAuthListForm.vMessage3", "SetAuthListForm.vMessage2");
}

void SetAuthListForm::storeChange(const QString &idTag, int change, const char *failedKey, const char *doneKey)
{
    if (!CDb::UpdateAuthorizationRecord(DC_AC_mode, idTag, change)) {
        say(failedKey);
        return;
    }
    // On delete, idTag refers to m_currentIdTag itself, which this reload overwrites, so idTag
    // must not be used below. After a failure the list and the shown entry stay as they were.
    GetDataFromDB();
    say(doneKey);
}
