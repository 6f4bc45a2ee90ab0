/*
 * Builds a home page as a table whose cells hold gun tiles, and turns touches into signals.
 * InitHome takes the entries into m_appList and has newAppIcon and newAppButton build each tile;
 * the resIndex property on the button leads onIcon back to its entry. The tile pictures come from
 * an icon cache shared by all pages, which setTileIcon fills and sweeps. Buttons move while
 * pressed and return on release, with restoreTileButtons as the catch for those left behind.
 */
#include "ScrollHome.h"

#include "SpecSetting.h"
#include "UiGlobals.h"
#include "records/Constants.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "widgets/AnimationLabel.h"
#include "widgets/BandedIcon.h"
#include "widgets/ScreenPicture.h"
#include "widgets/TouchLabel.h"

#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVariant>

namespace {

// The tiles' squares by side and file: tiles showing the same picture share
// one icon. Only the GUI thread builds tiles.
QHash<QString, QIcon> &tileSquares()
{
    static QHash<QString, QIcon> squares;
    return squares;
}

} // namespace

QIcon tileIcon(const QString &file, int side)
{
    if (side <= 0)
        return QIcon();
    const QString key = QStringLiteral("tile:%1:%2").arg(side).arg(file);
    // A new key gets an empty icon here; the reference lets the finished square be stored in place
    // further down.
    QIcon &icon = tileSquares()[key];
    if (!icon.isNull())
        return icon;
    QPixmap square(side, side);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Read as an image: a pixmap read from a file would stay in the pixmap
    // cache at full size although only the square is shown.
    const QImage picture(file);
    if (!picture.isNull())
        painter.drawImage(QRect(0, 0, side, side), picture);
    painter.end();
    // The square's rows are let go while no tile draws it.
    icon = bandedIcon(square);
    return icon;
}

void setTileIcon(QPushButton *button, const QString &file, int side)
{
    button->setIcon(tileIcon(file, side));
    // A square no icon shows any more is dropped (a plug state left, a
    // first picture replaced): the cache is then its only holder.
    QHash<QString, QIcon> &squares = tileSquares();
    // The sweep comes after setIcon: the button now shares the new icon, so isDetached() is false
    // for it, while a square that only this button used has lost its last user. erase() returns
    // the next entry, so the loop steps over none.
    for (auto it = squares.begin(); it != squares.end();)
        it = it.value().isDetached() ? squares.erase(it) : std::next(it);
}

int tileSquaresHeld() { return tileSquares().size(); }

// The search goes through all levels below root, so it reaches the buttons inside the cells'
// containers.
void restoreTileButtons(QWidget *root)
{
    const int guns = g_SYS_pileparam[DC_AC_mode].Qun_Cnt;
    if (guns == 0)
        return;
    const QRect rest = SpecSetting::getRect(QStringLiteral("ScrollHome/btn"));
    for (int g = 1; g <= guns; ++g)
        for (QPushButton *button : root->findChildren<QPushButton *>(QStringLiteral("btn%1").arg(g)))
            button->setGeometry(rest);
}

ScrollHome::ScrollHome(QWidget *parent) : QTableWidget(parent)
{
    setStyleSheet(QStringLiteral("background-color: transparent;   border: none; "));
    setFocusPolicy(Qt::NoFocus);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalHeader()->setVisible(false);
    verticalHeader()->setVisible(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Set for all three colour groups so that the text stays white when the window is inactive or
    // the label disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        m_textPalette.setBrush(group, QPalette::Text, QBrush(QColor(255, 255, 255)));
    m_configIconSize = SpecSetting::getMaxNumSize(QStringLiteral("SYSTEM/iconSize"));
}

ScrollHome::~ScrollHome() = default;

void ScrollHome::InitHome(int pageNo, int columns, int width, int height, QList<AppRes> entries)
{
    m_pageNo = pageNo;
    m_columnCount = columns;
    setFixedSize(width, height);
    viewport()->setFixedWidth(width);
    m_appList = std::move(entries);
    m_iconSize = m_configIconSize;
    m_appCount = m_appList.size();

    setColumnCount(columns);
    for (int c = 0; c < columns; ++c)
        setColumnWidth(c, width / 2);
    clearContents();
    // Rounds up so that a part-filled last row counts: three entries in two columns give (3 + 1) /
    // 2 = 2 rows. No columns give no rows instead of a division by zero.
    const int rows = columns > 0 ? (m_appCount + columns - 1) / columns : 0;
    setRowCount(rows);
    // The page's first gun decides for both tiles: page 2 asks gun 2 * 2 - 1 = 3, the first of
    // guns 3 and 4.
    const bool pair = g_SYS_QunPARAM[gunIndex(DC_AC_mode, 2 * pageNo - 1)].two_gun_mod == 1;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            const int j = row * columns + col;
            if (j >= m_appCount)
                break;
            // A reference, so the index and icon size are kept in m_appList itself, where onIcon
            // uses them later.
            AppRes &entry = m_appList[j];
            entry.resIndex = j;
            entry.iconSize = m_iconSize;
            setCellWidget(row, col, newAppIcon(entry));
            if (pair && j == 1)
                setColumnHidden(col, true); // the pair shows as one tile
        }
        setRowHeight(row, height);
    }

    // The arrows are made on the first call only; building the page again reuses them, so a touch
    // is not connected twice.
    if (!m_labLast) {
        m_labLast = new TouchLabel(QStringLiteral("labLast"), this);
        m_labNext = new TouchLabel(QStringLiteral("labNext"), this);
        for (TouchLabel *arrow : {m_labLast, m_labNext}) {
            const QString key = QStringLiteral("ScrollHome/") + arrow->name();
            arrow->setGeometry(SpecSetting::getRect(key));
            arrow->setWindowFlags(arrow->windowFlags() | Qt::FramelessWindowHint);
            arrow->setPixmap(QPixmap(SpecSetting::getPicture(key)));
            arrow->setScaledContents(false);
            arrow->show();
            connect(arrow, &TouchLabel::clicked, this, &ScrollHome::on_TouchLabel_click);
        }
    }
    // Two guns to a page, rounded up: five guns give (5 + 1) / 2 = 3 pages, so the next arrow is
    // hidden on page 3.
    const int pages = (g_SYS_pileparam[DC_AC_mode].Qun_Cnt + 1) / 2;
    m_labLast->setVisible(m_pageNo != 1);
    m_labNext->setVisible(m_pageNo != pages);
}

QWidget *ScrollHome::newAppIcon(AppRes &entry)
{
    const int g = entry.gunIndex;
    auto *container = new QWidget(this);
    container->setGeometry(SpecSetting::getRect(QStringLiteral("ScrollHome/app")));
    // Siblings made later lie on top, so the glow and the button come first and the labels stay
    // above both.
    newAppButton(container, entry);

    auto *top = new QLabel(container);
    top->setObjectName(QStringLiteral("labelTop%1").arg(g));
    top->setGeometry(SpecSetting::getRect(QStringLiteral("ScrollHome/labelTop")));
    top->setText(entry.title);
    top->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ScrollHome/labelTop")));
    top->setFont(SpecSetting::getFont(QStringLiteral("ScrollHome/textsize1")));
    top->setAlignment(Qt::AlignCenter);
    top->setPalette(m_textPalette);
    top->setProperty("lbl_id", 1);
    top->setProperty("resIndex", entry.resIndex);

    auto *status = new QLabel(container);
    status->setObjectName(QStringLiteral("Gun1Label%1").arg(g));
    status->setGeometry(SpecSetting::getRect(QStringLiteral("ScrollHome/Gun1Label")));
    status->setAlignment(Qt::AlignCenter);
    status->setWindowFlags(status->windowFlags() | Qt::FramelessWindowHint);
    status->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ScrollHome/Gun1Label")));
    status->setFont(SpecSetting::getFont(QStringLiteral("ScrollHome/textsize1")));
    status->setProperty("lbl_id", 2);
    status->setProperty("resIndex", entry.resIndex);
    return container;
}

QPushButton *ScrollHome::newAppButton(QWidget *container, AppRes &entry)
{
    const int g = entry.gunIndex;
    auto *glow = new AnimationLabel(QStringLiteral("MBtn1Below%1").arg(g), 0, container);
    // The shared picture, stretched where the label's size differs; its rows
    // are let go while no tile draws it.
    screenlook::showPicture(glow, SpecSetting::getPicture(QStringLiteral("ScrollHome/MBtn1Below")));
    glow->setProperty("gunIndex", g);

    auto *button = new QPushButton(container);
    button->setObjectName(QStringLiteral("btn%1").arg(g));
    setTileIcon(button, entry.iconPath, entry.iconSize);
    button->setIconSize(QSize(entry.iconSize, entry.iconSize));
    button->setProperty("resIndex", entry.resIndex);
    button->setFocusPolicy(Qt::NoFocus);
    const QRect rest = SpecSetting::getRect(QStringLiteral("ScrollHome/btn"));
    button->setGeometry(rest);
    // The button is also the connection's context, so the lambda cannot run after the button it
    // captured is gone.
    connect(button, &QPushButton::pressed, button,
            [button] { button->setGeometry(SpecSetting::getRect_offset(QStringLiteral("ScrollHome/btn"), 5, 5)); });
    connect(button, &QPushButton::released, button,
            [button] { button->setGeometry(SpecSetting::getRect(QStringLiteral("ScrollHome/btn"))); });
    connect(button, &QPushButton::clicked, this, &ScrollHome::onIcon);
    return button;
}

void ScrollHome::onIcon()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    bool ok = false;
    const int index = button->property("resIndex").toInt(&ok);
    if (!ok || index < 0 || index >= m_appList.size())
        return;
    AppRes &entry = m_appList[index];
    // Qt emits released before clicked, so the button is back on its rest rect by now. A container
    // at (100, 50) with the button at (20, 30) inside it gives (120, 80).
    const QPoint at = button->parentWidget()->pos() + button->pos();
    entry.iconRect = QRect(at, QSize(entry.iconSize, entry.iconSize));
    // The pointer leads into m_appList and holds only until InitHome replaces the list, so a
    // receiver must not keep it.
    emit appClicked(&entry);
}

void ScrollHome::on_TouchLabel_click(QString name)
{
    if (iswichSetCVDEnable == OVERLAY_PROMPT)
        return;
    if (name == QLatin1String("labLast"))
        emit returnPageIndex(0);
    else if (name == QLatin1String("labNext"))
        emit returnPageIndex(1);
}

void ScrollHome::on_MainvlabDualImg_clicked(int pageIndex)
{
    if (m_columnCount < 2)
        return;
    // pageIndex counts from 0, unlike InitHome's pageNo: index 1 asks gun 2 * 1 + 1 = 3, as page 2
    // does there. The column is shown again when the pair is no longer set.
    setColumnHidden(1, g_SYS_QunPARAM[gunIndex(DC_AC_mode, 2 * pageIndex + 1)].two_gun_mod == 1);
}

// A press that reaches the page stops here, as the table's own handling is not called. idleCounter
// is null until someone sets it, hence the check.
void ScrollHome::mousePressEvent(QMouseEvent *)
{
    if (idleCounter)
        *idleCounter = 0;
}

void ScrollHome::mouseReleaseEvent(QMouseEvent *) { restoreTileButtons(this); }
