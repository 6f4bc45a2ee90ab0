// The form as a whole: construction, pages and arrows, the seven-inch
// scroll areas, both keyboards, the dispatch of entered values, the access
// level and closing. The two pages fill in their own parts.
#include "NetworkParameterForm.h"

#include "CIniRW.h"
#include "IniText.h"
#include "SpecSetting.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "dialogs/ConfirmMsgForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "widgets/ElidedTouchLabel.h"
#include "widgets/PasswordLineEditSet.h"
#include "widgets/ScreenFrame.h"
#include "widgets/SwitchButton.h"
#include "widgets/ThemedTouch.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"
#include "widgets/VerticalScrollArea.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>

namespace {

constexpr int kSevenInchLayout = 1;
// Full heights of the two pages inside their scroll areas; what exceeds the visible rectangle is
// reached by scrolling.
constexpr int kTopFrameHeight = 1246;
constexpr int kMiddleFrameHeight = 670;
const char *const kTheme = "NetworkParameterForm/";

// Builds a theme key with a slash, such as "NetworkParameterForm/pFrameTop"; message keys use a
// dot instead and are built in showHeading.
QString key(const QString &name) { return QLatin1String(kTheme) + name; }

} // namespace

NetworkParameterForm::NetworkParameterForm(QWidget *parent)
    : QWidget(parent), m_settingsFile(QStringLiteral(SYS_PARAM_DC_FILE))
{
    screenlook::frameScreen(this, QStringLiteral("NetworkParameterForm"),
                            SpecSetting::getRect(key(QStringLiteral("NetworkParameterForm"))));
    // Connected before the pages are built, so a message emitted during their setup would not be
    // lost.
    connect(this, &NetworkParameterForm::returnMessage, TransmitSignals::GetInstance(),
            &TransmitSignals::sigReForErrorMessage);

    setupUI();
    initUIText();
}

NetworkParameterForm::~NetworkParameterForm() = default;

// The order matters: the pages must exist before setupScrollAreaUI can wrap them, and the cancel
// label and arrows are created after both so that, as later siblings, they lie above the pages and
// stay touchable.
void NetworkParameterForm::setupUI()
{
    setupFrameTopUI();
    setupFrameTopUIValue();
    setupFrameMiddleUI();
    setupFrameMiddleUIValue();
    if (iScreen_size == kSevenInchLayout)
        setupScrollAreaUI();

    cancelLabel = screenlook::addCancelLabel(this, key(QStringLiteral("cancelLabel")));
    connect(cancelLabel, &TouchLabel::clicked, this, &NetworkParameterForm::on_cancelLabel_clicked);
    cancelLabel->show();

    vlabLast = screenlook::addPageTurn(this, QStringLiteral("vlabLast"), key(QStringLiteral("vlabLast")),
                                       &NetworkParameterForm::on_vlabLast_click);
    vlabNext = screenlook::addPageTurn(this, QStringLiteral("vlabNext"), key(QStringLiteral("vlabNext")),
                                       &NetworkParameterForm::on_vlabNext_click);
}

// Wraps each page's frame in a scroll area of its own. In other layouts this is not called and the
// scroll pointers stay null, which updateButtons allows for.
void NetworkParameterForm::setupScrollAreaUI()
{
    auto area = [this](QFrame *frame, int height) {
        auto *scroll = new VerticalScrollArea(this);
        scroll->setGeometry(SpecSetting::getRect(key(QStringLiteral("vQScrollArea"))));
        // The area stretches the frame to its own width, while the fixed height set below keeps
        // the page taller than the view where needed. Without that height the page would be
        // squeezed to fit and nothing would scroll.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        frame->setFixedHeight(height);
        // The scroll area takes over the frame as its child. Lookups by name from the form still
        // work because findChild searches the whole tree below it.
        scroll->setWidget(frame);
        return scroll;
    };
    const int heights[kPageCount] = {kTopFrameHeight, kMiddleFrameHeight};
    for (int page = 0; page < kPageCount; ++page)
        m_pages[page].scroll = area(m_pages[page].frame, heights[page]);
}

// Resets the form for a new showing. The access level is read again here, so a different login
// since the last showing takes effect without rebuilding any widget.
void NetworkParameterForm::initUIText()
{
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    initInterfaceText();
    initPlatformText();
    m_page = kPageInterface;
    updateButtons();
    updateEditableOfPassLevel();
}

// ---- pages -----------------------------------------------------------------

void NetworkParameterForm::on_vlabLast_click()
{
    if (m_page > kPageInterface) {
        --m_page;
        updateButtons();
    }
}

void NetworkParameterForm::on_vlabNext_click()
{
    // Together with the test in on_vlabLast_click this keeps m_page at 0 or 1, the valid indexes
    // of m_pages; a click beyond either end does nothing.
    if (m_page <= kPageInterface) {
        ++m_page;
        updateButtons();
    }
}

// Brings the screen in line with m_page, which callers must set first. Keyboards are closed
// because an open one would go on editing a field of the page being left.
void NetworkParameterForm::updateButtons()
{
    closeKeyboards();
    // A question belongs to the page it was asked on.
    if (pConfirmMsgForm)
        pConfirmMsgForm->close();
    if (vlabLast && vlabNext) {
        vlabLast->setVisible(m_page != kPageInterface);
        vlabNext->setVisible(m_page != kPagePlatform);
    }
    for (int page = 0; page < kPageCount; ++page) {
        const PageView &view = m_pages[page];
        // In the scrolling layout both the area and the frame inside it are switched, since a
        // hidden frame would leave a shown area empty.
        if (view.scroll)
            view.scroll->setVisible(page == m_page);
        view.frame->setVisible(page == m_page);
    }
}

VerticalScrollArea *NetworkParameterForm::scrollArea(int page) const
{
    // A number other than kPagePlatform yields the interface page's area, so a wrong index cannot
    // read past the array. The result is null when the layout has no scroll areas.
    return m_pages[page == kPagePlatform ? kPagePlatform : kPageInterface].scroll;
}

// ---- keyboards -------------------------------------------------------------

CNumKeyBoardDialog *NetworkParameterForm::numKeyboard() const { return pCNumKeyBoardDialog.data(); }

CfullKeyBoardDialog *NetworkParameterForm::fullKeyboard() const { return pCfullKeyBoardDialog.data(); }

void NetworkParameterForm::closeKeyboards()
{
    keyboards::close(pCfullKeyBoardDialog);
    keyboards::close(pCNumKeyBoardDialog);
}

// The position is the page number plus one and picks the theme rectangle: 1 gives
// "pCfullKeyBoardDialog1", 2 gives "pCfullKeyBoardDialog2".
void NetworkParameterForm::openFullKeyboard(int position)
{
    m_keyboardPos = position;
    const QString rectKey = key(QStringLiteral("pCfullKeyBoardDialog%1").arg(m_keyboardPos));
    keyboards::made(pCfullKeyBoardDialog, SpecSetting::getRect(rectKey), this,
                    &NetworkParameterForm::ReceiveValueFromKeyBoard)
        ->initUIText();
    // One keyboard object serves both pages, so its place is set at each opening and does not
    // depend on where it was used before.
    pCfullKeyBoardDialog->setGeometry(SpecSetting::getRect(rectKey));
}

// Opens a keyboard for the tapped field. The field's object name goes along with the edit and
// comes back in ReceiveValueFromKeyBoard, where it decides which setting is written. The Modbus
// port gets the numeric keyboard, other fields the full one.
void NetworkParameterForm::on_TouchLabel_clicked(QString name)
{
    TouchLabel *field = findChild<TouchLabel *>(name);
    const QString restoreStyle = key(QStringLiteral("vlabLoGateWay0Value"));
    if (name == QLatin1String("vlabModBusPortValue")) {
        m_keyboardPos = m_page + 1;
        keyboards::close(pCfullKeyBoardDialog);
        keyboards::made(pCNumKeyBoardDialog, SpecSetting::getRect(key(QStringLiteral("pCNumKeyBoardDialog"))), this,
                        &NetworkParameterForm::ReceiveValueFromKeyBoard);
        keyboards::edit(pCNumKeyBoardDialog, name, field, restoreStyle);
        pCNumKeyBoardDialog->raise();
        return;
    }
    openFullKeyboard(m_page + 1);
    // The APN field keeps its password part masked while it is edited; an
    // entry that leaves the stars as they are keeps the stored password.
    keyboards::edit(pCfullKeyBoardDialog, name, field, restoreStyle);
    pCfullKeyBoardDialog->raise();
}

namespace {

// A masked field takes a new entry: the keyboard starts from an empty field,
// and a keyboard closed without OK puts the stars back.
void startNewSecretEntry(CfullKeyBoardDialog *keyboard, PasswordLineEditSet *field, const QString &styleKey,
                         const QString &name)
{
    // This name is what ReceiveValueFromKeyBoard looks the field up by, so it must equal the
    // field's object name.
    keyboard->valueName = name;
    keyboard->setPassEditPair(field, styleKey);
    field->clear();
    keyboard->show();
    keyboard->raise();
}

} // namespace

void NetworkParameterForm::on_vlabPasswordValue_clicked()
{
    keyboards::close(pCNumKeyBoardDialog);
    // The position is fixed rather than taken from m_page, because this field exists on the
    // platform page alone.
    openFullKeyboard(kPagePlatform + 1);
    startNewSecretEntry(pCfullKeyBoardDialog, vlabPasswordValue, key(QStringLiteral("vlabPasswordValue")),
                        QStringLiteral("vlabPasswordValue"));
}

void NetworkParameterForm::on_vlabwifiPassValue_clicked()
{
    keyboards::close(pCNumKeyBoardDialog);
    openFullKeyboard(kPageInterface + 1);
    startNewSecretEntry(pCfullKeyBoardDialog, vlabwifiPassValue, key(QStringLiteral("vlabLoGateWay0Value")),
                        QStringLiteral("vlabwifiPassValue"));
}

// ---- entered values --------------------------------------------------------

void NetworkParameterForm::ReceiveValueFromKeyBoard(QString name, QString value)
{
    // The name can match a plain field or a secret one, so both types are looked up; the one that
    // does not fit is null.
    TouchLabel *field = findChild<TouchLabel *>(name);
    PasswordLineEditSet *secret = findChild<PasswordLineEditSet *>(name);
    // Secrets are handled before the test for an empty value, so an emptied secret field still
    // reaches its own store step. The extra null test keeps a failed lookup from matching a member
    // that is itself null.
    if (secret == vlabPasswordValue && secret) {
        storePassword();
        return;
    }
    if (secret == vlabwifiPassValue && secret) {
        storeWifiPass();
        return;
    }
    // An empty entry in a plain field is ignored and writes nothing.
    if (!field || value.isEmpty())
        return;
    // The interface page is asked first and returns true for a name it handles; anything else goes
    // to the platform page.
    if (!receiveInterfaceValue(field, name, value))
        receivePlatformValue(field, name, value);
}

// Accepts a signed decimal number within the range of int: "-5" passes, while "1.5", an empty text
// and "3000000000" do not.
bool NetworkParameterForm::isInt(const QString &text)
{
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

// ---- parameter file --------------------------------------------------------

QString NetworkParameterForm::storedText(const char *group, const QString &keyName) const
{
    QVariant value;
    // A failed read gives an empty text instead of an error, so callers cannot tell a missing key
    // from an empty one.
    if (!CIniRW().IniFileRead(m_settingsFile, QLatin1String(group), keyName, &value))
        return QString();
    return ini::text(value);
}

// The result is the store's own success flag; nothing is reported or shown here, so that is left
// to the caller.
bool NetworkParameterForm::storeValue(const char *group, const QString &keyName, const QVariant &value) const
{
    // One key at a time through the store, which seals the secret keys; a
    // key the file lacks is created.
    return CIniRW().IniFileWriteKey(m_settingsFile, QLatin1String(group), keyName, value);
}

// ---- access level ----------------------------------------------------------

void NetworkParameterForm::updateEditableOfPassLevel()
{
    // Only the factory level may change the platform page and program the APN.
    const bool factory = iPrilevel == ACCESS_FACTORY;
    pSwitchAPNEnable->setVisible(factory);
    const QString readOnly = SpecSetting::getStyle(QStringLiteral("AppUserFrame/vlabBoxNumValue"));
    // Walks the whole tree below the platform frame, so fields added there later follow the access
    // level by their type alone. Widgets of other types, such as plain captions and lines, are
    // left as they are.
    for (QWidget *w : platformFrame()->findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<TouchLabel *>(w)) {
            label->setEnabled(factory);
            label->setStyleSheet(factory ? SpecSetting::getStyle(key(QStringLiteral("vlabLoGateWay0Value")))
                                         : readOnly);
        } else if (auto *list = qobject_cast<QComboBox *>(w)) {
            list->setEnabled(factory);
            list->setStyleSheet(SpecSetting::getStyle(factory ? key(QStringLiteral("vComPlatformSel"))
                                                              : QStringLiteral("AppUserFrame/vComEleManufacturer")));
        } else if (auto *sw = qobject_cast<SwitchButton *>(w)) {
            sw->setEnabled(factory);
        }
    }
    // Handled after the loop because its editable style differs from that of the ordinary value
    // fields.
    vlabPasswordValue->setEnabled(factory);
    vlabPasswordValue->setStyleSheet(factory ? SpecSetting::getStyle(key(QStringLiteral("vlabPasswordValue")))
                                             : readOnly);
    // Radio buttons are not among the types the loop handles, so they are reached through their
    // group.
    for (QAbstractButton *button : m_handGroup->buttons())
        button->setEnabled(factory);
}

// ---- closing ---------------------------------------------------------------

void NetworkParameterForm::on_cancelLabel_clicked()
{
    // Leaving the form closes what may still be open beside it, the keyboards and the APN
    // question, and then stores the priorities. That last step can still use the widgets because
    // the form is kept for the next showing.
    refillWifiAddresses();
    close();
    closeKeyboards();
    if (pConfirmMsgForm)
        pConfirmMsgForm->close();
    storePriorities();
}

// ---- widget helpers --------------------------------------------------------

QFrame *NetworkParameterForm::makePage(int page, const QString &name, const QString &heading)
{
    // updateButtons uses the frame of both pages without a null test, so each page must have been
    // made here before it first runs.
    PageView &view = m_pages[page];
    view.frame = screenlook::addPanel(this, name, key(name), key(name));
    view.heading = makeHeading(view.frame, heading);
    return view.frame;
}

// The name gives the label its position, while the style is shared; captions work the same way
// with another style.
QLabel *NetworkParameterForm::makeHeading(QWidget *parent, const QString &name)
{
    return screenlook::addLabel(parent, name, key(name), key(QStringLiteral("FontStyle")), Qt::AlignCenter);
}

void NetworkParameterForm::showHeading(QLabel *heading)
{
    heading->setFont(SpecSetting::getFont(key(QStringLiteral("textsize2"))));
    // The object name doubles as the message key, so a heading named "x" shows the text
    // "NetworkParameterForm.x". Renaming the widget means renaming the message and the theme entry
    // too.
    heading->setText(SpecSetting::getMsg(QStringLiteral("NetworkParameterForm.") + heading->objectName()));
}

QLabel *NetworkParameterForm::makeCaption(QWidget *parent, const QString &name)
{
    return screenlook::addLabel(parent, name, key(name), key(QStringLiteral("vlabEth0")));
}

// The name serves as object name, theme key and the name sent to the keyboards, so it must be
// unique within the form; with a duplicate, findChild would return just one of the two.
TouchLabel *NetworkParameterForm::makeValue(QWidget *parent, const QString &name, bool elided)
{
    const QString style = key(QStringLiteral("vlabLoGateWay0Value"));
    TouchLabel *value = elided ? screenlook::addTouchLabel<ElidedTouchLabel>(parent, name, key(name), style)
                               : screenlook::addTouchLabel(parent, name, key(name), style);
    value->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
    return value;
}

QFrame *NetworkParameterForm::makeLine(QWidget *parent, const QString &name, bool vertical)
{
    return screenlook::addLine(parent, key(name), vertical ? Qt::Vertical : Qt::Horizontal);
}

// Null when no widget has that name or when it is of another type.
TouchLabel *NetworkParameterForm::valueField(const QString &name) const { return findChild<TouchLabel *>(name); }

SwitchButton *NetworkParameterForm::switchButton(const QString &name) const
{
    // The table is built at each call and so holds the present member pointers. A switch added to
    // the form must be entered here to be found; an unknown name gives null.
    const struct {
        const char *name;
        SwitchButton *button;
    } switches[] = {{"pSwitchEth0Enable", pSwitchEth0Enable},
                    {"pSwitchwifiEnable", pSwitchwifiEnable},
                    {"pSwitch4GEnable", pSwitch4GEnable},
                    {"pSwitchAutoAssign0", pSwitchAutoAssign0},
                    {"pSwitchssl", pSwitchssl},
                    {"pSwitchIsUseModBus", pSwitchIsUseModBus}};
    for (const auto &s : switches) {
        if (name == QLatin1String(s.name))
            return s.button;
    }
    return nullptr;
}

QComboBox *NetworkParameterForm::combo(const QString &name) const { return findChild<QComboBox *>(name); }

QRadioButton *NetworkParameterForm::handTypeButton(int type) const
{
    // The type is the button's id within the group, not its position; an id without a button gives
    // null, which the cast passes on.
    return qobject_cast<QRadioButton *>(m_handGroup->button(type));
}
