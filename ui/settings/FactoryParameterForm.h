// The factory settings form: pile limits, time-zone offset, backlight and
// feature switches (first frame), the boot-notification identity with the
// QR text and the SOC limit (identity frame), the software and module
// versions with memory and disk use (version frame), and the media frame on
// the second page. The settings menu creates it once, keeps it, and runs
// initUIText before every show.
//
// Level 2 (factory) edits the limits and the identity; level 1 sees them
// greyed. Entries are checked before anything is stored: a refused entry
// leaves file and record alone, shows the stored value again and sends its
// message to the header. File access goes through the configuration store,
// one key at a time; record texts change under the pile record's text lock.
//
// Theme: "FactoryParameterForm/<widget>" rects and styles, fonts
// "FactoryParameterForm/textsize2".."textsize4", shared keys
// "ChargeRecordForm/cancelLabel", "ParameterSetForm/cancelLabel",
// "ParameterSetForm/textsize1", "NetworkParameterForm/vlabLoGateWay0Value",
// "AppUserFrame/vlabBoxNumValue"; texts "FactoryParameterForm.<widget>",
// "FactoryParameterForm.vMessage1" and "AppUserFrame.vMessage" (refusals).
//
// Service actions (clear logs, reset, local upgrade, date and time,
// passwords, language, authorisation list) report through returnMessage:
// "FactoryParameterForm.vMessage" (logs cleared / not), "vMessage7" (reset
// question), "vMessage9" (clock not set), "vUpdateMessage" (upgrade: no
// storage, no package, copy failed, a gun busy) and item 2 of
// "BlindChargeSetForm.workInfoLabel" (reset refused). Dialog rects
// "FactoryParameterForm/pSetDatetimeForm", "pPasswordSetForm",
// "QRcodeOrSwipeCard/pConfirmMsgForm".
//
// Media page: [SYS] Screensaver_second, Screenchange_second, pic_Initial and
// [Ad_Playback] ad_PlayMode, video_Initial, video_AudioVal, written with
// their defaults when missing; pictures imported from the card folder
// "CA_Picture" into "../UIsaver" after a backup into "../UIsaver_bak".
#pragma once

#include <QDate>
#include <QDir>
#include <QList>
#include <QString>
#include <QTime>
#include <QWidget>

class CLocalPackageCopy;
class CNumKeyBoardDialog;
class CfullKeyBoardDialog;
class ConfirmMsgForm;
class ISetAuthListForm;
class LanguageSetForm;
class PasswordSetForm;
class QButtonGroup;
class QFrame;
class QLabel;
class QRadioButton;
class SetDatetimeForm;
class QSlider;
class QSpinBox;
class SwitchButton;
class TouchButton;
class TouchLabel;

class FactoryParameterForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLastPage = 1;
    static constexpr int kBacklightMin = 15;
    static constexpr int kBacklightMax = 255;

    FactoryParameterForm(QString name, QWidget *parent);
    ~FactoryParameterForm() override;

    void initUIText();
    void updateEditableOfPassLevel();
    void updateButtons();
    void updateParamSetting();
    void CloseKeyBoardDialog();

    static bool isInt(const QString &text);
    static bool isEnglish(const QString &text);

    int currentPage() const { return m_page; }
    // The three reveal switches and the local update button, which the
    // settings menu follows and resets.
    SwitchButton *manualChargeSwitch() const { return pSwitchButton; }
    SwitchButton *insulationSwitch() const { return pSwitchInsulDete; }
    SwitchButton *debugSwitch() const { return pSwitchDebug; }
    TouchButton *updateSoftButton() const { return vlabUpdateSoft; }
    // Null before their first use.
    CNumKeyBoardDialog *numKeyboard() const { return pCNumKeyBoardDialog; }
    CfullKeyBoardDialog *fullKeyboard() const { return pCfullKeyBoardDialog; }
    ConfirmMsgForm *resetConfirmation() const { return pConfirmMsgForm; }
    SetDatetimeForm *datetimeDialog() const { return pSetDatetimeForm; }
    PasswordSetForm *passwordDialog() const { return pPasswordSetForm; }
    LanguageSetForm *languageDialog() const { return pLanguageSetForm; }
    ISetAuthListForm *authListForm() const { return pSetAuthListForm; }
    // The picture prefix the next import numbers with.
    QString picturePrefix() const { return m_picPrefix; }

    // Media page helpers (see ScreensaverPictures.h).
    bool qCopyDirectory(const QDir &from, const QDir &to, bool overwrite);
    bool deleteDir(const QDir &dir);
    // Numbers the pictures with the prefix in use; "vMessage5" for an empty folder.
    bool CheckAndUpdatePicName(const QDir &dir);

signals:
    void returnMessage(QString text);
    void returnJapPicChange();

public slots:
    void on_vlabLast_click();
    void on_vlabNext_click();
    void on_TouchLabel_clicked(QString name);
    void ReceiveValueFromKeyBoard(QString name, QString value);
    void on_cancelLabel_clicked();
    void on_pSlider_released();
    void on_pSwitchSurReser_clicked(bool on);

    // Service actions of the first frame and the reset.
    void on_vlabClearLog_clicked();
    void on_vlabCalibration_clicked();
    void on_vlabHmiPassword_clicked();
    void on_vlabAuthList_clicked();
    void on_vlabUpdateSoft_clicked();
    void on_vlabLanguageSet_clicked();
    void on_vlabReset_clicked();
    void showLocalUpdateMessage(int index);
    void ReceiveSetDatetimeFormSingal(QDate date, QTime time);

    // Media page.
    void on_vlabAdvertisingPic_clicked();
    void on_vlabPlayMode_clicked(bool on);

private slots:
    void on_pSwitchPassword_clicked(bool on);
    void on_pSwitchVIN_clicked(bool on);
    void on_pSwitchDouble_clicked(bool on);
    void on_pSwitchJapGunCheck_clicked(bool on);
    void on_pSwitchBSM_clicked(bool on);
    void on_pSwitchAuxPowerEnable_clicked(bool on);
    void on_pSwitchStrategyConEnable_clicked(bool on);
    void on_vlabMemoryValue_clicked();
    void on_vlabHarddiskValue_clicked();
    void resetConfirmed();
    void packageCopied(bool started, int exitCode);

private:
    void setupUI();
    void setupUIValue();
    void setupFrameBottomUI();
    void setupFrameBottomUIValue();
    void setupFrameThreeUI();
    void setupFrameFourthUI();
    void applyFonts();
    void applyTexts();
    void refreshLimits();

    // Value handler rows; each returns after storing or refusing.
    void receivePower(TouchLabel *label, const QString &value);
    void receiveTenths(TouchLabel *label, const QString &value, bool maxCurrent);
    void receiveOfficeTime(TouchLabel *label, const QString &value);
    void receiveSocLimit(TouchLabel *label, const QString &value);
    bool receiveIdentity(TouchLabel *label, const QString &value);
    // The media page's rows; false for a name that is not one of them.
    bool receiveMedia(TouchLabel *label, const QString &value);
    // Unless accepted, the field shows the stored [SYS] value of storeKey
    // again and the header the message of messageKey; true when refused.
    bool refusedMedia(TouchLabel *label, bool accepted, const char *storeKey, const char *messageKey);
    void refreshMedia();
    void applyMediaFontsAndTexts();
    // A gun (or, with pileRecord, the pile's own record) in a state the
    // action must not interrupt.
    bool anyGunBusyForReset() const;
    bool anyRecordBusyForUpgrade() const;
    void handOverPackage();
    void refuse(TouchLabel *label, const QString &shown, const QString &messageKey);

    // The captions of the first frame.
    enum TopCaption {
        kCaptionMaxPower,
        kCaptionMaxCur,
        kCaptionStopCur,
        kCaptionGunNum,
        kCaptionChargeEnable,
        kCaptionInsulation,
        kCaptionDebug,
        kCaptionOfficetime,
        kCaptionBacklight,
        kCaptionPassEnable,
        kCaptionVinEnable,
        kCaptionDoubleEnable,
        kCaptionJapGunCheck,
        kCaptionBsmSwitch,
        kCaptionAuxPower,
        kCaptionStrategyCon,
        kTopCaptionCount
    };

    TouchLabel *valueLabel(const QString &name) const;
    QLabel *caption(const char *name, QWidget *parent);
    TouchButton *button(const char *name, QWidget *parent);
    SwitchButton *switchButton(const char *name, bool on);

    const QString m_paramFile;
    int m_page = 0;
    int m_lastPage = 0;
    int m_keyboardVariant = 1;
    int m_notedJapCheck = 0;
    QString m_picPrefix;
    QString m_videoPrefix;
    QString m_audioText;

    CNumKeyBoardDialog *pCNumKeyBoardDialog = nullptr;
    CfullKeyBoardDialog *pCfullKeyBoardDialog = nullptr;

    // First frame.
    QFrame *pFrameTop = nullptr;
    QLabel *vlabSupPara = nullptr;
    QLabel *vlabSessionNote = nullptr; // the three switches that do not last
    TouchLabel *cancelLabel = nullptr;
    TouchLabel *vlabLast = nullptr;
    TouchLabel *vlabNext = nullptr;
    QLabel *m_topCaptions[kTopCaptionCount] = {};
    TouchLabel *vlabMaxPowerValue = nullptr;
    TouchLabel *vlabMaxCurValue = nullptr;
    TouchLabel *vlabSDCurValue = nullptr;
    TouchLabel *vlabGunNumValue = nullptr;
    TouchLabel *vlabOfficetimeValue = nullptr;
    SwitchButton *pSwitchButton = nullptr;
    SwitchButton *pSwitchInsulDete = nullptr;
    SwitchButton *pSwitchDebug = nullptr;
    SwitchButton *pSwitchPassword = nullptr;
    SwitchButton *pSwitchVIN = nullptr;
    SwitchButton *pSwitchDouble = nullptr;
    SwitchButton *pSwitchJapGunCheck = nullptr;
    SwitchButton *pSwitchBSM = nullptr;
    SwitchButton *pSwitchAuxPowerEnable = nullptr;
    SwitchButton *pSwitchStrategyConEnable = nullptr;
    QSpinBox *pSpinBox = nullptr;
    QSlider *pSlider = nullptr;
    TouchButton *vlabClearLog = nullptr;
    TouchButton *vlabCalibration = nullptr;
    TouchButton *vlabHmiPassword = nullptr;
    TouchButton *vlabAuthList = nullptr;
    TouchButton *vlabUpdateSoft = nullptr;
    TouchButton *vlabLanguageSet = nullptr;

    // Identity frame.
    QFrame *pFrameBottom = nullptr;
    QLabel *vlabConPara = nullptr;
    QLabel *vlabSOCUnit = nullptr;
    TouchButton *vlabReset = nullptr;

    // Version frame.
    QFrame *pFrameThree = nullptr;
    QLabel *vlabVerText = nullptr;
    QLabel *vlabTCUValue = nullptr;
    QLabel *vlabCCMValue = nullptr;
    TouchLabel *vlabMemoryValue = nullptr;
    TouchLabel *vlabHarddiskValue = nullptr;

    // Media frame (second page).
    QFrame *pFrameFourth = nullptr;
    QLabel *vlabFourthText = nullptr;
    QList<QLabel *> m_mediaCaptions; // their texts are the messages of their names
    TouchLabel *vlabAdvertisingtimeValue = nullptr;
    TouchLabel *vlabInitialValue = nullptr;
    TouchLabel *vlabChangetimeValue = nullptr;
    TouchButton *vlabAdvertisingPic = nullptr;
    QLabel *vlabRadio1 = nullptr;
    QRadioButton *vlabPlayMode0 = nullptr;
    QButtonGroup *m_playModeGroup = nullptr;

    // Dialogs of the service actions, made on first use.
    ConfirmMsgForm *pConfirmMsgForm = nullptr;
    SetDatetimeForm *pSetDatetimeForm = nullptr;
    PasswordSetForm *pPasswordSetForm = nullptr;
    LanguageSetForm *pLanguageSetForm = nullptr;
    ISetAuthListForm *pSetAuthListForm = nullptr;
    CLocalPackageCopy *m_packageCopy = nullptr;
};
