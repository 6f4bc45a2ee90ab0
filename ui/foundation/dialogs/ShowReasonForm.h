// A gun's reason screen over its owner: one of four panels with the gun's
// label "X#", and an OK label that counts 30 s down and closes the screen.
//
//   status 1  prompt "ShowReasonForm.vTextLabel" (stop by card); its owner
//             may put "ShowReasonForm.vTextLabelMismatch" in its place
//   status 2  start-failure reason of the gun's Fail_Code
//   status 3  fault reason of the gun's Fault_Code
//   status 4  stop reason of the gun's Stop_Code
//   other     no panel
//
// A reason is the driver's words, with "ShowReasonForm.vCodeText" and the
// code under them in small print for the technician (rich text).
//
// Owner steps: create it once with the gun and the owner as parent, then each
// time
//
//   reason->setGun(gun);
//   reason->initUIText();            // hides the panels, reads the gun's codes
//   reason->setFormStatus(4);
//   reason->okLabel()->resetLimit(30, QString());
//   reason->okLabel()->restartTimer();
//   reason->show();
//
// Closing (OK touched or the countdown at 0): at status 1 the card's gun
// choice is withdrawn (Card_ReadThread::set_Card_Gun_No(0, 0)), at any other
// status the overlay state iswichSetCVDEnable returns to 0. Closing by any
// road stops the countdown.
//
// Theme: "ShowReasonForm/ShowReasonForm" (own geometry), "ShowReasonForm/pFrameOK"
// (OK frame, style "ShowReasonForm/pFrame"), "ShowReasonForm/pOKBtn" (OK
// label, style "LanguageSetForm/pOKBtn"), "ShowReasonForm/pFrame" (all four
// panels), "ShowReasonForm/vTextLabel" (text labels; its style also for the
// gun label), "ShowReasonForm/vlabGunNo"; fonts "ShowReasonForm/textsize1",
// "ShowReasonForm/textsize2"; texts "ShowReasonForm.pOKBtn",
// "ShowReasonForm.vTextLabel", "ShowReasonForm.vTextLabelMismatch",
// "ShowReasonForm.vCodeText" and the reason lists.
#pragma once

#include <QWidget>

class QFont;
class QFrame;
class QLabel;
class TimerLabel;

class ShowReasonForm : public QWidget {
    Q_OBJECT
public:
    ShowReasonForm(int gun, QWidget *parent);
    ~ShowReasonForm() override;

    // Hides all panels and fills fonts and texts from the gun's current codes.
    void initUIText();
    // Shows the panel of status 1 to 4 and hides the others; any other
    // status hides all four.
    void setFormStatus(int status);

    int gun() const { return m_gun; }
    void setGun(int gun) { m_gun = gun; }
    int formStatus() const { return m_status; }
    TimerLabel *okLabel() const { return pOKBtn; }
    // Panel 1 to 4 and its text label; the gun label.
    QFrame *panel(int status) const;
    QLabel *panelText(int status) const;
    QLabel *gunLabel() const { return vlabGunNo; }

    // A reason's panel text: the words, the code under them in small print.
    static QString reasonText(const QString &words, int code, const QFont &font, const QString &nextStep = QString());

public slots:
    void CloseShowReasonForm();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void setupUI();
    QFrame *makePanel();
    QLabel *makePanelText(QFrame *panel);
    void readCodes(int &failCode, int &faultCode, int &stopCode) const;

    TimerLabel *pOKBtn = nullptr;
    int m_gun = 0;
    int m_status = 0;
    QFrame *pFrameOK = nullptr;
    QLabel *vlabGunNo = nullptr;
    // Panel and text of status s at s - 1.
    static constexpr int kPanels = 4;
    QFrame *m_panels[kPanels] = {};
    QLabel *m_panelTexts[kPanels] = {};
};
