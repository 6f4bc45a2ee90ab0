// Energy totals: how much energy one gun delivered in a chosen year and
// month, and a table of every day of that month, all asked of the energy
// history (CDb::GetCalculate_Power). With the settings menu's debug
// permission it also offers the clear of the gun's energy history and the
// entry of the energy the gun had counted before its meter was replaced.
//
// Built once by the settings menu and kept; every opening:
//
//   form->setDebugEnable(debugFlag);
//   form->initUIText();
//   form->show();
//
// The permission is off until an opener grants it. Gun, year and month stay
// chosen from one opening to the next; every opening refreshes the figures.
//
// Files: AccumulatedPowerForm.cpp (building, entries, figures, clear),
// AccumulatedPowerForm_replace.cpp (meter replacement), EnergyTotals (the
// figures, layout and entry rules).
//
// Theme: "AccumulatedPowerForm/..." rects of the form and every widget,
// styles "pFrame", "FontStyle", fonts "textsize2" (captions), "textsize3"
// (values and entries), "textsize4" (clear button), "textsize5" (day
// table), numbers "iRowCount", "iColumnCount", "iDefaultSectionSize",
// "iFixedHeight", "iRowHeight"; "ParameterSetForm/cancelLabel" (rect and
// style) with "ParameterSetForm/textsize1"; "NetworkParameterForm/
// vComPlatformSel" and "textsize2" (gun selector); "ChargeRecordForm/
// vEdSerialNo" (entries), "pRecordView" (table), "pCNumKeyBoardDialog".
// Texts "AccumulatedPowerForm.vlabGunNo", "vlabYear", "vlabMonth",
// "vlabYearSel", "vlabMonthSel", "vlabReserve", "vBtnClear",
// "table_h_headers" (the two row captions), "ChargeRecordForm.vMessage".
#pragma once

#include "screens/RecordScreens.h"

#include <cstdint>

class CNumKeyBoardDialog;
class QComboBox;
class QFrame;
class QLabel;
class QTableWidget;
class TouchButton;
class TouchLabel;

class AccumulatedPowerForm : public IAccumulatedPowerForm {
    Q_OBJECT
public:
    explicit AccumulatedPowerForm(QWidget *parent);
    ~AccumulatedPowerForm() override;

    // IAccumulatedPowerForm
    void setDebugEnable(bool enabled) override { bDebugEnable = enabled; }
    void initUIText() override;

    // State the tests read.
    bool debugEnabled() const { return bDebugEnable; }
    int selectedGun() const { return iGunIndex; }
    int year() const { return iYear; }
    int month() const { return iMonth; }
    QTableWidget *dayTable() const { return pLeftView; }

    // Totals and day table of the chosen gun, year and month.
    void PutDataToTableView();

signals:
    void returnMessage(QString text);

public slots:
    void ReceiveValueFromKeyBoard(QString name, QString value);

private slots:
    void on_TouchLabel_clicked(QString name);
    void on_vBtnClear_clicked();
    void on_vcomGunNo_changed(int index);
    void ItemSelect() {}

private:
    void setupUI();
    void setupUIValue();
    QLabel *makeLabel(const char *name, Qt::Alignment align);
    TouchLabel *makeEntry(const char *name);
    // Year and month entries: true when both are valid.
    bool checkDatefromUI();
    // The meter-replacement entry (AccumulatedPowerForm_replace.cpp): true
    // when the new base was stored.
    bool replaceMeterBase(const QString &value);
    // The stored base of the chosen gun in the entry label.
    void showReplaceBase();
    uint32_t replaceBase() const;

    int iGunIndex = 1;
    int iYear = 0;
    int iMonth = 0;
    bool bDebugEnable = false;
    int iRowCount = 0;
    int iColumnCount = 0;

    QFrame *pFrame = nullptr;
    TouchLabel *cancelLabel = nullptr;
    QLabel *vlabGunNo = nullptr;
    QComboBox *vcomGunNo = nullptr;
    QFrame *FrameLineTop1 = nullptr;
    QLabel *vlabYear = nullptr;
    QLabel *vlabYearValue = nullptr;
    QLabel *vlabMonth = nullptr;
    QLabel *vlabMonthValue = nullptr;
    QLabel *vlabYearSel = nullptr;
    TouchLabel *vlabYearSelValue = nullptr;
    QLabel *vlabMonthSel = nullptr;
    TouchLabel *vlabMonthSelValue = nullptr;
    QTableWidget *pLeftView = nullptr;
    TouchButton *vBtnClear = nullptr;
    QLabel *vlabReserve = nullptr;
    TouchLabel *vlabReserveValue = nullptr;
    CNumKeyBoardDialog *pCNumKeyBoardDialog = nullptr;
};
