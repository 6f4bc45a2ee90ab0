// A yes/no question with a 30-second countdown. Each showing ends with
// exactly one answer: ReturnConfirm (confirm button) or ReturnCancel (cancel
// button, or the countdown running out); the dialog then hides. It is a
// frameless window of its own at the rectangle the owner gives, in screen
// coordinates, normally SpecSetting::getRect("{Owner}/pConfirmMsgForm").
//
// Owner steps: create it once, connect the answers, then each time
//
//   confirm->ask(30, SpecSetting::getMsg("mainwidget.vTextMaintainSet"));
//
// Closing the dialog by any road (also a close() from the owner, such as the
// main window clearing the display) stops the countdown, so a dialog that is
// gone never answers later.
//
// Theme: "ConfirmMsgForm/pFrame" (style), "ConfirmMsgForm/pOKBtn" (message
// geometry and style), "ConfirmMsgForm/pConfirmBtn", "ConfirmMsgForm/pCancelBtn"
// (geometry); fonts "textsize4", "AccountForm/textsize1" (message),
// "UHeaderForm/textsize1" (buttons); texts "ConfirmMsgForm.pConfirmBtn",
// "ConfirmMsgForm.pCancelBtn".
#pragma once

#include <QDialog>
#include <QRect>

class QFrame;
class QLabel;
class TimerLabel;
class TouchButton;

class ConfirmMsgForm : public QDialog {
    Q_OBJECT
public:
    ConfirmMsgForm(QRect rect, QWidget *parent);
    ~ConfirmMsgForm() override;

    // Fonts and button texts of the current language.
    void initUIText();

    // Texts of the current language, the question with seconds to answer,
    // the countdown running, shown.
    void ask(int seconds, const QString &question);

    // The question and the seconds left.
    TimerLabel *messageLabel() const { return pOKBtn; }
    TouchButton *confirmButton() const { return pConfirmBtn; }
    TouchButton *cancelButton() const { return pCancelBtn; }

signals:
    void ReturnConfirm();
    void ReturnCancel();

public slots:
    void CloseConfirmMsgForm();
    void on_pCancelBtn_clicked();
    void on_signalTimeout_signalTimeout();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void setupUI();

    TimerLabel *pOKBtn = nullptr;
    TouchButton *pConfirmBtn = nullptr;
    TouchButton *pCancelBtn = nullptr;
    QFrame *pFrame = nullptr;
    QLabel *m_pback = nullptr;
};
