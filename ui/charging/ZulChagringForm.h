// The in-charge screen of one gun: the gun's live values once a second, the
// battery data panel, the stop by start type, the bill when the charge ends,
// the double-gun pair switch and the ways to the records, tariff chart,
// manual charging and AC meter screens.
//
// Openers, at every opening: setGunNo(gun); initUIText(keepPanel); start
// updateTimer() with 1000 ms when it is not running; show(); overlay state 1.
//
// Values come from whole copies of the gun's run-time record and charge
// record; the screen writes only the stop request (setStopCmd(1)). The
// charging power is computed here for the display and kept by the screen.
//
// Stop by start type: vehicle identification or plug-in (3) at once;
// password (4) at once with one_click_start 1, else after the password
// prompt, refused for 5 minutes after 5 wrong entries for the running charge
// (StopPasswordGuard.h); card (1) through the card thread's gun choice and
// the card prompt, which tells of a card that may not stop the charge; other
// types offer no stop. Whatever stopped the charge, the screen stays with its
// stop button saying so and puts up the bill when the charge has ended.
// While the end of the charge waits for a lost module link, the stop button
// and the alarm line say that the module cannot be reached, that the station
// waits for it, and that the figures are the last it reported.
//
// Theme: "ZulChagringForm/<widget>" rect, style and picture of each widget
// named below, "ZulChagringForm/MLabel13" the style of captions and values,
// "ZulChagringForm/MChargeRecord" the style of the text buttons,
// "ZulChagringForm/pBlindChargeSetForm" the manual charging screen's place,
// fonts "ZulChagringForm/textsize1" .. "textsize5", "mainwidget/textsize2"
// (alarm line), "ParameterSetForm/textsize1" (panel close); texts
// "ZulChagringForm.<widget>", "ZulChagringForm.MLabelOccupy",
// "ZulChagringForm.AlarmText", "ZulChagringForm.ModuleAwayText",
// "ZulChagringForm.vlabEndStopping", "ZulChagringForm.vlabEndWaiting",
// "ZulChagringForm.vlabBatteryTypeValue",
// "ChargeRecordForm.vlabMidText8", "ParameterSetForm.cancelLabel".
#pragma once

#include "BlindChargeSetForm.h"
#include "ChargeOrderForm.h"
#include "FeeRateChartsForm.h"
#include "screens/ChargingScreens.h"
#include "screens/RecordScreens.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <cstdint>

class AccountForm;
class ChargeBattery;
class QFrame;
class QLabel;
class QTimer;
class ShowReasonForm;
class TouchLabel;
struct Gun_Data_struct;

class ZulChagringForm : public IZulChagringForm {
    Q_OBJECT
public:
    ZulChagringForm(int gun, QWidget *parent);
    ~ZulChagringForm() override;

    void setGunNo(int gun) override;
    int gunNo() const override { return m_gun; }
    QTimer *updateTimer() override { return m_updateTimer; }
    void initUIText(bool keepPanel) override;
    void showBill() override;

    // The panel's show rule for the current gun standard.
    void HideShowBMSValues();
    static QString GetBatteryType(quint16 code);

    // The power of the last refresh, 0.1 kW.
    int32_t chargingPower() const { return m_chargingPower; }
    int gunStandard() const { return m_standard; }
    QFrame *bmsPanel() const { return pFrameBMS; }
    ChargeBattery *battery() const { return m_battery; }
    // Made on first use; null before.
    AccountForm *passwordPrompt() const { return m_accountForm; }
    ShowReasonForm *cardPrompt() const { return m_cardPrompt; }
    ChargeOrderForm *billForm() const { return m_billForm; }
    IACEleMeterDataForm *acMeterForm() const { return m_acMeterForm; }
    // Seconds counted towards the pair switch (shared by every instance).
    static int pairSwitchCount();
    static void resetCounters();

public slots:
    void updateDispalyText();
    void receiveFromTouchLabel();
    void ReceiveValueFromAccountForm(QString password);
    void on_MChargeRecord_clicked(QString name = QString());
    void on_vlabChart_clicked();
    void on_vlabBlindCharge_clicked();
    void on_vlabACMeterData_clicked();
    void on_TouchLabel_click(QString name);
    void ReceiveSwitchChangeSingal(bool on);

protected:
    void closeEvent(QCloseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private slots:
    void onReturnHome();
    void onBillClosed();
    void onPasswordPromptClosed();

private:
    // Layout.
    void setupUI();
    QLabel *makeLabel(const QString &name, QWidget *parent, const QString &styleKey, bool translucent);
    TouchLabel *makeButton(const QString &name, const QString &rectKey, const QString &styleKey);
    void InitDisPalyLabel();
    void InitDisPalyLabelValue();
    void setupFrameBMSUI();
    void setupFrameBMSUIValue();
    void applyFonts();
    void applyTexts();
    // Refresh steps.
    void showValues(const Gun_Data_struct &d);
    void showBmsValues(const Gun_Data_struct &d);
    void followWorkStatus(int status);
    void countPairSwitch();
    void refreshTariffChart(int status);
    // Stop paths.
    void stopNow();
    void openPasswordPrompt();
    void openCardPrompt();
    // The password stop is paused: the card prompt says so, until when, and
    // what else ends the charge (a card allowed to stop it, the central
    // system), and takes such a card.
    void showStopPaused();
    // The card prompt follows the card thread: a refused card is told, a
    // choice given up closes the prompt.
    void followCardPrompt();
    // The stop buttons: touchable, or not while a stop is under way
    // ("stopping") or while the end waits for the module link.
    enum class StopLook { Offered, Stopping, WaitingForModule };
    void showStopping(StopLook look);
    uint32_t runningChargeId() const;

    int m_gun;
    int m_standard = 0;
    int m_insulationWarning = 0;
    uint8_t m_lastAcMeterEnable = 0;
    int32_t m_chargingPower = 0;
    StopLook m_stopLook = StopLook::Offered;
    // The alarm line shows the insulation warning on this gun's standard.
    bool m_alarmLineOffered = false;
    uint32_t m_refusedCardsSeen = 0;
    bool m_stopPausedShown = false; // the card prompt explains a paused password stop
    QTimer *m_updateTimer = nullptr;

    QLabel *MLabel2 = nullptr; // the gauge picture, parent of the battery
    QLabel *MLabelSOC = nullptr;
    QLabel *vlabGunNo = nullptr;
    QLabel *vlabAlarmText = nullptr;
    QLabel *vlabVIN = nullptr;
    TouchLabel *MLabel11 = nullptr;
    TouchLabel *vlabEnd = nullptr;
    TouchLabel *MReturnHome = nullptr;
    TouchLabel *MChargeRecord = nullptr;
    TouchLabel *vlabChart = nullptr;
    TouchLabel *vlabBlindCharge = nullptr;
    TouchLabel *vlabACMeterData = nullptr;
    TouchLabel *vlabDemandBMS = nullptr;
    TouchLabel *labLast = nullptr;
    TouchLabel *labNext = nullptr;
    ChargeBattery *m_battery = nullptr;
    // Captions (font textsize1) and values (textsize2) of the live values.
    QList<QLabel *> m_captions;
    QList<QLabel *> m_values;

    // Battery data panel.
    QFrame *pFrameBMS = nullptr;
    TouchLabel *m_bmsCancel = nullptr;
    QList<QLabel *> m_bmsCaptions;
    QList<QLabel *> m_bmsValues;

    AccountForm *m_accountForm = nullptr;
    ShowReasonForm *m_cardPrompt = nullptr;
    QPointer<ChargeOrderForm> m_billForm;
    IACEleMeterDataForm *m_acMeterForm = nullptr;
    QPointer<IChargeRecordForm> m_recordForm;
    QPointer<FeeRateChartsForm> m_chartForm;
    QPointer<BlindChargeSetForm> m_blindForm;
};
