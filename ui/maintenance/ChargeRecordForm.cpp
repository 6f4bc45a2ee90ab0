/*
 * Builds the screen for browsing stored charge records and runs its query and its paging. A filter
 * change, a mode switch or a typed value with good dates leads to GetDataFromDB, which keeps only
 * the ids of the matching records in recordIds. UpdateRecordMap then loads one page of them
 * through the single buffer chargeRecord into recordMap, where each record is a map of names to
 * texts. The list and the detail frame work from that page, by row. The widgets must exist before
 * a query, because it clears and refills them, and bUIReady holds back the queries of the combo
 * boxes until it is set.
 */
#include "ChargeRecordForm.h"

#include "CDb.h"
#include "ChargeRecordText.h"
#include "FeeRateChartsForm.h"
#include "PageTurn.h"
#include "RecordCombo.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "widgets/DragScroll.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"
#include "widgets/VerticalScrollArea.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPalette>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdio>

// A QPointer turns null when the form is destroyed, for instance together with its Qt parent, so
// the next Instance call builds a new form instead of using a dangling pointer.
QPointer<ChargeRecordForm> ChargeRecordForm::self;

namespace {

// Must agree with the cells array in InsertDataToListView and with the theme's iColumnWidth0 to
// iColumnWidth7.
constexpr int kListColumns = 8;
constexpr int kHeaderHeight = 60;
constexpr int kMinRowHeight = 48; // a row is a touch target
constexpr int kGunListItemHeight = 30;
constexpr int kOtherListHeight = 60;
// Query bounds of the unfiltered mode.
const QDate kUnfilteredFrom(2008, 1, 1);
// Filter indexes and their texts in the condition map.
constexpr int kUploaded = 1;

const ThemeKey key("ChargeRecordForm");

// The date comes from tcu::clock, not from QDate::currentDate, so the default range and the
// unfiltered end date follow the same clock as the program. The conversion gives local time, so
// the day changes at local midnight.
QDate today() { return QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs()).date(); }

// Both radio buttons share the style of vRadcondition; only the object name and the rect differ.
QRadioButton *addRadio(QWidget *parent, const QString &name, const QString &rectKey)
{
    auto *radio = new QRadioButton(parent);
    radio->setObjectName(name);
    radio->setGeometry(SpecSetting::getRect(rectKey));
    radio->setStyleSheet(SpecSetting::getStyle(key("vRadcondition")));
    radio->setAttribute(Qt::WA_TranslucentBackground);
    radio->setFocusPolicy(Qt::NoFocus);
    return radio;
}

} // namespace

// The first call passes the gun to the constructor; later calls reuse the form with its filters
// and last result. Storing iGunIndex alone does not filter by that gun, because a filtered
// GetDataFromDB reads the gun from the combo box again; selectGun moves the combo box as well.
ChargeRecordForm *ChargeRecordForm::Instance(int gun, QWidget *parent)
{
    if (!self) {
        self = new ChargeRecordForm(gun, parent);
    } else {
        self->setParent(parent);
        // QWidget::setParent resets the window flags, so the frameless hint has to be added again
        // after each change of parent.
        self->setWindowFlags(self->windowFlags() | Qt::FramelessWindowHint);
        self->hide(); // until the opener shows it, also under a hidden parent
        self->iGunIndex = gun;
    }
    // Only the settings menu grants the clear, after its own call.
    self->bClearEnable = false;
    return self;
}

// chargeRecord is allocated once and reused as the buffer for each record read, so its contents
// hold only until the next loadRecord. Messages leave through returnMessage, which is wired to
// TransmitSignals here, so openers need not connect it themselves.
ChargeRecordForm::ChargeRecordForm(int gun, QWidget *parent)
    : IChargeRecordForm(parent), iGunIndex(gun), chargeRecord(std::make_unique<Gun_Data_record>())
{
    screenlook::frameScreen(this, QStringLiteral("ChargeRecordForm"), SpecSetting::getRect(key("ChargeRecordForm")));
    setObjectName(QStringLiteral("ChargeRecordForm"));
    connect(this, &ChargeRecordForm::returnMessage, TransmitSignals::GetInstance(),
            &TransmitSignals::sigReForErrorMessage);
    setupUI();
}

ChargeRecordForm::~ChargeRecordForm() = default;

// The name does double duty as object name and as theme key of the rect, so renaming a label here
// also means renaming its theme entry.
QLabel *ChargeRecordForm::makeLabel(QWidget *parent, const QString &name, Qt::Alignment align, const QString &styleKey)
{
    return screenlook::addLabel(parent, name, key(name), styleKey, align);
}

TouchButton *ChargeRecordForm::makeButton(QWidget *parent, const QString &name)
{
    return screenlook::addButton(parent, name, key(name));
}

// Builds the screen once, from the constructor. The dates are set first because the date row is
// built from them.
void ChargeRecordForm::setupUI()
{
    const QDate now = today();
    // The default range runs from the first of the current month to today: on 17 March 2024 it is
    // {2024, 3, 1, 2024, 3, 17}.
    m_dates = {now.year(), now.month(), 1, now.year(), now.month(), now.day()};
    // While this is false the combo handlers only store their index and do not query, so they
    // cannot reach widgets that are still to be built.
    bUIReady = false;

    // The three frames are taller than the screen together: they scroll
    // under the fixed button row.
    vQScrollArea = new VerticalScrollArea(this);
    vQScrollArea->setObjectName(QStringLiteral("vQScrollArea"));
    vQScrollArea->setGeometry(SpecSetting::getRect(key("vQScrollArea")));
    vQScrollArea->setFrameShape(QFrame::NoFrame);
    vQScrollArea->setStyleSheet(QStringLiteral("background:transparent;"));
    m_content = new QWidget();
    m_content->setObjectName(QStringLiteral("vQScrollContent"));

    // Filter and list frames come first because the height of the scrolled content is taken from
    // the list frame. QRect::bottom() is the last pixel inside, hence the added one: a frame at y
    // 300 with height 500 has bottom 799 and needs 800 pixels.
    setupFrameTopUI();
    setupFrameBottomUI();
    // The filter and the list fill the area; the detail frame is a page of
    // its own in the same place, opened by a tap on a record.
    m_content->setMinimumSize(vQScrollArea->width(), pFrameBottom->geometry().bottom() + 1);
    vQScrollArea->setWidget(m_content);
    // Built after the content's minimum size is taken, so the detail frame does not enter into it.
    setupFrameMiddleUI();
    pFrameMiddle->hide();

    cancelLabel = screenlook::addCancelLabel(this, key("cancelLabel"));
    connect(cancelLabel, &TouchLabel::clicked, this, &ChargeRecordForm::on_cancelLabel_clicked);

    // With iScreen_size 0 the two buttons belong to the form itself and stay in place while the
    // area scrolls; otherwise they sit in the filter frame and scroll with it. Their theme rects
    // are relative to whichever parent is chosen.
    QWidget *buttonParent = iScreen_size == 0 ? static_cast<QWidget *>(this) : pFrameTop;
    vlabClearData = makeButton(buttonParent, QStringLiteral("vlabClearData"));
    vlabClearData->hide();
    connect(vlabClearData, &QPushButton::clicked, this, &ChargeRecordForm::on_vlabClearData_clicked);
    vlabFeeCharts = makeButton(buttonParent, QStringLiteral("vlabFeeCharts"));
    connect(vlabFeeCharts, &QPushButton::clicked, this, &ChargeRecordForm::on_vlabFeeCharts_clicked);
}

void ChargeRecordForm::setupFrameTopUI()
{
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const QString labelStyle = key("vlabSerialNo");

    pFrameTop = screenlook::addPanel(m_content, QStringLiteral("pFrameTop"), key("pFrameTop"), key("pFrameTop"));

    vRadcondition = addRadio(pFrameTop, QStringLiteral("vRadcondition"), key("vRadcondition"));
    // Checked before the group is connected, and idClicked reports clicks only, so this starts no
    // query. It matches the initial kModeFiltered of iConditionMode.
    vRadcondition->setChecked(true);
    vRadUncondition = addRadio(pFrameTop, QStringLiteral("vRadUncondition"), key("vRadUncondition"));
    vRadGroup = new QButtonGroup(pFrameTop);
    vRadGroup->setExclusive(true);
    // The button ids are the mode constants themselves, so on_vRadGroup_click receives the mode
    // directly.
    vRadGroup->addButton(vRadcondition, kModeFiltered);
    vRadGroup->addButton(vRadUncondition, kModeUnfiltered);
    connect(vRadGroup, &QButtonGroup::idClicked, this, &ChargeRecordForm::on_vRadGroup_click);

    FrameLineTop1 = screenlook::addLine(pFrameTop, key("FrameLineTop1"));

    vlabGunNo = makeLabel(pFrameTop, QStringLiteral("vlabGunNo"), left, key("vlabGunNo"));
    // The popup gets one item height per gun plus one for index 0, which stands for no particular
    // gun: two guns give 30 * 3 = 90. The rect key is spelt vcomGunNo, unlike the object name, and
    // has to match the theme.
    vComGunNo = recordcombo::add(pFrameTop, QStringLiteral("vComGunNo"), key("vcomGunNo"),
                                 kGunListItemHeight * (g_SYS_pileparam[DC_AC_mode].Qun_Cnt + 1));

    vlabSerialNo = makeLabel(pFrameTop, QStringLiteral("vlabSerialNo"), left, key("vlabSerialNo"));
    vlabSerialNo->hide();
    // The field is hidden here, yet its text still goes into each filtered query as iUserId, so
    // whatever it holds affects the result.
    vEdSerialNo = new TouchLabel(QStringLiteral("vEdSerialNo"), pFrameTop);
    vEdSerialNo->setGeometry(SpecSetting::getRect(key("vEdSerialNo")));
    vEdSerialNo->setStyleSheet(SpecSetting::getStyle(key("vEdSerialNo")));
    vEdSerialNo->setAlignment(right);
    vEdSerialNo->hide();
    connect(vEdSerialNo, &TouchLabel::clicked, this, &ChargeRecordForm::on_vEdSerialNo_clicked);

    m_dateRow = recorddates::addRow(pFrameTop, key, {labelStyle, key("vEdSerialNo"), Qt::AlignCenter}, m_dates);
    // All date fields share one slot with vEdSerialNo; the slot tells them apart by the name that
    // clicked carries.
    for (TouchLabel *field : m_dateRow.fields)
        connect(field, &TouchLabel::clicked, this, &ChargeRecordForm::on_vEdSerialNo_clicked);

    vlabUpload = makeLabel(pFrameTop, QStringLiteral("vlabUpload"), left, labelStyle);
    vComUpload = recordcombo::add(pFrameTop, QStringLiteral("vComUpload"), key("vComUpload"), kOtherListHeight);
    vlabBMSSinDou = makeLabel(pFrameTop, QStringLiteral("vlabBMSSinDou"), left, labelStyle);
    vlabBMSSinDou->setWordWrap(true);
    vComBMSSinDou =
        recordcombo::add(pFrameTop, QStringLiteral("vComBMSSinDou"), key("vComBMSSinDou"), kOtherListHeight);

    vlabChargeFee = makeLabel(pFrameTop, QStringLiteral("vlabChargeFee"), left, labelStyle);
    vlabChargeFeeValue = makeLabel(pFrameTop, QStringLiteral("vlabChargeFeeValue"), Qt::AlignCenter, labelStyle);
    vlabChargeFeeUnit = makeLabel(pFrameTop, QStringLiteral("vlabChargeFeeUnit"), right, labelStyle);
    vlabChargeFeeUnit->setWordWrap(true);

    // The combo boxes are filled before an index is set, since an empty one has no item to select.
    // The handlers are connected last, so these first selections do not reach them.
    fillCombos();
    vComGunNo->setCurrentIndex(iGunIndex);
    vComUpload->setCurrentIndex(0);
    vComBMSSinDou->setCurrentIndex(0);
    connect(vComGunNo, qOverload<int>(&QComboBox::currentIndexChanged), this, &ChargeRecordForm::on_vComGunNo_changed);
    connect(vComUpload, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ChargeRecordForm::on_vComUpload_changed);
    connect(vComBMSSinDou, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ChargeRecordForm::on_vComBMSSinDou_changed);
}

// Refilling is not silent once the handlers are connected: clear() reports index -1 and the first
// added item reports 0, so the stored upload and single or double gun choices fall back to 0, and
// each change queries if bUIReady is set. A caller that wants to keep the choices has to save and
// restore them.
void ChargeRecordForm::fillCombos()
{
    recordcombo::fillGuns(vComGunNo, key.text("vComGunNo"));
    vComUpload->clear();
    vComUpload->addItems(SpecSetting::getMsgList(QStringLiteral("ChargeRecordForm.vComUpload")));
    vComBMSSinDou->clear();
    vComBMSSinDou->addItems(SpecSetting::getMsgList(QStringLiteral("ChargeRecordForm.vComBMSSinDou")));
}

void ChargeRecordForm::setupFrameBottomUI()
{
    pFrameBottom =
        screenlook::addPanel(m_content, QStringLiteral("pFrameBottom"), key("pFrameBottom"), key("pFrameBottom"));

    m_model = new QStandardItemModel(0, kListColumns, this);
    pRecordView = new QTableView(pFrameBottom);
    pRecordView->setObjectName(QStringLiteral("pRecordView"));
    pRecordView->setGeometry(SpecSetting::getRect(key("pRecordView")));
    pRecordView->setStyleSheet(SpecSetting::getStyle(key("pRecordView")));
    pRecordView->setModel(m_model);
    pRecordView->setSelectionBehavior(QAbstractItemView::SelectRows);
    pRecordView->setSelectionMode(QAbstractItemView::SingleSelection);
    pRecordView->setShowGrid(false);
    pRecordView->setAlternatingRowColors(true);
    // The page's rows scroll in the list, by the bar or by a drag.
    pRecordView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pRecordView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pRecordView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    pRecordView->verticalScrollBar()->setStyleSheet(SpecSetting::getStyle(key("pRecordViewScrollBar")));
    m_listDrag = new DragScroll(pRecordView);
    pRecordView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pRecordView->setWordWrap(true);
    pRecordView->setFocusPolicy(Qt::NoFocus);
    pRecordView->setAttribute(Qt::WA_TranslucentBackground);
    QHeaderView *header = pRecordView->horizontalHeader();
    header->setFixedHeight(kHeaderHeight);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStyleSheet(SpecSetting::getStyle(key("pRecordViewHeader")));
    pRecordView->verticalHeader()->hide();
    // The hidden vertical header still sets the row heights: rows grow with word-wrapped cells but
    // do not fall below kMinRowHeight.
    pRecordView->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    pRecordView->verticalHeader()->setMinimumSectionSize(kMinRowHeight);
    // Has to come after setModel, which gives the view a new selection model; an earlier
    // connection would stay on the old one. The current row changes on the press and clicked comes
    // on the release, so the details are already those of the tapped row when showDetails runs. A
    // tap on the row that is already current still opens them, as clicked does not depend on a
    // change.
    connect(pRecordView->selectionModel(), &QItemSelectionModel::currentChanged, this, &ChargeRecordForm::ItemSelect);
    connect(pRecordView, &QTableView::clicked, this, &ChargeRecordForm::showDetails);

    vlabPrevPage = makeButton(pFrameBottom, QStringLiteral("vlabPrevPage"));
    connect(vlabPrevPage, &QPushButton::clicked, this, &ChargeRecordForm::on_vlabPrevPage_clicked);
    vlabNextPage = makeButton(pFrameBottom, QStringLiteral("vlabNextPage"));
    connect(vlabNextPage, &QPushButton::clicked, this, &ChargeRecordForm::on_vlabNextPage_clicked);
    const QString labelStyle = key("vlabSerialNo");
    vlabPageValue =
        makeLabel(pFrameBottom, QStringLiteral("vlabPageValue"), Qt::AlignRight | Qt::AlignVCenter, labelStyle);
    vlabPageText1 = makeLabel(pFrameBottom, QStringLiteral("vlabPageText1"), Qt::AlignCenter, labelStyle);
    vlabPageText1->setText(QStringLiteral("/"));
    vlabTotalPageValue =
        makeLabel(pFrameBottom, QStringLiteral("vlabTotalPageValue"), Qt::AlignLeft | Qt::AlignVCenter, labelStyle);
    vlabPageValue->setText(QString::number(iCurPage));
    vlabTotalPageValue->setText(QString::number(iTotalPage));
    // Nothing on a row says it opens: the list says so beside its pages.
    vlabRowHint = makeLabel(pFrameBottom, QStringLiteral("vlabRowHint"), Qt::AlignRight | Qt::AlignVCenter, labelStyle);
}

// Either branch reaches on_vComGunNo_changed, which queries only once bUIReady is set.
void ChargeRecordForm::selectGun(int gun)
{
    iGunIndex = gun;
    if (vComGunNo->currentIndex() == gun)
        on_vComGunNo_changed(gun); // the same index emits no change, the opener still expects its query
    else
        vComGunNo->setCurrentIndex(gun);
}

// ---- filters --------------------------------------------------------------

void ChargeRecordForm::on_vEdSerialNo_clicked(QString name)
{
    // The user number needs the full keyboard and the date parts the numeric one. Each branch
    // closes the other keyboard first, so that two are not open over the form at once.
    if (name == QLatin1String("vEdSerialNo")) {
        keyboards::close(pCNumKeyBoardDialog);
        keyboards::made(pCfullKeyBoardDialog, SpecSetting::getRect(key("pCfullKeyBoardDialog")), this,
                        &ChargeRecordForm::ReceiveValueFromKeyBoard)
            ->initUIText();
        keyboards::edit(pCfullKeyBoardDialog, name, vEdSerialNo, key("vEdSerialNo"));
        return;
    }
    // A name that matches no date field leaves the open keyboard and the fields as they are.
    TouchLabel *field = recorddates::fieldNamed(m_dateRow.fields, name);
    if (!field)
        return;
    keyboards::close(pCfullKeyBoardDialog);
    keyboards::made(pCNumKeyBoardDialog, SpecSetting::getRect(key("pCNumKeyBoardDialog")), this,
                    &ChargeRecordForm::ReceiveValueFromKeyBoard);
    keyboards::edit(pCNumKeyBoardDialog, name, field, key("vEdSerialNo"));
}

// Stores the typed text in its field, then checks the dates whichever field was edited. If they
// fail, no query runs and the list keeps the previous result.
void ChargeRecordForm::ReceiveValueFromKeyBoard(QString name, QString value)
{
    if (name == QLatin1String("vEdSerialNo"))
        vEdSerialNo->setText(value);
    else
        recorddates::typeInto(m_dateRow.fields, name, value);
    if (checkDatefromUI())
        GetDataFromDB();
}

// dateStart and dateEnd change only when the check passes. A following GetDataFromDB computes them
// again from m_dates, not from the text of the fields, so m_dates is what decides the range.
bool ChargeRecordForm::checkDatefromUI()
{
    const recorddates::Check check = recorddates::checkFields(m_dateRow.fields, m_dates);
    if (check.ok) {
        dateStart = check.start;
        dateEnd = check.end;
        return true;
    }
    emit returnMessage(SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vMessage")));
    return false;
}

// Switching modes disables the filter widgets but leaves their values alone, so going back to the
// filtered mode repeats the earlier filter. The query runs at once, without looking at bUIReady.
void ChargeRecordForm::on_vRadGroup_click(int id)
{
    iConditionMode = id == kModeFiltered ? kModeFiltered : kModeUnfiltered;
    const bool filtered = iConditionMode == kModeFiltered;
    vComGunNo->setEnabled(filtered);
    vEdSerialNo->setEnabled(filtered);
    for (TouchLabel *field : m_dateRow.fields)
        field->setEnabled(filtered);
    vComUpload->setEnabled(filtered);
    vComBMSSinDou->setEnabled(filtered);
    GetDataFromDB();
}

// The stored index also decides in loadRecord how single records are fetched.
void ChargeRecordForm::on_vComGunNo_changed(int index)
{
    iGunIndex = index;
    if (bUIReady)
        GetDataFromDB();
}

void ChargeRecordForm::on_vComUpload_changed(int index)
{
    iUploadeIndex = index;
    if (bUIReady)
        GetDataFromDB();
}

void ChargeRecordForm::on_vComBMSSinDou_changed(int index)
{
    iBMSSinDou = index;
    if (bUIReady)
        GetDataFromDB();
}

// ---- query, page load, list -------------------------------------------------

void ChargeRecordForm::GetDataFromDB()
{
    // Old values go first, so that an empty result does not leave the details of an earlier record
    // on the screen.
    clearUI();
    iCurPage = 1;
    iTotalPage = 1;

    QMap<QString, QString> condition;
    if (iConditionMode == kModeFiltered) {
        // Read from the combo box again, so a gun stored by Instance does not count unless the
        // combo box shows it too.
        iGunIndex = vComGunNo->currentIndex();
        dateStart = recorddates::startDate(m_dates);
        dateEnd = recorddates::endDate(m_dates);
        condition.insert(QStringLiteral("iGunIndex"), QString::number(iGunIndex));
        condition.insert(QStringLiteral("iUserId"), vEdSerialNo->text());
        condition.insert(QStringLiteral("iUploadeIndex"), QString::number(iUploadeIndex));
        condition.insert(QStringLiteral("iBMSSinDou"), QString::number(iBMSSinDou));
    } else {
        // The unfiltered mode sends index 0 for each choice and an empty user number. The member
        // iGunIndex keeps its value, which is why loadRecord has to test the mode as well as the
        // gun.
        dateStart = kUnfilteredFrom;
        dateEnd = today();
        condition.insert(QStringLiteral("iGunIndex"), QStringLiteral("0"));
        condition.insert(QStringLiteral("iUserId"), QString());
        condition.insert(QStringLiteral("iUploadeIndex"), QStringLiteral("0"));
        condition.insert(QStringLiteral("iBMSSinDou"), QStringLiteral("0"));
    }
    condition.insert(QStringLiteral("dateStart"), dateStart.toString(QStringLiteral("yyyy-MM-dd")));
    condition.insert(QStringLiteral("dateEnd"), dateEnd.toString(QStringLiteral("yyyy-MM-dd")));

    // Only the ids are kept for the whole result; full records are read page by page, which bounds
    // the work and memory of a long history.
    recordIds.clear();
    QList<Data_record_LIST> list;
    CDb::GetCharge_EligibleData(list, DC_AC_mode, &condition, chargeRecord.get());
    for (const Data_record_LIST &item : list)
        recordIds.append(int(item.id));

    // Rounds up to whole pages: 23 records give 23 / 11 = 2 plus 1 for the remainder, so 3, while
    // 22 give 2. An empty result counts as one page, so the page display reads 1 / 1.
    const int n = recordIds.size();
    iTotalPage = n / iPageSize + (n % iPageSize ? 1 : 0);
    if (iTotalPage < 1)
        iTotalPage = 1;
    UpdateRecordMap();
}

// The record arrives in chargeRecord; the list argument is there only because the call takes one.
// A particular gun is passed along only in the filtered mode with a gun index above 0; otherwise
// the id alone selects the record.
void ChargeRecordForm::loadRecord(int id)
{
    QList<Data_record_LIST> unused;
    if (iConditionMode == kModeFiltered && iGunIndex > 0)
        CDb::GetCharge_record(unused, DC_AC_mode, CDb::CHARGE_MODE_ONE_OF_GUN, id, uint8_t(iGunIndex),
                              chargeRecord.get());
    else
        CDb::GetCharge_record(unused, DC_AC_mode, CDb::CHARGE_MODE_ONE, id, 0, chargeRecord.get());
}

// Loads the current page from recordIds without a new query. With 23 records, page 3 spans indexes
// 22 to 32, cut to 22, so one record is loaded. With none, iPageLast becomes -1, the loop is
// skipped and the map stays empty.
void ChargeRecordForm::UpdateRecordMap()
{
    const int n = recordIds.size();
    iPageFirst = iPageSize * (iCurPage - 1);
    iPageLast = iCurPage * iPageSize - 1;
    if (n - 1 < iPageLast)
        iPageLast = n - 1;
    recordMap.clear();
    if (n >= 1 && iPageFirst <= iPageLast) {
        for (int i = iPageFirst; i <= iPageLast; ++i) {
            loadRecord(recordIds.at(i));
            // The key is the row on the page, 0 to 10, and not the record id; the list rows rely
            // on this.
            recordMap.insert(i - iPageFirst, recordEntry(*chargeRecord, i - iPageFirst));
        }
    }
    // The details are filled before the list because InsertDataToListView ends by selecting
    // iCurRow, which must be settled by then.
    PutDataToFrameMid(0);
    InsertDataToListView();
}

QMap<QString, QString> ChargeRecordForm::recordEntry(const Gun_Data_record &r, int row) const
{
    // The record's numbers and texts under the names the list and the details read.
    // A plain aggregate copies each field: std::pair's constructor would
    // bind a reference to the packed record's unaligned members.
    struct NamedNumber {
        const char *name;
        qint64 value;
    };
    // "indexid" is the database id, while the "id" added below is the running number in the list.
    // The cast makes reservation_ID read as a signed number, so 0xFFFFFFFF becomes -1. The names
    // are looked up as plain text, so a misspelt one yields an empty string rather than an error.
    const NamedNumber numbers[] = {{"indexid", r.id},
                                   {"Gun_cn", r.Gun_cn},
                                   {"Authentication", r.Authentication},
                                   {"charger_OffLin_Flag", r.charger_OffLin_Flag},
                                   {"upload", r.upload},
                                   {"upload_times", r.upload_times},
                                   {"Stop_Type", r.Stop_Type},
                                   {"Stop_Why", r.Stop_Why},
                                   {"charging_flag", r.charging_flag},
                                   {"discharge", r.discharge},
                                   {"Startup", r.Startup},
                                   {"reservation_startCharge", r.reservation_startCharge},
                                   {"reservation_ID", int32_t(r.reservation_ID)},
                                   {"start_Energe", r.start_Energe},
                                   {"Start_Soc", r.Start_Soc},
                                   {"start_Energe_reverse", r.start_Energe_reverse},
                                   {"Energe_reverse_NOW", r.Energe_reverse_NOW},
                                   {"ChargePloy", r.ChargePloy},
                                   {"ChargePloyValue", r.ChargePloyValue},
                                   {"SOC", r.SOC},
                                   {"Energe_NOW", r.Energe_NOW},
                                   {"used_charging_reverse_Energe", r.used_charging_reverse_Energe},
                                   {"Charging_service_fee", r.Charging_service_fee},
                                   {"Charging_usage_fee", r.Charging_usage_fee},
                                   {"Charging_fee", r.Charging_fee},
                                   {"Fail_Code", r.Fail_Code},
                                   {"Stop_Code", r.Stop_Code},
                                   {"DblGunFlag", r.DblGunFlag},
                                   {"Max_GunTemp", r.MaxGunTemp},
                                   {"Min_GunTemp", r.MinGunTemp},
                                   {"EnergyUnknownAfter", r.EnergyUnknownAfter}};
    using recordtext::field;
    // Pairs serve here because each value is the result of field() and not a packed number itself.
    const std::pair<const char *, QString> texts[] = {{"parentIdTag", field(r.parentIdTag)},
                                                      {"start_Time", field(r.start_time)},
                                                      {"USER_ID", field(r.USER_ID)},
                                                      {"End_Time", field(r.End_Time)},
                                                      {"VIN", field(r.VIN)},
                                                      {"BatchID", field(r.BatchID)},
                                                      {"End_USER_ID", field(r.End_USER_ID)}};
    QMap<QString, QString> e;
    for (const auto &[name, value] : numbers)
        e.insert(QLatin1String(name), QString::number(value));
    for (const auto &[name, text] : texts)
        e.insert(QLatin1String(name), text);
    // The number the list shows the record under.
    e.insert(QStringLiteral("id"), QString::number(iPageSize * (iCurPage - 1) + row + 1));
    return e;
}

// Rebuilds the rows from recordMap, which must already hold the current page.
void ChargeRecordForm::InsertDataToListView()
{
    // removeRows keeps the columns and their headers; clear() on the model would drop them too.
    m_model->removeRows(0, m_model->rowCount());
    vlabPageValue->setText(QString::number(iCurPage));
    vlabTotalPageValue->setText(QString::number(iTotalPage));
    const int guns = g_SYS_pileparam[DC_AC_mode].Qun_Cnt;
    // QMap iterates in key order and the keys run from 0 without gaps, so each record lands on the
    // view row equal to its key. ItemSelect depends on that when it passes the view row on.
    for (auto it = recordMap.cbegin(); it != recordMap.cend(); ++it) {
        const int r = it.key();
        const QMap<QString, QString> &e = it.value();
        // The order here is the column order. The first cell counts through the whole result: row
        // 0 of page 2 shows 11 * 1 + 0 + 1 = 12. The upload text comes from the filter's own list,
        // item 1 for an uploaded record and item 2 for any other value, since index 0 there is the
        // unrestricted choice.
        const QString cells[kListColumns] = {
            QString::number(iPageSize * (iCurPage - 1) + r + 1),
            recordtext::gunLabel(e.value(QStringLiteral("Gun_cn")).toInt(),
                                 e.value(QStringLiteral("DblGunFlag")).toInt() != 0, guns),
            recordtext::timeText(e.value(QStringLiteral("start_Time"))),
            recordtext::timeText(e.value(QStringLiteral("End_Time"))),
            e.value(QStringLiteral("Start_Soc")),
            e.value(QStringLiteral("SOC")),
            recordtext::chargedKwh(e.value(QStringLiteral("start_Energe")).toUInt(),
                                   e.value(QStringLiteral("Energe_NOW")).toUInt()),
            SpecSetting::getMsgItem(QStringLiteral("ChargeRecordForm.vComUpload"),
                                    e.value(QStringLiteral("upload")).toInt() == kUploaded ? 1 : 2),
        };
        // appendRow hands the items to the model, which deletes them when the rows are removed.
        QList<QStandardItem *> row;
        for (const QString &cell : cells) {
            auto *item = new QStandardItem(cell);
            item->setTextAlignment(Qt::AlignCenter);
            row.append(item);
        }
        m_model->appendRow(row);
    }
    for (int c = 0; c < kListColumns; ++c)
        pRecordView->setColumnWidth(
            c, SpecSetting::getMaxNumSize(QStringLiteral("ChargeRecordForm/iColumnWidth%1").arg(c)));
    // Removing the rows left no current index, so selecting a valid row counts as a change and
    // runs ItemSelect. On an empty page the index is invalid and nothing is selected.
    pRecordView->setCurrentIndex(m_model->index(iCurRow, 0));
}

// Runs on taps and also when code moves the current index. Removing all rows reports an invalid
// index, and the check keeps that from reaching the details.
void ChargeRecordForm::ItemSelect()
{
    const QModelIndex current = pRecordView->currentIndex();
    if (current.isValid())
        PutDataToFrameMid(current.row());
}

// ---- paging, clear, closing -----------------------------------------------

void ChargeRecordForm::on_vlabPrevPage_clicked()
{
    // At the first page there is nothing to turn to and nothing is reloaded. Otherwise iCurPage
    // has already moved, and the page is read using the ids of the last query, so records stored
    // since then appear only after a new query.
    if (!pageturn::back(iCurPage))
        return;
    vlabPageValue->setText(QString::number(iCurPage));
    UpdateRecordMap();
    std::printf("!!!---on_vlabPrevPage_clicked getRecord ---!!!\n");
}

void ChargeRecordForm::on_vlabNextPage_clicked()
{
    if (!pageturn::forward(iCurPage, iTotalPage))
        return;
    vlabPageValue->setText(QString::number(iCurPage));
    UpdateRecordMap();
    std::printf("!!!---on_vlabNextPage_clicked getRecord ---!!!\n");
}

// Deletes the history of the current DC_AC_mode regardless of the filters. On success the query
// runs again, so the list and page count show the empty history before the message goes out; on
// failure the list stays as it was. Message item 0 reports success, item 1 failure.
void ChargeRecordForm::on_vlabClearData_clicked()
{
    QString message;
    if (CDb::Clearcharging_history(DC_AC_mode)) {
        GetDataFromDB();
        message = SpecSetting::getMsgItem(QStringLiteral("ChargeRecordForm.vMessage1"), 0);
    } else {
        message = SpecSetting::getMsgItem(QStringLiteral("ChargeRecordForm.vMessage1"), 1);
    }
    emit returnMessage(message);
}

// Empties what belongs to a record but leaves captions and units in place. It touches widgets of
// all three frames, so it may run only after setupUI has built them.
void ChargeRecordForm::clearUI()
{
    for (QLabel *value : qAsConst(m_values))
        value->clear();
    vlabChargeFeeValue->clear();
    // The caption has a place for the record it refers to; the dash fills it while no record is
    // selected.
    vlabChargeFee->setText(
        SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vlabChargeFee")).arg(QStringLiteral("–")));
    vlabEnergyUnknown->hide();
    m_model->removeRows(0, m_model->rowCount());
}

// Closing only hides the form: the instance, its dates, its combo choices and its last result
// remain for the next opening.
void ChargeRecordForm::on_cancelLabel_clicked()
{
    hide();
    // Leaves the detail page, so that the next opening starts at the filter and the list.
    showList();
    keyboards::close(pCNumKeyBoardDialog);
    keyboards::close(pCfullKeyBoardDialog);
    // The user number is dropped so that it does not narrow the queries of the next opening.
    vEdSerialNo->setText(QString());
    // The flag is used up by one closing. The overlay state is reset only when it was set; in the
    // other case iswichSetCVDEnable is left as it is.
    if (iIsFromMainUI != 0) {
        iIsFromMainUI = 0;
        iswichSetCVDEnable = OVERLAY_NONE;
    }
}
