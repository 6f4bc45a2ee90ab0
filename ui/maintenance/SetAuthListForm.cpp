/*
 * Creates the widgets of the authorisation list screen in three frames, connects them to the
 * form's slots and gives them texts and fonts. The constructor sets the paging state, builds the
 * frames and runs initUIText last, because that method uses widgets from each frame. The list code
 * later fills the value labels and the table made here, and a selected row comes back through
 * ItemSelect to the top frame. Operator messages leave through returnMessage. initUIText works on
 * existing widgets, so it can run again at each opening.
 */
#include "SetAuthListForm.h"

#include "RecordTable.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "records/SysPileParam.h"
#include "widgets/NamedTexts.h"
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

// Has to match the column indexes the list code fills, 0 to 3, and the number of header texts read
// in initUIText.
constexpr int kColumns = 4;
// Milliseconds a typed password character stays visible.
constexpr int kMaskDelayMs = 300;
// The language written from right to left: captions align to the right.
constexpr int kRightToLeftLanguage = 9;

// Prefixes a name with this screen's group, so key("vlabSave") stands for
// "SetAuthListForm/vlabSave".
const ThemeKey key("SetAuthListForm");

} // namespace

SetAuthListForm::SetAuthListForm(QWidget *parent) : ISetAuthListForm(parent)
{
    // This is both the number of table rows and the page size. A negative theme number becomes 0,
    // which gives a table without rows; GetDataFromDB checks for 0 before dividing by it.
    iMaxRecord = qMax(0, SpecSetting::getMaxNumSize(key("iMaxRecord")));
    iCurPage = 1;
    iTotalPage = 1;
    iCurEntry = 0;
    screenlook::frameScreen(this, QStringLiteral("SetAuthListForm"), SpecSetting::getRect(key("SetAuthListForm")));
    setObjectName(QStringLiteral("SetAuthListForm"));
    // Without an instance the screen is still built, but its messages are not forwarded.
    if (TransmitSignals *t = TransmitSignals::GetInstance())
        connect(this, &SetAuthListForm::returnMessage, t, &TransmitSignals::sigReForErrorMessage);
    // The order matters: setupFrameBottomUI reads iMaxRecord, iCurPage and iTotalPage set above,
    // and initUIText dereferences the widgets both setup methods create.
    setupUI();
    setupFrameBottomUI();
    initUIText();
}

// The frames and their widgets are children of the form, so Qt deletes them with it.
SetAuthListForm::~SetAuthListForm() = default;

// The name picks the rectangle and the style key is passed apart from it, so several labels can
// share one style: "vlbVerValue" has its own rectangle but the look of "vlbCard".
QLabel *SetAuthListForm::makeLabel(QWidget *parent, const char *name, const char *styleKey)
{
    return screenlook::addLabel(parent, QLatin1String(name), key(name), key(styleKey));
}

// Unlike makeLabel this takes no style key; the button gets its name and its rectangle from the
// same string.
TouchButton *SetAuthListForm::makeButton(QWidget *parent, const char *name)
{
    return screenlook::addButton(parent, QLatin1String(name), key(name));
}

void SetAuthListForm::setupUI()
{
    // The back label borrows its rectangle and style from the parameter screen's theme group, so a
    // change there also changes this screen.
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
    // The field takes no focus from a touch or the Tab key; a touch just raises clicked. The
    // password field shares the slot, which therefore has to tell the two apart by the name it
    // receives.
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
    // This frame has its own rectangle but reuses the top frame's style; no "pFrameSecond" style
    // is read.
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
    // Aligned here because initUIText sets the alignment of the entry field and the labels but
    // leaves this field out.
    vlabClickStartPass->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(vlabClickStartPass, &PasswordLineEditSet::clicked, this, &SetAuthListForm::on_TouchLabel_clicked);

    vlabImport = makeButton(pFrameSecond, "vlabImport");
    connect(vlabImport, &QPushButton::clicked, this, &SetAuthListForm::on_vlabImport_clicked);
    vlabSave = makeButton(pFrameSecond, "vlabSave");
    connect(vlabSave, &QPushButton::clicked, this, &SetAuthListForm::on_vlabSave_clicked);
}

// The table is created with its final number of rows, and paging later replaces cell contents
// without adding or removing rows.
void SetAuthListForm::setupFrameBottomUI()
{
    m_list = recordtable::addPanel(this, key, iMaxRecord, kColumns, recordtable::Rows::Selectable, key("vlabPage"));
    // The connection is to the selection model the table has now; giving the table another model
    // would silently cut it. UpdateRecordPage blocks the signals of this same object while it
    // rebuilds the rows.
    connect(m_list.table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SetAuthListForm::ItemSelect);
    connect(m_list.prev, &QPushButton::clicked, this, &SetAuthListForm::on_vlabPrevPage_clicked);
    connect(m_list.next, &QPushButton::clicked, this, &SetAuthListForm::on_vlabNextPage_clicked);
    // Shows "1 / 1" until the first load writes the real numbers.
    m_list.page->setText(QString::number(iCurPage));
    m_list.pages->setText(QString::number(iTotalPage));
}

// Applies texts, fonts and alignment, then the one-click state and the stored password. The
// entries are not loaded here; GetDataFromDB does that.
void SetAuthListForm::initUIText()
{
    const Qt::Alignment caption =
        (SYSTEM_UI_LANGUAGE == kRightToLeftLanguage ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    // Only the captions follow the language. The values below stay right-aligned, so in language 9
    // both sit at the right of their rectangles.
    for (QLabel *l : {vlbCard, vlbStartDate, vlbEndDate, vlbVer, vlbClickStart})
        l->setAlignment(caption);
    const Qt::Alignment value = Qt::AlignRight | Qt::AlignVCenter;
    vlabAuthId->setAlignment(value);
    for (QLabel *l : {vlbCardValue, vlbStartDateValue, vlbEndDateValue, vlbVerValue})
        l->setAlignment(value);

    // The page counter and the password field have no font of their own in
    // the layout; they take the screen's, so they read as well as the rest.
    const QFont font = SpecSetting::getFont(key("textsize3"));
    // The element type is spelled out because the pointers have different classes, and a bare
    // braced list could not settle on one. A widget added to the screen needs an entry here to get
    // this font.
    for (QWidget *w : std::initializer_list<QWidget *>{vlabAuthId,
                                                       vlabConfirm,
                                                       vlabDelete,
                                                       vlbCard,
                                                       vlbCardValue,
                                                       vlbStartDate,
                                                       vlbStartDateValue,
                                                       vlbEndDate,
                                                       vlbEndDateValue,
                                                       vlbVer,
                                                       vlbVerValue,
                                                       vlbClickStart,
                                                       vlabClickStartPass,
                                                       vlabImport,
                                                       vlabSave,
                                                       m_list.table,
                                                       m_list.table->horizontalHeader(),
                                                       m_list.prev,
                                                       m_list.next,
                                                       m_list.page,
                                                       m_list.slash,
                                                       m_list.pages})
        w->setFont(font);
    // Kept out of the loop above since its font, like its text, comes from the parameter screen.
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));

    // Lists the widgets with fixed wording. The value labels, the entry field and the page numbers
    // are missing on purpose, as they show data that a caption would overwrite.
    screenlook::nameTexts(key, {vlabConfirm, vlabDelete, vlbCard, vlbStartDate, vlbEndDate, vlbVer, vlbClickStart,
                                vlabImport, vlabSave, m_list.prev, m_list.next});
    // Header items carry the font themselves: the header's style sheet
    // would otherwise leave them in the default size.
    for (int c = 0; c < kColumns; ++c) {
        auto *item =
            new QTableWidgetItem(SpecSetting::getMsgItem(QStringLiteral("SetAuthListForm.table_h_headers"), c));
        item->setFont(font);
        // The table takes ownership and deletes the item it held before, so repeated calls do not
        // pile up header items.
        m_list.table->setHorizontalHeaderItem(c, item);
    }

    SetTouchLabelStatus(g_SYS_pileparam[DC_AC_mode].one_click_start != 0);
    // With nothing stored the field is left untouched rather than cleared.
    const QString stored = storedOneClickPassword();
    if (!stored.isEmpty())
        setPasswordField(stored);
}
