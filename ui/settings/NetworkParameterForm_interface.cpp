// Page 0 of the network settings form: Ethernet, Wi-Fi and 4G settings, the
// APN with its programming button, the link priorities and the network test
// targets. Entries act at the next start, except the priorities (stored in
// the pile record when the form is left) and the APN button (sent to the
// modem at once).
#include "NetworkParameterForm.h"

#include "NetworkEntryCheck.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "dialogs/ConfirmMsgForm.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/PasswordLineEditSet.h"
#include "widgets/ScreenFrame.h"
#include "widgets/SwitchButton.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QListView>

namespace {

const char *const kSys = "SYS";
constexpr int kApnAnswerWaitMs = 3000;
constexpr int kConfirmSeconds = 30;
constexpr int kMaskDelayMs = 300;
// Widths of the pile record fields the start-up load fills from these keys.
constexpr int kNetTextWidth = sizeof(_SYS_pile_PARAM::localIP);
constexpr int kSimTextWidth = sizeof(_SYS_pile_PARAM::iccid);

// Called as key(name) to form the theme key of this form's own rectangles, styles and fonts.
// Entries borrowed from another form are passed to SpecSetting with their full path instead, as
// the confirmation dialog's rectangle is.
const ThemeKey key("NetworkParameterForm");

// Selects the check an entry goes through in receiveInterfaceValue. Apn stands apart: its text is
// accepted without a check here and is shown masked.
enum class Entry { IPv4, Text, Port, Apn };

struct ValueField {
    const char *name;
    const char *settingKey;
    Entry kind;
    // Counts the terminator, so a Text entry may hold one byte less. The Port and Apn rows leave
    // it 0 because their branches never read it.
    int width; // record field width for Text entries
};

// One row per clickable value of the page. The table drives building the fields, setting their
// fonts and storing entries, so a new row gets all three. The Wi-Fi password is left out because
// it has its own widget and its own store path, storeWifiPass.
const ValueField kFields[] = {
    {"vlabLoIP0Value", "localIP", Entry::IPv4, kNetTextWidth},
    {"vlabLoMask0Value", "localMask", Entry::IPv4, kNetTextWidth},
    {"vlabLoGateWay0Value", "localGateway", Entry::IPv4, kNetTextWidth},
    {"vlabLoIP1Value", "localIP_wifi", Entry::IPv4, kNetTextWidth},
    {"vlabLoMask1Value", "localMask_wifi", Entry::IPv4, kNetTextWidth},
    {"vlabLoGateWay1Value", "localGateway_wifi", Entry::IPv4, kNetTextWidth},
    {"vlabDNSValue", "localdns", Entry::IPv4, kNetTextWidth},
    {"vlabwifiUserValue", "wifi_userName", Entry::Text, kNetTextWidth},
    {"vlabiccidValue", "iccid", Entry::Text, kSimTextWidth},
    {"vlabimsiValue", "imsi", Entry::Text, kSimTextWidth},
    {"vlabNetTest1Value", "CheckNetWorkOnlineAddr1", Entry::Text, kNetTextWidth},
    {"vlabNetTest2Value", "CheckNetWorkOnlineAddr2", Entry::Text, kNetTextWidth},
    {"vlabNetTest3Value", "CheckNetWorkOnlineAddr3", Entry::Text, kNetTextWidth},
    {"vlabPortTest1Value", "CheckNetWorkOnlineAddr1Port", Entry::Port, 0},
    {"vlabPortTest2Value", "CheckNetWorkOnlineAddr2Port", Entry::Port, 0},
    {"vlabPortTest3Value", "CheckNetWorkOnlineAddr3Port", Entry::Port, 0},
    {"vlabAPNValue", "APN", Entry::Apn, 0},
};

// Finds the row by the widget's theme name with a linear search. A name that is not in the table
// gives a null pointer, which receiveInterfaceValue turns into its "not mine" answer.
const ValueField *fieldOf(const QString &name)
{
    for (const ValueField &f : kFields) {
        if (name == QLatin1String(f.name))
            return &f;
    }
    return nullptr;
}

// Captions: theme name and text key (empty: a literal text).
struct Caption {
    const char *name;
    // Null means the text is looked up under "NetworkParameterForm." plus the name when
    // initInterfaceText runs. Otherwise this text is set once and the lookup passes over it.
    const char *literal;
};

const Caption kCaptions[] = {
    {"vlabEth0Enable", nullptr}, {"vlabAutoAssign0", nullptr}, {"vlabLoIP0", nullptr},    {"vlabLoMask0", nullptr},
    {"vlabLoGateWay0", nullptr}, {"vlabwifiEnable", nullptr},  {"vlabLoIP1", nullptr},    {"vlabLoMask1", nullptr},
    {"vlabLoGateWay1", nullptr}, {"vlabwifiUser", nullptr},    {"vlabwifiPass", nullptr}, {"vlabDNS", "DNS"},
    {"vlab4GEnable", nullptr},   {"vlabiccid", nullptr},       {"vlabimsi", nullptr},     {"vlabAPN", "APN"},
    {"vlabNetTest1", nullptr},   {"vlabNetTest2", nullptr},    {"vlabNetTest3", nullptr}, {"vlabPortTest1", nullptr},
    {"vlabPortTest2", nullptr},  {"vlabPortTest3", nullptr},   {"vlabNum1", "1"},         {"vlabNum2", "2"},
    {"vlabNum3", "3"},
};

// Indexed by link number, so the order must match kLinkEth0, kLinkWifi and kLink4G, and also the
// order of the items in the priority boxes.
const char *const kPriorityKeys[3] = {"Priority_eth0", "Priority_wifi", "Priority_4g"};

// Returns a reference into the pile record of the current DC_AC_mode, so an assignment changes the
// record itself. Any number other than Ethernet or Wi-Fi lands on the 4G field, which is why the
// caller checks the range first.
uint8_t &recordPriority(int link)
{
    _SYS_pile_PARAM &p = g_SYS_pileparam[DC_AC_mode];
    return link == NetworkParameterForm::kLinkEth0   ? p.Priority_eth0
           : link == NetworkParameterForm::kLinkWifi ? p.Priority_wifi
                                                     : p.Priority_4g;
}

// The APN setting with its password part (after the first ":" that
// follows the "@") as one "*" per character.
QString maskedApn(const QString &text)
{
    const int at = text.indexOf(QLatin1Char('@'));
    if (at < 0)
        return text;
    // The search starts behind the "@", so a colon in the APN part does not count: "a:1@u:xy"
    // becomes "a:1@u:**".
    const int colon = text.indexOf(QLatin1Char(':'), at + 1);
    if (colon < 0)
        return text;
    // For "net@user:abc" the colon is at 8 and the size is 12, so 9 characters stay and 12 - 8 - 1
    // = 3 stars follow: "net@user:***". A colon at the very end gives no stars.
    return text.left(colon + 1) + QString(text.size() - colon - 1, QLatin1Char('*'));
}

// For the log: six stars whatever the length, so the length does not show, while an empty secret
// stays empty and the log still tells that none is set.
QString maskOf(const QString &secret) { return secret.isEmpty() ? QString() : QStringLiteral("******"); }

} // namespace

// Builds the frame, captions and lines, but not the values. Captions with a text key stay blank
// here: the key is kept as a property on the label, and initInterfaceText fetches the text, so
// texts can be filled again without rebuilding the page.
void NetworkParameterForm::setupFrameTopUI()
{
    QFrame *page = makePage(kPageInterface, QStringLiteral("pFrameTop"), QStringLiteral("vlabNetWorkPara"));

    const struct {
        const char *name;
        const char *literal;
    } headings[] = {
        {"vlabEth0", "Eth0"}, {"vlabwifi", "wifi"}, {"vlab4G", "4G"}, {"vlabPriority", nullptr}, {"vlabTest", nullptr}};
    for (const auto &h : headings) {
        QLabel *label = makeCaption(page, QLatin1String(h.name));
        label->setAlignment(Qt::AlignCenter);
        if (h.literal)
            label->setText(QLatin1String(h.literal));
        else
            label->setProperty("textKey", QStringLiteral("NetworkParameterForm.") + QLatin1String(h.name));
        m_topCaptions << label;
    }
    for (const Caption &c : kCaptions) {
        QLabel *label = makeCaption(page, QLatin1String(c.name));
        if (c.literal)
            label->setText(QLatin1String(c.literal));
        else
            label->setProperty("textKey", QStringLiteral("NetworkParameterForm.") + QLatin1String(c.name));
        if (qstrcmp(c.name, "vlabAutoAssign0") == 0)
            label->setWordWrap(true);
        m_topCaptions << label;
    }
    for (const char *name : {"FrameLine", "FrameLineLeft", "FrameLine3", "FrameLine4", "FrameLine5", "FrameLine6"})
        makeLine(page, QLatin1String(name), false);
    makeLine(page, QStringLiteral("FrameLine2"), true);
}

// Fills the page that setupFrameTopUI made, so that one runs first. The order inside matters too:
// the flags and fields must exist before updateAddressEnable and update4GStatus use them at the
// end.
void NetworkParameterForm::setupFrameTopUIValue()
{
    QFrame *page = m_pages[kPageInterface].frame;
    // A missing key reads as an empty text, which toInt turns into 0, so DHCP counts as off. The
    // same holds for the link switches below.
    m_useDhcp = storedText(kSys, QStringLiteral("use_dhcp")).toInt();

    for (const ValueField &f : kFields) {
        TouchLabel *field = makeValue(page, QLatin1String(f.name));
        connect(field, &TouchLabel::clicked, this, &NetworkParameterForm::on_TouchLabel_clicked);
        // The APN is skipped because its stored text holds the password in clear; showApnText
        // fills the field further down, with the password masked.
        if (f.kind != Entry::Apn)
            field->setText(storedText(kSys, QLatin1String(f.settingKey)));
    }
    // What the links use now: Wi-Fi always, Ethernet while DHCP gives it.
    if (m_useDhcp) {
        // Replaces the stored address and gateway in the display only; the settings keep their
        // values. The mask and DNS fields go on showing what is stored.
        valueField(QStringLiteral("vlabLoIP0Value"))->setText(CUtil::ReadEth0NetMessage(0));
        valueField(QStringLiteral("vlabLoGateWay0Value"))->setText(CUtil::ReadEth0NetMessage(1));
    }
    valueField(QStringLiteral("vlabLoIP1Value"))->setText(CUtil::ReadWiFiNetMessage(0));
    valueField(QStringLiteral("vlabLoGateWay1Value"))->setText(CUtil::ReadWiFiNetMessage(1));

    m_useEth0 = storedText(kSys, QStringLiteral("use_eth0")).toInt();
    m_useWifi = storedText(kSys, QStringLiteral("use_wifi")).toInt();
    const int use4g = storedText(kSys, QStringLiteral("use_4g")).toInt();
    auto makeSwitch = [page](const char *name, bool on) {
        auto *sw = new SwitchButton(SpecSetting::getRect(key(QLatin1String(name))), page);
        sw->setChecked(on);
        return sw;
    };
    // Each switch gets its state before its handler, so building writes nothing.
    pSwitchEth0Enable = makeSwitch("pSwitchEth0Enable", m_useEth0 != 0);
    pSwitchwifiEnable = makeSwitch("pSwitchwifiEnable", m_useWifi != 0);
    pSwitch4GEnable = makeSwitch("pSwitch4GEnable", use4g != 0);
    pSwitchAutoAssign0 = makeSwitch("pSwitchAutoAssign0", m_useDhcp != 0);
    connect(pSwitchEth0Enable, &SwitchButton::statusChanged, this, &NetworkParameterForm::on_pSwitchEth0Enable_clicked);
    connect(pSwitchwifiEnable, &SwitchButton::statusChanged, this, &NetworkParameterForm::on_pSwitchwifiEnable_clicked);
    connect(pSwitch4GEnable, &SwitchButton::statusChanged, this, &NetworkParameterForm::on_pSwitch4GEnable_clicked);
    connect(pSwitchAutoAssign0, &SwitchButton::statusChanged, this,
            &NetworkParameterForm::on_pSwitchAutoAssign0_clicked);

    pSwitchAPNEnable = new TouchButton(page);
    pSwitchAPNEnable->setObjectName(QStringLiteral("pSwitchAPNEnable"));
    pSwitchAPNEnable->setGeometry(SpecSetting::getRect(key(QStringLiteral("pSwitchAPNEnable"))));
    connect(pSwitchAPNEnable, &TouchButton::clicked, this, &NetworkParameterForm::on_pSwitchAPNEnable_clicked);

    vlabwifiPassValue = new PasswordLineEditSet(QStringLiteral("vlabwifiPassValue"), page, kMaskDelayMs);
    vlabwifiPassValue->setGeometry(SpecSetting::getRect(key(QStringLiteral("vlabwifiPassValue"))));
    vlabwifiPassValue->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
    vlabwifiPassValue->setStyleSheet(SpecSetting::getStyle(key(QStringLiteral("vlabLoGateWay0Value"))));
    vlabwifiPassValue->setFocusPolicy(Qt::NoFocus);
    vlabwifiPassValue->setContextMenuPolicy(Qt::NoContextMenu);
    // The widget gets stars in the number of the stored characters, never the password itself. The
    // same string is kept so that storeWifiPass can put the field back after an entry that was
    // refused or left empty.
    m_wifiPassStars = QString(storedText(kSys, QStringLiteral("wifi_pass")).size(), QLatin1Char('*'));
    vlabwifiPassValue->restorePassword(m_wifiPassStars, m_wifiPassStars);
    connect(vlabwifiPassValue, &PasswordLineEditSet::clicked, this,
            &NetworkParameterForm::on_vlabwifiPassValue_clicked);

    vlab4GWorkValue = new TouchLabel(QStringLiteral("vlab4GWorkValue"), page);
    vlab4GWorkValue->setGeometry(SpecSetting::getRect(key(QStringLiteral("vlab4GWorkValue"))));
    vlab4GWorkValue->setAlignment(Qt::AlignCenter);
    vlab4GWorkValue->setWordWrap(true);
    vlab4GWorkValue->setStyleSheet(SpecSetting::getStyle(key(QStringLiteral("vlabLoGateWay0Value"))));

    // m_apnText keeps the full setting, password included, while the field shows the masked form.
    // Code that needs the real value has to read this member and not the label.
    m_apnText = storedText(kSys, QStringLiteral("APN"));
    showApnText();

    updateAddressEnable();
    update4GStatus();

    for (int rank = 0; rank < 3; ++rank) {
        auto *box = new QComboBox(page);
        box->setObjectName(QStringLiteral("vComPriority%1").arg(rank + 1));
        box->setGeometry(SpecSetting::getRect(key(box->objectName())));
        box->setStyleSheet(SpecSetting::getStyle(key(QStringLiteral("vComPlatformSel"))));
        auto *view = new QListView(box);
        view->setFont(SpecSetting::getFont(key(QStringLiteral("textsize2"))));
        box->setView(view);
        // Comes after setView, because only then does the view sit inside the popup of the box, so
        // that window() yields that popup and not the form's window.
        box->view()->window()->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        // The item index is used as the link number throughout, so these items must stay in the
        // order of the kLink constants.
        box->addItems({QStringLiteral("Eth0"), QStringLiteral("Wifi"), QStringLiteral("4G")});
        // Three different links from the start: stored ranks that are missing,
        // repeated or out of range still leave a proper order to store.
        box->setCurrentIndex(rank);
        // Connected after the index is set: updateCombos reads all three entries of vComPriority,
        // and while this loop runs the later ones are not filled yet.
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &NetworkParameterForm::updateCombos);
        vComPriority[rank] = box;
    }
}

// Sets fonts and looked-up texts, and brings the priority boxes back to the stored order. A rank
// that was changed on screen but not stored yet therefore gives way to the stored one when this
// runs again.
void NetworkParameterForm::initInterfaceText()
{
    showHeading(m_pages[kPageInterface].heading);
    const QFont captionFont = SpecSetting::getFont(key(QStringLiteral("textsize3")));
    const QFont valueFont = SpecSetting::getFont(key(QStringLiteral("textsize4")));
    for (QLabel *label : m_topCaptions) {
        const QString name = label->objectName();
        // These two headings take the value font; Eth0, wifi and 4G, though headings as well, keep
        // the caption font.
        const bool heading = name == QLatin1String("vlabPriority") || name == QLatin1String("vlabTest");
        label->setFont(heading ? valueFont : captionFont);
        const QString textKey = label->property("textKey").toString();
        if (!textKey.isEmpty())
            label->setText(SpecSetting::getMsg(textKey));
    }
    for (const ValueField &f : kFields)
        valueField(QLatin1String(f.name))->setFont(valueFont);
    vlabwifiPassValue->setFont(valueFont);
    vlab4GWorkValue->setFont(valueFont);
    pSwitchAPNEnable->setFont(valueFont);
    pSwitchAPNEnable->setText(SpecSetting::getMsg(QStringLiteral("NetworkParameterForm.pSwitchAPNEnable")));
    for (QComboBox *box : vComPriority)
        box->setFont(valueFont);
    update4GStatus();
    selectStoredPriorities();
}

// ---- enable rules and status -------------------------------------------------

void NetworkParameterForm::updateAddressEnable()
{
    // The one DHCP flag governs both links. With Ethernet on, Wi-Fi off and DHCP off, the three
    // Ethernet fields can be edited and the three Wi-Fi fields cannot; with DHCP on, all six are
    // disabled. DNS is not touched here.
    const bool eth0 = m_useEth0 != 0 && m_useDhcp == 0;
    const bool wifi = m_useWifi != 0 && m_useDhcp == 0;
    for (const char *name : {"vlabLoIP0Value", "vlabLoMask0Value", "vlabLoGateWay0Value"})
        valueField(QLatin1String(name))->setEnabled(eth0);
    for (const char *name : {"vlabLoIP1Value", "vlabLoMask1Value", "vlabLoGateWay1Value"})
        valueField(QLatin1String(name))->setEnabled(wifi);
}

void NetworkParameterForm::update4GStatus()
{
    // Reads the switch state from the store, not from the widget, so a change must be stored
    // before this is called. The label shows only when 4G is both switched on and reported as
    // working.
    if (storedText(kSys, QStringLiteral("use_4g")).toInt() != 0 && is4GWorking) {
        vlab4GWorkValue->setText(SpecSetting::getMsg(QStringLiteral("mainwidget.vlabWork")));
        vlab4GWorkValue->show();
    } else {
        vlab4GWorkValue->setText(QString());
        vlab4GWorkValue->hide();
    }
}

void NetworkParameterForm::showApnText() { valueField(QStringLiteral("vlabAPNValue"))->setText(maskedApn(m_apnText)); }

void NetworkParameterForm::on_pSwitchEth0Enable_clicked(bool on)
{
    // The member changes before updateAddressEnable runs, since that method works from the members
    // and not from the switches.
    m_useEth0 = on ? 1 : 0;
    updateAddressEnable();
    storeValue(kSys, QStringLiteral("use_eth0"), m_useEth0);
}

void NetworkParameterForm::on_pSwitchwifiEnable_clicked(bool on)
{
    m_useWifi = on ? 1 : 0;
    updateAddressEnable();
    storeValue(kSys, QStringLiteral("use_wifi"), m_useWifi);
}

void NetworkParameterForm::on_pSwitch4GEnable_clicked(bool on)
{
    // Stored first, because update4GStatus reads use_4g back from the store; the other way round
    // the label would follow the old state.
    storeValue(kSys, QStringLiteral("use_4g"), on ? 1 : 0);
    update4GStatus();
}

void NetworkParameterForm::on_pSwitchAutoAssign0_clicked(bool on)
{
    m_useDhcp = on ? 1 : 0;
    updateAddressEnable();
    storeValue(kSys, QStringLiteral("use_dhcp"), m_useDhcp);
}

// ---- entries -------------------------------------------------------------------

bool NetworkParameterForm::checkDatefromUI(QString text)
{
    // Reports a bad address itself, so receiveInterfaceValue adds no message of its own for the
    // IPv4 kind.
    if (netentry::isIPv4(text))
        return true;
    emit returnMessage(SpecSetting::getMsg(QStringLiteral("NetworkParameterForm.vMessageIp")));
    return false;
}

void NetworkParameterForm::refuseText(int width)
{
    // What the field takes: its record field less the terminator, in bytes
    // (a letter outside ASCII takes two or three).
    emit returnMessage(SpecSetting::getMsg(QStringLiteral("NetworkParameterForm.vMessageText")).arg(width - 1));
}

// Returns true when the name belongs to this page, even if the entry was refused; false means only
// that the name is not in kFields. Whether the value was taken shows in the field: it holds the
// new value, or the stored one again.
bool NetworkParameterForm::receiveInterfaceValue(TouchLabel *field, const QString &name, const QString &value)
{
    const ValueField *f = fieldOf(name);
    if (!f)
        return false;
    const QString settingKey = QLatin1String(f->settingKey);
    QString stored = value;
    bool accepted = true;
    switch (f->kind) {
    case Entry::IPv4:
        accepted = checkDatefromUI(value);
        break;
    case Entry::Text:
        accepted = netentry::fitsField(value, f->width);
        break;
    case Entry::Port: {
        const int port = netentry::portNumber(value, netentry::kMaxPort);
        accepted = port > 0;
        // The parsed number is stored, not the characters typed. For a refused entry this text is
        // not used, as the store step is skipped.
        stored = QString::number(port);
        break;
    }
    case Entry::Apn: {
        // Stars left as the field showed them stand for the stored password.
        const QString shown = maskedApn(m_apnText);
        // Confirming "net@user:***" unchanged must keep the real password; without this test the
        // stars would be stored in its place.
        if (value == shown)
            stored = m_apnText;
        break;
    }
    }
    if (!accepted && f->kind == Entry::Text)
        refuseText(f->width);
    else if (!accepted && f->kind == Entry::Port)
        emit returnMessage(
            SpecSetting::getMsg(QStringLiteral("NetworkParameterForm.vMessagePort")).arg(netentry::kMaxPort));
    // The field takes the new value only once the store has accepted it, so display and settings
    // do not drift apart. A refused check skips the store call altogether.
    if (accepted && storeValue(kSys, settingKey, stored)) {
        // The member must follow the store, since the mask, the next comparison and the modem
        // command are all made from m_apnText.
        if (f->kind == Entry::Apn) {
            m_apnText = stored;
            showApnText();
        } else {
            field->setText(stored);
        }
        return true;
    }
    // Going through showApnText keeps the password masked; filling the field from storedText, as
    // the other kinds do, would show it in clear.
    if (f->kind == Entry::Apn)
        showApnText();
    else
        field->setText(storedText(kSys, settingKey));
    return true;
}

void NetworkParameterForm::storeWifiPass()
{
    // Taken as typed: the network service hands it to its script as one
    // argument. An empty entry changes nothing.
    const QString entry = vlabwifiPassValue->getPassword();
    if (!entry.isEmpty()) {
        if (!netentry::fitsField(entry, kNetTextWidth))
            refuseText(kNetTextWidth);
        else if (storeValue(kSys, QStringLiteral("wifi_pass"), entry))
            m_wifiPassStars = QString(entry.size(), QLatin1Char('*'));
        else
            emit returnMessage(SpecSetting::getMsg(QStringLiteral("NetworkParameterForm.vMessage")));
    }
    // Runs on every path. After a successful store the stars match the new length; after an empty,
    // refused or failed entry they are still those of the previous password.
    vlabwifiPassValue->restorePassword(m_wifiPassStars, m_wifiPassStars);
}

// ---- link priorities -------------------------------------------------------------

void NetworkParameterForm::updateCombos(int)
{
    // Works only when called through a signal, because the box that changed is found by sender().
    // A direct call, or a sender that is none of the three boxes, ends at the check below without
    // changing anything.
    auto *sender = qobject_cast<QComboBox *>(this->sender());
    int c = -1;
    for (int i = 0; i < 3; ++i) {
        if (vComPriority[i] == sender)
            c = i;
    }
    if (c < 0)
        return;
    // Setting another box below would otherwise emit currentIndexChanged and enter this slot again
    // while the order is half corrected.
    for (QComboBox *box : vComPriority)
        box->blockSignals(true);
    // The other two ranks in a fixed order.
    QComboBox *a = vComPriority[c == 0 ? 1 : 0];
    QComboBox *b = vComPriority[c == 2 ? 1 : 2];
    // The links that remain for the other two boxes once the chosen one is taken out: choosing 4G
    // leaves Eth0 and Wifi.
    QList<int> left = {kLinkEth0, kLinkWifi, kLink4G};
    left.removeAll(sender->currentIndex());
    // The first box still holds a free link, so the second gets what is left. From Eth0, Wifi, 4G,
    // choosing 4G as rank 1 keeps Wifi at rank 2 and moves Eth0 to rank 3.
    if (left.contains(a->currentIndex())) {
        left.removeAll(a->currentIndex());
        if (!left.isEmpty())
            b->setCurrentIndex(left.first());
    } else {
        // Here the first box holds the link just chosen, so it must give way. From Eth0, Wifi, 4G,
        // choosing Wifi as rank 1 keeps 4G at rank 3 and gives rank 2 to Eth0. In both branches
        // the effect is a swap.
        left.removeAll(b->currentIndex());
        if (!left.isEmpty())
            a->setCurrentIndex(left.first());
    }
    for (QComboBox *box : vComPriority)
        box->blockSignals(false);
}

void NetworkParameterForm::selectStoredPriorities()
{
    // Signals stay on, so updateCombos repairs the order after each change. With Eth0 stored as 2,
    // Wifi as 1 and 4G as 3, the first step sets box 2 to Eth0, which moves Wifi to box 1; the
    // other two steps find their boxes already right.
    for (int link = kLinkEth0; link <= kLink4G; ++link) {
        const int rank = storedText(kSys, QLatin1String(kPriorityKeys[link])).toInt();
        // Ranks count from 1, as the object names do. A missing key gives rank 0, for which there
        // is no box, so that link stays where the order has put it.
        if (QComboBox *box = findChild<QComboBox *>(QStringLiteral("vComPriority%1").arg(rank)))
            box->setCurrentIndex(link);
    }
}

// Turns the boxes round, from a link per rank to a rank per link: Wifi, Eth0, 4G stores
// Priority_wifi 1, Priority_eth0 2 and Priority_4g 3. The setting and the pile record are both
// written.
void NetworkParameterForm::storePriorities()
{
    for (int rank = 1; rank <= 3; ++rank) {
        const int link = vComPriority[rank - 1]->currentIndex();
        // A box without a selection has index -1, which would reach outside kPriorityKeys.
        if (link < kLinkEth0 || link > kLink4G)
            continue;
        storeValue(kSys, QLatin1String(kPriorityKeys[link]), QString::number(rank));
        recordPriority(link) = uint8_t(rank);
    }
}

void NetworkParameterForm::refillWifiAddresses()
{
    TouchLabel *address = valueField(QStringLiteral("vlabLoIP1Value"));
    TouchLabel *gateway = valueField(QStringLiteral("vlabLoGateWay1Value"));
    // One empty field is enough to read both again, so that address and gateway are shown from the
    // same moment. Only the display changes; nothing is stored.
    if (address->text().isEmpty() || gateway->text().isEmpty()) {
        address->setText(CUtil::ReadWiFiNetMessage(0));
        gateway->setText(CUtil::ReadWiFiNetMessage(1));
    }
}

// ---- APN -------------------------------------------------------------------------

ConfirmMsgForm *NetworkParameterForm::apnConfirm() const { return pConfirmMsgForm.data(); }

// Only asks; the work is done in on_apnConfirmed once the dialog reports the confirmation.
void NetworkParameterForm::on_pSwitchAPNEnable_clicked()
{
    // The dialog is made at the first press and then kept. The connection belongs inside this
    // block: made at every press, it would run on_apnConfirmed several times for one confirmation.
    if (!pConfirmMsgForm) {
        pConfirmMsgForm =
            new ConfirmMsgForm(SpecSetting::getRect(QStringLiteral("QRcodeOrSwipeCard/pConfirmMsgForm")), this);
        connect(pConfirmMsgForm.data(), &ConfirmMsgForm::ReturnConfirm, this, &NetworkParameterForm::on_apnConfirmed);
        DialogBackdrop::attach(pConfirmMsgForm.data());
    }
    pConfirmMsgForm->ask(kConfirmSeconds, SpecSetting::getMsg(QStringLiteral("NetworkParameterForm.vlabEth0Confirm")));
    pConfirmMsgForm->raise();
}

void NetworkParameterForm::on_apnConfirmed()
{
    // Taken from the member and not from the field, whose stars would otherwise go to the modem as
    // the password.
    const QString setting = m_apnText;
    QString part[5];
    CUtil::GetAPNDetailMessage(setting, part);
    storeValue(kSys, QStringLiteral("APN"), setting);
    // The five parts are, in order, APN, type, authentication, user and password. The arg() call
    // with several texts fills all places in one pass, so a "%1" inside a part is not taken for a
    // place.
    qDebug().noquote() << QStringLiteral("APN parts: apn=%1 type=%2 auth=%3 user=%4 password=%5")
                              .arg(part[0], part[1], part[2], part[3], maskOf(part[4]));
    QString command;
    // A setting from which no command can be made ends here; it has been stored by then, but
    // nothing goes to the modem.
    if (!CUtil::makeAPNSetCommand(setting, command))
        return;
    // Logs a rebuilt command instead of the real one, which carries the password. The parts stand
    // in another order than in the setting: type, APN, user, password, authentication. A change to
    // the command in CUtil has to be repeated here.
    qDebug().noquote() << QStringLiteral("APN command: AT+QICSGP=1,%1,\"%2\",\"%3\",\"%4\",%5")
                              .arg(part[1], part[0], part[3], maskOf(part[4]), part[2]);
    QString answer;
    CUtil::GetTtyUSB2Value(command, answer, kApnAnswerWaitMs);
}
