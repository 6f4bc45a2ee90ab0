// The alarm record screen: the fault alarms the guns raised, newest first,
// filtered by gun and an inclusive date range, each with the time it ended
// (its gun's next fault row) or "still active", iMaxRecord rows a page; the
// export of the whole result to the memory card and, when the opener allows
// it, the deletion of the whole alarm history.
//
// Built once by the settings menu with its parent widget, kept for the
// process. Every opening:
//
//   if (!form->refreshTimer()->isActive())
//       form->refreshTimer()->start(1000);
//   form->setClearEnable(debugFlag);
//   form->initUIText();                 // all guns again
//   form->GetDataFromDB();
//   form->show();
//
// While the refresh runs, the list goes back to page 1 with the fresh result
// as soon as the number of alarms grew or the newest alarm (time, gun, code)
// is another than the newest one shown: a full history drops its oldest row
// for each new one, so its count alone would never grow. The dates stay from
// one opening to the next; they never hold an impossible date.
//
// Files: AlarmRecordForm.cpp (building, texts, closing), AlarmRecordForm_list.cpp
// (dates, query, refresh, pages, clear), AlarmRecordForm_export.cpp (export).
//
// Theme: "AlarmRecordForm/..." rects of every widget, styles "pFrameTop",
// "pFrameBottom", "vlabGunNo", "vlabSDate" (labels), "vlabDateValue" (date
// fields), "pRecordView", "pRecordViewHeader"; numbers "iMaxRecord",
// "iRowHeight", "iColumnWidth1" .. "iColumnWidth5", "iDefaultSectionSize",
// "iFixedHeight"; fonts "textsize2" .. "textsize4";
// "NetworkParameterForm/vComPlatformSel" and "NetworkParameterForm/textsize2"
// (gun list); "ParameterSetForm/cancelLabel" and "ParameterSetForm/textsize1"
// (close label).
#pragma once

#include "RecordDateRow.h"
#include "RecordTable.h"
#include "screens/RecordScreens.h"

#include <QMap>
#include <QString>
#include <QStringList>

class CNumKeyBoardDialog;
class ConfirmMsgForm;
class QComboBox;
class QFrame;
class QLabel;
class QTableWidget;
class QTimer;
class TouchButton;
class TouchLabel;

class AlarmRecordForm : public IAlarmRecordForm {
    Q_OBJECT
public:
    // One entry per alarm, key its position in the result (0 the newest):
    // "gunID", "alarmTime" ("yyyy-MM-dd hh:mm:ss" as stored), "alarmCode".
    using Records = QMap<int, QMap<QString, QString>>;

    explicit AlarmRecordForm(QWidget *parent);
    ~AlarmRecordForm() override;

    // IAlarmRecordForm
    QTimer *refreshTimer() override { return pTimer; }
    void setClearEnable(bool allowed) override { isClearEnable = allowed; }
    void initUIText() override;
    // Queries with the current filters and shows page 1.
    void GetDataFromDB() override;

    // No., gun, raised at, ended at ("still active" while it lasts), fault.
    static constexpr int kColumns = 5;

    // State the tests read.
    const Records &records() const { return mapAlarmRecord; }
    int currentPage() const { return iCurrentPage; }
    int totalPages() const { return iTotalPage; }
    int pageSize() const { return iMaxRecord; }
    bool clearEnabled() const { return isClearEnable; }
    const recorddates::Values &acceptedDates() const { return m_dates; }
    QTableWidget *recordView() const { return m_list.table; }

signals:
    void returnMessage(QString text);

public slots:
    void on_TouchLabel_clicked(QString name);
    void ReceiveValueFromKeyBoard(QString name, QString value);
    void on_vlabPrevPage_clicked();
    void on_vlabNextPage_clicked();
    void on_vlabClearData_clicked();
    void on_vlabSaveData_clicked();
    // The one-second refresh.
    void checkDatafromDB();

private slots:
    void on_vcomGunNo_changed(int index);
    void on_cancelLabel_clicked();
    // The answer Delete to the clear question.
    void clearAll();

private:
    void setupUI();
    void setupFrameTopUI();
    void setupFrameBottomUI();
    void fillGunList();
    void UpdateRecordPage();
    bool checkDatefromUI();
    // The alarms of the current filters.
    Records query();
    // Takes a result and shows its first page.
    void showFirstPage(Records result);
    // The four cells of entry k (table row and export line alike).
    QStringList cellTexts(int k) const;
    QLabel *makeLabel(QWidget *parent, const char *name, Qt::Alignment align);
    TouchButton *makeButton(QWidget *parent, const char *name);

    QTimer *pTimer = nullptr;
    bool isClearEnable = false;
    int iGunIndex = 0;
    int iRecordCount = 0;
    recorddates::Values m_dates{};
    int iMaxRecord = 0;
    Records mapAlarmRecord;
    // The newest entry when the page was last loaded (empty for none).
    QMap<QString, QString> m_shownNewest;
    int iCurrentPage = 1;
    int iTotalPage = 1;
    int iStartIndex = 0;
    int iEndIndex = 0;
    CNumKeyBoardDialog *pCNumKeyBoardDialog = nullptr;

    QFrame *pFrameTop = nullptr;
    QLabel *vlabTopText = nullptr;
    TouchButton *vlabSaveData = nullptr;
    QFrame *FrameLineTop1 = nullptr;
    QLabel *vlabGunNo = nullptr;
    QComboBox *vcomGunNo = nullptr;
    recorddates::Row m_dateRow;
    QLabel *vlabAlarmNum = nullptr;
    QLabel *vlabAlarmNumValue = nullptr;

    recordtable::Panel m_list;

    TouchLabel *cancelLabel = nullptr;
    TouchButton *vlabClearData = nullptr;
    ConfirmMsgForm *m_clearQuestion = nullptr; // "Delete all N alarm records?"
};
