// The main window's construction, its children and change latches, the
// supervision timer and the connections between them.
#include "mainwidget.h"

#include "ScrollHome.h"
#include "SpecSetting.h"
#include "TransmitSignals.h"
#include "UHeaderForm.h"
#include "UiGlobals.h"
#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/Clock.h"
#include "widgets/MainBackground.h"
#include "widgets/ScreenPicture.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchLabel.h"

#include <QDateTime>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>

namespace {

// Members counted in ticks, such as m_idleTicks, depend on this period: 10 ticks are 5 s. Changing
// it stretches or shortens those waits.
const int kTickMs = 500;

// Guns count from 1. A number outside 1 to MAX_GUNS, or a gun without a record, yields default
// data, so callers need no null check. The result is a copy and keeps no hold on the record.
Gun_Data_struct gunData(int gun)
{
    if (gun < 1 || gun > MAX_GUNS)
        return Gun_Data_struct();
    const Charge_RunStopThread *record = Charge_RunStop_Thread[gunIndex(DC_AC_mode, gun)];
    return record ? record->gunDataCopy() : Gun_Data_struct();
}

// The text is set before a caller can connect to textChanged, so the starting value triggers no
// redraw. The parent owns the latch.
QLineEdit *hiddenLatch(QWidget *parent, const QString &value)
{
    auto *latch = new QLineEdit(parent);
    latch->setText(value);
    latch->hide();
    return latch;
}

// A centred touch text of the home screen in the header clock's style, at
// the home screen's rectangle of its name.
TouchLabel *addClockStyledLabel(QWidget *home, const char *name)
{
    // One name serves as both the touch name and the rectangle key: "vlabChargeRecord" is placed
    // by "mainwidget/vlabChargeRecord". The style key is the clock's, so restyling the clock
    // restyles these labels too.
    auto *label = new TouchLabel(QLatin1String(name), home);
    label->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/") + QLatin1String(name)));
    label->setStyleSheet(SpecSetting::getStyle(QStringLiteral("UHeaderForm/pCurTm")));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// m_body must stay declared before homesStacked in the class, since members are built in
// declaration order and homesStacked takes m_body as its parent. In destruction homesStacked goes
// first and leaves its parent, so Qt does not delete it a second time.
mainwidget::mainwidget(QString, QWidget *parent)
    : QWidget(parent), m_body(this), homesStacked(&m_body), m_gunCount(g_SYS_pileparam[DC_AC_mode].Qun_Cnt)
{
    setWindowTitle(QStringLiteral("mainwidget"));
    // Start-up holds the window as a plain variable, so closing it must not make Qt delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    iScreen_size = 0;

    const int guns = g_SYS_pileparam[DC_AC_mode].Qun_Cnt;
    if (guns >= 2) {
        // Steps over the first gun of each page: g = 5 checks guns 5 and 6 and fills entry (5 - 1)
        // / 2 = 2. A page counts as a pair only when both guns have two_gun_mod 1. With fewer than
        // two guns the entries stay 0.
        for (int g = 1; g <= guns && g < MAX_GUNS; g += 2) {
            const bool pair = g_SYS_QunPARAM[gunIndex(DC_AC_mode, g)].two_gun_mod == 1
                              && g_SYS_QunPARAM[gunIndex(DC_AC_mode, g + 1)].two_gun_mod == 1;
            m_doubleGunPair[(g - 1) / 2] = pair ? 1 : 0;
        }
    }

    readConstructorSettings();
    setAttribute(Qt::WA_ShowWithoutActivating);

    // Before the timer exists: the tick must not run while the modem is read.
    if (g_SYS_pileparam[0].use_4g != 0)
        ReadFromttyUSB2ToIni();
    else
        ReCoverDefault4GMsg();

    m_tickTimer = new QTimer(this);
    // Starting before the connections below loses no tick, because timeouts are delivered by the
    // event loop, which does not run in between.
    if (!m_tickTimer->isActive())
        m_tickTimer->start(kTickMs);
    m_gunCount = g_SYS_pileparam[DC_AC_mode].Qun_Cnt;
    m_maintenanceCheckDate = QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs()).date().addDays(-1);

    TransmitSignals *hub = TransmitSignals::GetInstance();
    // Qt calls the slots of one signal in the order they were connected, so these timeout
    // connections fix the order of the tick: card, upgrade, guns, shelf. Moving one changes that
    // order. The slots are virtual, so an override in a subclass is the one called.
    connect(m_tickTimer, &QTimer::timeout, this, &mainwidget::ReadCardSignal);
    connect(m_tickTimer, &QTimer::timeout, this, &mainwidget::CheckUpgrade);
    connect(m_tickTimer, &QTimer::timeout, this, &mainwidget::CheckGunStatus);
    connect(hub, &TransmitSignals::sigReForLanguageChange, this, &mainwidget::ReceiveLanguageSetFormSingal);
    connect(&homesStacked, &SmoothStackedWidget::UpdateCurrentIndex, this, &mainwidget::UpdateHomesStackedIndexPic);
    connect(m_tickTimer, &QTimer::timeout, this, &mainwidget::CheckShelfGunStatus);
    connect(hub, &TransmitSignals::sigReForJapPicChange, this, &mainwidget::ReceiveJapPicChange);
    // Passing this as context ends the connection with the window, so the lambda cannot run on a
    // destroyed object.
    connect(hub, &TransmitSignals::sigReForMaintenanceRetime, this, [this] { m_maintenanceDue = false; });
    // One signal is chained to another: emitting returnMessage emits the hub's signal, and the
    // window needs no pointer to the header's message slot.
    connect(this, &mainwidget::returnMessage, hub, &TransmitSignals::sigReForErrorMessage);
}

mainwidget::~mainwidget()
{
    qDebug() << "!!!---(~mainwidget)?---!!!";
    // The timer is a Qt child and outlives the members, as children are deleted only in the
    // QWidget destructor. Stopping it here ends the ticking before the members go.
    if (m_tickTimer && m_tickTimer->isActive())
        m_tickTimer->stop();
    // Every child goes with its Qt parent; m_body and homesStacked are members.
}

void mainwidget::setupUI()
{
    getMemoryAndDiskMessage();

    setGeometry(0, 0, SpecSetting::getMainWidth(), SpecSetting::getMainHeigth());
    // Qt hides a visible window when its flags change, so this belongs before show().
    setWindowFlags(Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    screenlook::fillMainBackground(this);

    // The values the builders use must be in place by now: buildHomeBackground() picks its picture
    // by m_useShelf and buildPileCode() shows m_pileCodeText once, when it makes the label.
    readSetupSettings();

    // Creation order is stacking order: each panel over the ones before it.
    buildHomeBackground();
    buildHeader();
    // Must come before buildLatchPanel(): the latches take their starting values from the guns of
    // the page in view, which pageGun() derives from the current index of homesStacked.
    buildHomePages();
    buildDualButtons();
    buildPileLine();
    buildLatchPanel();
    buildPileCode();
    buildEmergencyNotice();
    buildRecordButton();
    buildMessageLine();

    setupShelfUI();
    setupUpgradeUI();
    setupScreensaverUI();
    refreshSaverSettings();
    initUIText();
}

// The home background and its texts.
void mainwidget::buildHomeBackground()
{
    if (!MLabel1) {
        MLabel1 = new QLabel(this);
        MLabel1->setWindowFlags(Qt::FramelessWindowHint);
        MLabel1->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/MLabel1")));
        screenlook::showPicture(MLabel1, SpecSetting::getPicture(m_useShelf ? QStringLiteral("mainwidget/MLabel2")
                                                                            : QStringLiteral("mainwidget/MLabel1")));
        // The background goes under the home pages, which exist since construction.
        MLabel1->lower();
        MLabel1->show();
    }
    // Each text has its own rectangle, "mainwidget/MTextLabel0" to "mainwidget/MTextLabel4", but
    // all share the style of number 0. They are children of MLabel1, so their positions count from
    // its corner and they hide with it.
    for (int i = 0; i < kHomeTexts; ++i) {
        if (m_homeTexts[i])
            continue;
        QLabel *label = new QLabel(MLabel1);
        label->setWindowFlags(Qt::FramelessWindowHint);
        label->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/MTextLabel%1").arg(i)));
        label->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/MTextLabel0")));
        label->setAlignment(Qt::AlignCenter);
        m_homeTexts[i] = label;
    }
}

void mainwidget::buildHeader()
{
    // The guard also protects the connection: connecting passwordRight twice would run
    // ReceiveFromHeaderRight() twice for one login.
    if (pUHeaderForm)
        return;
    pUHeaderForm = new UHeaderForm(QString(), SpecSetting::getRect(QStringLiteral("mainwidget/pUHeaderForm")), this);
    pUHeaderForm->show();
    connect(pUHeaderForm, &UHeaderForm::passwordRight, this, &mainwidget::ReceiveFromHeaderRight);
}

void mainwidget::buildHomePages()
{
    // Both widgets are members and exist since construction, so there is no pointer to guard by;
    // each call runs InitHomesStacked() again.
    m_body.setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/m_body")));
    InitHomesStacked();
}

// The double-gun and dual-BMS buttons.
void mainwidget::buildDualButtons()
{
    // The buttons are children of m_body, so their rectangles count from the home area, not the
    // window. Made after homesStacked, they lie above the pages. Both start hidden.
    if (!vlabDualImg) {
        vlabDualImg = new TouchLabel(QStringLiteral("vlabDualImg"), &m_body);
        vlabDualImg->setWindowFlags(Qt::FramelessWindowHint);
        vlabDualImg->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/vlabDualImg")));
        screenlook::showPicture(vlabDualImg, SpecSetting::getPicture(QStringLiteral("mainwidget/vlabDualImg0")));
        vlabDualImg->hide();
        connect(vlabDualImg, &TouchLabel::clicked, this, &mainwidget::on_vlabDualImg_clicked);
    }
    if (!vlabDualBMS) {
        vlabDualBMS = new TouchLabel(QStringLiteral("vlabDualBMS"), &m_body);
        vlabDualBMS->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/vlabDualBMS")));
        vlabDualBMS->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/vlabDualBMS")));
        vlabDualBMS->setAlignment(Qt::AlignCenter);
        vlabDualBMS->setWordWrap(true);
        vlabDualBMS->hide();
        connect(vlabDualBMS, &TouchLabel::clicked, this, &mainwidget::on_vlabDualBMS_clicked);
    }
}

void mainwidget::buildPileLine()
{
    // Stands before the guard, so the double-gun controls are refreshed even when the label
    // already exists. It relies on the pages and the dual buttons having been built.
    if (iDoubleEnable == 1)
        UpdateHomesStackedIndexPic();
    if (MPileLabel)
        return;
    MPileLabel = new QLabel(this);
    MPileLabel->setWindowFlags(Qt::FramelessWindowHint);
    MPileLabel->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/MPileLabel")));
    MPileLabel->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/MPileLabel")));
    MPileLabel->setAlignment(Qt::AlignCenter);
}

// The hidden change latches and the upgrade text's.
void mainwidget::buildLatchPanel()
{
    createLatches();
    m_upgradeText = SpecSetting::getMsg(QStringLiteral("mainwidget.vUpgradeLabel"));
    if (m_upgradeTextEdit)
        return;
    m_upgradeTextEdit = hiddenLatch(this, QString());
    // textChanged fires only for a different text, so a message repeated tick after tick is added
    // once: the messages A, A, B append two lines. vTextLabel is tested because setupUpgradeUI()
    // runs after this step; until the label exists the text just accumulates.
    connect(m_upgradeTextEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_upgradeText += QLatin1Char('\n') + text;
        if (vTextLabel)
            vTextLabel->setText(m_upgradeText);
    });
}

void mainwidget::buildPileCode()
{
    if (vlabPileCode)
        return;
    vlabPileCode = new QLabel(this);
    vlabPileCode->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/vlabPileCode")));
    vlabPileCode->setStyleSheet(SpecSetting::getStyle(QStringLiteral("UHeaderForm/pCurTm")));
    vlabPileCode->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    vlabPileCode->setAttribute(Qt::WA_TranslucentBackground);
    vlabPileCode->setText(m_pileCodeText);
    vlabPileCode->show();
}

void mainwidget::buildEmergencyNotice()
{
    if (!vlabEmergencyFault) {
        vlabEmergencyFault = new TouchLabel(QStringLiteral("vlabEmergencyFault"), this);
        vlabEmergencyFault->setWindowFlags(Qt::FramelessWindowHint);
        vlabEmergencyFault->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/vlabEmergencyFault")));
        vlabEmergencyFault->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/vlabEmergencyFault")));
        vlabEmergencyFault->setAlignment(Qt::AlignCenter);
        vlabEmergencyFault->hide();
        connect(vlabEmergencyFault, &TouchLabel::clicked, this, &mainwidget::on_vlabEmergencyFault_clicked);
    }
    // Outside the guard, so the lock settings are read on each call, not only when the label is
    // made.
    readEmergencyLockSettings();
    qDebug().noquote() << QStringLiteral("!!!---get Emergency_stop_lock -(%1)--!!!")
                              .arg(g_SYS_pileparam[DC_AC_mode].manually_clear_emergency_stop);
}

void mainwidget::buildRecordButton()
{
    if (vlabChargeRecord)
        return;
    vlabChargeRecord = addClockStyledLabel(this, "vlabChargeRecord");
    // Decided when the label is made; a later change of kyb_ocpp16_addition does not pass through
    // here again.
    vlabChargeRecord->setVisible(g_SYS_pileparam[DC_AC_mode].kyb_ocpp16_addition != 0);
    connect(vlabChargeRecord, &TouchLabel::clicked, this, &mainwidget::on_vlabChargeRecord_clicked);
}

void mainwidget::buildMessageLine()
{
    if (vlabMainMessage)
        return;
    vlabMainMessage = addClockStyledLabel(this, "vlabMainMessage");
    vlabMainMessage->setAttribute(Qt::WA_TranslucentBackground);
    // The text comes from the MaintainSetForm message group, so editing that entry changes this
    // line too.
    vlabMainMessage->setText(SpecSetting::getMsg(QStringLiteral("MaintainSetForm.vlabMainMessage")));
    vlabMainMessage->hide();
    connect(vlabMainMessage, &TouchLabel::clicked, this, &mainwidget::on_vlabMainMessage_clicked);
}

// Page 0 holds guns 1 and 2; page 2, slot 1 gives 2 * 2 + 1 + 1 = 6. With an odd gun count the
// last page's second slot exceeds the count: 3 guns, page 1, slot 1 gives 4. Callers must check
// the range.
int mainwidget::pageGun(int slot) const { return 2 * homesStacked.currentIndex() + 1 + slot; }

void mainwidget::redrawTile(int gun, bool connection, bool status)
{
    // Drops latch changes for guns that are not fitted, such as an empty second slot or a gun
    // standard latch above m_gunCount.
    if (gun < 1 || gun > m_gunCount)
        return;
    if (connection)
        homesStacked.CheckGunStatus(gun);
    if (status)
        homesStacked.UpdateWorkStatus(gun);
}

// Makes each latch at most once, guarded by its pointer, and sets its starting value before
// connecting it. The slot handlers capture the slot, not the gun, and work out the gun when the
// signal fires, so one set of latches serves whichever page is in view.
void mainwidget::createLatches()
{
    // One slot of the page: the link switch and the status and SOC latches,
    // each redrawing the tile of the gun the slot shows when it changes.
    auto slotLatches = [this](int slot) {
        SlotLatches &l = m_latches[slot];
        l.link = new SwitchButton(QRect(), this);
        l.link->hide();
        const Gun_Data_struct d = gunData(pageGun(slot));
        l.status = hiddenLatch(this, QString::number(d.Work_Status));
        l.soc = hiddenLatch(this, QString::number(d.R_SOC));
        // A link change redraws both picture and status text; status and SOC changes redraw the
        // text only.
        connect(l.link, &SwitchButton::statusChanged, this,
                [this, slot](bool) { redrawTile(pageGun(slot), true, true); });
        connect(l.status, &QLineEdit::textChanged, this, [this, slot] { redrawTile(pageGun(slot), false, true); });
        connect(l.soc, &QLineEdit::textChanged, this, [this, slot] { redrawTile(pageGun(slot), false, true); });
    };
    if (!m_latches[kFirstSlot].link)
        slotLatches(kFirstSlot);
    // The second gun's latches only where the page at set-up has a second gun.
    if (!m_latches[kSecondSlot].link && pageGun(kSecondSlot) <= m_gunCount)
        slotLatches(kSecondSlot);
    // Unlike the slot latches, these belong to fixed guns, in view or not. They start at "-1"
    // because a missing standard reads as 0: the first code fed in, even 0, then differs and draws
    // the tile.
    for (int n = 1; n <= MAX_GUNS; ++n) {
        if (m_gunStandardEdit[n - 1])
            continue;
        m_gunStandardEdit[n - 1] = hiddenLatch(this, QStringLiteral("-1"));
        connect(m_gunStandardEdit[n - 1], &QLineEdit::textChanged, this, [this, n] { redrawTile(n, true, true); });
    }
    if (!m_overlayStateEdit) {
        // Starts at the current overlay state, so UpdateUIEnabledStatus() runs at the first change
        // from it, not at set-up. Qt::UniqueConnection works because the slot is a member
        // function; it does not work for lambdas, so the latches above rely on their guards.
        m_overlayStateEdit = hiddenLatch(this, QString::number(iswichSetCVDEnable));
        connect(m_overlayStateEdit, &QLineEdit::textChanged, this, &mainwidget::UpdateUIEnabledStatus,
                Qt::UniqueConnection);
    }
}

void mainwidget::showEvent(QShowEvent *event)
{
    // Qt normally sets and clears this attribute itself; here it is forced on before the base
    // class handles the event.
    setAttribute(Qt::WA_Mapped);
    QWidget::showEvent(event);
}

void mainwidget::changeEvent(QEvent *event)
{
    // Change events also arrive for font, style, language, enabled and window state changes, so
    // the attribute is set again on each of these, whether or not the window is being shown.
    setAttribute(Qt::WA_Mapped);
    QWidget::changeEvent(event);
}
