// Construction, layout and text set-up of the in-charge screen.
#include "ZulChagringForm.h"

#include "AccountForm.h"
#include "CIniRW.h"
#include "ChargeOrderForm.h"
#include "ChargingValueText.h"
#include "SpecSetting.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "dialogs/ShowReasonForm.h"
#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "widgets/ChargeBattery.h"
#include "widgets/ScreenFrame.h"
#include "widgets/ScreenPicture.h"
#include "widgets/TouchLabel.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QVariant>
#include <memory>

namespace {

// Widget names are appended to both prefixes: the slash form finds rects, styles, pictures and
// fonts, the dot form finds texts. "MLabel13" is thus laid out by "ZulChagringForm/MLabel13" and
// captioned by "ZulChagringForm.MLabel13", so renaming a widget here means changing both theme and
// text entries.
const QString kForm = QStringLiteral("ZulChagringForm/");
const QString kText = QStringLiteral("ZulChagringForm.");
const QString kCaptionStyle = QStringLiteral("ZulChagringForm/MLabel13");
const QString kButtonStyle = QStringLiteral("ZulChagringForm/MChargeRecord");
constexpr int BATTERY_TOP = 20;

// Each name serves as object name, rect key and text key, and several are looked up again with
// findChild, whose result is used without a null test. The two lists are not paired by index:
// there are 9 captions but 10 values, because vlabVIN has no caption.
const char *const kCaptions[] = {"MLabel13",          "MLabel14",          "MLabel16",   "MLabel17",  "MLabel18",
                                 "vlabPosResistance", "vlabNegResistance", "vlabTemp_A", "vlabTemp_B"};
const char *const kValues[] = {
    "MLabelValue13",          "MLabelValue14",          "MLabelValue16",   "MLabelValue17",   "MLabelValue18",
    "vlabPosResistanceValue", "vlabNegResistanceValue", "vlabTemp_AValue", "vlabTemp_BValue", "vlabVIN"};

// Read afresh at each call. The layout choices in setupUI() are therefore made once per screen,
// while applyTexts() follows the current setting at every opening.
bool ocppAddition() { return g_SYS_pileparam[DC_AC_mode].kyb_ocpp16_addition != 0; }

bool customized() { return g_SYS_pileparam[DC_AC_mode].kyb_customized != 0; }

// "insulation_warning_en" of the parameter file; a missing or empty key is
// created with 0.
int readInsulationWarningSwitch()
{
    QVariant value;
    CIniRW ini;
    // The emptiness test matters because a key that exists without a value would otherwise be read
    // as a number and never be written back as 0. Text that is not a number also yields 0 through
    // toInt().
    if (ini.IniFileRead(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"),
                        QStringLiteral("insulation_warning_en"), &value)
        && !value.toString().isEmpty())
        return value.toInt();
    ini.IniFileWriteKey(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"),
                        QStringLiteral("insulation_warning_en"), 0);
    return 0;
}

// Reads the key built from the gun number, for instance "gun_cn2" for gun 2. Only a failed read
// falls back to STANDARD_GB; an entry that is not a number becomes 0.
int readGunStandard(int gun)
{
    QVariant value;
    if (!CIniRW().IniFileRead(QStringLiteral(SYS_STANDARD_FILE), QStringLiteral("SYS"),
                              QStringLiteral("gun_cn%1").arg(gun), &value))
        return chargingtext::STANDARD_GB;
    return value.toInt();
}

} // namespace

// The order matters: initUIText() dereferences the widgets that setupUI() makes and uses the
// insulation switch read just before. The timer is only created and connected here; whoever opens
// the screen starts it.
ZulChagringForm::ZulChagringForm(int gun, QWidget *parent) : IZulChagringForm(parent), m_gun(gun)
{
    screenlook::frameScreen(this, QStringLiteral("ZulChagringForm"),
                            SpecSetting::getRect(kForm + QStringLiteral("ZulChagringForm")));

    m_updateTimer = new QTimer(this);
    connect(m_updateTimer, &QTimer::timeout, this, &ZulChagringForm::updateDispalyText);
    connect(TransmitSignals::GetInstance(), &TransmitSignals::sigReForSwitchChange, this,
            &ZulChagringForm::ReceiveSwitchChangeSingal);
    m_insulationWarning = readInsulationWarningSwitch();
    setupUI();
    initUIText(false);
}

// m_billForm is a QPointer, so it is null once the bill has been destroyed elsewhere, and deleting
// null does nothing.
ZulChagringForm::~ZulChagringForm()
{
    // The bill hangs on this screen's parent; it goes with the screen.
    delete m_billForm.data();
}

// Only stores the number. Title, stop buttons, gun standard and values still belong to the
// previous gun until initUIText() runs, so call this first.
void ZulChagringForm::setGunNo(int gun) { m_gun = gun; }

// The name doubles as the theme's rect key and as the object name for later findChild calls. The
// rect is relative to the given parent, which also owns the label. An empty style key leaves the
// label without a style sheet of its own.
QLabel *ZulChagringForm::makeLabel(const QString &name, QWidget *parent, const QString &styleKey, bool translucent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWindowFlags(Qt::FramelessWindowHint);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(SpecSetting::getRect(kForm + name));
    if (!styleKey.isEmpty())
        label->setStyleSheet(SpecSetting::getStyle(styleKey));
    if (translucent)
        label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// The rect key is passed apart from the name because MReturnHome has an empty name but still needs
// its own place. The name is what name() returns later, when pictures and texts are looked up.
TouchLabel *ZulChagringForm::makeButton(const QString &name, const QString &rectKey, const QString &styleKey)
{
    auto *button = new TouchLabel(name, this);
    button->setGeometry(SpecSetting::getRect(rectKey));
    if (!styleKey.isEmpty())
        button->setStyleSheet(SpecSetting::getStyle(styleKey));
    return button;
}

// Creation order is stacking order: the background comes first so that every later sibling lies
// above it. The label methods must run before the findChild calls, and setupFrameBMSUI() before
// setupFrameBMSUIValue(), which needs the panel as parent.
void ZulChagringForm::setupUI()
{
    auto *background = new QLabel(this);
    background->setObjectName(QStringLiteral("MLabel1"));
    background->setGeometry(rect()); // the whole window, which lies below the header
    screenlook::showPicture(background, SpecSetting::getPicture(kForm + QStringLiteral("MLabel1")));

    InitDisPalyLabel();
    InitDisPalyLabelValue();
    const bool addition = ocppAddition();
    // Addresses caption and value together, so that neither is left on the page alone. For the
    // temperature B pair this is only the starting state; HideShowBMSValues() may change it by gun
    // standard.
    for (const char *name : {"vlabPosResistance", "vlabPosResistanceValue", "vlabTemp_B", "vlabTemp_BValue"})
        findChild<QLabel *>(QLatin1String(name))->setVisible(!addition);
    if (addition) {
        // The current takes the place of the positive pole's insulation.
        findChild<QLabel *>(QStringLiteral("MLabel18"))
            ->setGeometry(SpecSetting::getRect(kForm + QStringLiteral("vlabPosResistance")));
        findChild<QLabel *>(QStringLiteral("MLabelValue18"))
            ->setGeometry(SpecSetting::getRect(kForm + QStringLiteral("vlabPosResistanceValue")));
    }
    setupFrameBMSUI();
    setupFrameBMSUIValue();

    const QRect gauge = SpecSetting::getRect(kForm + QStringLiteral("MLabel2"));
    m_battery = new ChargeBattery(MLabel2);
    m_battery->setObjectName(QStringLiteral("ChargeBattery"));
    // The battery is a child of MLabel2, so its position is relative to the gauge and only the
    // gauge's size is used. With a gauge 300 high it starts at 20 and is 280 high, ending flush
    // with the lower edge.
    m_battery->setGeometry(0, BATTERY_TOP, gauge.width(), gauge.height() - BATTERY_TOP);
    m_battery->set_charged(true);
    m_battery->SetTimerStatus(true);

    vlabAlarmText = makeLabel(QStringLiteral("vlabAlarmText"), this, kForm + QStringLiteral("vlabAlarmText"), true);
    vlabAlarmText->setWordWrap(true);

    labLast = makeButton(QStringLiteral("labLast"), kForm + QStringLiteral("labLast"), QString());
    labNext = makeButton(QStringLiteral("labNext"), kForm + QStringLiteral("labNext"), QString());
    for (TouchLabel *arrow : {labLast, labNext}) {
        arrow->setAttribute(Qt::WA_TranslucentBackground);
        arrow->setPixmap(QPixmap(SpecSetting::getPicture(kForm + arrow->name())));
        arrow->hide();
        // The signal also carries an int, which the slot does not take. The name is passed on so
        // that one slot can tell labLast from labNext.
        connect(arrow, &TouchLabel::clicked, this, [this](const QString &name, int) { on_TouchLabel_click(name); });
    }
    // The arrows were created after the panel and would otherwise be drawn over it.
    pFrameBMS->raise();

    // A gun without a thread counts as start type 0. initUIText() makes the same choice again at
    // each opening, so a change to the rule for offering a stop must be made in both places.
    const Charge_RunStopThread *t = chargeThread(DC_AC_mode, m_gun);
    const int startup = t ? t->gunDataCopy().R_Startup : 0;
    const bool stoppable = chargingtext::stopOffered(startup);
    MLabel11->setVisible(stoppable);
    vlabEnd->setVisible(stoppable);
}

void ZulChagringForm::InitDisPalyLabel()
{
    for (const char *name : kCaptions) {
        QLabel *caption = makeLabel(QLatin1String(name), this, kCaptionStyle, true);
        caption->setWordWrap(true);
        m_captions << caption;
    }

    MLabel2 = makeLabel(QStringLiteral("MLabel2"), this, QString(), true);
    MLabel2->setPixmap(QPixmap(SpecSetting::getPicture(kForm + QStringLiteral("MLabel2"))));
    QLabel *picture = makeLabel(QStringLiteral("MLabel9"), this, QString(), true);
    picture->setScaledContents(true);
    picture->setPixmap(QPixmap(
        SpecSetting::getPicture(kForm + (ocppAddition() ? QStringLiteral("MLabel9a") : QStringLiteral("MLabel9")))));
    // Borrows the style of MLabelSOC, and applyFonts() gives both the same title font.
    vlabGunNo = makeLabel(QStringLiteral("vlabGunNo"), this, kForm + QStringLiteral("MLabelSOC"), true);

    MLabel11 = makeButton(QStringLiteral("MLabel11"), kForm + QStringLiteral("MLabel11"), QString());
    MLabel11->setAttribute(Qt::WA_TranslucentBackground);
    MLabel11->setScaledContents(true);
    MLabel11->setPixmap(QPixmap(SpecSetting::getPicture(kForm + QStringLiteral("MLabel11"))));
    vlabEnd =
        makeButton(QStringLiteral("vlabEnd"), kForm + QStringLiteral("vlabEnd"), kForm + QStringLiteral("vlabEnd"));
    vlabEnd->setAttribute(Qt::WA_TranslucentBackground);
    // Picture and text act as one button: both lead to the same slot, and they are shown, hidden
    // and enabled together.
    for (TouchLabel *stop : {MLabel11, vlabEnd})
        connect(stop, &TouchLabel::clicked, this, &ZulChagringForm::receiveFromTouchLabel);

    MReturnHome = makeButton(QString(), kForm + QStringLiteral("MReturnHome"), QString());
    // The name given to makeButton() is empty, so the object name is set by hand.
    MReturnHome->setObjectName(QStringLiteral("MReturnHome"));
    MReturnHome->setAttribute(Qt::WA_TranslucentBackground);
    connect(MReturnHome, &TouchLabel::clicked, this, &ZulChagringForm::onReturnHome);

    MChargeRecord = makeButton(QStringLiteral("MChargeRecord"), kForm + QStringLiteral("MChargeRecord"), kButtonStyle);
    vlabChart = makeButton(QStringLiteral("vlabChart"), kForm + QStringLiteral("vlabChart"), kButtonStyle);
    vlabBlindCharge =
        makeButton(QStringLiteral("vlabBlindCharge"), kForm + QStringLiteral("vlabBlindCharge"), kButtonStyle);
    vlabACMeterData =
        makeButton(QStringLiteral("vlabACMeterData"), kForm + QStringLiteral("vlabACMeterData"), kButtonStyle);
    vlabDemandBMS = makeButton(QStringLiteral("vlabDemandBMS"), kForm + QStringLiteral("vlabDemandBMS"), kButtonStyle);
    // Starts hidden, and initUIText() leaves its visibility alone, unlike that of vlabDemandBMS
    // and vlabBlindCharge.
    vlabACMeterData->hide();
    connect(MChargeRecord, &TouchLabel::clicked, this,
            [this](const QString &name, int) { on_MChargeRecord_clicked(name); });
    connect(vlabChart, &TouchLabel::clicked, this, &ZulChagringForm::on_vlabChart_clicked);
    connect(vlabBlindCharge, &TouchLabel::clicked, this, &ZulChagringForm::on_vlabBlindCharge_clicked);
    connect(vlabACMeterData, &TouchLabel::clicked, this, &ZulChagringForm::on_vlabACMeterData_clicked);
    // Raised at each opening of the panel so that it covers whatever sibling was stacked above it
    // since. It is hidden again by its own cancel label or by initUIText(false).
    connect(vlabDemandBMS, &TouchLabel::clicked, this, [this] {
        pFrameBMS->show();
        pFrameBMS->raise();
    });
}

void ZulChagringForm::InitDisPalyLabelValue()
{
    for (const char *name : kValues) {
        QLabel *value = makeLabel(QLatin1String(name), this, kCaptionStyle, true);
        m_values << value;
    }
    vlabVIN = findChild<QLabel *>(QStringLiteral("vlabVIN"));
    // Kept out of m_values on purpose of use: it takes the title font in applyFonts(), and
    // applyTexts() does not clear it.
    MLabelSOC = makeLabel(QStringLiteral("MLabelSOC"), this, kForm + QStringLiteral("MLabelSOC"), true);
    MLabelSOC->setVisible(!customized());
}

// Runs over the page's and the panel's lists alike, so both must have been filled by setupUI()
// before the first call.
void ZulChagringForm::applyFonts()
{
    const QFont caption = SpecSetting::getFont(kForm + QStringLiteral("textsize1"));
    const QFont value = SpecSetting::getFont(kForm + QStringLiteral("textsize2"));
    const QFont button = SpecSetting::getFont(kForm + QStringLiteral("textsize3"));
    for (QLabel *l : m_captions + m_bmsCaptions)
        l->setFont(caption);
    for (QLabel *l : m_values + m_bmsValues)
        l->setFont(value);
    for (QLabel *l : {MChargeRecord, vlabDemandBMS, vlabChart, vlabBlindCharge, vlabACMeterData})
        l->setFont(button);
    vlabEnd->setFont(SpecSetting::getFont(kForm + QStringLiteral("textsize4")));
    const QFont title = SpecSetting::getFont(kForm + QStringLiteral("textsize5"));
    MLabelSOC->setFont(title);
    vlabGunNo->setFont(title);
    vlabAlarmText->setFont(SpecSetting::getFont(QStringLiteral("mainwidget/textsize2")));
    m_bmsCancel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
}

void ZulChagringForm::applyTexts()
{
    // Captions find their text by object name, the buttons below by the name they were created
    // with.
    for (QLabel *l : m_captions + m_bmsCaptions)
        l->setText(SpecSetting::getMsg(kText + l->objectName()));
    for (TouchLabel *l : {MChargeRecord, vlabDemandBMS, vlabChart, vlabBlindCharge, vlabACMeterData, vlabEnd})
        l->setText(SpecSetting::getMsg(kText + l->name()));
    m_bmsCancel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    // Must follow the caption loop, which has just given this label its ordinary text.
    if (ocppAddition())
        findChild<QLabel *>(QStringLiteral("vlabNegResistance"))
            ->setText(SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vlabMidText8")));
    // Wipes the figures of the gun shown before, so that they cannot pass for the new gun's. The
    // time value is then set to zero, which is why that line comes after the loop.
    for (QLabel *l : m_values)
        l->clear();
    findChild<QLabel *>(QStringLiteral("MLabelValue13"))->setText(chargingtext::timeText(0, 0, 0));
}

// Brings the whole screen to the current gun. Fonts and general texts come first, then the gun's
// own choices overwrite some of them, and a refresh fills in the values. With keepPanel true the
// battery panel stays as it is, open or closed.
void ZulChagringForm::initUIText(bool keepPanel)
{
    if (!keepPanel)
        pFrameBMS->hide();
    const Charge_RunStopThread *t = chargeThread(DC_AC_mode, m_gun);
    // One copy serves the whole method, so status, charge level and start type belong to the same
    // moment. Without a thread the value-initialised record is used, and the screen still gets set
    // up.
    std::unique_ptr<Gun_Data_struct> d = std::make_unique<Gun_Data_struct>();
    if (t)
        *d = t->gunDataCopy();
    m_battery->SetTimerStatus(d->Work_Status == WORK_CHARGING);
    m_battery->setBandStep(d->R_SOC);
    // Exactly one of these two buttons is visible, depending on the customized setting.
    vlabDemandBMS->setVisible(!customized());
    vlabBlindCharge->setVisible(customized());
    applyFonts();
    applyTexts();

    const bool stoppable = chargingtext::stopOffered(d->R_Startup);
    MLabel11->setVisible(stoppable);
    vlabEnd->setVisible(stoppable);
    // Touchable again; the refresh below says whether a stop is under way.
    m_stopLook = StopLook::Offered;
    MLabel11->setEnabled(true);
    vlabEnd->setEnabled(true);

    // The range test comes first because the gun number leads to an array index. A number below 1
    // or above MAX_GUNS is treated as not being in two-gun mode, and the array is not touched.
    const bool twoGunMode =
        m_gun >= 1 && m_gun <= MAX_GUNS && g_SYS_QunPARAM[gunIndex(DC_AC_mode, m_gun)].two_gun_mod == 1;
    const chargingtext::PairView pair =
        chargingtext::pairView(m_gun, twoGunMode, d->R_DoubleGunState == 1, g_SYS_pileparam[DC_AC_mode].Qun_Cnt);
    vlabGunNo->setText(pair.title);
    labLast->setVisible(pair.last);
    labNext->setVisible(pair.next);
    // Replaces the caption applyTexts() has just set, so it has to come after that call. When the
    // pair is not occupied the ordinary MLabel14 text is put back.
    findChild<QLabel *>(QStringLiteral("MLabel14"))
        ->setText(
            SpecSetting::getMsg(kText + (pair.occupied ? QStringLiteral("MLabelOccupy") : QStringLiteral("MLabel14"))));

    // Must be read before HideShowBMSValues(), which picks its rule by m_standard.
    m_standard = readGunStandard(m_gun);
    HideShowBMSValues();
    // Both conditions are needed: with the switch at 1, a gun on STANDARD_GB still has no alarm
    // line, and on STANDARD_EN a switch value other than 1 hides it too.
    const bool poleWarning = m_standard == chargingtext::STANDARD_ANSI || m_standard == chargingtext::STANDARD_EN;
    m_alarmLineOffered = m_insulationWarning == 1 && poleWarning;
    vlabAlarmText->setVisible(m_alarmLineOffered);
    // Fills the cleared values at once instead of leaving them blank until the timer's next tick.
    updateDispalyText();
}

// The base class would ignore the press and Qt would then hand it to the parent widget. Not
// calling the base leaves the event accepted.
void ZulChagringForm::mousePressEvent(QMouseEvent *)
{
    // presses on the page go no further
}
