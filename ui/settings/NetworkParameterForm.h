// The network settings form: page 0 the station's uplinks (Ethernet, Wi-Fi,
// 4G with its APN, link priorities, network test targets), page 1 the
// central-system connection (host, ports, TLS, URL, OCPP version, handshake,
// password, platform, pile code, Modbus TCP server).
//
// The settings menu creates it once and runs initUIText before every showing:
//
//   form = new NetworkParameterForm(mainWindow);
//   ...
//   form->initUIText();       // page 0, texts, platform selection, access level
//   form->show();
//
// Every entry is written at once, key by key, to "../setting/sys_param_DC.ini"
// through the configuration store (password, wifi_pass and APN sealed there).
// Of the values only the pile code, the central-system password and the
// handshake type go into the pile record at once (under its text lock), and
// the link priorities when the form is left; the rest acts at the next start.
// A value that fails its check, or does not fit its record field, writes
// nothing and the field shows the stored value again; the interface page
// says so in the header, the platform page stays silent.
//
// Theme: "NetworkParameterForm/<widget>" geometry of every widget below,
// styles "NetworkParameterForm/pFrameTop", "pFrameMiddle", "FontStyle",
// "vlabEth0", "vlabLoGateWay0Value", "vlabPasswordValue", "vComPlatformSel",
// "vlabHandType0", "vlabOCPPVerSoftValue", "ParameterSetForm/cancelLabel",
// "AppUserFrame/vlabBoxNumValue", "AppUserFrame/vComEleManufacturer",
// "FactoryParameterForm/vlabMaxPowerValue"; pictures "vlabLast", "vlabNext";
// fonts "NetworkParameterForm/textsize2..4", "ParameterSetForm/textsize1";
// keyboards "pCNumKeyBoardDialog", "pCfullKeyBoardDialog1/2"; the seven-inch
// layout "vQScrollArea"; the APN question at "QRcodeOrSwipeCard/pConfirmMsgForm".
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class CNumKeyBoardDialog;
class CfullKeyBoardDialog;
class ConfirmMsgForm;
class PasswordLineEditSet;
class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QRadioButton;
class SwitchButton;
class TouchButton;
class TouchLabel;
class VerticalScrollArea;

class NetworkParameterForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageInterface = 0;
    static constexpr int kPagePlatform = 1;
    static constexpr int kPageCount = 2;
    // Platform list items.
    static constexpr int kPlatformOcpp = 0;
    static constexpr int kPlatformRafu = 1;
    // Link indexes of the priority combos.
    static constexpr int kLinkEth0 = 0;
    static constexpr int kLinkWifi = 1;
    static constexpr int kLink4G = 2;
    static constexpr int kLinkCount = 3;

    explicit NetworkParameterForm(QWidget *parent);
    ~NetworkParameterForm() override;

    void initUIText();

    int page() const { return m_page; }
    int platformIndex() const { return m_platformIndex; }
    // Widgets by theme name, for the menu's tests and screenshots.
    TouchLabel *valueField(const QString &name) const;
    SwitchButton *switchButton(const QString &name) const;
    QComboBox *combo(const QString &name) const;
    PasswordLineEditSet *passwordField() const { return vlabPasswordValue; }
    PasswordLineEditSet *wifiPassField() const { return vlabwifiPassValue; }
    QRadioButton *handTypeButton(int type) const;
    TouchButton *apnButton() const { return pSwitchAPNEnable; }
    TouchLabel *status4GLabel() const { return vlab4GWorkValue; }
    TouchLabel *platformAgreeLabel() const { return vlabPlatformAgreeValue; }
    TouchLabel *cancelButton() const { return cancelLabel; }
    TouchLabel *lastArrow() const { return vlabLast; }
    TouchLabel *nextArrow() const { return vlabNext; }
    QFrame *interfaceFrame() const { return m_pages[kPageInterface].frame; }
    QFrame *platformFrame() const { return m_pages[kPagePlatform].frame; }
    VerticalScrollArea *scrollArea(int page) const;
    // Null before their first use.
    CNumKeyBoardDialog *numKeyboard() const;
    CfullKeyBoardDialog *fullKeyboard() const;
    ConfirmMsgForm *apnConfirm() const;

signals:
    void returnMessage(QString);

public slots:
    void on_TouchLabel_clicked(QString name);
    void on_vlabPasswordValue_clicked();
    void on_vlabwifiPassValue_clicked();
    void ReceiveValueFromKeyBoard(QString name, QString value);
    void on_vComPlatformSel_Changed();
    void on_vlabHandType_clicked(bool selected);
    void on_pSwitchsslclicked(bool on);
    void on_pSwitchIsUseModBusclicked(bool on);
    void on_TouchLabel_changed();
    void on_vlabLast_click();
    void on_vlabNext_click();
    void on_cancelLabel_clicked();

    void on_pSwitchEth0Enable_clicked(bool on);
    void on_pSwitchwifiEnable_clicked(bool on);
    void on_pSwitch4GEnable_clicked(bool on);
    void on_pSwitchAutoAssign0_clicked(bool on);
    void on_pSwitchAPNEnable_clicked();
    void on_apnConfirmed();
    void updateCombos(int index);

private:
    // ---- form (NetworkParameterForm.cpp)
    void setupUI();
    void setupScrollAreaUI();
    void updateButtons();
    void updateEditableOfPassLevel();
    void closeKeyboards();
    void openFullKeyboard(int position);
    static bool isInt(const QString &text);

    // ---- parameter file (NetworkParameterForm.cpp)
    QString storedText(const char *group, const QString &key) const;
    bool storeValue(const char *group, const QString &key, const QVariant &value) const;

    // ---- interface page (NetworkParameterForm_interface.cpp)
    void setupFrameTopUI();
    void setupFrameTopUIValue();
    void initInterfaceText();
    bool receiveInterfaceValue(TouchLabel *field, const QString &name, const QString &value);
    bool checkDatefromUI(QString text);
    // Says in the header that a text entry is longer than its field takes.
    void refuseText(int width);
    void updateAddressEnable();
    void update4GStatus();
    void selectStoredPriorities();
    void refillWifiAddresses();
    void storePriorities();
    void showApnText();
    void storeWifiPass();

    // ---- platform page (NetworkParameterForm_platform.cpp)
    void setupFrameMiddleUI();
    void setupFrameMiddleUIValue();
    void initPlatformText();
    void receivePlatformValue(TouchLabel *field, const QString &name, const QString &value);
    void storePassword();
    void SetOCPPVerValue();
    void fitUrl();

    // ---- widget factory helpers
    // A page's panel named name with its heading, kept under its index.
    QFrame *makePage(int page, const QString &name, const QString &heading);
    QLabel *makeHeading(QWidget *parent, const QString &name);
    // A page's heading: its font and the text of its name.
    void showHeading(QLabel *heading);
    QLabel *makeCaption(QWidget *parent, const QString &name);
    // elided: a value that may not fit shows its start and an ellipsis.
    TouchLabel *makeValue(QWidget *parent, const QString &name, bool elided = false);
    QFrame *makeLine(QWidget *parent, const QString &name, bool vertical);

    QString m_settingsFile;
    int m_page = kPageInterface;
    int m_keyboardPos = 1;
    int m_platformIndex = kPlatformOcpp;
    int m_useEth0 = 0;
    int m_useWifi = 0;
    int m_useDhcp = 0;
    // The stored APN setting text; its field shows the password part masked.
    QString m_apnText;
    // The stars the two secret fields show for their stored values.
    QString m_passwordStars;
    QString m_wifiPassStars;

    // A page's panel, its heading and, in the seven-inch layout only, the
    // area scrolling it.
    struct PageView {
        QFrame *frame = nullptr;
        QLabel *heading = nullptr;
        VerticalScrollArea *scroll = nullptr;
    };
    PageView m_pages[kPageCount];
    TouchLabel *cancelLabel = nullptr;
    TouchLabel *vlabLast = nullptr;
    TouchLabel *vlabNext = nullptr;
    QPointer<CNumKeyBoardDialog> pCNumKeyBoardDialog;
    QPointer<CfullKeyBoardDialog> pCfullKeyBoardDialog;
    QPointer<ConfirmMsgForm> pConfirmMsgForm;

    // interface page
    QList<QLabel *> m_topCaptions; // captions and headings whose text is a key
    SwitchButton *pSwitchEth0Enable = nullptr;
    SwitchButton *pSwitchwifiEnable = nullptr;
    SwitchButton *pSwitch4GEnable = nullptr;
    SwitchButton *pSwitchAutoAssign0 = nullptr;
    TouchButton *pSwitchAPNEnable = nullptr;
    TouchLabel *vlab4GWorkValue = nullptr;
    PasswordLineEditSet *vlabwifiPassValue = nullptr;
    QComboBox *vComPriority[kLinkCount] = {};

    // platform page
    QList<QLabel *> m_middleCaptions;
    QLabel *vlabRadio1 = nullptr;
    QLabel *vlabOCPPVerSoftValue = nullptr;
    SwitchButton *pSwitchssl = nullptr;
    SwitchButton *pSwitchIsUseModBus = nullptr;
    // The handshake type buttons under their types' ids.
    QButtonGroup *m_handGroup = nullptr;
    PasswordLineEditSet *vlabPasswordValue = nullptr;
    QComboBox *vComPlatformSel = nullptr;
    TouchLabel *vlabPlatformAgreeValue = nullptr;
};
