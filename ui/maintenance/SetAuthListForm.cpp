#include "SetAuthListForm.h"

#include "SpecSetting.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "records/SysPileParam.h"
#include "widgets/PasswordLineEditSet.h"
#include "widgets/ScreenFrame.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QTableWidget>

namespace {

constexpr int kColumns = 4;
// Milliseconds a typed password character stays visible.
constexpr int kMaskDelayMs = 300;
// The language written from right to left: captions align to the right.
constexpr int kRightToLeftLanguage = 9;
constexpr uint8_t kOneClickOn = 1;

} // namespace

QString SetAuthListForm::key(const char *name)
{
    return QStringLiteral("SetAuthListForm/") + QLatin1String(name);
}

SetAuthListForm::SetAuthListForm(QWidget *parent) : ISetAuthListForm(parent)
{
    iMaxRecord = qMax(0, SpecSetting::getMaxNumSize(key("iMaxRecord")));
    iCurPage = 1;
    iTotalPage = 1;
    iCurEntry = 0;
    screenlook::frameScreen(this, QStringLiteral("SetAuthListForm"), SpecSetting::getRect(key("SetAuthListForm")));
    setObjectName(QStringLiteral("SetAuthListForm"));
    if (TransmitSignals *t = TransmitSignals::GetInstance())
        connect(this, &SetAuthListForm::returnMessage, t, &TransmitSignals::sigReForErrorMessage);
    setupUI();
    setupFrameBottomUI();
    initUIText();
}

SetAuthListForm::~SetAuthListForm() = default;

QLabel *SetAuthListForm::makeLabel(QWidget *parent, const char *name, const char *styleKey)
{
    return screenlook::addLabel(parent, QLatin1String(name), key(name), key(styleKey));
}

TouchButton *SetAuthListForm::makeButton(QWidget *parent, const char *name)
{
    return screenlook::addButton(parent, QLatin1String(name), key(name));
}


void SetAuthListForm::setupUI()
{
    cancelLabel = screenlook::addCancelLabel(this, QStringLiteral("ParameterSetForm/cancelLabel"));
    connect(cancelLabel, &TouchLabel::clicked, this, &SetAuthListForm::on_cancelLabel_clicked);

    setupFrameTopUI();
    setupFrameSecondUI();
}

void SetAuthListForm::setupFrameTopUI()
{
    pFrameTop = screenlook::addPanel(this, QStringLiteral("pFrameTop"), key("pFrameTop"), key("pFrameTop"));

    vlabAuthId = new TouchLabel(QStringLiteral("vlabAuthId"), pFrameTop);
    vlabAuthId->setGeometry(SpecSetting::getRect(key("vlabAuthId")));
    vlabAuthId->setStyleSheet(SpecSetting::getStyle(key("vlabAuthId")));
    vlabAuthId->setFocusPolicy(Qt::NoFocus);
    connect(vlabAuthId, &TouchLabel::clicked, this, &SetAuthListForm::on_TouchLabel_clicked);

    vlabConfirm = makeButton(pFrameTop, "vlabConfirm");
    connect(vlabConfirm, &QPushButton::clicked, this, &SetAuthListForm::on_vlabConfirm_clicked);
    vlabDelete = makeButton(pFrameTop, "vlabDelete");
    connect(vlabDelete, &QPushButton::clicked, this, &SetAuthListForm::on_vlabDelete_clicked);

    vlbCard = makeLabel(pFrameTop, "vlbCard", "vlbCard");
    vlbCardValue = makeLabel(pFrameTop, "vlbCardValue", "vlbCard");
    vlbStartDate = makeLabel(pFrameTop, "vlbStartDate", "vlbCard");
    vlbStartDateValue = makeLabel(pFrameTop, "vlbStartDateValue", "vlbCard");
    vlbEndDate = makeLabel(pFrameTop, "vlbEndDate", "vlbCard");
    vlbEndDateValue = makeLabel(pFrameTop, "vlbEndDateValue", "vlbCard");
    vlbVer = makeLabel(pFrameTop, "vlbVer", "vlbCard");
    vlbVerValue = makeLabel(pFrameTop, "vlbVerValue", "vlbCard");
}

void SetAuthListForm::setupFrameSecondUI()
{
    pFrameSecond = screenlook::addPanel(this, QStringLiteral("pFrameSecond"), key("pFrameSecond"), key("pFrameTop"));
    vlbClickStart = makeLabel(pFrameSecond, "vlbClickStart", "vlbCard");

    pSwitchClickStart = new SwitchButton(SpecSetting::getRect(key("pSwitchClickStart")), pFrameSecond);
    pSwitchClickStart->setObjectName(QStringLiteral("pSwitchClickStart"));
    // Set before the handler is connected: building the screen changes nothing.
    pSwitchClickStart->setChecked(g_SYS_pileparam[DC_AC_mode].one_click_start == kOneClickOn);
    connect(pSwitchClickStart, &SwitchButton::statusChanged, this, &SetAuthListForm::on_pSwitchClickStart_changed);

    vlabClickStartPass = new PasswordLineEditSet(QStringLiteral("vlabClickStartPass"), pFrameSecond, kMaskDelayMs);
    vlabClickStartPass->setGeometry(SpecSetting::getRect(key("vlabClickStartPass")));
    vlabClickStartPass->setFocusPolicy(Qt::NoFocus);
    vlabClickStartPass->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(vlabClickStartPass, &PasswordLineEditSet::clicked, this, &SetAuthListForm::on_TouchLabel_clicked);

    vlabImport = makeButton(pFrameSecond, "vlabImport");
    connect(vlabImport, &QPushButton::clicked, this, &SetAuthListForm::on_vlabImport_clicked);
    vlabSave = makeButton(pFrameSecond, "vlabSave");
    connect(vlabSave, &QPushButton::clicked, this, &SetAuthListForm::on_vlabSave_clicked);
}

void SetAuthListForm::setupFrameBottomUI()
{
    pFrameBottom = screenlook::addPanel(this, QStringLiteral("pFrameBottom"), key("pFrameBottom"), key("pFrameBottom"));

    pRecordView = new QTableWidget(iMaxRecord, kColumns, pFrameBottom);
    pRecordView->setObjectName(QStringLiteral("pRecordView"));
    pRecordView->setGeometry(SpecSetting::getRect(key("pRecordView")));
    pRecordView->setStyleSheet(SpecSetting::getStyle(key("pRecordView")));
    pRecordView->setAttribute(Qt::WA_TranslucentBackground);
    pRecordView->setSelectionBehavior(QAbstractItemView::SelectRows);
    pRecordView->setSelectionMode(QAbstractItemView::SingleSelection);
    pRecordView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pRecordView->setShowGrid(false);
    pRecordView->setWordWrap(true);
    pRecordView->setAlternatingRowColors(true);
    pRecordView->setFocusPolicy(Qt::NoFocus);
    pRecordView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pRecordView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pRecordView->verticalHeader()->hide();
    pRecordView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const int rowHeight = SpecSetting::getMaxNumSize(key("iRowHeight"));
    pRecordView->verticalHeader()->setDefaultSectionSize(rowHeight);
    for (int r = 0; r < iMaxRecord; ++r)
        pRecordView->setRowHeight(r, rowHeight);
    QHeaderView *header = pRecordView->horizontalHeader();
    header->setStyleSheet(SpecSetting::getStyle(key("pRecordViewHeader")));
    header->setHighlightSections(false);
    header->setDefaultSectionSize(SpecSetting::getMaxNumSize(key("iDefaultSectionSize")));
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setFixedHeight(SpecSetting::getMaxNumSize(key("iFixedHeight")));
    static const char *const kWidths[kColumns] = {"iColumnWidth1", "iColumnWidth2", "iColumnWidth3",
                                                  "iColumnWidth4"};
    for (int c = 0; c < kColumns; ++c)
        pRecordView->setColumnWidth(c, SpecSetting::getMaxNumSize(key(kWidths[c])));
    connect(pRecordView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SetAuthListForm::ItemSelect);

    vlabPrevPage = makeButton(pFrameBottom, "vlabPrevPage");
    connect(vlabPrevPage, &QPushButton::clicked, this, &SetAuthListForm::on_vlabPrevPage_clicked);
    vlabNextPage = makeButton(pFrameBottom, "vlabNextPage");
    connect(vlabNextPage, &QPushButton::clicked, this, &SetAuthListForm::on_vlabNextPage_clicked);
    vlabPage = makeLabel(pFrameBottom, "vlabPage", "vlabPage");
    vlabPage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    vlabBottomText = makeLabel(pFrameBottom, "vlabBottomText", "vlabPage");
    vlabBottomText->setAlignment(Qt::AlignCenter);
    vlabBottomText->setText(QStringLiteral("/"));
    vlabTotalPage = makeLabel(pFrameBottom, "vlabTotalPage", "vlabPage");
    vlabTotalPage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    vlabPage->setText(QString::number(iCurPage));
    vlabTotalPage->setText(QString::number(iTotalPage));
}

void SetAuthListForm::initUIText()
{
    const Qt::Alignment caption =
        (SYSTEM_UI_LANGUAGE == kRightToLeftLanguage ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    for (QLabel *l : {vlbCard, vlbStartDate, vlbEndDate, vlbVer, vlbClickStart})
        l->setAlignment(caption);
    const Qt::Alignment value = Qt::AlignRight | Qt::AlignVCenter;
    vlabAuthId->setAlignment(value);
    for (QLabel *l : {vlbCardValue, vlbStartDateValue, vlbEndDateValue, vlbVerValue})
        l->setAlignment(value);

    // The page counter and the password field have no font of their own in
    // the layout; they take the screen's, so they read as well as the rest.
    const QFont font = SpecSetting::getFont(key("textsize3"));
    for (QWidget *w : std::initializer_list<QWidget *>{
             vlabAuthId, vlabConfirm, vlabDelete, vlbCard, vlbCardValue, vlbStartDate, vlbStartDateValue, vlbEndDate,
             vlbEndDateValue, vlbVer, vlbVerValue, vlbClickStart, vlabClickStartPass, vlabImport, vlabSave,
             pRecordView, pRecordView->horizontalHeader(), vlabPrevPage, vlabNextPage, vlabPage, vlabBottomText,
             vlabTotalPage})
        w->setFont(font);
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));

    auto text = [](const char *name) { return SpecSetting::getMsg(QStringLiteral("SetAuthListForm.") + QLatin1String(name)); };
    vlabConfirm->setText(text("vlabConfirm"));
    vlabDelete->setText(text("vlabDelete"));
    vlbCard->setText(text("vlbCard"));
    vlbStartDate->setText(text("vlbStartDate"));
    vlbEndDate->setText(text("vlbEndDate"));
    vlbVer->setText(text("vlbVer"));
    vlbClickStart->setText(text("vlbClickStart"));
    vlabImport->setText(text("vlabImport"));
    vlabSave->setText(text("vlabSave"));
    vlabPrevPage->setText(text("vlabPrevPage"));
    vlabNextPage->setText(text("vlabNextPage"));
    // Header items carry the font themselves: the header's style sheet
    // would otherwise leave them in the default size.
    for (int c = 0; c < kColumns; ++c) {
        auto *item = new QTableWidgetItem(SpecSetting::getMsgItem(QStringLiteral("SetAuthListForm.table_h_headers"), c));
        item->setFont(font);
        pRecordView->setHorizontalHeaderItem(c, item);
    }

    SetTouchLabelStatus(g_SYS_pileparam[DC_AC_mode].one_click_start != 0);
    const QString stored = storedOneClickPassword();
    if (!stored.isEmpty())
        setPasswordField(stored);
}
