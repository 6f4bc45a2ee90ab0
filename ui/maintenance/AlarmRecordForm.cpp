#include "AlarmRecordForm.h"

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
#include <QListView>
#include <QPalette>
#include <QTableWidget>
#include <QTimer>

namespace {


const ThemeKey key("AlarmRecordForm");

QString text(const char *name)
{
    return SpecSetting::getMsg(QStringLiteral("AlarmRecordForm.") + QLatin1String(name));
}

} // namespace

AlarmRecordForm::AlarmRecordForm(QWidget *parent) : IAlarmRecordForm(parent)
{
    // A missing or broken page size gives pages without rows, never a division by zero.
    iMaxRecord = qMax(0, SpecSetting::getMaxNumSize(key("iMaxRecord")));
    screenlook::frameScreen(this, QStringLiteral("AlarmRecordForm"), SpecSetting::getRect(key("AlarmRecordForm")));
    setObjectName(QStringLiteral("AlarmRecordForm"));
    connect(this, &AlarmRecordForm::returnMessage, TransmitSignals::GetInstance(), &TransmitSignals::sigReForErrorMessage);

    setupUI();
    initUIText();
    UpdateRecordPage();

    pTimer = new QTimer(this);
    connect(pTimer, &QTimer::timeout, this, &AlarmRecordForm::checkDatafromDB);
}

AlarmRecordForm::~AlarmRecordForm()
{
    if (pTimer->isActive())
        pTimer->stop();
}

QLabel *AlarmRecordForm::makeLabel(QWidget *parent, const char *name, Qt::Alignment align)
{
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
    vlabGunNo->setStyleSheet(SpecSetting::getStyle(key("vlabGunNo")));
    vcomGunNo = new QComboBox(pFrameTop);
    vcomGunNo->setObjectName(QStringLiteral("vcomGunNo"));
    vcomGunNo->setGeometry(SpecSetting::getRect(key("vcomGunNo")));
    vcomGunNo->setStyleSheet(SpecSetting::getStyle(QStringLiteral("NetworkParameterForm/vComPlatformSel")));
    vcomGunNo->setFocusPolicy(Qt::NoFocus);
    auto *list = new QListView(vcomGunNo);
    list->setFont(SpecSetting::getFont(QStringLiteral("NetworkParameterForm/textsize2")));
    vcomGunNo->setView(list);

    vlabSDate = makeLabel(pFrameTop, "vlabSDate", Qt::AlignLeft);
    vlabEDate = makeLabel(pFrameTop, "vlabEDate", Qt::AlignLeft);
    // The defaults come from the clock once: the first of this month to today.
    const QDate today = QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs()).date();
    m_dates = {today.year(), today.month(), 1, today.year(), today.month(), today.day()};
    for (int i = 0; i < recorddates::FieldCount; ++i) {
        auto *field = new TouchLabel(QLatin1String(recorddates::FIELD_NAMES[i]), pFrameTop);
        field->setGeometry(SpecSetting::getRect(key(recorddates::FIELD_NAMES[i])));
        field->setStyleSheet(SpecSetting::getStyle(key("vlabDateValue")));
        field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        field->setFocusPolicy(Qt::NoFocus);
        field->setText(QString::number(m_dates[i]));
        connect(field, &TouchLabel::clicked, this, &AlarmRecordForm::on_TouchLabel_clicked);
        m_dateFields[i] = field;
    }
    for (int i = 0; i < 4; ++i) {
        const QByteArray name = "vlabTopText" + QByteArray::number(i + 1);
        m_dateSeparators[i] = makeLabel(pFrameTop, name.constData(), Qt::AlignHCenter);
        m_dateSeparators[i]->setText(QStringLiteral("-"));
    }

    vlabAlarmNum = makeLabel(pFrameTop, "vlabAlarmNum", Qt::AlignLeft);
    vlabAlarmNumValue = makeLabel(pFrameTop, "vlabAlarmNumValue", Qt::AlignRight);
    vlabAlarmNumValue->setAttribute(Qt::WA_TranslucentBackground, false);

    fillGunList();
    vcomGunNo->setCurrentIndex(iGunIndex);
    connect(vcomGunNo, qOverload<int>(&QComboBox::currentIndexChanged), this, &AlarmRecordForm::on_vcomGunNo_changed);
}

void AlarmRecordForm::setupFrameBottomUI()
{
    pFrameBottom = screenlook::addPanel(this, QStringLiteral("pFrameBottom"), key("pFrameBottom"), key("pFrameBottom"));

    pRecordView = new QTableWidget(iMaxRecord, kColumns, pFrameBottom);
    pRecordView->setObjectName(QStringLiteral("pRecordView"));
    pRecordView->setGeometry(SpecSetting::getRect(key("pRecordView")));
    pRecordView->setStyleSheet(SpecSetting::getStyle(key("pRecordView")));
    pRecordView->setAttribute(Qt::WA_TranslucentBackground);
    pRecordView->setShowGrid(false);
    pRecordView->setWordWrap(true);
    pRecordView->setAlternatingRowColors(true);
    pRecordView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pRecordView->setSelectionMode(QAbstractItemView::NoSelection);
    pRecordView->setFocusPolicy(Qt::NoFocus);
    pRecordView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pRecordView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pRecordView->verticalHeader()->hide();
    QHeaderView *rows = pRecordView->verticalHeader();
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(SpecSetting::getMaxNumSize(key("iRowHeight")));
    rows->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *header = pRecordView->horizontalHeader();
    header->setStyleSheet(SpecSetting::getStyle(key("pRecordViewHeader")));
    header->setDefaultSectionSize(SpecSetting::getMaxNumSize(key("iDefaultSectionSize")));
    header->setFixedHeight(SpecSetting::getMaxNumSize(key("iFixedHeight")));
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setHighlightSections(false);
    for (int c = 0; c < kColumns; ++c)
        pRecordView->setColumnWidth(c, SpecSetting::getMaxNumSize(key("iColumnWidth") + QString::number(c + 1)));

    vlabPrevPage = makeButton(pFrameBottom, "vlabPrevPage");
    connect(vlabPrevPage, &QPushButton::clicked, this, &AlarmRecordForm::on_vlabPrevPage_clicked);
    vlabNextPage = makeButton(pFrameBottom, "vlabNextPage");
    connect(vlabNextPage, &QPushButton::clicked, this, &AlarmRecordForm::on_vlabNextPage_clicked);
    vlabPage = makeLabel(pFrameBottom, "vlabPage", Qt::AlignRight);
    vlabBottomText = makeLabel(pFrameBottom, "vlabBottomText", Qt::AlignHCenter);
    vlabBottomText->setText(QStringLiteral("/"));
    vlabTotalPage = makeLabel(pFrameBottom, "vlabTotalPage", Qt::AlignLeft);
}

void AlarmRecordForm::fillGunList()
{
    vcomGunNo->clear();
    vcomGunNo->addItem(text("vComGunNo"));
    const int guns = g_SYS_pileparam[DC_AC_mode].Qun_Cnt;
    for (int g = 1; g <= guns; ++g)
        vcomGunNo->addItem(SpecSetting::GunIndexToCharacter(g));
    vcomGunNo->setMaxVisibleItems(guns + 1);
}

void AlarmRecordForm::initUIText()
{
    const QFont font1 = SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1"));
    const QFont font2 = SpecSetting::getFont(key("textsize2"));
    const QFont font3 = SpecSetting::getFont(key("textsize3"));
    const QFont font4 = SpecSetting::getFont(key("textsize4"));

    vlabTopText->setFont(font4);
    vlabTopText->setText(text("vlabTopText"));
    for (QLabel *caption : {vlabGunNo, vlabSDate, vlabEDate}) {
        caption->setFont(font2);
        caption->setText(text(caption->objectName().toLatin1().constData()));
    }
    vlabAlarmNum->setFont(font3);
    vlabAlarmNum->setText(text("vlabAlarmNum"));
    vlabAlarmNumValue->setFont(font3);
    for (TouchLabel *field : m_dateFields)
        field->setFont(font3);
    for (QLabel *separator : m_dateSeparators)
        separator->setFont(font3);
    vcomGunNo->setFont(font3);
    for (TouchButton *button : {vlabSaveData, vlabPrevPage, vlabNextPage}) {
        button->setFont(font3);
        button->setText(text(button->objectName().toLatin1().constData()));
    }
    for (QLabel *page : {vlabPage, vlabBottomText, vlabTotalPage})
        page->setFont(font3);
    pRecordView->setFont(font3);
    pRecordView->horizontalHeader()->setFont(font3);
    // A header the text lacks stays empty.
    for (int c = 0; c < kColumns; ++c) {
        auto *item = new QTableWidgetItem(SpecSetting::getMsgItem(QStringLiteral("AlarmRecordForm.table_h_headers"), c));
        item->setFont(font3); // the header's style sheet would otherwise draw it in the default font
        pRecordView->setHorizontalHeaderItem(c, item);
    }

    cancelLabel->setFont(font1);
    cancelLabel->setText(text("cancelLabel"));
    vlabClearData->setFont(font4);
    vlabClearData->setText(text("vlabClearData"));
    vlabClearData->setVisible(isClearEnable);

    // Every opening starts with all guns; a list of another gun is reloaded.
    const int shownGun = vcomGunNo->currentIndex();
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
    if (pTimer->isActive())
        pTimer->stop();
    close();
    keyboards::close(pCNumKeyBoardDialog);
}
