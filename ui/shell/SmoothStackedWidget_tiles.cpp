// What a gun tile shows: connection text, connector picture, status text and
// the charging glow.
#include "SmoothStackedWidget.h"

#include "ScrollHome.h"

#include "CIniRW.h"
#include "IniText.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/Ocpp16Keys.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"
#include "widgets/AnimationLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QReadLocker>
#include <QVariant>

namespace {

// Integer of a [SYS] key of a parameter file; 0 when missing.
int sysValue(const char *file, const QString &key)
{
    QReadLocker lock(&CIniRW::p_fileLocker);
    return ini::open(QLatin1String(file))->value(QStringLiteral("SYS/") + key, 0).toInt();
}

QString sysText(const char *file, const QString &key)
{
    QReadLocker lock(&CIniRW::p_fileLocker);
    return ini::text(ini::open(QLatin1String(file))->value(QStringLiteral("SYS/") + key)).trimmed();
}

int gunStandard(int gun) { return sysValue(SYS_STANDARD_FILE, QStringLiteral("gun_cn%1").arg(gun)); }

QString label(int gun) { return SpecSetting::GunIndexToCharacter(gun); }

const _SYS_Qun_PARAM &gunParam(int gun) { return g_SYS_QunPARAM[gunIndex(DC_AC_mode, gun)]; }

constexpr int kPlugged = 1;

// Property of a status label: whether it was drawn while no start could be taken.
const char *const kDrawnRefused = "refused";

// Items of the text list "ScrollHome.Gun1Label": what a driver does next,
// or what the station waits for.
constexpr int kHintTouchToStart = 0;
constexpr int kHintUnplug = 1;
constexpr int kHintBill = 2;
constexpr int kHintModuleAway = 3;

// No start can be taken: the central system has not accepted the station's
// login and the station may not authorise a start offline.
bool startsRefusedOffline(int pile)
{
    if (IOcpp16ChargingClient *c = ChargingClients::ocpp16(pile))
        return c->GetloginSignal() != LOGIN_ACCEPTED && !ocpp16_keys[pile].LocalAuthorizeOffline;
    if (IOcpp201ChargingClient *c = ChargingClients::ocpp201(pile))
        return c->GetloginSignal() != LOGIN_ACCEPTED && !c->deviceModelBool("AuthCtrlr", "LocalAuthorizeOffline");
    return false;
}

// An idle gun that cannot start shows as out of service, not inviting a start.
bool idleButRefused(const Gun_Data_struct &d, bool refused) { return d.Work_Status == WORK_IDLE && refused; }

// What a tile tells beside the gun's work status.
struct TileState {
    bool refused = false; // no start can be taken
    bool billWaiting = false; // the tile offers the bill
    bool endedPlugged = false; // the gun's charge ended and the vehicle is still plugged
    bool moduleAway = false; // the end of the charge waits for the module link
};

// The charge ended and the vehicle is still on the gun, whatever ended it.
bool endedAndPlugged(const Gun_Data_struct &d, const TileState &s)
{
    return d.R_GunLink == kPlugged
           && (d.Work_Status == WORK_FINISHED || (d.Work_Status == WORK_IDLE && s.endedPlugged));
}

// The look of a tile's status label: its style key "ScrollHome/Gun1Label_" + look.
QString lookOf(const Gun_Data_struct &d, const TileState &s)
{
    if (s.billWaiting)
        return QStringLiteral("finished");
    if (s.moduleAway)
        return QStringLiteral("fault");
    if (endedAndPlugged(d, s))
        return QStringLiteral("finished");
    if (idleButRefused(d, s.refused))
        return QStringLiteral("out");
    switch (d.Work_Status) {
    case WORK_IDLE:
        return d.R_GunLink == kPlugged ? QStringLiteral("plugged") : QStringLiteral("free");
    case WORK_STARTING:
        return QStringLiteral("starting");
    case WORK_CHARGING:
        return QStringLiteral("charging");
    case WORK_FINISHED:
        return QStringLiteral("finished");
    case WORK_RESERVED:
        return QStringLiteral("reserved");
    case WORK_START_FAILED:
    case WORK_FAULT:
        return QStringLiteral("fault");
    case WORK_UNAVAILABLE:
    case WORK_OUT_OF_SERVICE:
        return QStringLiteral("out");
    default:
        return QStringLiteral("free");
    }
}

// A tile that takes no start shows the gun as unavailable, plugged or not:
// a lit connector would invite a start that cannot come.
bool outOfService(const Gun_Data_struct &d, bool refused)
{
    TileState s;
    s.refused = refused;
    return lookOf(d, s) == QLatin1String("out");
}

// The status text: the work status, with the next step where the driver has
// one and the code and words of a fault.
QString statusText(int gun, const Gun_Data_struct &d, const TileState &s)
{
    const QStringList hints = SpecSetting::getMsgList(QStringLiteral("ScrollHome.Gun1Label"));
    if (s.billWaiting)
        return hints.value(kHintBill);
    if (s.moduleAway)
        return hints.value(kHintModuleAway);
    if (endedAndPlugged(d, s))
        return hints.value(kHintUnplug);
    if (idleButRefused(d, s.refused))
        return SpecSetting::getMsgList(QStringLiteral("BlindChargeSetForm.workInfoLabel")).value(WORK_OUT_OF_SERVICE);
    if (d.Work_Status == WORK_IDLE && d.R_GunLink == kPlugged)
        return hints.value(kHintTouchToStart);
    QString text = SpecSetting::GetWorkStatus(gun);
    if (d.Work_Status != WORK_FAULT || d.Fault_Code == 0)
        return text;
    // The fault named where the language has words for it, with its code.
    const QString code = QString::number(d.Fault_Code);
    const QString words = SpecSetting::FaultWords(d.Fault_Code);
    if (words == SpecSetting::GetFaultReason(d.Fault_Code))
        return text + QLatin1Char(' ') + code;
    return words + QStringLiteral(" (") + code + QLatin1Char(')');
}

} // namespace

QString SmoothStackedWidget::Getpicture(int gun)
{
    const QString shelf = sysText(SYS_PARAM_DC_FILE, QStringLiteral("use_shelf"));
    if (!shelf.isEmpty() && shelf != QLatin1String("0"))
        return QStringLiteral("mainwidget/shelf_");
    switch (gunStandard(gun)) {
    case 1:
        return QStringLiteral("mainwidget/ansi_");
    case 2:
        return QStringLiteral("mainwidget/en_");
    case 3:
        return g_SYS_pileparam[DC_AC_mode].jap_check_en == 1 ? QStringLiteral("mainwidget/jis_nocheck_")
                                                             : QStringLiteral("mainwidget/jis_");
    case 4:
        return QStringLiteral("mainwidget/nobms_");
    default:
        return QStringLiteral("mainwidget/gb_");
    }
}

QWidget *SmoothStackedWidget::tilePart(const QString &name, int gun) const
{
    return findChild<QWidget *>(name + QString::number(gun));
}

void SmoothStackedWidget::refreshConnection(int gun, bool pairRule)
{
    auto *top = qobject_cast<QLabel *>(tilePart(QStringLiteral("labelTop"), gun));
    auto *button = qobject_cast<QPushButton *>(tilePart(QStringLiteral("btn"), gun));
    const Charge_RunStopThread *record = chargeThread(DC_AC_mode, gun);
    if (!top || !record)
        return;

    QString texts = SpecSetting::getMsg(QStringLiteral("BlindChargeSetForm.connectedLabel"));
    if (gunStandard(gun) == 3 && g_SYS_pileparam[DC_AC_mode].jap_check_en == 1)
        texts = QStringLiteral(",");
    const QStringList items = texts.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);

    int plugged = record->gunDataCopy().R_GunLink;
    QString prefix = top->text().left(2);
    if (pairRule) {
        if (gun % 2 == 1 && gunParam(gun).two_gun_mod == 1) {
            prefix = label(gun) + QStringLiteral("#+") + label(gun + 1) + QLatin1Char('#');
            const Charge_RunStopThread *partner = chargeThread(DC_AC_mode, gun + 1);
            // Connected: both plugged, or the first alone with a start taken
            // in BMS mode 2 (one vehicle on one gun of the pair).
            if (plugged != 0) {
                const bool partnerPlugged = partner && partner->gunDataCopy().R_GunLink == 1;
                plugged = partnerPlugged
                                  || (CUtil::getDoubleGunBMSMode(DC_AC_mode, gun) == 2
                                      && record->gunDataCopy().StartTaken != 0)
                              ? 1
                              : 0;
            }
        } else if (gunParam(gun).two_gun_mod == 0) {
            prefix = label(gun) + QLatin1Char('#');
        }
    }

    if (button)
        button->setIconSize(QSize(m_iconSize, m_iconSize));
    QString key;
    if (plugged == 0) {
        top->setText(prefix + QLatin1Char(' ') + items.value(1));
        key = Getpicture(gun) + QStringLiteral("unconnect");
    } else if (plugged == 1) {
        top->setText(prefix + QLatin1Char(' ') + items.value(0));
        key = Getpicture(gun) + QStringLiteral("connect");
    } else {
        return;
    }
    if (outOfService(record->gunDataCopy(), startsRefusedOffline(DC_AC_mode)))
        key = QStringLiteral("mainwidget/MBtn1NoCon");
    top->setFont(SpecSetting::getFont(QStringLiteral("ScrollHome/textsize1")));
    if (button)
        setTileIcon(button, SpecSetting::getPicture(key), m_iconSize);
}

void SmoothStackedWidget::refreshStatus(int gun)
{
    const Charge_RunStopThread *record = chargeThread(DC_AC_mode, gun);
    const Gun_Data_struct d = record ? record->gunDataCopy() : Gun_Data_struct{};
    if (auto *status = qobject_cast<QLabel *>(tilePart(QStringLiteral("Gun1Label"), gun))) {
        TileState s;
        s.refused = startsRefusedOffline(DC_AC_mode);
        status->setProperty(kDrawnRefused, s.refused);
        s.billWaiting = m_billWaiting.contains(gun);
        s.endedPlugged = m_endedPlugged.contains(gun);
        s.moduleAway = record && record->AwaitingModuleLink.load();
        status->setText(record ? statusText(gun, d, s) : SpecSetting::GetWorkStatus(gun));
        status->setFont(SpecSetting::getFont(QStringLiteral("ScrollHome/textsize1")));
        // Restyled only on a change: a style sheet repolishes the label.
        const QString look = lookOf(d, s);
        const QString before = status->property("look").toString();
        if (record && before != look) {
            status->setProperty("look", look);
            status->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ScrollHome/Gun1Label_") + look));
            // In and out of service the picture changes with the status.
            if (before == QLatin1String("out") || look == QLatin1String("out"))
                refreshConnection(gun, true);
        }
    }
    auto *glow = qobject_cast<AnimationLabel *>(tilePart(QStringLiteral("MBtn1Below"), gun));
    if (!glow || !record)
        return;
    // No glow over a charge whose module the station cannot reach.
    if (d.Work_Status == WORK_CHARGING && d.R_GunLink == 1 && !record->AwaitingModuleLink.load()) {
        if (glow->status != 1)
            glow->setChargeStatus(1);
    } else if (glow->status == 1) {
        glow->setChargeStatus(0);
    }
}

void SmoothStackedWidget::followStartRefusal()
{
    const int i = currentIndex();
    if (i < 0)
        return;
    const bool refused = startsRefusedOffline(DC_AC_mode);
    const int first = 2 * i + 1;
    const int last = qMin(first + 1, int(g_SYS_pileparam[DC_AC_mode].Qun_Cnt));
    for (int gun = first; gun <= last; ++gun) {
        auto *status = qobject_cast<QLabel *>(tilePart(QStringLiteral("Gun1Label"), gun));
        if (!status)
            continue;
        const QVariant drawn = status->property(kDrawnRefused);
        if (!drawn.isValid() || drawn.toBool() != refused)
            refreshStatus(gun);
    }
}

void SmoothStackedWidget::setBillWaiting(int gun, bool waiting)
{
    if (m_billWaiting.contains(gun) == waiting)
        return;
    if (waiting)
        m_billWaiting.insert(gun);
    else
        m_billWaiting.remove(gun);
    refreshStatus(gun);
}

void SmoothStackedWidget::setEndedPlugged(int gun, bool ended)
{
    if (m_endedPlugged.contains(gun) == ended)
        return;
    if (ended)
        m_endedPlugged.insert(gun);
    else
        m_endedPlugged.remove(gun);
    refreshStatus(gun);
}

void SmoothStackedWidget::CheckGunStatus(int gun) { refreshConnection(gun, true); }

void SmoothStackedWidget::UpdateWorkStatus(int gun) { refreshStatus(gun); }

void SmoothStackedWidget::CheckGunStatus()
{
    m_gunCount = g_SYS_pileparam[DC_AC_mode].Qun_Cnt;
    const int i = currentIndex();
    if (i < 0)
        return;
    const int first = 2 * i + 1;
    refreshConnection(first, true);
    refreshStatus(first);
    if (m_gunCount != first) {
        refreshConnection(first + 1, false);
        refreshStatus(first + 1);
    }
}
