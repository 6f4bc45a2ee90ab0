// The station's one password prompt: a masked field typed on the full
// keyboard, confirm and cancel, and a 30 s countdown. It does not judge the
// password; each opener decides what the text means.
//
// Opening sequence (every opener, at every showing):
//
//   form->initUIText();
//   form->countdownLabel()->resetLimit(30, SpecSetting::getMsg("QRcodeOrSwipeCard.vTextAccount"));
//   form->countdownLabel()->restartTimer();
//   form->clearEntry();
//   form->show();
//
// Confirm emits returnValue(text) with the field's text, also when empty;
// cancel and the countdown's end set iswichSetCVDEnable to 0 and emit
// returnClose(). The keyboard is made on the first touch of the field, as a
// sibling of the prompt, and reused; the countdown is paused while it shows.
// The typed text lives in the field and the signal only. Its rectangle and
// its keyboard's are places on the panel, also under an opener below the
// header.
//
// Theme: "AccountForm/pFrame", "AccountForm/pOKBtn", "AccountForm/pPasswdLineEdit"
// (rect and style), "AccountForm/pConfirmBtn", "AccountForm/pCancelBtn",
// "AccountForm/pCfullKeyBoardDialog" (rect); fonts "AccountForm/textsize1",
// "UHeaderForm/textsize1", "textsize4"; texts "AccountForm.pOKBtn",
// "AccountForm.pPasswdLineEdit", "AccountForm.pConfirmBtn", "AccountForm.pCancelBtn".
#pragma once

#include "screens/ChargingScreens.h"

#include <QPointer>
#include <QRect>

class CfullKeyBoardDialog;
class PasswdLineEdit;
class QFrame;
class QLabel;
class TouchButton;

class AccountForm : public IAccountForm {
    Q_OBJECT
public:
    AccountForm(QRect rect, QWidget *parent);
    ~AccountForm() override;

    void initUIText() override;
    TimerLabel *countdownLabel() override { return pOKBtn; }
    void clearEntry() override;

    PasswdLineEdit *passwordField() const { return pPasswdLineEdit; }
    TouchButton *confirmButton() const { return pConfirmBtn; }
    TouchButton *cancelButton() const { return pCancelBtn; }
    // Null before the first touch of the field.
    CfullKeyBoardDialog *keyboard() const;

public slots:
    void CloseAccountForm();
    void on_pCancelBtn_clicked();
    void on_signalTimeout_signalTimeout();
    void on_PasswdLineEdit_clicked();
    void ReceiveValueFromKeyBoard(QString name, QString value);
    void on_CfullKeyBoardDialog_close();

private:
    void setupUI();
    // Cancel and time-out: overlay state 0, hidden, countdown paused, keyboard closed.
    void closeWithoutValue(bool clearField);
    void closeKeyboard();

    QLabel *m_pback = nullptr;
    QFrame *pFrame = nullptr;
    PasswdLineEdit *pPasswdLineEdit = nullptr;
    TimerLabel *pOKBtn = nullptr;
    TouchButton *pConfirmBtn = nullptr;
    TouchButton *pCancelBtn = nullptr;
    QPointer<CfullKeyBoardDialog> pCfullKeyBoardDialog;
};
