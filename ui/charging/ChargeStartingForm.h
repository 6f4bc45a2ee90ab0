// The screen of a gun whose charge is being started: the gun, a caption and
// a status line that follows the module's start-up step (or tells that the
// plug is not in). Its 500 ms poll hands over by itself: to an in-charge
// screen of its own when the charge runs, to the start-failure view of a
// reason screen of its own when the start fails. Cancel only closes the
// screen; the start goes on in the gun's charging thread.
//
// When a screen it handed over to closes, it emits returnClose() once, so
// that its opener gives the home screen back as after a cancel.
//
// Openers, at every opening: setGunNo(gun); initUIText(); start
// checkTimer() with 500 ms; show().
//
// Theme: "ChargeStartingForm/ChargeStartingForm" (own geometry), rects and
// styles "ChargeStartingForm/pFrame", "vlabGunNo", "vlabStatus",
// "vTextLabel", "cancelLabel" (style "LanguageSetForm/pOKBtn"), fonts
// "ChargeStartingForm/textsize1", "textsize2" and "ParameterSetForm/textsize1";
// texts "ChargeStartingForm.vlabStatus", ".vTextLabel" (the step list),
// ".vTextLabelUnconnect" and "ParameterSetForm.cancelLabel".
#pragma once

#include "screens/ChargingScreens.h"

#include <QPointer>

class QFrame;
class QLabel;
class ShowReasonForm;
class TouchLabel;
class ZulChagringForm;

class ChargeStartingForm : public IChargeStartingForm {
    Q_OBJECT
public:
    static constexpr int kPollMs = 500;
    static constexpr int kChargingPollMs = 1000;
    static constexpr int kReasonSeconds = 30;

    ChargeStartingForm(int gun, QWidget *parent);
    ~ChargeStartingForm() override;

    void setGunNo(int gun) override { m_gun = gun; }
    int gunNo() const override { return m_gun; }
    QTimer *checkTimer() override { return m_pollTimer; }
    void initUIText() override;

    // The status-line text of a module start-up step.
    static QString GetStartupMessage(int step);

    // Null before their first hand-over.
    ZulChagringForm *chargingForm() const;
    ShowReasonForm *reasonForm() const;

public slots:
    void CheckWorkStatus();

private slots:
    void on_cancelLabel_clicked();
    void onHandedScreenClosed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    void handOverToCharging();
    void handOverToReason();
    void handBack(QObject *screen);

    int m_gun;
    QTimer *m_pollTimer = nullptr;
    QFrame *pFrame = nullptr;
    TouchLabel *cancelLabel = nullptr;
    QLabel *vlabGunNo = nullptr;
    QLabel *vlabStatus = nullptr;
    QLabel *vTextLabel = nullptr;
    // Children of the parent, deleted with this screen.
    QPointer<ZulChagringForm> m_chargingForm;
    QPointer<ShowReasonForm> m_reasonForm;
    // The screen last handed over to, until it closes.
    QPointer<QObject> m_handedTo;
};
