/*
 * Builds the screen's widgets once and gives them their texts, fonts and starting gun filter again
 * whenever initUIText runs. The constructor reads the page size first, because the table is built
 * with it, then builds both panels, sets the texts and draws an empty page without asking the
 * database. The slots behind the gun list, the date fields and the page buttons lead to
 * UpdateRecordPage, which writes to widgets of both panels, so none of them may run before both
 * exist. The refresh timer is created stopped, started by the opener and stopped on closing.
 */
#include "AlarmRecordForm.h"

#include "RecordCombo.h"
#include "RecordTable.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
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
#include <QTimer>

namespace {

const ThemeKey key("AlarmRecordForm");

} // namespace

AlarmRecordForm::AlarmRecordForm(QWidget *parent) : IAlarmRecordForm(parent)
{
    // A missing or broken page size gives pages without rows, never a division by zero.
    iMaxRecord = qMax(0, SpecSetting::getMaxNumSize(key("iMaxRecord")));
    screenlook::frameScreen(this, QStringLiteral("AlarmRecordForm"), SpecSetting::getRect(key("AlarmRecordForm")));
    setObjectName(QStringLiteral("AlarmRecordForm"));
    // Signal to signal: a text emitted by any slot of this form is passed on by the shared
    // TransmitSignals object, so the form needs no message widget of its own.
    connect(this, &AlarmRecordForm::returnMessage, TransmitSignals::GetInstance(),
            &TransmitSignals::sigReForErrorMessage);

    setupUI();
    // Needs the widgets of setupUI. The gun list still stands at entry 0 here, so this call does
    // not query.
    initUIText();
    // With no records yet this shows page 1 of 1, a count of 0, blank rows and both page buttons
    // disabled.
    UpdateRecordPage();

    pTimer = new QTimer(this);
    connect(pTimer, &QTimer::timeout, this, &AlarmRecordForm::checkDatafromDB);
}

AlarmRecordForm::~AlarmRecordForm() = default;

QLabel *AlarmRecordForm::makeLabel(QWidget *parent, const char *name, Qt::Alignment align)
{
    // The one name selects the rect and names the label, while the look comes from the shared
    // "vlabSDate" style. initUIText reads object names back as text keys, so a renamed label also
    // needs its text entry renamed.
    return screenlook::addLabel(parent, QLatin1String(name), key(name), key("vlabSDate"), align | Qt::AlignVCenter);
}

TouchButton *AlarmRecordForm::makeButton(QWidget *parent, const char *name)
{
    return screenlook::addButton(parent, QLatin1String(name), key(name));
}

void AlarmRecordForm::setupUI()
{
    setupFrameTopUI();
    setupFrameBottomUI();

    cancelLabel = screenlook::addCancelLabel(this, key("cancelLabel"));
    connect(cancelLabel, &TouchLabel::clicked, this, &AlarmRecordForm::on_cancelLabel_clicked);

    vlabClearData = makeButton(this, "vlabClearData");
    // Hidden until initUIText applies the permission, which is off by default.
    vlabClearData->hide();
    connect(vlabClearData, &QPushButton::clicked, this, &AlarmRecordForm::on_vlabClearData_clicked);
}

void AlarmRecordForm::setupFrameTopUI()
{
    pFrameTop = screenlook::addPanel(this, QStringLiteral("pFrameTop"), key("pFrameTop"), key("pFrameTop"));

    vlabTopText = makeLabel(pFrameTop, "vlabTopText", Qt::AlignHCenter);
    vlabSaveData = makeButton(pFrameTop, "vlabSaveData");
    connect(vlabSaveData, &QPushButton::clicked, this, &AlarmRecordForm::on_vlabSaveData_clicked);

    FrameLineTop1 = screenlook::addLine(pFrameTop, key("FrameLineTop1"));

    vlabGunNo = makeLabel(pFrameTop, "vlabGunNo", Qt::AlignLeft);
    // Replaces the shared label style that makeLabel has just set.
    vlabGunNo->setStyleSheet(SpecSetting::getStyle(key("vlabGunNo")));
    vcomGunNo = recordcombo::add(pFrameTop, QStringLiteral("vcomGunNo"), key("vcomGunNo"), 0);

    // The defaults come from the clock once: the first of this month to today.
    const QDate today = QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs()).date();
    // Start year, month and day, then end year, month and day. Built on 17 March 2024, the range
    // would be 2024-03-01 to 2024-03-17. The query reads these values, not the text of the fields.
    m_dates = {today.year(), today.month(), 1, today.year(), today.month(), today.day()};
    m_dateRow = recorddates::addRow(
        pFrameTop, key, {key("vlabSDate"), key("vlabDateValue"), Qt::AlignRight | Qt::AlignVCenter}, m_dates);
    // One slot serves all the date fields; the name carried by the signal tells them apart.
    for (TouchLabel *field : m_dateRow.fields)
        connect(field, &TouchLabel::clicked, this, &AlarmRecordForm::on_TouchLabel_clicked);

    vlabAlarmNum = makeLabel(pFrameTop, "vlabAlarmNum", Qt::AlignLeft);
    vlabAlarmNumValue = makeLabel(pFrameTop, "vlabAlarmNumValue", Qt::AlignRight);
    vlabAlarmNumValue->setAttribute(Qt::WA_TranslucentBackground, false);

    // Filled and set before the connect below: a change signal at this point would query and draw
    // into the bottom panel, which is built only after this method.
    fillGunList();
    vcomGunNo->setCurrentIndex(iGunIndex);
    connect(vcomGunNo, qOverload<int>(&QComboBox::currentIndexChanged), this, &AlarmRecordForm::on_vcomGunNo_changed);
}

void AlarmRecordForm::setupFrameBottomUI()
{
    // The table gets iMaxRecord rows here and UpdateRecordPage only refills them, so the page size
    // must be known before and stay unchanged afterwards.
    m_list = recordtable::addPanel(this, key, iMaxRecord, kColumns, recordtable::Rows::Inert, key("vlabSDate"));
    connect(m_list.prev, &QPushButton::clicked, this, &AlarmRecordForm::on_vlabPrevPage_clicked);
    connect(m_list.next, &QPushButton::clicked, this, &AlarmRecordForm::on_vlabNextPage_clicked);
}

void AlarmRecordForm::fillGunList()
{
    // The filling call returns the number of entries the open list may show without scrolling.
    vcomGunNo->setMaxVisibleItems(recordcombo::fillGuns(vcomGunNo, key.text("vComGunNo")));
}

void AlarmRecordForm::initUIText()
{
    const QFont font1 = SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1"));
    const QFont font2 = SpecSetting::getFont(key("textsize2"));
    const QFont font3 = SpecSetting::getFont(key("textsize3"));
    const QFont font4 = SpecSetting::getFont(key("textsize4"));

    vlabTopText->setFont(font4);
    vlabTopText->setText(key.text("vlabTopText"));
    // Each caption finds its text under its own object name, so one loop serves them all.
    for (QLabel *caption : {vlabGunNo, m_dateRow.startCaption, m_dateRow.endCaption}) {
        caption->setFont(font2);
        caption->setText(key.text(caption->objectName().toLatin1().constData()));
    }
    vlabAlarmNum->setFont(font3);
    vlabAlarmNum->setText(key.text("vlabAlarmNum"));
    vlabAlarmNumValue->setFont(font3);
    recorddates::setFonts(m_dateRow, font3, font3);
    vcomGunNo->setFont(font3);
    for (TouchButton *button : {vlabSaveData, m_list.prev, m_list.next}) {
        button->setFont(font3);
        button->setText(key.text(button->objectName().toLatin1().constData()));
    }
    // Only the font is set here; the page numbers are written by UpdateRecordPage.
    for (QLabel *page : {m_list.page, m_list.slash, m_list.pages})
        page->setFont(font3);
    m_list.table->setFont(font3);
    m_list.table->horizontalHeader()->setFont(font3);
    // A header the text lacks stays empty.
    for (int c = 0; c < kColumns; ++c) {
        auto *item =
            new QTableWidgetItem(SpecSetting::getMsgItem(QStringLiteral("AlarmRecordForm.table_h_headers"), c));
        item->setFont(font3); // the header's style sheet would otherwise draw it in the default font
        // The table owns the header item and deletes the one it replaces, so repeated openings do
        // not pile up items.
        m_list.table->setHorizontalHeaderItem(c, item);
    }

    cancelLabel->setFont(font1);
    cancelLabel->setText(key.text("cancelLabel"));
    vlabClearData->setFont(font4);
    vlabClearData->setText(key.text("vlabClearData"));
    // Takes the permission as it stands now, so setClearEnable has to be called before initUIText
    // to have an effect on this opening.
    vlabClearData->setVisible(isClearEnable);

    // Every opening starts with all guns; a list of another gun is reloaded.
    const int shownGun = vcomGunNo->currentIndex();
    // Refilling and resetting the list would otherwise emit index changes, each running a query
    // through on_vcomGunNo_changed. The index was saved above because the refill can change it.
    vcomGunNo->blockSignals(true);
    fillGunList();
    vcomGunNo->setCurrentIndex(0);
    vcomGunNo->blockSignals(false);
    iGunIndex = 0;
    if (shownGun > 0)
        GetDataFromDB();
}

void AlarmRecordForm::on_cancelLabel_clicked()
{
    // Stopped first so that a closed screen does not go on querying every second; the opener
    // starts the timer again.
    pTimer->stop();
    close();
    keyboards::close(pCNumKeyBoardDialog);
}
