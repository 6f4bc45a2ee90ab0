// The shelf layout's detail page of gun 1, over the home screen: nameplate,
// meter, the two indicator pages, live charging values, plug and work
// state, the end button and the Modbus link indicator. Built always, shown
// and refreshed only when [SYS] use_shelf is set.
#include "mainwidget.h"

#include "CIniRW.h"
#include "ShellGuns.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "gun/Charge_RunStopThread.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "widgets/MainBackground.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TouchLabel.h"

#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QReadLocker>

// Builds the shelf detail page and keeps it in step with gun 1. setupShelfUI creates the widgets
// in a fixed order and fills the nameplate; CheckShelfGunStatus then copies the gun's record and
// updates labels, end button and link picture from that copy. Every tenth refresh it also decides
// which of two indicator pages is in front, and qor_Shelf_WarningShowShift makes the switch. The
// build step has to run first, because the refresh uses most labels without a null check. The
// counters and flags below carry the page and flash state from one refresh to the next.
int CheckShelfGun_Cnt = 0;
// Is 1 while the second indicator page is in front and 0 for the first. qor_Shelf_WarningShowShift
// sets it together with the widgets, so it should not be changed alone.
unsigned char leftOrRight_flag = 0;
// Picks the link picture for the next refresh and flips after each use, which makes the indicator
// flash.
unsigned char shouModbusTCPFlash = 0;

namespace {

const int kPageShiftTicks = 10;

using shell::gunRecord;
using shell::gunThread;

// A gun number below 0 or above MAX_GUNS falls back to number 0 before gunIndex turns it into an
// array index. The result refers to the live record, not to a copy.
const _SYS_Qun_PARAM &gunParam(int gun)
{
    return g_SYS_QunPARAM[gunIndex(DC_AC_mode, gun < 0 || gun > MAX_GUNS ? 0 : gun)];
}

QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

// Accepts a null label and leaves a label alone when its text has not changed, so it can be called
// on every refresh.
void setTextOnce(QLabel *label, const QString &text)
{
    if (label && label->text() != text)
        label->setText(text);
}

// A page of the shelf: a frameless widget named name at the home screen's
// rectangle of that name, filled with the main background.
QWidget *addShelfPage(QWidget *parent, const QString &name)
{
    auto *page = new QWidget(parent);
    page->setObjectName(name);
    page->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/") + name));
    page->setWindowFlags(Qt::FramelessWindowHint);
    page->setAutoFillBackground(true);
    screenlook::fillMainBackground(page);
    return page;
}

// The numeric value is the index into kLooks. A new kind needs its row there at the same position,
// or later kinds get the wrong look.
enum class Kind { Title, Name, Value, Unit, Indicator1, Indicator2 };

const Qt::Alignment kCentred = Qt::AlignHCenter | Qt::AlignVCenter;
const Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
const Qt::Alignment kRightCentred = Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter;

// How each kind of shelf text looks, in Kind order; an indicator also wraps
// when its row asks.
struct KindLook {
    Qt::Alignment alignment;
    const char *style;
    bool translucent;
    bool wraps;
};
const KindLook kLooks[] = {
    {kCentred, "mainwidget/vTitleText1", false, false}, // Title
    {kLeft, "mainwidget/MTextLabel0", true, true}, // Name
    {kRightCentred, "mainwidget/vlabMaxPowerValue", false, false}, // Value
    {kRightCentred, "mainwidget/MTextLabel0", true, false}, // Unit
    {kCentred, "mainwidget/MTextLabel0", false, false}, // Indicator1
    {kCentred, "mainwidget/vlabFault", false, false}, // Indicator2
};

// Creates the labels and lines of one page under a common parent. Widgets are looked up by object
// name first, so building again returns the existing ones, and Qt's parent link owns them. The
// same name also selects the rectangle and, for names and titles, the message.
struct Builder {
    QWidget *parent;

    QLabel *label(const QString &name, Kind kind, const QString &text = QString(), bool wrap = false) const
    {
        return label(parent, name, kind, text, wrap);
    }
    static QLabel *label(QWidget *parent, const QString &name, Kind kind, const QString &text, bool wrap = false)
    {
        // Only direct children count, so a label of the same name on a nested page is not mistaken
        // for this one. An existing label is returned as it is, without the text passed in.
        if (auto *existing = parent->findChild<QLabel *>(name, Qt::FindDirectChildrenOnly))
            return existing;
        auto *l = new QLabel(parent);
        l->setObjectName(name);
        l->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/") + name));
        const KindLook &look = kLooks[int(kind)];
        l->setAlignment(look.alignment);
        if (look.translucent)
            l->setAttribute(Qt::WA_TranslucentBackground);
        // Name labels wrap anyway; for the other kinds the caller's flag decides.
        l->setWordWrap(look.wraps || wrap);
        l->setStyleSheet(SpecSetting::getStyle(QLatin1String(look.style)));
        // Null and empty differ here: a null string means no text was given and leaves the label
        // untouched.
        if (!text.isNull())
            l->setText(text);
        return l;
    }
    void line(const QString &name) const
    {
        if (parent->findChild<QFrame *>(name, Qt::FindDirectChildrenOnly))
            return;
        screenlook::addLine(parent, QStringLiteral("mainwidget/") + name, Qt::Horizontal, QFrame::Sunken);
    }
    QLabel *name(const QString &n, const QString &literal = QString()) const
    {
        // A null literal selects the translated message. Fixed texts such as "SOC:" are passed in
        // and skip the lookup.
        return label(n, Kind::Name,
                     literal.isNull() ? SpecSetting::getMsg(QStringLiteral("mainwidget.") + n) : literal);
    }
    QLabel *title(const QString &n) const
    {
        return label(n, Kind::Title, SpecSetting::getMsg(QStringLiteral("mainwidget.") + n));
    }
    // A name, its value and (with a unit text) its unit; returns the value.
    QLabel *row(const QString &n, const QString &unit = QString(), const QString &nameLiteral = QString(),
                const QString &initial = QString()) const
    {
        name(n, nameLiteral);
        // The object names are derived from n: "vlabMaxVol" also gives "vlabMaxVolValue" and
        // "vlabMaxVolUnit", each with its own rectangle in the settings.
        QLabel *value = label(n + QStringLiteral("Value"), Kind::Value, initial);
        if (!unit.isNull())
            label(n + QStringLiteral("Unit"), Kind::Unit, unit);
        return value;
    }
    void indicator(const QString &n, Kind kind, bool wrap = false, const QString &nameLiteral = QString()) const
    {
        name(n, nameLiteral);
        // The value label starts with the common vlabFault message until a refresh replaces it.
        label(n + QStringLiteral("Value"), kind, SpecSetting::getMsg(QStringLiteral("mainwidget.vlabFault")), wrap);
    }
    struct Indicator {
        const char *name = nullptr;
        bool wrap = false;
        const char *nameLiteral = nullptr; // the shown name when not the translated one
    };
    // Two indicators side by side and the line under them (none for nullptr).
    struct IndicatorRow {
        Indicator left;
        Indicator right;
        const char *line;
    };
    // Each row needs both a left and a right indicator; only the line below may be left out, with
    // nullptr, as in the last row of the second page.
    void indicatorRows(std::initializer_list<IndicatorRow> rows, Kind kind) const
    {
        for (const IndicatorRow &r : rows) {
            for (const Indicator &i : {r.left, r.right})
                indicator(QLatin1String(i.name), kind, i.wrap,
                          i.nameLiteral ? QString(QLatin1String(i.nameLiteral)) : QString());
            if (r.line)
                line(QLatin1String(r.line));
        }
    }
};

QString msg(const char *key) { return SpecSetting::getMsg(QLatin1String(key)); }

// Returns an existing arrow if there is one, so callers that connect signals must guard against
// connecting twice.
TouchLabel *arrow(QWidget *parent, const QString &name)
{
    if (auto *existing = parent->findChild<TouchLabel *>(name))
        return existing;
    TouchLabel *a = screenlook::addPageArrow(parent, name, QStringLiteral("mainwidget/") + name);
    a->setAttribute(Qt::WA_TranslucentBackground);
    return a;
}

} // namespace

// The frame has to come first, as the other parts are its children, and the nameplate is filled
// last because that writes through label pointers set by the earlier steps. The page is built even
// when the shelf layout is off and is then just kept hidden.
void mainwidget::setupShelfUI()
{
    // Creation order is stacking order: the second indicator page lies over
    // the first, the later panels over both.
    buildShelfFrame();
    buildShelfNameplate();
    buildShelfMeter();
    buildShelfIndicators();
    buildShelfIndicatorsPage2();
    buildShelfChargingValues();
    buildShelfGunState();
    buildShelfEndButton();
    buildShelfModbusLink();
    fillShelfNameplate();
    pQWidgetShelf->setVisible(m_useShelf);
}

void mainwidget::buildShelfFrame()
{
    if (!pQWidgetShelf)
        pQWidgetShelf = addShelfPage(this, QStringLiteral("pQWidgetShelf"));
    if (!pFrameShelf) {
        pFrameShelf = new QFrame(pQWidgetShelf);
        pFrameShelf->setObjectName(QStringLiteral("pFrameShelf"));
        pFrameShelf->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/pFrameShelf")));
        pFrameShelf->setStyleSheet(QStringLiteral("background:black"));
        pFrameShelf->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/pFrameShelf")));
    }
}

// The returned value labels are kept in members because the refresh writes to them directly.
// Names, units and lines are left to their parent.
void mainwidget::buildShelfNameplate()
{
    const Builder b{pFrameShelf};
    b.title(QStringLiteral("vTitleText1"));
    vlabGunStandardValue = b.row(QStringLiteral("vlabGunStandard"));
    vlabMaxPowerValue = b.row(QStringLiteral("vlabMaxPower"), msg("mainwidget.vlabMaxPowerUnit"));
    vlabMaxVolValue = b.row(QStringLiteral("vlabMaxVol"), msg("mainwidget.vlabMaxVolUnit"));
    vlabMaxCurrValue = b.row(QStringLiteral("vlabMaxCurr"), QStringLiteral("A"));
    b.name(QStringLiteral("vlabChargerID"));
    // Made by hand because the ID must react to touch, which the builder's plain labels do not.
    // The connection is inside the check, so it is made once.
    if (!vlabChargerIDValue) {
        vlabChargerIDValue = new TouchLabel(QStringLiteral("vlabChargerIDValue"), pFrameShelf);
        vlabChargerIDValue->setAlignment(Qt::Alignment(134));
        vlabChargerIDValue->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/vlabChargerIDValue")));
        vlabChargerIDValue->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/vlabMaxPowerValue")));
        connect(vlabChargerIDValue, &TouchLabel::clicked, this, &mainwidget::on_TouchLabel_clicked);
    }
    b.line(QStringLiteral("FrameLineEnd1"));
}

void mainwidget::buildShelfMeter()
{
    const Builder b{pFrameShelf};
    b.title(QStringLiteral("vTitleText2"));
    vlabTotalElecValue = b.row(QStringLiteral("vlabTotalElec"), msg("mainwidget.vlabTotalElecUnit"));
    b.line(QStringLiteral("FrameLineEnd2"));
}

// The first indicator page and the arrows between the two pages.
void mainwidget::buildShelfIndicators()
{
    const Builder b{pFrameShelf};
    QLabel *title3 = b.title(QStringLiteral("vTitleText3"));
    b.indicatorRows({{{"vlabF0"}, {"vlabFZ", true}, "FrameLine2"},
                     {{"vlabAD"}, {"vlabSECC", false, "SECC:"}, "FrameLine3"},
                     {{"vlabSPDSignal"}, {"vlabDCMeter"}, "FrameLine4"},
                     {{"vlabOpenSignal"}, {"vlabStopSignal"}, "FrameLine5"},
                     {{"vlabaircondition"}, {"vlabEleOper"}, "FrameLineEnd3"}},
                    Kind::Indicator1);

    vlabLast = arrow(title3, QStringLiteral("vlabLast"));
    vlabNext = arrow(title3, QStringLiteral("vlabNext"));
    // Building puts the first page in front: the arrow back is hidden and the arrow forward shown.
    // buildShelfIndicatorsPage2 reads this state, so it must run afterwards.
    vlabLast->hide();
    vlabNext->show();
    // arrow() may have returned an existing label, and UniqueConnection then stops a touch from
    // being handled twice. It works for member functions but not for lambdas.
    connect(vlabLast, &TouchLabel::clicked, this, &mainwidget::on_TouchLabel_clicked, Qt::UniqueConnection);
    connect(vlabNext, &TouchLabel::clicked, this, &mainwidget::on_TouchLabel_clicked, Qt::UniqueConnection);
}

// The second indicator page, over the first.
void mainwidget::buildShelfIndicatorsPage2()
{
    if (!pQWidgetShelfChild)
        pQWidgetShelfChild = addShelfPage(pFrameShelf, QStringLiteral("pQWidgetShelfChild"));
    const Builder c{pQWidgetShelfChild};
    c.indicatorRows({{{"vlabNoPowVol"}, {"vlabPVBelowStan", true}, "FrameLine6"},
                     {{"vlabPVAboveStan"}, {"vlabACProtection"}, "FrameLine7"},
                     {{"vlabPowerOff"}, {"vlabHeatFault"}, "FrameLine8"},
                     {{"vlabOpenDoor"}, {"vlabOverCurProtection"}, "FrameLine9"},
                     {{"vlabInsAlarm"}, {"vlabFireAlarm"}, nullptr}},
                    Kind::Indicator2);
    // isHidden() tells whether the arrow itself was hidden. isVisible() would also be false while
    // a parent is not shown yet and so could not tell the pages apart.
    pQWidgetShelfChild->setVisible(m_useShelf && !vlabLast->isHidden());
}

void mainwidget::buildShelfChargingValues()
{
    const Builder b{pFrameShelf};
    b.title(QStringLiteral("vTitleText4"));
    vlabChargeTimeValue = b.row(QStringLiteral("vlabChargeTime"), QString(), QString(), QStringLiteral("00:00:00"));
    vlabChargeEnergyValue = b.row(QStringLiteral("vlabChargeEnergy"), msg("mainwidget.vlabTotalElecUnit"));
    vlabSOCValue = b.row(QStringLiteral("vlabSOC"), QStringLiteral("%"), QStringLiteral("SOC:"));
    vlabChargePowerValue = b.row(QStringLiteral("vlabChargePower"), msg("mainwidget.vlabMaxPowerUnit"));
    vlabOutputVolValue = b.row(QStringLiteral("vlabOutputVol"), msg("mainwidget.vlabMaxVolUnit"));
    vlabOutputCurrValue = b.row(QStringLiteral("vlabOutputCurr"), QStringLiteral("A"));
    b.line(QStringLiteral("FrameLineEnd4"));
}

// Plug and work state, with the fault code over the work state.
void mainwidget::buildShelfGunState()
{
    const Builder b{pFrameShelf};
    b.title(QStringLiteral("vTitleText5"));
    // The loop works on the addresses of the two members, so each pointer is stored where the
    // refresh looks for it, and an existing label is skipped.
    for (QLabel **state : {&vlabIsConnect, &vlabGunStatus}) {
        if (*state)
            continue;
        auto *l = new QLabel(pFrameShelf);
        l->setObjectName(state == &vlabIsConnect ? QStringLiteral("vlabIsConnect") : QStringLiteral("vlabGunStatus"));
        l->setAlignment(Qt::AlignCenter);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/") + l->objectName()));
        l->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/MTextLabel0")));
        *state = l;
    }
    if (!pFrameShelf->findChild<QLabel *>(QStringLiteral("vlabcodeText"), Qt::FindDirectChildrenOnly)) {
        auto *code = new QLabel(pFrameShelf);
        code->setObjectName(QStringLiteral("vlabcodeText"));
        code->setAlignment(Qt::AlignCenter);
        code->setAttribute(Qt::WA_TranslucentBackground);
        // Uses the rectangle of vlabGunStatus on purpose. Being created later, the code lies on
        // top, and its translucent background does not cover the state text.
        code->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/vlabGunStatus")));
        code->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/vlabcodeText")));
    }
}

// The button starts hidden; CheckShelfGunStatus shows it while the gun is charging.
void mainwidget::buildShelfEndButton()
{
    if (vlabEnd)
        return;
    vlabEnd = new QPushButton(pFrameShelf);
    vlabEnd->setObjectName(QStringLiteral("vlabEnd"));
    vlabEnd->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/vlabEnd")));
    vlabEnd->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/vlabEnd")));
    vlabEnd->setText(SpecSetting::getMsg(QStringLiteral("ZulChagringForm.vlabEnd")));
    vlabEnd->hide();
    // The screen stop request, as the stop button of the charging screen.
    connect(vlabEnd, &QPushButton::clicked, this, [this] {
        // m_currentGun is read at the touch, not when the button is built. Without a thread for
        // that gun the touch has no effect.
        if (Charge_RunStopThread *t = gunThread(m_currentGun))
            t->setStopCmd(1);
    });
}

void mainwidget::buildShelfModbusLink()
{
    if (vlabModBus)
        return;
    vlabModBus =
        screenlook::addLabel(pFrameShelf, QStringLiteral("vlabModBus"), QStringLiteral("mainwidget/vlabModBus"),
                             QStringLiteral("mainwidget/MTextLabel0"), Qt::AlignCenter);
    vlabModBus->setScaledContents(true);
    // Both pictures are loaded once here, so the flashing only swaps ready pixmaps.
    m_modbusPictures[0] = QPixmap(SpecSetting::getPicture(QStringLiteral("UHeaderForm/ModBusPic")));
    m_modbusPictures[1] = QPixmap(SpecSetting::getPicture(QStringLiteral("UHeaderForm/ModBusPic2")));
    vlabModBus->setPixmap(m_modbusPictures[0]);
    vlabModBus->hide();
}

// Filled at once: nameplate from the settings, the voltage from the stored
// maximum, which also seeds gun 1's record.
void mainwidget::fillShelfNameplate()
{
    const _SYS_Qun_PARAM &param = gunParam(m_currentGun);
    vlabMaxPowerValue->setText(QString::number(param.Gun_Max_PW));
    // Voltage and current are kept in tenths: 10000 shows as "1000.0" and 2500 as "250.0".
    vlabMaxVolValue->setText(oneDecimal(gun1_MaxVoltage / 10.0));
    vlabMaxCurrValue->setText(oneDecimal(param.Gun_Max_Cur / 10.0));
    // The first refresh takes the record's voltage as the newer value and stores it. Without this
    // seed, a record still at 0 would overwrite the stored maximum.
    if (Charge_RunStopThread *t = gunThread(1)) {
        const uint16_t voltage = uint16_t(gun1_MaxVoltage);
        t->updateGunData([voltage](Gun_Data_struct &d) { d.R_MaxVoltage = voltage; });
    }
    vlabGunStandardValue->setText(
        SpecSetting::getMsgItem(QStringLiteral("mainwidget.vlabGunStandardValue"), gunStandard(m_currentGun)));
    vlabChargerIDValue->setText(QString::number(g_SYS_pileparam[0].qor_PileID));
}

// Called again and again; returns at once when the shelf layout is off or not built. Labels are
// written only on a change, apart from the link picture, which alternates on each call.
void mainwidget::CheckShelfGunStatus()
{
    if (!m_useShelf || !pQWidgetShelf)
        return;
    m_currentGun = 1;
    // One copy serves the whole refresh, so voltage, current and the power computed from them
    // belong to the same moment.
    const Gun_Data_struct gun1 = gunRecord(1);

    setTextOnce(vlabMaxVolValue, oneDecimal(gun1.R_MaxVoltage / 10.0));
    // The record leads: a new maximum is taken into the member, the settings file and pile record
    // 0. The member is set before the write, so a failed write is logged once and not tried again
    // until the value changes.
    if (int(gun1.R_MaxVoltage) != gun1_MaxVoltage) {
        gun1_MaxVoltage = gun1.R_MaxVoltage;
        CIniRW ini;
        if (!ini.IniFileWriteKey(QLatin1String(SYS_STANDARD_FILE), QStringLiteral("DATA"),
                                 QStringLiteral("gun1_max_voltage"), uint(gun1_MaxVoltage)))
            qWarning() << "mainwidget: gun 1 maximum voltage not stored";
        g_SYS_pileparam[0].gun1_max_voltage = gun1.R_MaxVoltage;
    }

    const Gun_Data_struct gun = m_currentGun == 1 ? gun1 : gunRecord(m_currentGun);
    const _SYS_Qun_PARAM &param = gunParam(m_currentGun);
    // Thousandths become whole units with three decimals: 12345 shows as "12.345".
    setTextOnce(vlabTotalElecValue, QString::number(gun.R_Energy / 1000.0, 'f', 3));
    setTextOnce(vlabMaxPowerValue, QString::number(param.Gun_Max_PW));
    setTextOnce(vlabMaxCurrValue, oneDecimal(param.Gun_Max_Cur / 10.0));
    setTextOnce(vlabGunStandardValue,
                SpecSetting::getMsgItem(QStringLiteral("mainwidget.vlabGunStandardValue"), gunStandard(m_currentGun)));

    refreshFaultMessage();
    refreshFaultMessage_newAdd();

    // Each part is padded to two digits, so 1, 5 and 9 give "01:05:09".
    setTextOnce(vlabChargeTimeValue, QStringLiteral("%1:%2:%3")
                                         .arg(gun.Charging_Time[0], 2, 10, QLatin1Char('0'))
                                         .arg(gun.Charging_Time[1], 2, 10, QLatin1Char('0'))
                                         .arg(gun.Charging_Time[2], 2, 10, QLatin1Char('0')));
    setTextOnce(vlabOutputVolValue, oneDecimal(gun.R_Voltage / 10.0));
    setTextOnce(vlabOutputCurrValue, oneDecimal(gun.R_Current / 10.0));
    setTextOnce(vlabSOCValue, QString::number(gun.R_SOC));
    // Integer product, as the module reports it: V x 0.1, A x 0.1, to kW.
    const qint64 product = qint64(gun.R_Voltage) * qint64(gun.R_Current);
    // 4000 (400.0 V) times 1250 (125.0 A) is 5000000, and divided by 100000 that is 50.0 kW. Both
    // factors are widened to 64 bits before they are multiplied, so the product cannot overflow.
    setTextOnce(vlabChargePowerValue, oneDecimal(double(product) / 100000.0));
    setTextOnce(vlabChargeEnergyValue, QString::number(gun.used_charging_Energe / 1000.0, 'f', 3));

    const QString gunName = QStringLiteral("A# ");
    // The message items run opposite to the link value: 0 takes item 1 and 1 takes item 0. A link
    // value other than these leaves the last text standing.
    if (gun.R_GunLink == 0)
        setTextOnce(vlabIsConnect,
                    gunName + SpecSetting::getMsgItem(QStringLiteral("BlindChargeSetForm.connectedLabel"), 1));
    else if (gun.R_GunLink == 1)
        setTextOnce(vlabIsConnect,
                    gunName + SpecSetting::getMsgItem(QStringLiteral("BlindChargeSetForm.connectedLabel"), 0));
    setTextOnce(vlabGunStatus, SpecSetting::GetWorkStatus(m_currentGun));

    const bool charging = gun.Work_Status == WORK_CHARGING;
    // Equal means the button is in the wrong state, hidden while charging or shown while not, so
    // visibility is set only when it has to change.
    if (vlabEnd->isHidden() == charging)
        vlabEnd->setVisible(charging);

    if (g_SYS_pileData[0].modbusLinkFlag.load() != 0) {
        if (vlabModBus->isHidden())
            vlabModBus->show();
        vlabModBus->setPixmap(m_modbusPictures[shouModbusTCPFlash == 0 ? 0 : 1]);
        shouModbusTCPFlash = shouModbusTCPFlash == 0 ? 1 : 0;
    } else if (!vlabModBus->isHidden()) {
        vlabModBus->hide();
    }

    // The values above are updated on each call, but the choice of page waits for every tenth, so
    // that a page can be read.
    if (++CheckShelfGun_Cnt < kPageShiftTicks)
        return;
    CheckShelfGun_Cnt = 0;
    const Charge_RunStopThread *t = gunThread(1);
    // A gun without a thread counts as having no alarms, which leads back to the first page.
    const uint16_t alarms = t ? t->ModbusAlarmWord.load() : 0;
    // With faults on both pages the view alternates every ten refreshes. With only the alarm word
    // set, the second page stays in front; with only first-page signals, the first one does. Once
    // the alarm word is 0 the second page is left.
    if (leftOrRight_flag == 1) {
        const bool firstPageAlarm = gun1.R_SignalBits != 0 || gun1.Work_Status == WORK_FAULT;
        if (firstPageAlarm || alarms == 0)
            qor_Shelf_WarningShowShift(1);
    } else if (alarms != 0) {
        qor_Shelf_WarningShowShift(0);
    }
}

// Direction 0 brings the second page to the front and 1 the first; other values are ignored, as is
// a call before the widgets exist.
void mainwidget::qor_Shelf_WarningShowShift(int direction)
{
    if (direction != 0 && direction != 1)
        return;
    if (!vlabLast || !vlabNext || !pQWidgetShelfChild)
        return;
    // Starting the count again gives the new page its full ten refreshes, whichever caller asked
    // for the switch.
    CheckShelfGun_Cnt = 0;
    const bool second = direction == 0;
    // Arrows, page and flag change together: the arrow back belongs to the second page and the
    // arrow forward to the first.
    vlabLast->setVisible(second);
    vlabNext->setVisible(!second);
    pQWidgetShelfChild->setVisible(second);
    leftOrRight_flag = second ? 1 : 0;
}
