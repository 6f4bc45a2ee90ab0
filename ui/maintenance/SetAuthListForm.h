// The authorisation list screen: the pile's local authorisation list, a page
// at a time, newest update first; adding an idTag (refreshing one already
// listed) and deleting the shown entry; and the one-click start, whose
// password a plug-in start or the start page's password button uses as the
// charge's idTag.
//
// The factory settings screen builds it once as its child and at every
// opening calls:
//
//   form->initUIText();      // texts, one-click state, stored password
//   form->GetDataFromDB();   // list reloaded, page 1, its first entry shown
//   form->show();
//
// Stored tokens are shown by their last four characters only; the one-click
// password only masked. It is stored as plain text, as its readers take it,
// and goes into no log and no message. The switch changes the pile record at
// once; save stores switch and password, the back label the switch only.
// Entries longer than the selected client carries are refused
// (AuthListRules.h).
//
// Files: SetAuthListForm.cpp (building, texts), SetAuthListForm_list.cpp
// (list, paging, add, delete), SetAuthListForm_oneclick.cpp (keyboard,
// switch, password, import, save, back).
//
// Theme: "SetAuthListForm/..." rects of every widget and "SetAuthListForm"
// (the screen), styles "pFrameTop", "pFrameBottom", "vlabAuthId", "vlbCard",
// "vlabPage", "pRecordView", "pRecordViewHeader",
// "vlabSave_MouseButtonNoEnabled"; numbers "iMaxRecord" (rows a page),
// "iRowHeight", "iColumnWidth1" .. "4", "iDefaultSectionSize",
// "iFixedHeight"; font "textsize3"; "FactoryParameterForm/vlabMaxPowerValue"
// (disabled password field); "ParameterSetForm/cancelLabel" rect and style,
// "ParameterSetForm/textsize1".
#pragma once

#include "CDb.h"
#include "RecordTable.h"
#include "screens/RecordScreens.h"

#include <QString>

#include <cstdint>

class CfullKeyBoardDialog;
class PasswordLineEditSet;
class QFrame;
class QLabel;
class QTableWidget;
class SwitchButton;
class TouchButton;
class TouchLabel;

class SetAuthListForm : public ISetAuthListForm {
    Q_OBJECT
public:
    explicit SetAuthListForm(QWidget *parent);
    ~SetAuthListForm() override;

    // The pile record's one-click start switch.
    static constexpr uint8_t kOneClickOff = 0;
    static constexpr uint8_t kOneClickOn = 1;

    // ISetAuthListForm
    void initUIText() override;
    void GetDataFromDB() override;

    // State the tests read.
    int rowsPerPage() const { return iMaxRecord; }
    int currentPage() const { return iCurPage; }
    int totalPages() const { return iTotalPage; }
    int currentEntry() const { return iCurEntry; }
    // The idTag the top frame shows (empty when it shows none).
    QString currentIdTag() const { return m_currentIdTag; }
    const CDb::AuthListRows &entries() const { return recordMap; }
    QTableWidget *recordView() const { return m_list.table; }
    SwitchButton *oneClickSwitch() const { return pSwitchClickStart; }
    PasswordLineEditSet *passwordField() const { return vlabClickStartPass; }
    TouchLabel *entryField() const { return vlabAuthId; }
    TouchButton *importButton() const { return vlabImport; }
    TouchButton *saveButton() const { return vlabSave; }
    TouchLabel *backLabel() const { return cancelLabel; }
    CfullKeyBoardDialog *keyboard() const { return pCfullKeyBoardDialog; }

signals:
    void returnMessage(QString message);

public slots:
    void on_TouchLabel_clicked(QString name);
    void ReceiveValueFromKeyBoard(QString name, QString value);
    void on_vlabConfirm_clicked();
    void on_vlabDelete_clicked();
    void on_vlabSave_clicked();
    void on_vlabImport_clicked();
    void on_vlabPrevPage_clicked();
    void on_vlabNextPage_clicked();
    void ItemSelect();

private slots:
    void on_cancelLabel_clicked();
    void on_pSwitchClickStart_changed(bool on);

private:
    void setupUI();
    void setupFrameTopUI();
    void setupFrameSecondUI();
    void setupFrameBottomUI();
    // Shows entry `index` in the top frame; an index outside the list changes nothing.
    void PutDataToFrameTop(int index);
    // The top frame shows no entry.
    void clearFrameTop();
    void UpdateRecordPage();
    void SetTouchLabelStatus(bool on);
    // "one_click_passWord" as stored; empty when missing.
    static QString storedOneClickPassword();
    // Puts a whole password into the field, masked from the start.
    void setPasswordField(const QString &clear);
    void say(const char *messageKey);
    // Adds or removes the entry, reloads the list and says how it went.
    void storeChange(const QString &idTag, int change, const char *failedKey, const char *doneKey);
    QLabel *makeLabel(QWidget *parent, const char *name, const char *styleKey);
    TouchButton *makeButton(QWidget *parent, const char *name);

    // Layout and state.
    int iMaxRecord = 0;
    int iCurPage = 1;
    int iTotalPage = 1;
    int iPageFirst = 0;
    int iPageLast = -1;
    int iRecordCount = 0;
    int iCurEntry = 0;
    QString m_currentIdTag;
    CDb::AuthListRows recordMap;

    TouchLabel *cancelLabel = nullptr;
    CfullKeyBoardDialog *pCfullKeyBoardDialog = nullptr;

    // Top frame: entry field, add, delete and the current entry.
    QFrame *pFrameTop = nullptr;
    TouchLabel *vlabAuthId = nullptr;
    TouchButton *vlabConfirm = nullptr;
    TouchButton *vlabDelete = nullptr;
    QLabel *vlbCard = nullptr;
    QLabel *vlbCardValue = nullptr;
    QLabel *vlbStartDate = nullptr;
    QLabel *vlbStartDateValue = nullptr;
    QLabel *vlbEndDate = nullptr;
    QLabel *vlbEndDateValue = nullptr;
    QLabel *vlbVer = nullptr;
    QLabel *vlbVerValue = nullptr;

    // One-click frame.
    QFrame *pFrameSecond = nullptr;
    QLabel *vlbClickStart = nullptr;
    SwitchButton *pSwitchClickStart = nullptr;
    PasswordLineEditSet *vlabClickStartPass = nullptr;
    TouchButton *vlabImport = nullptr;
    TouchButton *vlabSave = nullptr;

    // List frame.
    recordtable::Panel m_list;
};
