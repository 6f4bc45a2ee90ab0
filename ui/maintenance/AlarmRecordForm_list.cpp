// The alarm list: date entry, the query, the one-second refresh, pages and
// the clear.
#include "AlarmRecordForm.h"

#include "CDb.h"
#include "PageTurn.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "dialogs/ConfirmMsgForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QComboBox>
#include <QLabel>
#include <QTableWidget>

namespace {

// Field names of one result entry. They must match the names CDb::GetAlarmRecordList fills in,
// since a missing key reads as an empty text and raises no error.
const QString kGun = QStringLiteral("gunID");
const QString kTime = QStringLiteral("alarmTime");
const QString kCode = QStringLiteral("alarmCode");
// Empty or absent while the alarm lasts.
const QString kEnd = QStringLiteral("alarmEnd");

// What identifies an alarm in a result: its time, gun and code.
bool sameAlarm(const QMap<QString, QString> &a, const QMap<QString, QString> &b)
{
    // Two empty entries count as the same alarm, so an empty list that stays empty is no change.
    // The end time is left out on purpose of the comparison: an alarm that merely ends does not
    // throw the reader back to page 1.
    return a.value(kTime) == b.value(kTime) && a.value(kGun) == b.value(kGun) && a.value(kCode) == b.value(kCode);
}

// Same value as the first entry of the gun list.
constexpr int kAllGuns = 0;
constexpr int kQuestionSeconds = 30;
// These two bounds enclose every four-digit year, so the count for the clear question is not
// narrowed by the date fields.
const char kFirstDay[] = "0000-01-01";
const char kLastDay[] = "9999-12-31";

QString dayText(const QDate &date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

} // namespace

// ---- dates ----------------------------------------------------------------

void AlarmRecordForm::on_TouchLabel_clicked(QString name)
{
    TouchLabel *field = recorddates::fieldNamed(m_dateRow.fields, name);
    // The keyboard is made on demand, as its pointer starts out null. It gets the field's name and
    // hands it back with the typed value to ReceiveValueFromKeyBoard.
    keyboards::made(pCNumKeyBoardDialog, SpecSetting::getRect(QStringLiteral("AlarmRecordForm/pCNumKeyBoardDialog")),
                    this, &AlarmRecordForm::ReceiveValueFromKeyBoard);
    keyboards::edit(pCNumKeyBoardDialog, name, field, QStringLiteral("AlarmRecordForm/vlabDateValue"));
}

void AlarmRecordForm::ReceiveValueFromKeyBoard(QString name, QString value)
{
    // The value goes into its field first, because the check reads the fields together: whether a
    // day exists depends on the month and year beside it.
    recorddates::typeInto(m_dateRow.fields, name, value);
    if (checkDatefromUI())
        GetDataFromDB();
}

bool AlarmRecordForm::checkDatefromUI()
{
    // The accepted dates are passed along with the fields. When the check fails, the caller skips
    // the query and the list stays as it was.
    const recorddates::Check check = recorddates::checkFields(m_dateRow.fields, m_dates);
    if (check.ok)
        return true;
    emit returnMessage(SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vMessage")));
    return false;
}

// ---- query and refresh ----------------------------------------------------

AlarmRecordForm::Records AlarmRecordForm::query()
{
    // An empty combo box has index -1, which becomes 0, all guns. Reading the box itself also
    // catches a choice made while its signals were blocked.
    iGunIndex = qMax(0, vcomGunNo->currentIndex());
    Records result;
    CDb::GetAlarmRecordList(iGunIndex, dayText(recorddates::startDate(m_dates)), dayText(recorddates::endDate(m_dates)),
                            result);
    return result;
}

void AlarmRecordForm::GetDataFromDB() { showFirstPage(query()); }

void AlarmRecordForm::showFirstPage(Records result)
{
    mapAlarmRecord = std::move(result);
    // Kept apart from the records because the refresh replaces those without redrawing. An empty
    // result gives an empty entry.
    m_shownNewest = mapAlarmRecord.value(0);
    iCurrentPage = 1;
    const int n = mapAlarmRecord.size();
    // Rounds up: 23 alarms at 10 a page give 2 + 1 = 3 pages, 20 give 2. An empty result gives 0,
    // raised to 1 below, so the display never reads page 1 of 0.
    iTotalPage = iMaxRecord > 0 ? n / iMaxRecord + (n % iMaxRecord ? 1 : 0) : 1;
    if (iTotalPage < 1)
        iTotalPage = 1;
    UpdateRecordPage();
}

void AlarmRecordForm::checkDatafromDB()
{
    // Runs with the filters now set, so the comparison below is between results of the same gun
    // and dates.
    Records fresh = query();
    // A full history drops its oldest row for every new one, and a clear
    // starts counting again: the newest alarm tells what the count cannot.
    if (iRecordCount < fresh.size() || !sameAlarm(fresh.value(0), m_shownNewest)) {
        // The result is moved away here, so fresh must not be used after this call.
        showFirstPage(std::move(fresh));
        return;
    }
    // The page stays; the next page change and the export take the fresh result.
    mapAlarmRecord = std::move(fresh);
}

// ---- pages ----------------------------------------------------------------

QStringList AlarmRecordForm::cellTexts(int k) const
{
    const QMap<QString, QString> entry = mapAlarmRecord.value(k);
    // The order must follow the table headers, as the table and the export both take the cells by
    // position. Numbering runs on across pages: k = 12 is shown as 13.
    return {
        QString::number(k + 1),
        SpecSetting::GunIndexToCharacter(entry.value(kGun).toInt()),
        entry.value(kTime),
        entry.value(kEnd).isEmpty() ? SpecSetting::getMsg(QStringLiteral("AlarmRecordForm.vActive"))
                                    : entry.value(kEnd),
        SpecSetting::GetFaultReason(entry.value(kCode).toInt()),
    };
}

void AlarmRecordForm::UpdateRecordPage()
{
    const int n = mapAlarmRecord.size();
    m_list.page->setText(QString::number(iCurrentPage));
    m_list.pages->setText(QString::number(iTotalPage));
    // With 23 alarms at 10 a page, page 3 starts at 20 and ends at min(29, 22) = 22, so three rows
    // are filled and seven stay blank. Without alarms the end is -1 and every row is blank.
    iStartIndex = (iCurrentPage - 1) * iMaxRecord;
    iEndIndex = qMin(iStartIndex + iMaxRecord - 1, n - 1);
    vlabAlarmNumValue->setText(QString::number(n));
    // The count the next refresh compares against, so it must be the one on display.
    iRecordCount = n;
    // Page turns only where there is a page to turn to.
    m_list.prev->setEnabled(iCurrentPage > 1);
    m_list.next->setEnabled(iCurrentPage < iTotalPage);

    static const Qt::Alignment kAlign[kColumns] = {Qt::AlignCenter, Qt::AlignCenter, Qt::AlignCenter, Qt::AlignCenter,
                                                   Qt::AlignLeft | Qt::AlignVCenter};
    // Drops the cells but keeps the rows and headers.
    m_list.table->clearContents();
    for (int row = 0; row < m_list.table->rowCount(); ++row) {
        const int k = iStartIndex + row;
        const QStringList cells = k <= iEndIndex ? cellTexts(k) : QStringList();
        for (int c = 0; c < kColumns; ++c) {
            // Asking an empty list for a cell gives an empty text, so rows past the last alarm get
            // blank items. The table takes ownership of each item in setItem.
            auto *item = new QTableWidgetItem(cells.value(c));
            item->setFlags(Qt::NoItemFlags);
            item->setTextAlignment(int(kAlign[c]));
            m_list.table->setItem(row, c, item);
        }
    }
}

void AlarmRecordForm::on_vlabPrevPage_clicked()
{
    // Redraws only when the page really changed. There is no query: the page is drawn from the
    // records the refresh last stored.
    if (pageturn::back(iCurrentPage))
        UpdateRecordPage();
}

void AlarmRecordForm::on_vlabNextPage_clicked()
{
    if (pageturn::forward(iCurrentPage, iTotalPage))
        UpdateRecordPage();
}

void AlarmRecordForm::on_vcomGunNo_changed(int index)
{
    if (index < 0)
        return; // the list is being refilled
    iGunIndex = index;
    GetDataFromDB();
}

// ---- clear ----------------------------------------------------------------

void AlarmRecordForm::on_vlabClearData_clicked()
{
    // Reachable only through the shown button; the permission is checked again.
    if (!isClearEnable)
        return;
    // Nothing is deleted at one touch: the whole history goes, whatever the
    // filters show, so the question counts every alarm.
    Records all;
    // Collected in a separate map, so the list on screen and its pages stay untouched if the
    // question is declined.
    CDb::GetAlarmRecordList(kAllGuns, QLatin1String(kFirstDay), QLatin1String(kLastDay), all);
    // Made and connected once, then reused; connecting at every touch would run clearAll several
    // times for one answer. The form is its parent and deletes it.
    if (!m_clearQuestion) {
        m_clearQuestion =
            new ConfirmMsgForm(SpecSetting::getRect(QStringLiteral("QRcodeOrSwipeCard/pConfirmMsgForm")), this);
        connect(m_clearQuestion, &ConfirmMsgForm::ReturnConfirm, this, &AlarmRecordForm::clearAll);
        DialogBackdrop::attach(m_clearQuestion);
    }
    m_clearQuestion->ask(kQuestionSeconds,
                         SpecSetting::getMsg(QStringLiteral("AlarmRecordForm.vClearQuestion")).arg(all.size()));
    m_clearQuestion->confirmButton()->setText(SpecSetting::getMsg(QStringLiteral("AlarmRecordForm.vClearConfirm")));
}

void AlarmRecordForm::clearAll()
{
    // The question may stand open for a while, so the permission is checked once more at the
    // moment of deletion.
    if (!isClearEnable)
        return;
    if (CDb::ClearAlarm_Record()) {
        // Reloaded before the message is sent, so the list no longer shows deleted alarms when it
        // appears. After a failure the list is left as it is and the second text is sent.
        GetDataFromDB();
        emit returnMessage(SpecSetting::getMsgItem(QStringLiteral("AlarmRecordForm.vMessage1"), 0));
    } else {
        emit returnMessage(SpecSetting::getMsgItem(QStringLiteral("AlarmRecordForm.vMessage1"), 1));
    }
}
