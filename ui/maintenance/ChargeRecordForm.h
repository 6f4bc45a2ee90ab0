// The charge record screen: the finished charge records of the pile, filtered
// by gun, date range, upload state and single or double gun (or all of
// them), eleven rows a page, newest first; the details of one record with
// stepping to the older and newer one, its tariff chart, the export of the
// whole result to the memory card, and, when the opener allows it, the
// deletion of the whole history. Energies and fees read as the bill wrote
// them; the details show the cost (with the currency, when fees are shown)
// and after when the energy of a charge ended without the module is
// unknown; the fee above the list is named as the selected record's.
//
// One instance for the process; every opener calls Instance (which also
// withdraws the clear permission), then initUIText and GetDataFromDB (or
// selectGun), then shows it:
//
//   IChargeRecordForm *form = ChargeRecordForm::Instance(gun, this);
//   form->setClearEnable(debugFlag);    // the settings menu only
//   form->initUIText();
//   form->GetDataFromDB();
//   form->show();
//
// Files: ChargeRecordForm.cpp (building, filters, query, list, paging,
// clear, closing), ChargeRecordForm_details.cpp (detail frame, stepping,
// chart, texts), ChargeRecordForm_export.cpp (memory-card export).
//
// Theme: "ChargeRecordForm/..." rects of every widget (the detail frame's
// y is taken under the list frame in the scrolled content), styles
// "ChargeRecordForm/pFrameTop", "pFrameMiddle", "pFrameBottom",
// "vRadcondition", "vlabSerialNo" (labels), "vEdSerialNo" (fields),
// "pRecordView", "pRecordViewHeader", "vlabButton_MouseButtonRelease" and
// "_MouseButtonPress"; "NetworkParameterForm/vComPlatformSel" (combos);
// fonts "ChargeRecordForm/textsize2" .. "textsize6",
// "NetworkParameterForm/textsize2" (combo lists) and
// "ParameterSetForm/textsize1" with the style "ParameterSetForm/cancelLabel"
// (close label).
#pragma once

#include "FeeRateChartsForm.h"
#include "RecordDateRow.h"
#include "records/GunRecords.h"
#include "screens/RecordScreens.h"

#include <QDate>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>

class CNumKeyBoardDialog;
class CfullKeyBoardDialog;
class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QRadioButton;
class QStandardItemModel;
class QTableView;
class TouchButton;
class TouchLabel;
class VerticalScrollArea;
class DragScroll;

class ChargeRecordForm : public IChargeRecordForm {
    Q_OBJECT
public:
    // Created on the first call; afterwards re-parented (and hidden) with the
    // gun filter stored. Every call withdraws the clear permission.
    static ChargeRecordForm *Instance(int gun, QWidget *parent);
    ~ChargeRecordForm() override;

    // IChargeRecordForm
    void setClearEnable(bool allowed) override { bClearEnable = allowed; }
    void initUIText() override;
    void GetDataFromDB() override;
    void selectGun(int gun) override;

    static constexpr int iPageSize = 11;
    static constexpr int kModeFiltered = 0;
    static constexpr int kModeUnfiltered = 1;

    // State the tests read.
    const QVector<int> &ids() const { return recordIds; }
    const QMap<int, QMap<QString, QString>> &pageRecords() const { return recordMap; }
    int currentPage() const { return iCurPage; }
    int totalPages() const { return iTotalPage; }
    int currentRow() const { return iCurRow; }
    int currentRecordId() const { return iCurRecordId; }
    bool clearEnabled() const { return bClearEnable; }
    int conditionMode() const { return iConditionMode; }
    const recorddates::Values &acceptedDates() const { return m_dates; }
    QTableView *recordView() const { return pRecordView; }
    QStandardItemModel *recordModel() const { return m_model; }
    FeeRateChartsForm *chartForm() const { return pFeeRateChartsForm; }
    // The detail page in place of the filter and the list.
    bool detailsShown() const;

signals:
    void returnMessage(QString text);

public slots:
    void on_vEdSerialNo_clicked(QString name);
    void ReceiveValueFromKeyBoard(QString name, QString value);
    void on_vlabPrev_clicked();
    void on_vlabNext_clicked();
    void ItemSelect();
    QString GetStartup(int iCode);
    void on_vlabPrevPage_clicked();
    void on_vlabNextPage_clicked();
    void on_vlabClearData_clicked();
    void on_vlabSaveData_clicked();
    void on_vRadGroup_click(int id);
    void on_vlabFeeCharts_clicked();
    // A tapped record's details; back to the list.
    void showDetails();
    void showList();

private slots:
    void on_cancelLabel_clicked();
    void on_vComGunNo_changed(int index);
    void on_vComUpload_changed(int index);
    void on_vComBMSSinDou_changed(int index);

private:
    ChargeRecordForm(int gun, QWidget *parent);

    void setupUI();
    void setupFrameTopUI();
    void setupFrameMiddleUI();
    void setupFrameBottomUI();
    bool checkDatefromUI();
    void clearUI();
    void UpdateRecordMap();
    void InsertDataToListView();
    void PutDataToFrameMid(int row);
    // Loads one listed record into chargeRecord, as the last query asks.
    void loadRecord(int id);
    QMap<QString, QString> recordEntry(const Gun_Data_record &r, int row) const;
    void fillCombos();
    TouchLabel *dateField(int field) const { return m_dateRow.fields[field]; }
    QLabel *makeLabel(QWidget *parent, const QString &name, Qt::Alignment align, const QString &styleKey);
    TouchButton *makeButton(QWidget *parent, const QString &name);

    static QPointer<ChargeRecordForm> self;

    bool bClearEnable = false;
    int iGunIndex = 0;
    int iUploadeIndex = 0;
    int iCurRow = 0;
    int iCurRecordId = 0;
    int iBMSSinDou = 0;
    QDate dateStart;
    QDate dateEnd;
    std::unique_ptr<Gun_Data_record> chargeRecord;
    QVector<int> recordIds;
    QMap<int, QMap<QString, QString>> recordMap;
    recorddates::Values m_dates{};
    bool bUIReady = false;
    int iCurPage = 1;
    int iTotalPage = 1;
    int iPageFirst = 0;
    int iPageLast = 0;
    int iConditionMode = kModeFiltered;

    // Whole screen.
    VerticalScrollArea *vQScrollArea = nullptr;
    QWidget *m_content = nullptr;
    TouchLabel *cancelLabel = nullptr;
    TouchButton *vlabClearData = nullptr;
    TouchButton *vlabFeeCharts = nullptr;
    QPointer<CNumKeyBoardDialog> pCNumKeyBoardDialog;
    QPointer<CfullKeyBoardDialog> pCfullKeyBoardDialog;
    QPointer<FeeRateChartsForm> pFeeRateChartsForm;

    // Filter frame.
    QFrame *pFrameTop = nullptr;
    QRadioButton *vRadcondition = nullptr;
    QRadioButton *vRadUncondition = nullptr;
    QButtonGroup *vRadGroup = nullptr;
    QFrame *FrameLineTop1 = nullptr;
    QLabel *vlabGunNo = nullptr;
    QComboBox *vComGunNo = nullptr;
    QLabel *vlabSerialNo = nullptr;
    TouchLabel *vEdSerialNo = nullptr;
    recorddates::Row m_dateRow;
    QLabel *vlabUpload = nullptr;
    QComboBox *vComUpload = nullptr;
    QLabel *vlabBMSSinDou = nullptr;
    QComboBox *vComBMSSinDou = nullptr;
    QLabel *vlabChargeFee = nullptr;
    QLabel *vlabChargeFeeValue = nullptr;
    QLabel *vlabChargeFeeUnit = nullptr;

    // Detail frame: captions, values and units by theme name.
    QFrame *pFrameMiddle = nullptr;
    QMap<QString, QLabel *> m_captions;
    QMap<QString, QLabel *> m_values;
    QMap<QString, QLabel *> m_units;
    // After when the record's energy is unknown (the module could not be
    // reached at its end); shown only for such a record.
    QLabel *vlabEnergyUnknown = nullptr;
    TouchButton *vlabPrev = nullptr;
    TouchButton *vlabSaveData = nullptr;
    TouchButton *vlabNext = nullptr;
    TouchButton *vlabList = nullptr;

    // List frame.
    QFrame *pFrameBottom = nullptr;
    QTableView *pRecordView = nullptr;
    QStandardItemModel *m_model = nullptr;
    DragScroll *m_listDrag = nullptr;
    TouchButton *vlabPrevPage = nullptr;
    TouchButton *vlabNextPage = nullptr;
    QLabel *vlabPageValue = nullptr;
    QLabel *vlabPageText1 = nullptr;
    QLabel *vlabTotalPageValue = nullptr;
    QLabel *vlabRowHint = nullptr; // "Touch a record to see its details"
};
