/*
 * Shows one gun's energy for a chosen year and month, as two totals and a table of days.
 * iGunIndex, iYear and iMonth hold the selection that the queries use; text typed into the year
 * and month entries counts only once checkDatefromUI has accepted it. A touch on an entry opens
 * the number keyboard, whose result comes back to ReceiveValueFromKeyBoard under the entry's name
 * and leads to a reload or to a new meter base. With bDebugEnable set, initUIText also shows the
 * clear button and the replace entry.
 */
#include "AccumulatedPowerForm.h"

#include "CDb.h"
#include "EnergyTotals.h"
#include "RecordCombo.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "widgets/NamedTexts.h"
#include "widgets/ReadingTable.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QTableWidget>

namespace {

constexpr int kGunListItemHeight = 30;
constexpr int kEntryIndent = 10;
// Energy-history queries: the year and month totals, one day.
constexpr int kTotalsMode = 0;
constexpr int kDayMode = 1;
// The clear deletes every new-data row of the gun (the date is not used).
constexpr unsigned char kDeleteAllOfGun = 1;
const char kAnyDate[] = "1970-01-01";

// Each name is the entry's object name, its rectangle key and the name under which the keyboard
// returns a value, so all three uses must stay the same.
const char kYearEntry[] = "vlabYearSelValue";
const char kMonthEntry[] = "vlabMonthSelValue";
const char kReplaceEntry[] = "vlabReserveValue";

const ThemeKey key("AccumulatedPowerForm");

// Takes the day from the program's clock, tcu::clock(), in local time, not from
// QDate::currentDate().
QDate today() { return QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs()).date(); }

} // namespace

AccumulatedPowerForm::AccumulatedPowerForm(QWidget *parent) : IAccumulatedPowerForm(parent)
{
    screenlook::frameScreen(this, QStringLiteral("AccumulatedPowerForm"),
                            SpecSetting::getRect(key("AccumulatedPowerForm")));
    setObjectName(QStringLiteral("AccumulatedPowerForm"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    // A negative count from the theme becomes 0, which leaves an empty table.
    iRowCount = qMax(0, SpecSetting::getMaxNumSize(key("iRowCount")));
    iColumnCount = qMax(0, SpecSetting::getMaxNumSize(key("iColumnCount")));
    // Guns count from 1. setupUI selects the list row from this value, so it has to be set before
    // that call.
    iGunIndex = 1;
    bDebugEnable = false;
    if (TransmitSignals *t = TransmitSignals::GetInstance())
        connect(this, &AccumulatedPowerForm::returnMessage, t, &TransmitSignals::sigReForErrorMessage);
    // setupUIValue writes into labels that setupUI creates, so the order is fixed.
    setupUI();
    setupUIValue();
}

AccumulatedPowerForm::~AccumulatedPowerForm() = default;

// The name is both object name and rectangle key; align gives the horizontal part only, as
// vertical centring is added here.
QLabel *AccumulatedPowerForm::makeLabel(const char *name, Qt::Alignment align)
{
    return screenlook::addLabel(pFrame, QLatin1String(name), key(name), key("FontStyle"), align | Qt::AlignVCenter);
}

// Makes a value that can be touched and edited. It has to be a child of pFrame, because
// on_TouchLabel_clicked and ReceiveValueFromKeyBoard look it up there by name.
TouchLabel *AccumulatedPowerForm::makeEntry(const char *name)
{
    auto *entry = new TouchLabel(QLatin1String(name), pFrame);
    entry->setGeometry(SpecSetting::getRect(key(name)));
    entry->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ChargeRecordForm/vEdSerialNo")));
    // Replaces the centring that the TouchLabel constructor has set.
    entry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    entry->setIndent(kEntryIndent); // clear of the rounded border
    connect(entry, &TouchLabel::clicked, this, &AccumulatedPowerForm::on_TouchLabel_clicked);
    return entry;
}

void AccumulatedPowerForm::setupUI()
{
    pFrame =
        screenlook::addPanel(this, QStringLiteral("pFrame"), key("pFrame"), key("pFrame"), QFrame::StyledPanel, false);

    cancelLabel = screenlook::addCancelLabel(this, QStringLiteral("ParameterSetForm/cancelLabel"));
    connect(cancelLabel, &TouchLabel::clicked, this, [this] {
        keyboards::close(pCNumKeyBoardDialog);
        close();
    });

    vlabGunNo = makeLabel("vlabGunNo", Qt::AlignLeft);
    // With 2 guns the list gets a height of 30 * 3 = 90 and room for 3 visible items, one more
    // than there are guns.
    const int guns = g_SYS_pileparam[DC_AC_mode].Qun_Cnt;
    vcomGunNo =
        recordcombo::add(pFrame, QStringLiteral("vcomGunNo"), key("vcomGunNo"), kGunListItemHeight * (guns + 1));
    vcomGunNo->setMaxVisibleItems(guns + 1);
    recordcombo::fillGuns(vcomGunNo, QString());
    vcomGunNo->setCurrentIndex(iGunIndex - 1);
    // Connected only after the list is filled and its row selected: the slot reloads pLeftView,
    // which is not created until further down.
    connect(vcomGunNo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AccumulatedPowerForm::on_vcomGunNo_changed);

    FrameLineTop1 = screenlook::addLine(pFrame, key("FrameLineTop1"));

    vlabYear = makeLabel("vlabYear", Qt::AlignLeft);
    vlabYearValue = makeLabel("vlabYearValue", Qt::AlignRight);
    vlabMonth = makeLabel("vlabMonth", Qt::AlignLeft);
    vlabMonthValue = makeLabel("vlabMonthValue", Qt::AlignRight);
    vlabYearSel = makeLabel("vlabYearSel", Qt::AlignHCenter);
    vlabYearSelValue = makeEntry(kYearEntry);
    vlabMonthSel = makeLabel("vlabMonthSel", Qt::AlignHCenter);
    vlabMonthSelValue = makeEntry(kMonthEntry);

    pLeftView =
        screenlook::addReadingTable(pFrame, key, QStringLiteral("pLeftView"),
                                    QStringLiteral("ChargeRecordForm/pRecordView"), iRowCount, iColumnCount, iRowCount);

    vBtnClear = new TouchButton(pFrame);
    vBtnClear->setObjectName(QStringLiteral("vBtnClear"));
    vBtnClear->setGeometry(SpecSetting::getRect(key("vBtnClear")));
    vBtnClear->setFocusPolicy(Qt::NoFocus);
    connect(vBtnClear, &TouchButton::clicked, this, &AccumulatedPowerForm::on_vBtnClear_clicked);

    vlabReserve = makeLabel("vlabReserve", Qt::AlignHCenter);
    vlabReserve->setWordWrap(true);
    vlabReserveValue = makeEntry(kReplaceEntry);
}

void AccumulatedPowerForm::setupUIValue()
{
    // Starts with the current month and zero totals; the real totals are read later, in
    // PutDataToTableView.
    const QDate now = today();
    iYear = now.year();
    iMonth = now.month();
    vlabYearValue->setText(energytotals::kWhText(0) + QStringLiteral(" kWh"));
    vlabMonthValue->setText(energytotals::kWhText(0) + QStringLiteral(" kWh"));
    vlabYearSelValue->setText(QString::number(iYear));
    vlabMonthSelValue->setText(QString::number(iMonth));
    // These three stay hidden until initUIText shows them according to bDebugEnable.
    vBtnClear->hide();
    vlabReserve->hide();
    vlabReserveValue->hide();
    showReplaceBase();
}

void AccumulatedPowerForm::initUIText()
{
    const QFont caption = SpecSetting::getFont(key("textsize2"));
    const QFont value = SpecSetting::getFont(key("textsize3"));
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    for (QLabel *l : {vlabGunNo, vlabYear, vlabMonth, vlabYearSel, vlabMonthSel, vlabReserve})
        l->setFont(caption);
    // The casts give the list a single element type; the loop could not deduce one from mixed
    // pointer types.
    for (QWidget *w : {static_cast<QWidget *>(vcomGunNo), static_cast<QWidget *>(vlabYearValue),
                       static_cast<QWidget *>(vlabMonthValue), static_cast<QWidget *>(vlabYearSelValue),
                       static_cast<QWidget *>(vlabMonthSelValue), static_cast<QWidget *>(vlabReserveValue)})
        w->setFont(value);
    pLeftView->setFont(SpecSetting::getFont(key("textsize5")));
    vBtnClear->setFont(SpecSetting::getFont(key("textsize4")));

    screenlook::nameTexts(key, {vlabGunNo, vlabYear, vlabMonth, vlabYearSel, vlabMonthSel, vlabReserve, vBtnClear});

    vBtnClear->setVisible(bDebugEnable);
    // Reloads the figures for the selection as it stands; iYear and iMonth are not set back to
    // today.
    PutDataToTableView();
    showReplaceBase();
    vlabReserve->setVisible(bDebugEnable);
    vlabReserveValue->setVisible(bDebugEnable);
}

// Refills both totals and the whole table from iGunIndex, iYear and iMonth, so callers change
// these first and call this afterwards.
void AccumulatedPowerForm::PutDataToTableView()
{
    // Deletes the old cell items but keeps the rows and columns.
    pLeftView->clearContents();

    int yearWh = 0;
    int monthWh = 0;
    int dayWh = 0;
    // Only the year and month results are used from this query; dayWh is passed because the call
    // takes it.
    CDb::GetCalculate_Power(iYear, iMonth, 1, iGunIndex, yearWh, monthWh, dayWh, kTotalsMode);
    vlabYearValue->setText(energytotals::kWhText(yearWh) + QStringLiteral(" kWh"));
    vlabMonthValue->setText(energytotals::kWhText(monthWh) + QStringLiteral(" kWh"));

    const QString captions = QStringLiteral("AccumulatedPowerForm.table_h_headers");
    const energytotals::Grid grid =
        energytotals::dayTable(iYear, iMonth, iRowCount, iColumnCount, today(), SpecSetting::getMsgItem(captions, 0),
                               SpecSetting::getMsgItem(captions, 1), [this](int day) {
                                   // Runs one query for each day that dayTable asks for. Here year
                                   // and month only receive results that are dropped, and wh
                                   // starts at 0, so a query that writes nothing counts as 0.
                                   int year = 0;
                                   int month = 0;
                                   int wh = 0;
                                   CDb::GetCalculate_Power(iYear, iMonth, day, iGunIndex, year, month, wh, kDayMode);
                                   return wh;
                               });
    for (int r = 0; r < grid.size(); ++r) {
        for (int c = 0; c < grid[r].size(); ++c) {
            auto *item = new QTableWidgetItem(grid[r][c]);
            item->setTextAlignment(Qt::AlignCenter);
            // With no flags set, a cell can be neither selected nor edited.
            item->setFlags(Qt::NoItemFlags);
            // The table owns the item from here on, and the clearContents of the next reload
            // deletes it.
            pLeftView->setItem(r, c, item);
        }
    }
}

// Moves the typed year and month into the selection. A refused text is replaced by the last
// accepted number: if the month is refused while iMonth is 5, the label shows 5 again, the message
// goes out and the caller does not reload.
bool AccumulatedPowerForm::checkDatefromUI()
{
    // The check works on a copy, so a refused text leaves iYear as it was.
    int year = iYear;
    const bool yearOk = energytotals::acceptYear(vlabYearSelValue->text(), &year);
    if (yearOk)
        iYear = year;
    else
        vlabYearSelValue->setText(QString::number(iYear));
    int month = iMonth;
    const bool monthOk = energytotals::acceptMonth(vlabMonthSelValue->text(), &month);
    if (!monthOk)
        vlabMonthSelValue->setText(QString::number(iMonth));
    if (yearOk && monthOk) {
        iMonth = month;
        return true;
    }
    emit returnMessage(SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vMessage")));
    return false;
}

void AccumulatedPowerForm::on_TouchLabel_clicked(QString name)
{
    auto *target = pFrame->findChild<TouchLabel *>(name);
    if (!target)
        return;
    keyboards::made(pCNumKeyBoardDialog, SpecSetting::getRect(QStringLiteral("ChargeRecordForm/pCNumKeyBoardDialog")),
                    this, &AccumulatedPowerForm::ReceiveValueFromKeyBoard);
    // The name passed here comes back with the typed value, which lets the entries share one
    // keyboard and one receiving slot.
    keyboards::edit(pCNumKeyBoardDialog, name, target, QStringLiteral("ChargeRecordForm/vEdSerialNo"));
}

// Takes the keyboard's result for any entry. An empty value leaves the label's text alone, so for
// the year or month the text already shown is checked again and the table reloaded.
void AccumulatedPowerForm::ReceiveValueFromKeyBoard(QString name, QString value)
{
    TouchLabel *label = pFrame->findChild<TouchLabel *>(name);
    if (label && !value.isEmpty())
        label->setText(value);
    if (name == QLatin1String(kReplaceEntry)) {
        // A new meter base is handed to replaceMeterBase and returns at once, without the date
        // check and reload below.
        if (!value.isEmpty()) {
            replaceMeterBase(value);
            return;
        }
        showReplaceBase(); // an empty entry stores nothing
    }
    if (checkDatefromUI())
        PutDataToTableView();
}

void AccumulatedPowerForm::on_vBtnClear_clicked()
{
    // The button is hidden without bDebugEnable; this test also stops the deletion when the slot
    // is reached another way.
    if (!bDebugEnable)
        return;
    // Both calls are given the mode and the selected gun. The reload comes last, so the table is
    // read after the deletion.
    CDb::DeleteDBNewData(uint8_t(DC_AC_mode), uint8_t(iGunIndex), kDeleteAllOfGun, QLatin1String(kAnyDate));
    CDb::ClearConnect_DBData(DC_AC_mode, iGunIndex);
    PutDataToTableView();
}

void AccumulatedPowerForm::on_vcomGunNo_changed(int index)
{
    if (index < 0)
        return; // the list was emptied
    // Row 0 is gun 1, the reverse of the iGunIndex - 1 in setupUI.
    iGunIndex = index + 1;
    PutDataToTableView();
    // The replace entry is refreshed as well, because the selected gun has changed.
    showReplaceBase();
}
