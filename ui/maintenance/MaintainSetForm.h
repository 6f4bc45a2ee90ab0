// The operator's maintenance screen: the maintenance reminder (a period in
// days counted from a stored start date, the days left, a restart) and the
// AC meter block (live readings, and the meter settings sent to the charger
// module after a confirmed write request). One instance for the life of the
// process; every Instance call gives it the caller as parent and withdraws
// the meter-edit grant.
//
// Opener steps (home screen: moved to (0, ChargeRecordForm_MoveNum); the
// settings menu: moved to (0, 0) and the grant given after the login):
//
//   IMaintainSetForm *form = MaintainSetForm::Instance(this);
//   form->setMeterEditGrant(true);            // settings menu only
//   if (!form->refreshTimer()->isActive())
//       form->refreshTimer()->start(1000);
//   form->move(...);
//   form->initUIText();
//   form->show();
//
// Reminder: "maintenance_days" (default 90) and "maintenance_date"
// ("yyyyMMdd", default today) in [SYS] of sys_param_DC.ini, key by key
// through the configuration store. A typed period is shown at once and
// stored when the screen closes; 0 or less, or no number, stores 90.
//
// Meter settings: every opening resets the pending record
// (g_SYS_ACMeter_ctrlInfo) to the configuration the module last reported.
// The ratio takes 0 to 65535, the address 1 to 12 hexadecimal digits
// (stored left-padded to 12, upper-case); any other entry is refused and the
// field shows the pending value again. Without the grant the enable switch,
// the resolution options, the ratio and address fields and the write button
// are disabled.
//
// Theme: section [MaintainSetForm] (rects of every widget, styles pFrame,
// vlabMaintain, vlabMaintainTime, vlabMaintainTimeValue, vlabCurrent1Value,
// vlabMeter_DigitValue_sel/_nosel, font textsize1, keyboard rects), and
// "ParameterSetForm/cancelLabel", "AppUserFrame/vlabBoxNumValue",
// "AppUserFrame/pConfirmMsgForm2", "mainwidget/vlabWork", "vlabFault",
// "textsize7", "FactoryParameterForm/vlabBoxNumValue", "vlabMaxPowerValue",
// "pCfullKeyBoardDialog".
#pragma once

#include "AcMeterText.h"
#include "dialogs/ConfirmMsgForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "screens/RecordScreens.h"

#include <QPointer>

class QFrame;
class QLabel;
class QTimer;
class SwitchButton;
class TouchButton;
class TouchLabel;

class MaintainSetForm : public IMaintainSetForm {
    Q_OBJECT
public:
    static constexpr int kDefaultPeriodDays = 90;
    static constexpr int kConfirmSeconds = 30;
    // Resolution options as the pending record stores them.
    static constexpr uint8_t kResolutionFirst = 0;
    static constexpr uint8_t kResolutionSecond = 1;

    // The one screen; made on the first call, re-parented (hidden) later.
    static MaintainSetForm *Instance(QWidget *parent);
    ~MaintainSetForm() override;

    QTimer *refreshTimer() override { return m_refreshTimer; }
    void setMeterEditGrant(bool granted) override;
    bool meterEditGrant() const { return m_grant; }
    void initUIText() override;

    void updateMeterData();
    void updateTemperData();
    void syncACMeterCtrlMessage();
    static bool isInt(const QString &text);

    // For the openers' tests and the screenshot tool.
    TouchLabel *field(const QString &name) const;
    SwitchButton *meterSwitch() const { return vlabMeter_ActiveValue; }
    TouchButton *writeButton() const { return vlabEleDataWrite; }
    TouchButton *retimeButton() const { return vlabRetime; }
    TouchLabel *closeLabel() const { return cancelLabel; }
    QLabel *dueMessage() const { return vlabMainMessage; }
    const acmeter::ReadingLabels &readingLabels() const { return m_readings; }
    // Null before first use.
    ConfirmMsgForm *writeConfirmation() const { return m_confirm; }
    CNumKeyBoardDialog *numericKeyboard() const;
    CfullKeyBoardDialog *fullKeyboard() const;

signals:
    void returnRetime();
    void returnSwitchState(bool on);

public slots:
    void on_TouchLabel_clicked(QString name);
    void ReceiveValueFromKeyBoard(QString name, QString value);
    void on_cancelLabel_clicked();
    void on_vlabEleDataWrite_clicked();
    void ReceiveConfirmFromConfirmMsgForm();

private slots:
    void on_vlabRetime_clicked();
    void on_vlabMeter_ActiveValue_changed(bool on);

private:
    explicit MaintainSetForm(QWidget *parent);
    void setupUI();
    void setupSecUI();
    void setupMeterUI();
    void applyTexts();
    void applyMeterTexts();
    void showReportedMeterSettings();
    void showResolution(uint8_t option);
    void openNumericKeyboard(TouchLabel *target);
    void openFullKeyboard(TouchLabel *target);
    void closeKeyboards();
    void enterPeriod(TouchLabel *target, const QString &value);
    void enterRatio(TouchLabel *target, const QString &value);
    void enterAddress(TouchLabel *target, const QString &value);
    QLabel *caption(QWidget *panel, const char *name, Qt::Alignment align, bool wrap);
    QLabel *valueLabel(QWidget *panel, const char *name, const char *styleKey, Qt::Alignment align);
    QFrame *line(QWidget *panel, const QString &rectKey, bool vertical);

    static QPointer<MaintainSetForm> self;

    QTimer *m_refreshTimer = nullptr;
    bool m_grant = false;
    QPointer<CNumKeyBoardDialog> pCNumKeyBoardDialog;
    QPointer<CfullKeyBoardDialog> pCfullKeyBoardDialog;
    QPointer<ConfirmMsgForm> m_confirm;

    TouchLabel *cancelLabel = nullptr;
    QFrame *pFrame = nullptr;
    QFrame *pFrameSec = nullptr;
    QFrame *pFrameMeter = nullptr;
    // maintenance block
    QLabel *vlabMaintain = nullptr;
    QLabel *vlabBatteryInfo = nullptr;
    QLabel *vlabMaintainTime = nullptr;
    QLabel *vlabMaintainDay = nullptr;
    QLabel *vlabSurplus = nullptr;
    QLabel *vlabSurplusDay = nullptr;
    TouchLabel *vlabMaintainTimeValue = nullptr;
    TouchLabel *vlabSurplusValue = nullptr;
    QLabel *vlabMainMessage = nullptr;
    QLabel *vlabBatteryMessage = nullptr;
    TouchButton *vlabRetime = nullptr;
    // temperature and fan block (hidden): caption and value of each row
    static constexpr int kTemperRows = 4;
    QLabel *m_temperCaptions[kTemperRows] = {};
    QLabel *m_temperValues[kTemperRows] = {};
    // meter block
    QLabel *vlabMeter = nullptr;
    static constexpr int kMeterCaptions = 10;
    QLabel *m_meterCaptions[kMeterCaptions] = {};
    acmeter::ReadingLabels m_readings;
    SwitchButton *vlabMeter_ActiveValue = nullptr;
    TouchLabel *vlabMeter_DigitValue0 = nullptr;
    TouchLabel *vlabMeter_DigitValue1 = nullptr;
    TouchLabel *vlabCurrent_RatioValue = nullptr;
    TouchLabel *vlabMeter_AddrValue = nullptr;
    TouchButton *vlabEleDataWrite = nullptr;
};
