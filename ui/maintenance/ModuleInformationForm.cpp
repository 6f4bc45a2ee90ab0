/*
 * Shows the power modules in a paged table and switches the AC contactor command. The constructor
 * reads the theme, sets the page count, builds and fills the widgets and then creates the refresh
 * timer. Timer ticks and page turns go through fill, which picks the arrangement by iScreen_size;
 * the update method copies the module records and passes the copy with iCurrentPage to putModules.
 * The contactor runs the other way: a click flips the global iACContactor, and UpdateButton writes
 * it into the module records.
 */
#include "ModuleInformationForm.h"

#include "ModuleEntryText.h"
#include "PageTurn.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "records/ModuleInfo.h"
#include "widgets/NamedTexts.h"
#include "widgets/ReadingTable.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>

int iACContactor = 0;

const char *const ModuleInformationForm::kContactorOnStyle =
    " border-radius:10px; border: 3px outset #2F4F4F;background-color: rgb(102, 205, 170);color:white;";
const char *const ModuleInformationForm::kContactorOffStyle =
    " border-radius:10px; border: 3px outset #2F4F4F;background-color: rgb(190, 190, 190);color:white;";

namespace {

// Rows given their height, whatever the theme's row count.
constexpr int kSizedRows = 41;

const ThemeKey key("ModuleInformationForm");

// Rounds up: 11 modules at 5 a page give (11 + 4) / 5 = 3 pages. No modules give 0, which qMax
// raises to 1 so that page 1 exists.
int pagesOf(int modules, int perPage) { return qMax(1, (modules + perPage - 1) / perPage); }

} // namespace

ModuleInformationForm::ModuleInformationForm(QWidget *parent) : IModuleInformationForm(parent)
{
    iCurrentPage = 1;
    iPageCount = 1;
    // The table's size comes from the theme, but putModules counts with the class constants. The
    // theme therefore has to offer at least 20 rows and 11 columns for the large arrangement, or
    // 11 rows and 5 columns for the small one.
    iRowCount = SpecSetting::getMaxNumSize(key("iRowCount"));
    iColumnCount = SpecSetting::getMaxNumSize(key("iColumnCount"));
    screenlook::frameScreen(this, QStringLiteral("ModuleInformationForm"),
                            SpecSetting::getRect(key("ModuleInformationForm")));
    setObjectName(QStringLiteral("ModuleInformationForm"));
    // The large arrangement has a fixed page count, the small one follows the modules; another
    // iScreen_size value keeps the single page set above.
    if (iScreen_size == kLayoutLarge)
        iPageCount = kLargePages;
    else if (iScreen_size == kLayoutSmall)
        iPageCount = pagesOf(moduleInfoCopy().moduleCount, kSmallColumns);
    setupUI();
    setupUIValue();
    // Neither interval nor start is set here; refreshTimer() gives the timer out for that.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ModuleInformationForm::refreshModuleData);
}

ModuleInformationForm::~ModuleInformationForm() = default;

void ModuleInformationForm::setupUI()
{
    cancelLabel = screenlook::addCancelLabel(this, key("cancelLabel"));
    // The timer stops first, so a closed screen no longer refills its table. The lambda reads
    // m_timer at the click, which is why it can be connected before the constructor has created
    // the timer.
    connect(cancelLabel, &TouchLabel::clicked, this, [this] {
        m_timer->stop();
        close();
    });

    pFrame = screenlook::addPanel(this, QStringLiteral("pFrame"), key("pFrame"), key("pFrame"));

    FrameLine = screenlook::addLine(pFrame, key("FrameLine"));

    vlabACContactor = new TouchLabel(QStringLiteral("vlabACContactor"), pFrame);
    vlabACContactor->setGeometry(SpecSetting::getRect(key("vlabACContactor")));
    // The label shows the last toggle, also in a screen built later.
    vlabACContactor->setStyleSheet(QLatin1String(iACContactor ? kContactorOnStyle : kContactorOffStyle));
    connect(vlabACContactor, &TouchLabel::clicked, this, &ModuleInformationForm::on_vlabACContactor_clicked);

    vlabModules = screenlook::addLabel(pFrame, QStringLiteral("vlabModules"), key("vlabModules"), key("vlabModules"),
                                       Qt::AlignCenter);

    vlabvlabModulesValue = new QLabel(pFrame);
    vlabvlabModulesValue->setObjectName(QStringLiteral("vlabvlabModulesValue"));
    vlabvlabModulesValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    vlabvlabModulesValue->setGeometry(SpecSetting::getRect(key("vlabvlabModulesValue")));
    // The style key has one "vlab" where the object name and rectangle key have two; the theme
    // entries must match each spelling.
    vlabvlabModulesValue->setStyleSheet(SpecSetting::getStyle(key("vlabModulesValue")));
    vlabvlabModulesValue->setText(QString::number(moduleInfoCopy().moduleCount));

    // The heads share one style, but each has its own rectangle, "vlabHead0" up to "vlabHead10".
    const QString headStyle = SpecSetting::getStyle(key("vlabHead"));
    for (int n = 0; n < moduleentry::kFields; ++n) {
        auto *head = new QLabel(pFrame);
        head->setObjectName(QStringLiteral("vlabHead%1").arg(n));
        head->setAlignment(Qt::AlignCenter);
        head->setWordWrap(true);
        head->setGeometry(SpecSetting::getRect(key("vlabHead") + QString::number(n)));
        head->setStyleSheet(headStyle);
        m_heads[n] = head;
    }

    pTableWidget = screenlook::addReadingTable(pFrame, key, iRowCount, iColumnCount, kSizedRows);
    // Cells carry no flags; their text keeps the readable colour.
    QPalette cells = pTableWidget->palette();
    // Qt paints items that are not enabled from the palette's Disabled group, so the active text
    // colour is copied there.
    cells.setColor(QPalette::Disabled, QPalette::Text, cells.color(QPalette::Active, QPalette::Text));
    pTableWidget->setPalette(cells);

    auto pageButton = [&](const char *name) {
        auto *b = new TouchButton(this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(SpecSetting::getRect(key(name)));
        return b;
    };
    vlabPrevPage = pageButton("vlabPrevPage");
    vlabNextPage = pageButton("vlabNextPage");
    connect(vlabPrevPage, &QPushButton::clicked, this, &ModuleInformationForm::on_vlabPrevPage_clicked);
    connect(vlabNextPage, &QPushButton::clicked, this, &ModuleInformationForm::on_vlabNextPage_clicked);
    // Made before the panel, kept above it.
    cancelLabel->raise();
    // Comes last because it sets fonts and texts on the widgets made above and then fills the
    // table.
    initUIText();
}

void ModuleInformationForm::setupUIValue()
{
    iCurrentPage = 1;
    UpdatePageData();
}

// Can run again on a built screen, for instance to reload the texts; doing so returns to page 1.
void ModuleInformationForm::initUIText()
{
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    const QFont buttons = SpecSetting::getFont(key("textsize1"));
    for (QWidget *button : std::initializer_list<QWidget *>{vlabACContactor, vlabPrevPage, vlabNextPage})
        button->setFont(buttons);
    const QFont caption = SpecSetting::getFont(key("textsize2"));
    vlabModules->setFont(caption);
    vlabvlabModulesValue->setFont(caption);
    screenlook::nameTexts(key, {vlabACContactor, vlabPrevPage, vlabNextPage, vlabModules});
    const QFont heads = SpecSetting::getFont(key("textsize3"));
    for (int n = 0; n < moduleentry::kFields; ++n) {
        m_heads[n]->setFont(heads);
        // The object name given in setupUI doubles as the text key, so renaming a head also
        // changes which text it looks up.
        m_heads[n]->setText(key.text(m_heads[n]->objectName().toLatin1().constData()));
    }
    pTableWidget->setFont(SpecSetting::getFont(key("textsize4")));
    iCurrentPage = 1;
    fill();
}

// Any iScreen_size other than the two layouts leaves the table as it is.
void ModuleInformationForm::fill()
{
    if (iScreen_size == kLayoutLarge)
        UpdatePageData();
    else if (iScreen_size == kLayoutSmall)
        UpdatePageData_size_7();
}

void ModuleInformationForm::putCell(int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(Qt::NoItemFlags);
    // The table takes ownership of the item and deletes the one that was in this cell.
    pTableWidget->setItem(row, column, item);
}

void ModuleInformationForm::UpdatePageData()
{
    // One copy: a fill never mixes two reports.
    const _SYS_ModuleInfo info = moduleInfoCopy();
    const bool paging = info.moduleCount > kLargeRows;
    vlabPrevPage->setEnabled(paging);
    vlabNextPage->setEnabled(paging);
    putModules(info, kLargeRows, false);
}

void ModuleInformationForm::UpdatePageData_size_7()
{
    const _SYS_ModuleInfo info = moduleInfoCopy();
    // Modules reported after the screen was built stay reachable.
    iPageCount = pagesOf(info.moduleCount, kSmallColumns);
    vlabPrevPage->setEnabled(iCurrentPage != 1);
    vlabNextPage->setEnabled(iCurrentPage < iPageCount);
    putModules(info, kSmallColumns, true);
}

void ModuleInformationForm::putModules(const _SYS_ModuleInfo &info, int perPage, bool modulePerColumn)
{
    // Removes the items but keeps the rows, columns and their sizes.
    pTableWidget->clearContents();
    vlabvlabModulesValue->setText(QString::number(info.moduleCount));
    // Pages count from 1 and modules from 0: page 2 at 5 a page starts at index 5 and covers 5 to
    // 9.
    const int first = (iCurrentPage - 1) * perPage;
    for (int slot = 0; slot < perPage; ++slot) {
        // The reported count alone does not bound the index; the second test keeps it below
        // MODULE_RECORDS even when the count is larger.
        const int module = first + slot;
        // Slots past the last module are emptied.
        const bool shown = module < info.moduleCount && module < MODULE_RECORDS;
        const QStringList fields = shown ? moduleentry::columns(info.modules[module]) : QStringList();
        for (int f = 0; f < moduleentry::kFields; ++f) {
            const QString text = shown ? fields.at(f) : QString();
            // The same field list serves both arrangements; only row and column change places.
            if (modulePerColumn)
                putCell(f, slot, text);
            else
                putCell(slot, f, text);
        }
    }
}

void ModuleInformationForm::refreshModuleData() { fill(); }

void ModuleInformationForm::on_vlabPrevPage_clicked()
{
    if (pageturn::back(iCurrentPage))
        fill();
}

void ModuleInformationForm::on_vlabNextPage_clicked()
{
    // Counted again at the press, so a module reported since the last refresh can already open a
    // further page. The large arrangement keeps its fixed count.
    if (iScreen_size == kLayoutSmall)
        iPageCount = pagesOf(moduleInfoCopy().moduleCount, kSmallColumns);
    if (pageturn::forward(iCurrentPage, iPageCount))
        fill();
}

void ModuleInformationForm::on_vlabACContactor_clicked()
{
    // The global changes first because UpdateButton derives both the command and the label's look
    // from it.
    iACContactor = iACContactor == 0 ? 1 : 0;
    UpdateButton();
}

void ModuleInformationForm::UpdateButton()
{
    // One local value feeds the record and the label, so the two agree. The colour shows the
    // command requested, not a state read back from the contactor.
    const uint8_t command = iACContactor != 0 ? 1 : 0;
    // Under the module records' lock: the link's writer reads the byte.
    moduleInfoUpdate([command](_SYS_ModuleInfo &m) { m.ACContactor = command; });
    vlabACContactor->setStyleSheet(QLatin1String(command ? kContactorOnStyle : kContactorOffStyle));
}
