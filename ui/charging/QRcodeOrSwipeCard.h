// The start page of a free or reserved gun: the gun's QR code, the card
// (the card thread takes a swiped card for this gun while the page is open),
// start by password or one-touch password, start by VIN after a
// confirmation, the charging strategy dialog, the 12 V / 24 V auxiliary
// supply choice of GB/T guns and, for a reserved gun, the reservation.
//
// The page starts nothing itself: it hands the request to the gun's
// charging thread (CUtil start flags, the gun's AuxVoltage, the pile
// object's PileConfigSendFlag) and closes. Its 500 ms poll closes it when
// the gun leaves the free and reserved states; its 30 s countdown closes it
// and withdraws the card choice. A password lives in memory only.
//
// Theme: "QRcodeOrSwipeCard/..." rects of every widget, "QRcodeOrSwipeCard/pFrame",
// "QRcodeOrSwipeCard/vGunLabel", "QRcodeOrSwipeCard/vQRCodeLabel" (styles; the
// QR label's border is the symbol's quiet zone), fonts "QRcodeOrSwipeCard/textsize1"
// to "textsize3"; shared styles "LanguageSetForm/pOKBtn",
// "MaintainSetForm/vlabMeter_DigitValue_sel" and "_nosel",
// "ZulChagringForm/MLabel13", "SetAuthListForm/vlabSave_MouseButtonRelease"
// and "NoEnabled".
#pragma once

#include "screens/ChargingScreens.h"

#include <QPixmap>
#include <QPointer>

class AccountForm;
class ConfirmMsgForm;
class QFrame;
class QLabel;
class StrategicModeSelForm;
class TouchButton;
class TouchLabel;

class QRcodeOrSwipeCard : public IQRcodeOrSwipeCard {
    Q_OBJECT
public:
    // Polls that the 12 V / 24 V option keeps the user's own choice.
    static constexpr int kAuxHoldPolls = 10;
    static constexpr int kCountdownSeconds = 30;
    static constexpr int kPollMs = 500;

    QRcodeOrSwipeCard(int gun, QWidget *parent);
    ~QRcodeOrSwipeCard() override;

    void setGunNo(int gun) override { m_gun = gun; }
    int gunNo() const override { return m_gun; }
    QTimer *workStatusTimer() override { return m_pollTimer; }
    TimerLabel *countdownLabel() override { return pTimerBtn; }
    void initUIText() override;
    void setFormStatus(int status) override;
    void SetTouchLabelEnabled(bool enabled);

    // The symbol of text at scale pixels per module, no quiet zone; an
    // empty text or a failed encoding leaves pixmap empty.
    static void GernerateQRCode(const QString &text, QPixmap &pixmap, int scale);

    int formStatus() const { return m_formStatus; }
    int auxHoldTicks() const { return m_auxHoldTicks; }
    // Null before their first use.
    AccountForm *accountForm() const { return pAccountForm; }
    ConfirmMsgForm *confirmForm() const { return pConfirmMsgForm; }
    StrategicModeSelForm *strategyForm() const { return pStrategicModeSelForm; }

    // passwordError() is the interface's signal, emitted as this page's own.

public slots:
    void ReadWorkStatusSignal() override;
    void on_pTimerBtn_clicked();
    void on_vLabPassStart_clicked();
    void ReceiveValueFromAccountForm(QString password);
    void on_vLabVINStart_clicked();
    void ReceiveConfirmFromConfirmMsgForm();
    void on_vLabStrategicMode_clicked();
    void on_TouchLabel_clicked(QString name);

private slots:
    void onAccountFormClosed();
    void onDialogCancelled();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupUI();
    void setupUIQrCode();
    void showAuxFromModule();
    void markAux(bool is24V);
    bool auxOffered() const;
    bool passwordLocked() const;
    void resumeAfterDialog();
    void pauseForDialog();

    int m_gun;
    int m_formStatus = 0;
    int m_auxHoldTicks = 0;
    QTimer *m_pollTimer = nullptr;
    QFrame *pFrame = nullptr;
    QLabel *vGunLabel = nullptr;
    QLabel *vTextLabel = nullptr;
    QLabel *vQRCodeLabel = nullptr;
    TimerLabel *pTimerBtn = nullptr;
    TouchButton *vLabPassStart = nullptr;
    TouchButton *vLabVINStart = nullptr;
    TouchButton *vLabStrategicMode = nullptr;
    TouchLabel *vlabboostVol12 = nullptr;
    TouchLabel *vlabboostVol24 = nullptr;
    // The reservation panel: its title, captions and values.
    enum OrderText { kOrderTitle, kOrderIdCaption, kOrderTimeCaption, kOrderId, kOrderTime, kOrderTextCount };
    QFrame *pFrameOrder = nullptr;
    QLabel *m_order[kOrderTextCount] = {};
    AccountForm *pAccountForm = nullptr;
    ConfirmMsgForm *pConfirmMsgForm = nullptr;
    StrategicModeSelForm *pStrategicModeSelForm = nullptr;
};
