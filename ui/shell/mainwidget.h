// The station's main window: the header bar, the home pages of gun tiles,
// the home labels, the overlays and every screen opened from the home
// screen. Exactly one exists; start-up builds it after the theme is loaded:
//
//   mainwidget window(QStringLiteral("main.widget"), nullptr);
//   window.setupUI();
//   window.setWindowFlags(window.windowFlags() & ~Qt::WindowStaysOnTopHint);
//   window.show();
//
// The constructor reads its settings (mainwidget_settings.cpp), reads the
// modem's SIM data, which releases the network thread (mainwidget_modem.cpp),
// starts the 500 ms supervision timer and makes the hub connections;
// setupUI creates the children and the hidden change latches
// (mainwidget.cpp) and applies the texts (mainwidget_text.cpp). The home
// pages are mainwidget_home.cpp.
//
// Hidden change latches: the tick writes polled values into invisible
// widgets whose change signal fires only when the value differs, and the
// redraw runs on that signal, so tiles are redrawn on change only.
//
// GUI thread only.
#pragma once

#include "SmoothStackedWidget.h"

#include "records/Constants.h"
#include "runtime/My_Timestamp.h"

#include <QDate>
#include <QPixmap>
#include <QString>
#include <QTime>
#include <QWidget>

class CNumKeyBoardDialog;
class ConfirmMsgForm;
class DispalyVardNoForm;
class IAccountForm;
class IChargeRecordForm;
class IChargeStartingForm;
class IMaintainSetForm;
class IParameterSetForm;
class IQRcodeOrSwipeCard;
class ISetDatetimeForm;
class IZulChagringForm;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class ScrollHome;
class ShowReasonForm;
class SwitchButton;
class TouchLabel;
class UHeaderForm;
struct AppRes;
struct Gun_Data_struct;
namespace shell {
class ChangeWatch;
}

class mainwidget : public QWidget {
    Q_OBJECT
public:
    // The name is not used.
    mainwidget(QString name, QWidget *parent);
    ~mainwidget() override;

    // Geometry, background, the settings read here, the children and their
    // connections, then the shelf page, the overlays and the texts. Once.
    void setupUI();

    // Fonts and texts of the current language (again on a language change).
    void initUIText();
    // Closes every open screen of the 19 known titles (hidden, not deleted).
    void HideAllWidget();

    // Builds one page per two guns into homesStacked.
    void InitHomesStacked();
    // Column hiding of every page by its first gun's double-gun mode.
    void SendClickTohomesStacked();

    // The modem's SIM data into the parameter file and the pile records
    // (4G on), or the placeholders (4G off); both end by publishing
    // simInfoRead. Called once by the constructor.
    void ReadFromttyUSB2ToIni();
    void ReCoverDefault4GMsg();

    // Memory and disk use (the supervision tick); once by setupUI.
    void getMemoryAndDiskMessage();
    // The shelf page and the two overlays, and the screensaver switch.
    void setupShelfUI();
    void setupUpgradeUI();
    void setupScreensaverUI();
    void CheckScreensaverIsEnable();
    // Reads the saver settings again when the parameter file or the picture
    // folder changed (and the first time): the tick reads no file otherwise.
    void refreshSaverSettings();
    // Shows screensaver picture n; false when its file does not exist.
    bool UIScreensaverStart(int n);
    // Progress line of a status: kind 0 plain, 1 signed update.
    QString GetUpgradeMessage(int status, int kind);
    // Moves the progress value by the update's status.
    void refreshUpdateCnt(bool signedUpdate, int status, int &counter);

    QWidget m_body; // home area, geometry "mainwidget/m_body"
    SmoothStackedWidget homesStacked; // the pages, child of m_body
    int m_gunCount; // Qun_Cnt of the UI pile at construction
    int m_idleTicks = 0; // ticks without a touch
    bool m_saverArmed = false;
    int m_saverSeconds = 0; // [SYS] Screensaver_second
    int m_saverChangeSeconds = 4; // [SYS] Screenchange_second
    QString m_picSuffix;
    int m_picIndex = 0;
    int m_currentGun = 1; // gun of the current choice
    bool m_cardScreenActive = false;
    bool m_moduleMessage = false;
    int m_currentGunStatus = 0;
    QString m_upgradeText; // accumulated upgrade progress text
    int m_doubleGunPair[6] = {}; // per page: its two guns run as a pair
    int m_picTicks = 0;
    bool m_useShelf = false; // [SYS] use_shelf
    QString m_picPrefix; // [SYS] pic_Initial
    shell::ChangeWatch *m_saverWatch = nullptr;
    bool m_maintenanceDue = false;
    QDate m_maintenanceCheckDate; // yesterday at construction: the first tick checks
    QTimer *m_tickTimer = nullptr; // the 500 ms supervision timer

    // Home texts on the background: the welcome, then the steps 1 to 4.
    static constexpr int kWelcomeText = 0;
    static constexpr int kHomeTexts = 5;
    QLabel *m_homeTexts[kHomeTexts] = {};
    QLabel *MLabel1 = nullptr; // home background picture
    UHeaderForm *pUHeaderForm = nullptr;
    QLabel *MPileLabel = nullptr; // pile message line
    CNumKeyBoardDialog *m_numKeyboard = nullptr;
    IQRcodeOrSwipeCard *m_startPage = nullptr;
    DispalyVardNoForm *m_cardNoForm = nullptr;
    ShowReasonForm *m_reasonForm = nullptr;
    IZulChagringForm *m_chargingForm = nullptr;
    My_Timestamp m_timestamp;
    QFrame *pFrameUpgrade = nullptr;
    QLabel *vTextLabel = nullptr;
    QProgressBar *pUpgradeProgBar = nullptr;
    QFrame *pFrameSaver = nullptr;
    TouchLabel *vlabSaver = nullptr;
    ISetDatetimeForm *m_datetimeForm = nullptr;
    // Hidden change latches of the current page's first and second gun; the
    // second slot's exist only when that page has a second gun.
    struct SlotLatches {
        SwitchButton *link = nullptr;
        QLineEdit *status = nullptr;
        QLineEdit *soc = nullptr;
    };
    static constexpr int kFirstSlot = 0;
    static constexpr int kSecondSlot = 1;
    SlotLatches m_latches[2];
    IParameterSetForm *m_paramSetForm = nullptr;
    IChargeStartingForm *m_startingForm = nullptr;
    QLineEdit *m_gunStandardEdit[12] = {}; // latch of gun n at n - 1
    QLineEdit *m_overlayStateEdit = nullptr; // latch of iswichSetCVDEnable
    QLineEdit *m_upgradeTextEdit = nullptr; // latch of the latest upgrade message
    TouchLabel *vlabDualImg = nullptr;
    TouchLabel *vlabDualBMS = nullptr;
    int m_dualBmsMode[6] = {}; // per page: BMS mode 1 or 2 of its pair
    ScrollHome *m_homePage = nullptr; // last page built
    QWidget *pQWidgetShelf = nullptr; // shelf layout page
    QFrame *pFrameShelf = nullptr;
    QWidget *pQWidgetShelfChild = nullptr; // second indicator page
    TouchLabel *vlabLast = nullptr;
    TouchLabel *vlabNext = nullptr;
    TouchLabel *vlabChargerIDValue = nullptr;
    QLabel *vlabGunStandardValue = nullptr;
    QLabel *vlabMaxPowerValue = nullptr;
    QLabel *vlabMaxVolValue = nullptr;
    QLabel *vlabMaxCurrValue = nullptr;
    QLabel *vlabTotalElecValue = nullptr;
    QLabel *vlabChargeTimeValue = nullptr;
    QLabel *vlabChargeEnergyValue = nullptr;
    QLabel *vlabSOCValue = nullptr;
    QLabel *vlabChargePowerValue = nullptr;
    QLabel *vlabOutputVolValue = nullptr;
    QLabel *vlabOutputCurrValue = nullptr;
    QLabel *vlabIsConnect = nullptr;
    QLabel *vlabGunStatus = nullptr;
    QPushButton *vlabEnd = nullptr;
    QLabel *vlabModBus = nullptr;
    QPixmap m_modbusPictures[2];
    QLabel *vlabPileCode = nullptr;
    TouchLabel *vlabEmergencyFault = nullptr;
    TouchLabel *vlabChargeRecord = nullptr;
    IChargeRecordForm *m_recordForm = nullptr;
    TouchLabel *vlabMainMessage = nullptr;
    ConfirmMsgForm *m_confirmForm = nullptr;
    IMaintainSetForm *m_maintainForm = nullptr;
    IAccountForm *m_accountForm = nullptr;
    // Ticks since the last memory and disk check.
    int getMemoryAndDiskMessage_Cnt = 0;
    // Running while a cancelled maintenance question holds the message back.
    QTimer *m_maintenancePauseTimer = nullptr;

signals:
    // A message for the header bar (through the UI signal hub).
    void returnMessage(QString);

public slots:
    // The supervision tick, in this order on every timeout. Virtual so that
    // a test can watch the order.
    virtual void ReadCardSignal();
    virtual void CheckUpgrade();
    virtual void CheckGunStatus();
    virtual void CheckShelfGunStatus();

    void refreshFaultMessage();
    void refreshFaultMessage_newAdd();
    // Header button and record label follow iswichSetCVDEnable.
    void UpdateUIEnabledStatus();

    // Navigation by gun status and the screens opened from the home screen.
    void onAppClicked(AppRes *entry);
    void ReceiveCloseSingal();
    void ReceiveSetDatetimeFormSingal(QDate date, QTime time);
    void ReceiveFromHeaderError();
    void ReceiveFromHeaderRight();
    void ReceiveValueFromParameterSetForm();
    void ReceiveFrompasswordEmpty();
    void on_TouchLabel_clicked(QString name);
    void ReceiveValueFromKeyBoard(QString name, QString value);
    void on_vlabChargeRecord_clicked();
    void on_vlabMainMessage_clicked();
    void ReceiveConfirmFromConfirmMsgForm();
    void ReceiveConfirmFromCancelMsgForm();
    void on_vlabEmergencyFault_clicked();
    void ReceiveValueFromAccountForm(QString entry);

    // Page arrows: 0 previous, 1 next.
    void ReceiveScrollHomeSingal(int direction);
    // A gun standard or the gun-type check changed: redraw the current page.
    void ReceiveJapPicChange();

    // Double-gun and dual-BMS controls.
    void on_vlabDualImg_clicked();
    void on_vlabDualBMS_clicked();
    // The double-gun controls follow the page in view.
    void UpdateHomesStackedIndexPic();
    void refresh_vlabDualImg_Status(int gun);

    // Shelf page.
    void qor_Shelf_WarningShowShift(int direction);

    // Texts of the new language on the home screen, the header and the tiles.
    void ReceiveLanguageSetFormSingal();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Settings of the constructor and of setupUI (mainwidget_settings.cpp).
    void readConstructorSettings();
    void readSetupSettings();
    void readEmergencyLockSettings();
    // One builder per panel of setupUI, called in stacking order.
    void buildHomeBackground();
    void buildHeader();
    void buildHomePages();
    void buildDualButtons();
    void buildPileLine();
    void buildLatchPanel();
    void buildPileCode();
    void buildEmergencyNotice();
    void buildRecordButton();
    void buildMessageLine();
    // One builder per panel of the shelf page (mainwidget_shelf.cpp).
    void buildShelfFrame();
    void buildShelfNameplate();
    void buildShelfMeter();
    void buildShelfIndicators();
    void buildShelfIndicatorsPage2();
    void buildShelfChargingValues();
    void buildShelfGunState();
    void buildShelfEndButton();
    void buildShelfModbusLink();
    void fillShelfNameplate();
    // The hidden change latches and their connections.
    void createLatches();
    // Redraw of one gun's tile picture and status text (a latch changed).
    void redrawTile(int gun, bool connection, bool status);
    // Gun of the current page's first (0) or second (1) tile.
    int pageGun(int slot) const;

    QString m_pileCodeText; // [SYS] pileCode, read before vlabPileCode exists
    // Steps of the tick (mainwidget_tick.cpp).
    void followEmergencyStop();
    void showReservation();
    void checkClock();
    // False when the tick ends after the card's gun hand-off.
    bool followCard();
    void showModuleMessage();
    void followPasswordLock();
    void feedPageLatches();
    static void feedSlotLatches(const SlotLatches &latches, const Gun_Data_struct &gun, bool link);
    void feedGunStandardLatches();
    // Gun standard code of [SYS] gun_cn<gun> (0 when missing), from the file
    // as parsed after its last change.
    int gunStandard(int gun);
    void refreshGunStandards();
    void checkMaintenance();
    // The gun standard file as read last (modification time, size), so that
    // the tick parses it only after it changed.
    qint64 m_standardStamp = -1;
    qint64 m_standardSize = -1;
    int m_gunStandard[12] = {};
    // Settings access closed, or a screen that resets the overlay closed.
    void backHome();
    // The screen a touch on the gun's tile opens at that work status.
    void openGunScreen(int gun, int status);
    // The gun's in-charge screen (at a finished charge: its bill), with or
    // without its 1 s refresh started.
    void openChargingScreen(int gun, bool refresh);
    // The in-charge screen made once; false when none is registered.
    bool makeChargingScreen(int gun);
    // The bill of the gun's last charge over the home screen.
    void openBill(int gun);

    // What a driver sees without a tap (mainwidget_follow.cpp): a charge
    // begun at the station opens the gun's starting screen, a refused start
    // its reason, an ended charge its bill, whatever ended it.
    void followGunEvents();
    // The in-charge screen's own refresh may see the end before the tick
    // does: its bill counts as the end shown, so closing it is final.
    void billShownOnScreen(int gun);
    struct GunWatch {
        bool seen = false; // status below read at least once
        int status = 0; // work status at the last tick
        bool moduleAway = false; // the end of its charge waited for the module link at the last tick
    };
    GunWatch m_gunWatch[MAX_GUNS + 1]; // by gun

    // Hides the screensaver (its next start shows picture 1 at once) and
    // draws the tiles from the guns' states now.
    void endScreensaver();
    // True when a gun was plugged since the last call.
    bool vehiclePlugged();
    bool m_linkSeen[MAX_GUNS + 1] = {}; // by gun: plugged at the last tick
    // The signed status the overlay shows: 0 once an end state was held.
    int signedStatusShown(int status);
    int m_signedEndStatus = 0;
    int m_signedEndTicks = 0;
    bool m_signedEndDone = false;
    QString m_dualImgPicture; // theme key of the double-gun picture shown
};

// Upgrade overlay (mainwidget_overlays.cpp): progress value, status shown at
// the previous tick, ticks the plain status stayed, overlay shown last tick.
extern int upgrade_cnt;
extern int UpdateStat_old;
extern int isecond_upgrade;
extern unsigned char setUpdateFirmwareVisible_mir;
// Double gun (mainwidget_dualgun.cpp): two_gun_mod last applied, by gun.
extern int Show_tow_gun_mod[13];
// Shelf page (mainwidget_shelf.cpp): ticks since the indicator pages last
// changed, second page shown, next Modbus picture.
extern int CheckShelfGun_Cnt;
extern unsigned char leftOrRight_flag;
extern unsigned char shouModbusTCPFlash;
