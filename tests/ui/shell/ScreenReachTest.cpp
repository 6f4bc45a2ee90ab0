// Every screen and dialog, opened from each of its openers by taps on the
// whole main window, in both languages: each visible control lies wholly
// inside the 1280 x 800 screen, a tap on it reaches it (nothing visible is
// drawn over it), and a tap on the screen's own closer leaves it.
#include "HomeFixture.h"

#include "CDb.h"
#include "FakeClock.h"
#include "records/GunRecords.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/SwitchButton.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <cstring>
#include <functional>

namespace {

// What a finger can press.
bool isControl(const QWidget *w)
{
    if (qobject_cast<const TouchLabel *>(w))
        return w->isEnabled();
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w)
           || qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSlider *>(w)
           || qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const SwitchButton *>(w);
}

// Parts of another control (a table's header and bars, a combo's field).
bool insideControl(const QWidget *w, const QWidget *root)
{
    for (const QWidget *p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView *>(p) || qobject_cast<const QComboBox *>(p))
            return true;
    return false;
}

// The scroll area whose content holds the widget, or null.
const QAbstractScrollArea *scrollAreaOf(const QWidget *w)
{
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(p))
            if (area->viewport()->isAncestorOf(w))
                return area;
    return nullptr;
}

QRect inWindow(const QWidget *w, const QWidget *window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

QString nameOf(const QWidget *w)
{
    const QString name = w->objectName().isEmpty() ? QLatin1String(w->metaObject()->className()) : w->objectName();
    return w->parentWidget() && !w->parentWidget()->objectName().isEmpty()
               ? w->parentWidget()->objectName() + QLatin1Char('/') + name
               : name;
}

// Controls of the screen that lie outside the display or that a tap on
// their middle or near their corners does not reach.
QStringList unreachable(QWidget *screen)
{
    QWidget *window = screen->window();
    const QRect display(0, 0, uitest::kScreenWidth, uitest::kScreenHeight);
    QStringList found;
    for (QWidget *w : screen->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || !isControl(w) || insideControl(w, screen))
            continue;
        const QRect r = inWindow(w, window);
        // A control scrolled out of its area is reached by scrolling, but
        // only where a shown bar says that there is more to see.
        if (const QAbstractScrollArea *area = scrollAreaOf(w)) {
            if (!inWindow(area->viewport(), window).contains(r)) {
                if (!area->verticalScrollBar()->isVisible())
                    found << QStringLiteral("%1 out of sight in %2, which shows no scroll bar")
                                 .arg(nameOf(w), nameOf(area));
                continue;
            }
        }
        if (!display.contains(r)) {
            found << QStringLiteral("%1 outside the screen at %2,%3 %4x%5")
                         .arg(nameOf(w))
                         .arg(r.x())
                         .arg(r.y())
                         .arg(r.width())
                         .arg(r.height());
            continue;
        }
        const int inset = qMin(6, qMin(r.width(), r.height()) / 4);
        const QRect in = r.adjusted(inset, inset, -inset, -inset);
        for (const QPoint p : {in.center(), in.topLeft(), in.topRight(), in.bottomLeft(), in.bottomRight()}) {
            QWidget *hit = window->childAt(p);
            if (hit != w && !w->isAncestorOf(hit)) {
                found << QStringLiteral("%1 covered by %2 at %3,%4")
                             .arg(nameOf(w), hit ? nameOf(hit) : QStringLiteral("nothing"))
                             .arg(p.x())
                             .arg(p.y());
                break;
            }
        }
    }
    return found;
}

} // namespace

namespace {
struct ReachCase;
}

class ScreenReach : public HomeTest {
protected:
    void check(const ReachCase &c, int lang);

    void SetUp() override
    {
        HomeTest::SetUp();
        ASSERT_EQ(CDb::initAllDb(), 1);
        for (int g = 1; g <= 2; ++g)
            CDb::loadGun_SYS_PARAM(g, 0, g_SYS_QunPARAM[gunIndex(0, g)]);
        storeRecord();
        // the date form's OK sets the clock
        runner.expectAny(QStringLiteral("date")).expectAny(QStringLiteral("hwclock"));
    }

    // One finished charge this month with two tariff periods.
    static void storeRecord()
    {
        auto r = std::make_unique<Gun_Data_record>();
        r->Gun_cn = 1;
        r->charging_flag = 1;
        r->upload = 2;
        std::strncpy(r->start_time, "2024-03-04T10:00:00", sizeof r->start_time - 1);
        std::strncpy(r->End_Time, "2024-03-04T11:00:00", sizeof r->End_Time - 1);
        const uint32_t id = CDb::saveCharge_record(*r, 0);
        ASSERT_NE(id, 0u);
        r->charging_flag = 0;
        r->Energe_NOW = 5400;
        ASSERT_EQ(CDb::updataCharge_record_onlyUpload(*r, 0), id);
        for (int n = 0; n < 2; ++n) {
            _Gun_48_Period_time_record p{};
            std::snprintf(p.start_time, sizeof p.start_time, "10%02d", n * 30);
            std::snprintf(p.end_time, sizeof p.end_time, "%02d%02d", n ? 11 : 10, n ? 0 : 30);
            p.charge_energy = 2700;
            p.electric_cost = 2700;
            p.service_cost = 2700;
            ASSERT_TRUE(CDb::updateCharge_PeriodErengy(&p, int(id), 0, 20 + n, 1));
        }
    }

public:
    using HomeTest::tick;
    // A tap where a finger would touch the widget: the press goes to what
    // the window has at that point. False when that is not the widget.
    static bool tap(QWidget *w)
    {
        QWidget *window = w->window();
        const QPoint at = w->mapTo(window, w->rect().center());
        QWidget *hit = window->childAt(at);
        if (!hit)
            return false;
        QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(window, at));
        return hit == w || w->isAncestorOf(hit);
    }
    // The shown widget of that name under root, turning root's pages with
    // its "vlabNext" arrow until it shows; null when no page shows it.
    static QWidget *reveal(QWidget *root, const char *name)
    {
        for (int page = 0; page < 8; ++page) {
            for (QWidget *w : root->findChildren<QWidget *>(QLatin1String(name)))
                if (w->isVisibleTo(root->window()))
                    return w;
            QWidget *next = nullptr;
            for (QWidget *w : root->findChildren<QWidget *>(QStringLiteral("vlabNext")))
                if (w->isVisibleTo(root->window()) && w->parentWidget() == root)
                    next = w;
            if (!next || !tap(next))
                return nullptr;
        }
        return nullptr;
    }
    static bool tapNamed(QWidget *root, const char *name)
    {
        QWidget *w = reveal(root, name);
        EXPECT_NE(w, nullptr) << "no shown " << name << " in " << nameOf(root).toStdString();
        return w && tap(w);
    }
};

namespace {

using Opener = std::function<QWidget *(mainwidget &)>;

QWidget *screenTitled(mainwidget &w, const char *title)
{
    for (QWidget *child : w.findChildren<QWidget *>())
        if (child->windowTitle() == QLatin1String(title) && child->isVisibleTo(&w))
            return child;
    return nullptr;
}

// The settings menu after a right password at the factory level.
QWidget *menu(mainwidget &w)
{
    iPrilevel = 2;
    emit w.pUHeaderForm->passwordRight();
    return screenTitled(w, "ParameterSetForm");
}

Opener fromMenu(const char *entry, const char *title)
{
    return [=](mainwidget &w) -> QWidget * {
        QWidget *m = menu(w);
        if (!m || !ScreenReach::tapNamed(m, entry))
            return nullptr;
        return screenTitled(w, title);
    };
}

Opener then(Opener first, const char *firstTitle, const char *control, const char *title)
{
    return [=](mainwidget &w) -> QWidget * {
        if (!first(w))
            return nullptr;
        QWidget *opener = screenTitled(w, firstTitle);
        if (!opener || !ScreenReach::tapNamed(opener, control))
            return nullptr;
        return screenTitled(w, title);
    };
}

// The factory form's switch that shows a menu entry, then the entry.
Opener revealedInMenu(const char *factorySwitch, const char *entry, const char *title)
{
    return [=](mainwidget &w) -> QWidget * {
        QWidget *m = menu(w);
        if (!m || !ScreenReach::tapNamed(m, "factoryLabel"))
            return nullptr;
        QWidget *factory = screenTitled(w, "FactoryParameterForm");
        if (!factory || !ScreenReach::tapNamed(factory, factorySwitch))
            return nullptr;
        ScreenReach::tapNamed(factory, "cancelLabel");
        if (!ScreenReach::tapNamed(m, entry))
            return nullptr;
        return screenTitled(w, title);
    };
}

// Gun 1 charging, started by a password that the in-charge screen asks for
// before it stops; its tile tapped on the home screen.
QWidget *inCharge(mainwidget &w)
{
    constexpr uint8_t kStartedByPassword = 4;
    g_SYS_pileparam[0].one_click_start = 0;
    ScreenReach::setGun(1, 1, WORK_CHARGING);
    ScreenReach::gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_Startup = kStartedByPassword; });
    QWidget *tile = nullptr;
    for (QWidget *b : w.findChildren<QWidget *>(QStringLiteral("btn1")))
        if (b->isVisibleTo(&w))
            tile = b;
    return tile && ScreenReach::tap(tile) ? screenTitled(w, "ZulChagringForm") : nullptr;
}

// Gun 1 plugged and free, its tile tapped: the start page with every way
// to start offered.
QWidget *startPage(mainwidget &w)
{
    g_SYS_pileparam[0].one_click_start = 0;
    g_SYS_pileparam[0].strategy_Con_Enable = 1;
    ScreenReach::setGun(1, 1, WORK_IDLE);
    ScreenReach::tick(w);
    return ScreenReach::tapNamed(&w, "btn1") ? screenTitled(w, "QRcodeOrSwipeCard") : nullptr;
}

// Gun 1 put in a state, then its tile tapped.
Opener tileAt(int status, const char *title)
{
    return [=](mainwidget &w) -> QWidget * {
        constexpr uint16_t kRejected = 21;
        ScreenReach::setGun(1, 1, status);
        ScreenReach::gun(1)->updateGunData([](Gun_Data_struct &d) {
            d.R_Startup = 1;
            d.Fail_Code = kRejected;
        });
        return ScreenReach::tapNamed(&w, "btn1") ? screenTitled(w, title) : nullptr;
    };
}

// The header's gear tapped on the free home screen.
QWidget *gearPrompt(mainwidget &w)
{
    return ScreenReach::tap(w.pUHeaderForm->settingsButton) ? screenTitled(w, "AccountForm") : nullptr;
}

// The charger modules ask for maintenance: the home screen's message,
// tapped, asks whether to open the maintenance screen.
QWidget *maintenanceQuestion(mainwidget &w)
{
    ScreenReach::gun(0)->updateGunData([](Gun_Data_struct &d) { d.CCM_PileByte = 1; });
    ScreenReach::tick(w);
    return ScreenReach::tap(w.vlabMainMessage) ? screenTitled(w, "ConfirmMsgForm") : nullptr;
}

// A tick while the clock says a day before any possible one.
QWidget *clockWrong(mainwidget &w)
{
    auto *clock = dynamic_cast<testsupport::FakeClock *>(&tcu::clock());
    if (!clock)
        return nullptr;
    const qint64 now = clock->nowMs();
    clock->setNowMs(QDateTime(QDate(2020, 1, 1), QTime(12, 0)).toMSecsSinceEpoch());
    ScreenReach::tick(w);
    clock->setNowMs(now);
    return screenTitled(w, "SetDatetimeForm");
}

// A remote charge of gun 1 ends: the bill comes up by itself.
QWidget *bill(mainwidget &w)
{
    constexpr uint8_t kStartedRemotely = 2;
    ScreenReach::setGun(1, 1, WORK_CHARGING);
    ScreenReach::gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_Startup = kStartedRemotely; });
    ScreenReach::tick(w);
    ScreenReach::setGun(1, 1, WORK_FINISHED);
    ScreenReach::tick(w);
    QApplication::processEvents();
    return screenTitled(w, "ChargeOrderForm");
}

QWidget *homeRecords(mainwidget &w)
{
    return ScreenReach::tap(w.vlabChargeRecord) ? screenTitled(w, "ChargeRecordForm") : nullptr;
}

QWidget *tableRow(QWidget *records)
{
    auto *view = records->findChild<QAbstractItemView *>(QStringLiteral("pRecordView"));
    if (!view || view->model()->rowCount() == 0)
        return nullptr;
    const QRect row = view->visualRect(view->model()->index(0, 2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    return records;
}

struct ReachCase {
    const char *name;
    Opener open;
    // The control that leaves, and the widget that must be gone after it
    // (the screen itself when null).
    const char *closer;
    const char *goneName;
    // A dialog over a bright screen dims the page behind it.
    bool dimmed = false;
};

const QList<ReachCase> &reachCases()
{
    static const QList<ReachCase> cases = {
        {"menu", menu, "cancelLabel", nullptr},
        {"network", fromMenu("networkLabel", "NetworkParameterForm"), "cancelLabel", nullptr},
        {"network platform page",
         then(fromMenu("networkLabel", "NetworkParameterForm"), "NetworkParameterForm", "vlabNext",
              "NetworkParameterForm"),
         "cancelLabel", nullptr},
        {"factory", fromMenu("factoryLabel", "FactoryParameterForm"), "cancelLabel", nullptr},
        {"gun settings", fromMenu("userLabel", "UserParameterForm"), "cancelLabel", nullptr},
        {"records from the menu", fromMenu("vlabFostory", "ChargeRecordForm"), "cancelLabel", nullptr},
        {"record details",
         [](mainwidget &w) {
             QWidget *r = fromMenu("vlabFostory", "ChargeRecordForm")(w);
             return r ? tableRow(r) : nullptr;
         },
         "vlabList", "pFrameMiddle"},
        {"chart from the menu's records",
         then(fromMenu("vlabFostory", "ChargeRecordForm"), "ChargeRecordForm", "vlabFeeCharts", "FeeRateChartsForm"),
         "cancelLabel", nullptr},
        {"records from home", homeRecords, "cancelLabel", nullptr},
        {"chart from home's records", then(homeRecords, "ChargeRecordForm", "vlabFeeCharts", "FeeRateChartsForm"),
         "cancelLabel", nullptr},
        {"energy totals", fromMenu("vlabPower", "AccumulatedPowerForm"), "cancelLabel", nullptr},
        {"maintenance", fromMenu("vlabMaintain", "MaintainSetForm"), "cancelLabel", nullptr},
        {"alarms", fromMenu("vlaAlarm", "AlarmRecordForm"), "cancelLabel", nullptr},
        {"module information", revealedInMenu("pSwitchDebug", "vlabModuleInfo", "ModuleInformationForm"), "cancelLabel",
         nullptr},
        {"insulation", revealedInMenu("pSwitchInsulDete", "vlabInsulDete", "InsulationDetectionForm"), "cancelLabel",
         nullptr},
        {"manual charging", revealedInMenu("pSwitchButton", "blindchargeLabel", "BlindChargeSetForm"), "cancelLabel",
         nullptr},
        {"date and time",
         then(fromMenu("factoryLabel", "FactoryParameterForm"), "FactoryParameterForm", "vlabCalibration",
              "SetDatetimeForm"),
         "pCancelBtn", nullptr},
        {"settings passwords",
         then(fromMenu("factoryLabel", "FactoryParameterForm"), "FactoryParameterForm", "vlabHmiPassword",
              "PasswordSetForm"),
         "pCancelBtn", nullptr},
        {"language",
         then(fromMenu("factoryLabel", "FactoryParameterForm"), "FactoryParameterForm", "vlabLanguageSet",
              "LanguageSetForm"),
         "OK", nullptr, true},
        {"restart question",
         then(fromMenu("factoryLabel", "FactoryParameterForm"), "FactoryParameterForm", "vlabReset", "ConfirmMsgForm"),
         "pCancelBtn", nullptr, true},
        {"authorisation list",
         then(fromMenu("factoryLabel", "FactoryParameterForm"), "FactoryParameterForm", "vlabAuthList",
              "SetAuthListForm"),
         "cancelLabel", nullptr},
        {"start page", startPage, "pTimerBtn", nullptr},
        {"start password prompt", then(startPage, "QRcodeOrSwipeCard", "vLabPassStart", "AccountForm"), "pCancelBtn",
         nullptr, true},
        {"charging strategy", then(startPage, "QRcodeOrSwipeCard", "vLabStrategicMode", "StrategicModeSelForm"),
         "pTimerBtn", nullptr, true},
        {"vehicle start question", then(startPage, "QRcodeOrSwipeCard", "vLabVINStart", "ConfirmMsgForm"), "pCancelBtn",
         nullptr},
        {"starting screen", tileAt(WORK_STARTING, "ChargeStartingForm"), "cancelLabel", nullptr},
        {"refused start", tileAt(WORK_START_FAILED, "ShowReasonForm"), "OK", nullptr},
        {"bill", bill, "cancelLabel", nullptr},
        {"settings password prompt", gearPrompt, "pCancelBtn", nullptr, true},
        {"maintenance question", maintenanceQuestion, "pCancelBtn", nullptr, true},
        {"date of a wrong clock", clockWrong, "OK", nullptr},
        {"in-charge screen", inCharge, "MReturnHome", nullptr},
        {"chart from the in-charge screen", then(inCharge, "ZulChagringForm", "vlabChart", "FeeRateChartsForm"),
         "cancelLabel", nullptr},
        {"stop password prompt", then(inCharge, "ZulChagringForm", "vlabEnd", "AccountForm"), "pCancelBtn", nullptr,
         true},
        {"meter write question of the gun settings",
         then(fromMenu("userLabel", "UserParameterForm"), "UserParameterForm", "vlabEleDataWrite", "ConfirmMsgForm"),
         "pCancelBtn", nullptr, true},
        {"meter write question of the maintenance",
         then(fromMenu("vlabMaintain", "MaintainSetForm"), "MaintainSetForm", "vlabEleDataWrite", "ConfirmMsgForm"),
         "pCancelBtn", nullptr, true},
        {"APN question",
         then(fromMenu("networkLabel", "NetworkParameterForm"), "NetworkParameterForm", "pSwitchAPNEnable",
              "ConfirmMsgForm"),
         "pCancelBtn", nullptr, true},
    };
    return cases;
}

} // namespace

// One screen opened on a fresh main window, checked and left.
void ScreenReach::check(const ReachCase &c, int lang)
{
    iswichSetCVDEnable = OVERLAY_NONE;
    iIsFromMainUI = 0;
    for (int g = 1; g <= 2; ++g)
        setGun(g, 0, WORK_IDLE);
    gun(0)->updateGunData([](Gun_Data_struct &d) { d.CCM_PileByte = 0; });
    // a start page left open under its dialog keeps the card for its gun
    card->set_Card_Gun_No(0, 0);
    // the home screen offers the charge records
    auto w = build(
        QStringLiteral(
            "[SYS]\nQun_Cnt=2\nlanguage=%1\npassword_start_en=1\nvin_start_en=1\n[OCPP16]\nkyb_ocpp16_addition=1\n")
            .arg(lang));
    w->setGeometry(0, 0, uitest::kScreenWidth, uitest::kScreenHeight);
    w->show();
    // the insulation check is offered on this pile
    g_SYS_pileparam[0].Insulation_selfcheck_en = 1;
    tick(*w);
    QWidget *screen = c.open(*w);
    ASSERT_NE(screen, nullptr) << "not opened";
    QApplication::processEvents();
    if (c.dimmed) {
        DialogBackdrop *backdrop = DialogBackdrop::of(screen);
        EXPECT_TRUE(backdrop && backdrop->isVisible()) << "no dimmed page behind the dialog";
    }
    const QStringList faults = unreachable(screen);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();

    QWidget *closer = reveal(screen, c.closer);
    ASSERT_NE(closer, nullptr) << "no shown " << c.closer;
    EXPECT_TRUE(tap(closer)) << c.closer << " not reached by a tap";
    QWidget *gone = c.goneName ? screen->findChild<QWidget *>(QLatin1String(c.goneName)) : screen;
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->isVisibleTo(w.get())) << "still shown after " << c.closer;
}

TEST_F(ScreenReach, EveryControlIsInsideUncoveredAndEveryScreenIsLeftByATap)
{
    for (int lang = 0; lang < uitest::languageCount(); ++lang) {
        for (const ReachCase &c : reachCases()) {
            SCOPED_TRACE(QStringLiteral("%1, language %2").arg(QLatin1String(c.name)).arg(lang).toStdString());
            check(c, lang);
        }
    }
}
