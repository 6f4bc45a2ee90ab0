// One gun's panel of the per-gun user settings: power and current limits,
// the plug-in start and gun-type check switches, gun standard, auxiliary
// supply voltage and the energy meter (maker and address).
//
// Limits and switches are stored at once in the gun's parameter record and
// its Gun_PARAM row; the meter address at once in sys_standard.ini; the gun
// standard, auxiliary voltage and meter maker when the screen closes
// (storeChoices). A confirmed meter write stores the maker and asks the
// module link to send it with the gun's address. Level 2 (factory) edits the
// limits and the meter; below, only the switches, standard and voltage.
// Every key of sys_standard.ini is read and written alone through the
// configuration store, which other threads also use.
//
// Theme: "AppUserFrame/<widget>" rects, "AppUserFrame/pFrame",
// "AppUserFrame/MaxPowerValueLabel", "AppUserFrame/vlabBoxNumValue",
// "AppUserFrame/vComEleManufacturer" styles, "BlindChargeSetForm/vVDCLabel"
// for captions, "NetworkParameterForm/vComPlatformSel" for the lists, fonts
// "AppUserFrame/textsize1".."textsize3" and "NetworkParameterForm/textsize2";
// dialog rects "AppUserFrame/MyNumKeyBoardDialog<gun>",
// "AppUserFrame/pCfullKeyBoardDialog<gun>", "AppUserFrame/pConfirmMsgForm<gun>".
// Texts "AppUserFrame.<caption>", "AppUserFrame.vComGunStandard",
// "AppUserFrame.vComEleManufacturer", "AppUserFrame.vMessage",
// "AppUserFrame.vTextEleDataWrite".
#pragma once

#include <QFrame>
#include <QRect>
#include <QString>

class CNumKeyBoardDialog;
class CfullKeyBoardDialog;
class ConfirmMsgForm;
class QComboBox;
class QLabel;
class SwitchButton;
class TouchButton;
class TouchLabel;

class AppUserFrame : public QFrame {
    Q_OBJECT
public:
    // An index read from the file that lies outside its list.
    static constexpr int kNoChoice = -1;

    AppUserFrame(QRect rect, int gun, QWidget *parent);
    ~AppUserFrame() override;

    void initUIText();
    // Closes this gun's keyboards and confirmation dialog.
    void closeDialogs();
    // Stores gun standard, auxiliary voltage and meter maker (a choice that
    // lies outside its list leaves its key as it is).
    void storeChoices();

    int gun() const { return m_gun; }
    int gunStandardIndex() const { return m_gunStandard; }
    int auxVoltageIndex() const { return m_auxVoltage; }
    int meterMakerIndex() const { return m_meterMaker; }
    // Null before their first use.
    CNumKeyBoardDialog *numKeyboard() const { return pNumKeyBoard; }
    CfullKeyBoardDialog *fullKeyboard() const { return pFullKeyBoard; }
    ConfirmMsgForm *confirmDialog() const { return pConfirmMsgForm; }

signals:
    void messageError();
    void sendAppObj(int gun);

public slots:
    void on_TouchLabel_clicked(QString name);
    void ReceiveValueFromKeyBoard(QString name, QString value);
    void on_TouchLabel_changed();
    void on_vlabEleDataWrite_clicked();
    void ReceiveConfirmFromConfirmMsgForm();

private slots:
    void on_pSwitchButtonlinkEna_changed(bool on);
    void on_pSwitchButtonlinkMod_changed(bool on);

private:
    void setupUI();
    void setupUIValue();
    void applyTexts();
    void readChoices();
    void applyAccessLevel();
    void refreshLimits();

    void receivePower(TouchLabel *label, const QString &value);
    void receiveCurrent(TouchLabel *label, const QString &value, bool maximum);
    void receiveAddress(TouchLabel *label, const QString &value);

    QLabel *caption(const char *name, Qt::Alignment align);
    TouchLabel *valueLabel(const char *name);
    QComboBox *choiceList(const char *name);
    SwitchButton *switchButton(const char *name);
    TouchLabel *labelNamed(const QString &name) const;

    const int m_gun;
    int m_gunStandard = 0;
    int m_auxVoltage = 0;
    int m_meterMaker = 0;
    QString m_meterAddress;

    CNumKeyBoardDialog *pNumKeyBoard = nullptr;
    CfullKeyBoardDialog *pFullKeyBoard = nullptr;
    ConfirmMsgForm *pConfirmMsgForm = nullptr;

    QLabel *GunNameLabel = nullptr;
    // The row captions, in the order of kCaptionNames (AppUserFrame.cpp).
    static constexpr int kCaptionCount = 9;
    static constexpr int kAuxVoltageCaption = 8;
    QLabel *m_captions[kCaptionCount] = {};
    QLabel *PowerUnitLabel = nullptr;
    QLabel *MaxCurrUnitLabel = nullptr;
    QLabel *MinCurrUnitLabel = nullptr;
    TouchLabel *MaxPowerValueLabel = nullptr;
    TouchLabel *MaxCurrValueLabel = nullptr;
    TouchLabel *MinCurrValueLabel = nullptr;
    TouchLabel *vlabEleAddressValue = nullptr;
    SwitchButton *pSwitchButtonlinkEna = nullptr;
    SwitchButton *pSwitchButtonlinkMod = nullptr;
    QComboBox *vComGunStandard = nullptr;
    QComboBox *vComAuxVol = nullptr;
    QComboBox *vComEleManufacturer = nullptr;
    TouchButton *vlabEleDataWrite = nullptr;
};
