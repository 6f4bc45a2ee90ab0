// Page 1 of the network settings form: the central-system connection and the
// Modbus TCP server. Values are read once, at construction; each entry is
// written at once. The pile code, the password and the handshake type also
// go into the pile record at once, under its text lock, so the WebSocket
// opening request and the BootNotification never copy half a text.
#include "NetworkParameterForm.h"

#include "FactoryValueRules.h"
#include "NetworkEntryCheck.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "records/Constants.h"
#include "records/SysPileParam.h"
#include "widgets/PasswordLineEditSet.h"
#include "widgets/ScreenFrame.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchLabel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QRadioButton>

namespace {

const char *const kSys = "SYS";
const char *const kModbus = "ModbusTcp";
constexpr int kMaskDelayMs = 300;
constexpr int kDefaultModbusPort = 502;
// These two numbers serve as button ids in the group, as the stored handShakeType and as the value
// in the pile record, so changing one changes all three.
constexpr int kHandShakeDefault = 0;
constexpr int kHandShakeAlternative = 1;
constexpr int kValueAlignment = Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter;

const ThemeKey key("NetworkParameterForm");

// Value fields of the page and their keys in group SYS (the Modbus port is
// in its own group).
const char *const kValueNames[] = {"vlabSerIPValue",   "vlabSerPortValue", "vlabLoPortValue",
                                   "vlabOcppUrlValue", "vlabOcppVerValue", "vlabPileCodeValue"};
// Paired with kValueNames by position: entry 3 of both is the OCPP URL. The loops take their bound
// from kValueNames, so a name added without its key would make them read past the end of this
// array.
const char *const kValueKeys[] = {"serverIP", "serverPort", "localPort", "ocppUrl", "ocppVersion", "pileCode"};

// An empty result means the name is not a SYS value of this page. The Modbus port gives one too,
// so its caller has to deal with that field beforehand.
QString settingKeyOf(const QString &name)
{
    for (int i = 0; i < int(sizeof kValueNames / sizeof kValueNames[0]); ++i) {
        if (name == QLatin1String(kValueNames[i]))
            return QLatin1String(kValueKeys[i]);
    }
    return QString();
}

// The record in use depends on DC_AC_mode, so it is looked up at each call and not kept.
_SYS_pile_PARAM &pileRecord() { return g_SYS_pileparam[DC_AC_mode]; }

} // namespace

// Builds the frame and the captions; their texts come later, in initPlatformText, from the key
// kept on each label.
void NetworkParameterForm::setupFrameMiddleUI()
{
    QFrame *page = makePage(kPagePlatform, QStringLiteral("pFrameMiddle"), QStringLiteral("vlabPlatformCon"));
    makeLine(page, QStringLiteral("FrameLine1"), false);

    for (const char *name : {"vlabSerIP", "vlabSerPort", "vlabLoPort", "vlabssl", "vlabOcppUrl", "vlabOcppVer",
                             "vlabHandType", "vlabOCPPSoftVer", "vlabPassword", "vlabPlatformSel", "vlabPlatformAgree",
                             "vlabPileCode", "vlaIsUseModBus", "vlabModBusPort"}) {
        QLabel *label = makeCaption(page, QLatin1String(name));
        // These two captions use the texts of the factory form, so a change to those texts shows
        // on both forms.
        const bool shared = qstrcmp(name, "vlabPileCode") == 0 || qstrcmp(name, "vlabPlatformAgree") == 0;
        label->setProperty("textKey",
                           (shared ? QStringLiteral("FactoryParameterForm.") : QStringLiteral("NetworkParameterForm."))
                               + QLatin1String(name));
        if (qstrcmp(name, "vlaIsUseModBus") == 0 || qstrcmp(name, "vlabModBusPort") == 0)
            label->setWordWrap(true);
        m_middleCaptions << label;
    }
}

// Needs the page made by setupFrameMiddleUI. Widgets get their stored state first and their
// handlers at the end, because a state set with the handler already connected would be taken for
// an input and written back.
void NetworkParameterForm::setupFrameMiddleUIValue()
{
    QFrame *page = m_pages[kPagePlatform].frame;
    for (int i = 0; i < int(sizeof kValueNames / sizeof kValueNames[0]); ++i) {
        const QLatin1String name(kValueNames[i]);
        // A URL longer than its field keeps its scheme and host in sight.
        TouchLabel *field = makeValue(page, name, name == QLatin1String("vlabOcppUrlValue"));
        // Set before textChanged is connected below, which is why neither the version filter nor
        // fitUrl runs for these first texts.
        field->setText(storedText(kSys, QLatin1String(kValueKeys[i])));
        connect(field, &TouchLabel::clicked, this, &NetworkParameterForm::on_TouchLabel_clicked);
    }

    pSwitchssl = new SwitchButton(SpecSetting::getRect(key(QStringLiteral("pSwitchssl"))), page);
    pSwitchssl->setChecked(storedText(kSys, QStringLiteral("ssl")).toInt() != 0);

    m_handGroup = new QButtonGroup(this);
    // Checking one type unchecks the other, so a single change makes both buttons emit toggled;
    // on_vlabHandType_clicked ignores the one that goes off.
    m_handGroup->setExclusive(true);
    auto radio = [page](const char *name) {
        auto *button = new QRadioButton(page);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(SpecSetting::getRect(key(QLatin1String(name))));
        button->setAttribute(Qt::WA_TranslucentBackground);
        button->setStyleSheet(SpecSetting::getStyle(key(QStringLiteral("vlabHandType0"))));
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    vlabRadio1 = new QLabel(page);
    vlabRadio1->setGeometry(SpecSetting::getRect(key(QStringLiteral("vlabRadio1"))));
    vlabRadio1->setAlignment(Qt::AlignLeft);
    vlabRadio1->setStyleSheet(SpecSetting::getStyle(key(QStringLiteral("vlabLoGateWay0Value"))));
    m_handGroup->addButton(radio("vlabHandType0"), kHandShakeDefault);
    m_handGroup->addButton(radio("vlabHandType1"), kHandShakeAlternative);
    // No type stored is the default; an unknown one checks neither.
    const QString handShake = storedText(kSys, QStringLiteral("handShakeType"));
    // An empty setting selects id 0. A stored "7" has no button in the group, so the lookup gives
    // null and both buttons stay unchecked.
    if (QAbstractButton *stored = m_handGroup->button(handShake.isEmpty() ? kHandShakeDefault : handShake.toInt()))
        stored->setChecked(true);

    vlabOCPPVerSoftValue = new QLabel(page);
    vlabOCPPVerSoftValue->setGeometry(SpecSetting::getRect(key(QStringLiteral("vlabOCPPVerSoftValue"))));
    vlabOCPPVerSoftValue->setAlignment(Qt::Alignment(kValueAlignment));
    vlabOCPPVerSoftValue->setStyleSheet(SpecSetting::getStyle(key(QStringLiteral("vlabOCPPVerSoftValue"))));
    // The same version text as the factory form's.
    vlabOCPPVerSoftValue->setText(QStringLiteral("V") + factoryrules::versionText(TCU_BUILD_NUMBER));

    vlabPasswordValue = new PasswordLineEditSet(QStringLiteral("vlabPasswordValue"), page, kMaskDelayMs);
    vlabPasswordValue->setGeometry(SpecSetting::getRect(key(QStringLiteral("vlabPasswordValue"))));
    vlabPasswordValue->setAlignment(Qt::Alignment(kValueAlignment));
    vlabPasswordValue->setFocusPolicy(Qt::NoFocus);
    vlabPasswordValue->setContextMenuPolicy(Qt::NoContextMenu);
    // Only the length of the stored password reaches the widget, as stars. storePassword uses the
    // same member to restore the field after an entry that was not taken.
    m_passwordStars = QString(storedText(kSys, QStringLiteral("password")).size(), QLatin1Char('*'));
    vlabPasswordValue->restorePassword(m_passwordStars, m_passwordStars);
    connect(vlabPasswordValue, &PasswordLineEditSet::clicked, this,
            &NetworkParameterForm::on_vlabPasswordValue_clicked);

    vComPlatformSel = new QComboBox(page);
    vComPlatformSel->setObjectName(QStringLiteral("vComPlatformSel"));
    vComPlatformSel->setGeometry(SpecSetting::getRect(key(QStringLiteral("vComPlatformSel"))));
    auto *view = new QListView(vComPlatformSel);
    view->setFont(SpecSetting::getFont(key(QStringLiteral("textsize2"))));
    vComPlatformSel->setView(view);
    vComPlatformSel->view()->window()->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    vComPlatformSel->clear();
    // The positions are compared with kPlatformOcpp and kPlatformRafu and are also what is stored
    // as PlatformType, so the items must not be reordered.
    vComPlatformSel->addItems({QStringLiteral("OCPP"), QStringLiteral("RAFU")});

    vlabPlatformAgreeValue = new TouchLabel(QStringLiteral("vlabPlatformAgreeValue"), page);
    vlabPlatformAgreeValue->setGeometry(SpecSetting::getRect(key(QStringLiteral("vlabPlatformAgreeValue"))));
    vlabPlatformAgreeValue->setAlignment(Qt::Alignment(kValueAlignment));
    vlabPlatformAgreeValue->setStyleSheet(
        SpecSetting::getStyle(QStringLiteral("FactoryParameterForm/vlabMaxPowerValue")));
    vlabPlatformAgreeValue->setFocusPolicy(Qt::NoFocus);
    // A first text only: SetOCPPVerValue replaces it when initPlatformText runs, according to the
    // platform and the OCPP version.
    vlabPlatformAgreeValue->setText(QStringLiteral("OCPP1.6"));

    // The Modbus server: a missing switch or port is written with its default.
    int useModbus = 0;
    const QString storedUse = storedText(kModbus, QStringLiteral("use_ModbusTCP"));
    // With both keys missing, use_ModbusTCP is written as 0 and the port as 502, and the widgets
    // show the same values. A key that is present is read and left alone.
    if (storedUse.isEmpty())
        storeValue(kModbus, QStringLiteral("use_ModbusTCP"), 0);
    else
        useModbus = storedUse.toInt();
    pSwitchIsUseModBus = new SwitchButton(SpecSetting::getRect(key(QStringLiteral("pSwitchIsUseModBus"))), page);
    pSwitchIsUseModBus->setChecked(useModbus != 0);
    int modbusPort = kDefaultModbusPort;
    const QString storedPort = storedText(kModbus, QStringLiteral("modbusTcpServerPort"));
    if (storedPort.isEmpty())
        storeValue(kModbus, QStringLiteral("modbusTcpServerPort"), kDefaultModbusPort);
    else
        modbusPort = storedPort.toInt();
    TouchLabel *portField = makeValue(page, QStringLiteral("vlabModBusPortValue"));
    portField->setText(QString::number(modbusPort));
    connect(portField, &TouchLabel::clicked, this, &NetworkParameterForm::on_TouchLabel_clicked);

    // The handlers last: building writes nothing but the Modbus defaults, and
    // a stored version shows unfiltered until it is edited.
    connect(pSwitchssl, &SwitchButton::statusChanged, this, &NetworkParameterForm::on_pSwitchsslclicked);
    connect(pSwitchIsUseModBus, &SwitchButton::statusChanged, this,
            &NetworkParameterForm::on_pSwitchIsUseModBusclicked);
    // Connected after the stored type was checked above; earlier, that setChecked would have run
    // the handler and written the type again.
    for (QAbstractButton *button : m_handGroup->buttons())
        connect(button, &QAbstractButton::toggled, this, &NetworkParameterForm::on_vlabHandType_clicked);
    connect(vComPlatformSel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &NetworkParameterForm::on_vComPlatformSel_Changed);
    connect(valueField(QStringLiteral("vlabOcppVerValue")), &TouchLabel::textChanged, this,
            &NetworkParameterForm::on_TouchLabel_changed);
    TouchLabel *url = valueField(QStringLiteral("vlabOcppUrlValue"));
    url->setWordWrap(false);
    connect(url, &TouchLabel::textChanged, this, &NetworkParameterForm::fitUrl);
}

// Sets fonts and texts, then selects the stored platform. It works on fields and handlers that
// setupFrameMiddleUIValue has created, so it has to run after that one.
void NetworkParameterForm::initPlatformText()
{
    showHeading(m_pages[kPagePlatform].heading);
    const QFont captionFont = SpecSetting::getFont(key(QStringLiteral("textsize3")));
    const QFont valueFont = SpecSetting::getFont(key(QStringLiteral("textsize4")));
    for (QLabel *label : m_middleCaptions) {
        label->setFont(captionFont);
        // No test for an empty key is needed here, unlike on page 0: setupFrameMiddleUI gives a
        // key to each caption it puts in this list.
        label->setText(SpecSetting::getMsg(label->property("textKey").toString()));
    }
    vlabRadio1->setFont(captionFont);
    for (const char *name : kValueNames)
        valueField(QLatin1String(name))->setFont(valueFont);
    valueField(QStringLiteral("vlabModBusPortValue"))->setFont(valueFont);
    vlabPlatformAgreeValue->setFont(valueFont);
    vlabOCPPVerSoftValue->setFont(valueFont);
    vlabPasswordValue->setFont(valueFont);
    vComPlatformSel->setFont(valueFont);
    for (QAbstractButton *button : m_handGroup->buttons()) {
        button->setFont(valueFont);
        button->setText(SpecSetting::getMsg(QStringLiteral("NetworkParameterForm.") + button->objectName()));
    }

    // A stored platform other than the two items leaves the list without a
    // selection and the key as it is; only a missing key gets 0.
    const QString stored = storedText(kSys, QStringLiteral("PlatformType"));
    if (stored.isEmpty())
        storeValue(kSys, QStringLiteral("PlatformType"), m_platformIndex);
    else
        m_platformIndex = stored.toInt();
    // A stored 5, for example, becomes -1, which clears the selection instead of showing a
    // platform that is not the stored one.
    const int index = m_platformIndex == kPlatformOcpp || m_platformIndex == kPlatformRafu ? m_platformIndex : -1;
    // If this changes the index, on_vComPlatformSel_Changed runs at once. For -1 it writes
    // nothing, and for a known platform it writes the value that was just read.
    vComPlatformSel->setCurrentIndex(index);
    // Called here as well because the handler does not run when the index stays the same, as with
    // platform 0 on a freshly filled list.
    SetOCPPVerValue();
    fitUrl();
}

void NetworkParameterForm::fitUrl()
{
    // The URL is read on one line in the fields' own size: a smaller font
    // would fall below what is read at arm's length, so one that does not
    // fit shows its start (scheme and host) and an ellipsis instead.
    valueField(QStringLiteral("vlabOcppUrlValue"))->setFont(SpecSetting::getFont(key(QStringLiteral("textsize4"))));
}

// Checks an entry by its field name, stores it and then shows it. A refused entry brings no
// message on this page: the field simply goes back to the stored value. A name that belongs to
// neither group is ignored.
void NetworkParameterForm::receivePlatformValue(TouchLabel *field, const QString &name, const QString &value)
{
    // Handled before the lookup because its key lies in group ModbusTcp; settingKeyOf knows only
    // the SYS fields and would return an empty key, dropping the entry.
    if (name == QLatin1String("vlabModBusPortValue")) {
        const int port = netentry::portNumber(value, netentry::kMaxModbusPort);
        if (port < 0 || !storeValue(kModbus, QStringLiteral("modbusTcpServerPort"), QString::number(port)))
            field->setText(storedText(kModbus, QStringLiteral("modbusTcpServerPort")));
        else
            field->setText(QString::number(port));
        return;
    }
    const QString settingKey = settingKeyOf(name);
    if (settingKey.isEmpty())
        return;

    QString stored = value;
    bool accepted = true;
    if (name == QLatin1String("vlabSerIPValue")) {
        // Not put through the IPv4 check that page 0 uses for its addresses. The limit is the size
        // of the record field, so it follows a change of the record by itself.
        accepted = netentry::isLineSafe(value) && netentry::fitsField(value, sizeof(_SYS_pile_PARAM::serverIP));
    } else if (name == QLatin1String("vlabSerPortValue") || name == QLatin1String("vlabLoPortValue")) {
        const int port = netentry::portNumber(value, netentry::kMaxPort);
        accepted = port > 0;
        // Stores the parsed number and not the typed text. If the port was refused, this value is
        // never written.
        stored = QString::number(port);
    } else if (name == QLatin1String("vlabOcppUrlValue")) {
        accepted = netentry::isLineSafe(value) && netentry::fitsField(value, sizeof(_SYS_pile_PARAM::ocppUrl));
    } else if (name == QLatin1String("vlabOcppVerValue")) {
        // Only these two digits are taken; SetOCPPVerValue shows "2" as OCPP2.0 and "1" as OCPP1.6
        // while OCPP is the platform.
        accepted = value == QLatin1String("1") || value == QLatin1String("2");
    } else if (name == QLatin1String("vlabPileCodeValue")) {
        accepted = netentry::isLineSafe(value) && netentry::fitsField(value, sizeof(_SYS_pile_PARAM::pileCode));
    }
    // The store is called only for an accepted value. A failed store is treated like a refused
    // entry, so the field never shows a value that was not saved.
    if (!accepted || !storeValue(kSys, settingKey, stored)) {
        field->setText(storedText(kSys, settingKey));
        // The protocol label is derived from the text in the version field, so it is worked out
        // again after that text has been put back.
        if (name == QLatin1String("vlabOcppVerValue"))
            SetOCPPVerValue();
        return;
    }
    // The field must have its new text before SetOCPPVerValue runs, because that method reads the
    // version from the field and not from the store.
    field->setText(stored);
    if (name == QLatin1String("vlabOcppVerValue"))
        SetOCPPVerValue();
    else if (name == QLatin1String("vlabPileCodeValue"))
        setPileText(DC_AC_mode, &_SYS_pile_PARAM::pileCode, stored.toUtf8());
}

void NetworkParameterForm::storePassword()
{
    const QString entry = vlabPasswordValue->getPassword();
    // An empty entry, one too long for the record or one the store cannot
    // seal changes nothing: the field shows the stored password's stars.
    if (!entry.isEmpty() && netentry::fitsField(entry, sizeof(_SYS_pile_PARAM::password))
        && storeValue(kSys, QStringLiteral("password"), entry)) {
        setPileText(DC_AC_mode, &_SYS_pile_PARAM::password, entry.toUtf8());
        m_passwordStars = QString(entry.size(), QLatin1Char('*'));
    }
    // Reached on every path, so the typed characters do not stay in the field; what comes back is
    // a row of stars as long as the password now in force.
    vlabPasswordValue->restorePassword(m_passwordStars, m_passwordStars);
}

void NetworkParameterForm::on_vComPlatformSel_Changed()
{
    m_platformIndex = vComPlatformSel->currentIndex();
    // Clearing the selection also arrives here, with index -1. It must not be written, or it would
    // replace a stored platform that this list does not know.
    if (m_platformIndex == kPlatformOcpp || m_platformIndex == kPlatformRafu)
        storeValue(kSys, QStringLiteral("PlatformType"), m_platformIndex);
    SetOCPPVerValue();
}

// Derives the protocol text from the platform and the version field: RAFU gives RAFU-J whatever
// the version, OCPP with version "2" gives OCPP2.0. Everything else gives OCPP1.6, including no
// selection and an empty version.
void NetworkParameterForm::SetOCPPVerValue()
{
    const int index = vComPlatformSel->currentIndex();
    QString shown = QStringLiteral("OCPP1.6");
    if (index == kPlatformRafu)
        shown = QStringLiteral("RAFU-J");
    else if (index == kPlatformOcpp && valueField(QStringLiteral("vlabOcppVerValue"))->text() == QLatin1String("2"))
        shown = QStringLiteral("OCPP2.0");
    vlabPlatformAgreeValue->setText(shown);
}

void NetworkParameterForm::on_TouchLabel_changed()
{
    TouchLabel *field = valueField(QStringLiteral("vlabOcppVerValue"));
    const QString filtered = netentry::filterOcppVersion(field->text());
    // setText emits textChanged and so enters this slot again. The comparison ends that: once the
    // filter leaves the text as it is, nothing more is set.
    if (filtered != field->text())
        field->setText(filtered);
}

void NetworkParameterForm::on_vlabHandType_clicked(bool selected)
{
    if (!selected)
        return;
    // The id is read from the button that sent the signal, so this must run as a slot of the radio
    // buttons. An id other than the alternative one counts as the default.
    const int type = m_handGroup->id(qobject_cast<QAbstractButton *>(sender())) == kHandShakeAlternative
                         ? kHandShakeAlternative
                         : kHandShakeDefault;
    // If the store fails, the record keeps its old type and so still agrees with the setting.
    if (!storeValue(kSys, QStringLiteral("handShakeType"), type))
        return;
    // Taken only after the store call, so the lock covers nothing but the record write and readers
    // of the record do not wait for the settings.
    QMutexLocker lock(&g_SYS_pileTextLocker);
    pileRecord().handShakeType = uint8_t(type);
}

void NetworkParameterForm::on_pSwitchsslclicked(bool on) { storeValue(kSys, QStringLiteral("ssl"), on ? 1 : 0); }

void NetworkParameterForm::on_pSwitchIsUseModBusclicked(bool on)
{
    // Only the setting is written here, in group ModbusTcp and not in SYS; the handler itself
    // neither starts nor stops the server.
    storeValue(kModbus, QStringLiteral("use_ModbusTCP"), on ? 1 : 0);
}
