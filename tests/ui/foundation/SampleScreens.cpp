/*
 * Builds seven still screens from plain Qt widgets, taking rectangles, styles, fonts, pictures and
 * captions from SpecSetting and using fixed sample readings. Small helpers each make one widget
 * under a given parent, and the screen builders combine them into a host that owns the whole tree.
 * home() is the ground for dialogs() and cardNumber(), and shelf() for shelfAlarms(), which lay
 * more widgets on top. themeStates() lists the builders without calling them, so a screen takes
 * its look from the settings in force when its builder runs. Creation order matters throughout,
 * because Qt draws later siblings over earlier ones.
 */
#include "SampleScreens.h"

#include "dialogs/DispalyVardNoForm.h"

#include "SpecSetting.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

namespace sample {

namespace {

// Makes "mainwidget/vlabWork" from its two parts. Rectangles, styles, fonts and pictures use this
// slash form, while captions are looked up with a dot, as in "mainwidget.vlabWork".
QString key(const QString &form, const QString &widget) { return form + QLatin1Char('/') + widget; }

// The rectangle is looked up under the widget's own name, but an empty styleKey means the own
// style and any other key borrows one. fontKey has no such fallback and must be a full key. The
// rectangle is relative to parent, so the same name under another parent lands elsewhere. The
// parent owns the label, and callers may ignore the result.
QLabel *label(QWidget *parent, const QString &form, const QString &widget, const QString &text, const QString &fontKey,
              const QString &styleKey = QString(), Qt::Alignment align = Qt::AlignCenter, bool wrap = false)
{
    auto *l = new QLabel(parent);
    l->setObjectName(widget);
    l->setGeometry(SpecSetting::getRect(key(form, widget)));
    l->setStyleSheet(SpecSetting::getStyle(styleKey.isEmpty() ? key(form, widget) : styleKey));
    l->setFont(SpecSetting::getFont(fontKey));
    l->setAlignment(align);
    l->setWordWrap(wrap);
    l->setText(text);
    return l;
}

// The position comes from the widget's name and the image from pictureKey when one is given, so
// one place can show different states. A file that cannot be loaded leaves a null pixmap and an
// empty label.
QLabel *picture(QWidget *parent, const QString &form, const QString &widget, const QString &pictureKey = QString())
{
    auto *l = new QLabel(parent);
    l->setObjectName(widget);
    l->setGeometry(SpecSetting::getRect(key(form, widget)));
    l->setPixmap(QPixmap(SpecSetting::getPicture(pictureKey.isEmpty() ? key(form, widget) : pictureKey)));
    // Stretches the image to the label's rectangle whatever its own size, without keeping its
    // proportions.
    l->setScaledContents(true);
    return l;
}

// Chooses its style as label() does: the own key unless styleKey names another.
QFrame *frame(QWidget *parent, const QString &form, const QString &widget, const QString &styleKey = QString())
{
    auto *f = new QFrame(parent);
    f->setObjectName(widget);
    f->setGeometry(SpecSetting::getRect(key(form, widget)));
    f->setStyleSheet(SpecSetting::getStyle(styleKey.isEmpty() ? key(form, widget) : styleKey));
    return f;
}

// Every button gets the same style, whatever its form. A caller that needs another one replaces it
// on the returned button.
QPushButton *button(QWidget *parent, const QString &form, const QString &widget, const QString &text,
                    const QString &fontKey)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(widget);
    b->setGeometry(SpecSetting::getRect(key(form, widget)));
    b->setStyleSheet(SpecSetting::getStyle(QStringLiteral("SetAuthListForm/vlabSave_MouseButtonRelease")));
    b->setFont(SpecSetting::getFont(fontKey));
    b->setText(text);
    return b;
}

// Picks entry n, counted from 0, of a comma-separated caption. An index past the end gives an
// empty string, so a short list leaves a blank text and does not stop the build.
QString item(const char *listKey, int n)
{
    return SpecSetting::getMsg(QLatin1String(listKey)).split(QLatin1Char(',')).value(n);
}

// Form names used as the first half of a key. M is also joined with a dot to look up captions.
const QString M = QStringLiteral("mainwidget");
const QString U = QStringLiteral("UHeaderForm");
const QString H = QStringLiteral("ScrollHome");

// Draws the top bar shared by several screens. An empty message still creates its label, only
// without text.
void header(QWidget *host, const QString &message)
{
    auto *bar = new QWidget(host);
    bar->setObjectName(QStringLiteral("UHeaderForm"));
    bar->setGeometry(SpecSetting::getRect(key(M, QStringLiteral("pUHeaderForm"))));
    // Made first, so the pictures and the message lie above it. It takes its size from the bar,
    // whose rectangle must already be set.
    auto *back = new QFrame(bar);
    back->setGeometry(0, 0, bar->width(), bar->height());
    back->setStyleSheet(SpecSetting::getStyle(key(U, QStringLiteral("pFrame"))));
    picture(bar, U, QStringLiteral("MBtnSetCVD"));
    // The place belongs to vNetWorkLabel, while the image is that of one connection state.
    picture(bar, U, QStringLiteral("vNetWorkLabel"), key(U, QStringLiteral("vNetWorkLabelEthnetConnect")));
    label(bar, U, QStringLiteral("vlabMessage"), message, key(M, QStringLiteral("textsize2")), QString(),
          Qt::AlignCenter, true);
    // A child of host, not of the bar, so its rectangle is in host coordinates. It is made after
    // the bar and therefore drawn over it. The fixed time keeps the picture the same from run to
    // run.
    label(host, U, QStringLiteral("pCurTm"), QStringLiteral("10:24:36\n2024-03-15"),
          key(U, QStringLiteral("textsize2")));
    label(host, M, QStringLiteral("vlabPileCode"), QStringLiteral("TCU-DEMO-0001"), key(U, QStringLiteral("textsize2")),
          key(U, QStringLiteral("pCurTm")), Qt::AlignLeft | Qt::AlignVCenter);
}

// Fills one half of the page with a gun's button and its two texts. status is both the index into
// the work-status captions and, when 2, the switch for the extra picture and the charge level.
void tile(QWidget *page, int column, int gun, bool connected, int status, const QString &connectorPrefix)
{
    auto *cell = new QWidget(page);
    // On a page 1000 wide, column 0 covers 0 to 499 and column 1 starts at 500. The product is
    // taken before the division, so no rounding enters the start of column 1 beyond the halving
    // itself.
    cell->setGeometry(column * page->width() / 2, 0, page->width() / 2, page->height());
    auto *app = new QWidget(cell);
    app->setGeometry(SpecSetting::getRect(key(H, QStringLiteral("app"))));
    // Made before the button, so it lies beneath it and shows through the button's transparent
    // background.
    if (status == 2)
        picture(app, H, QStringLiteral("MBtn1Below"));
    auto *btn = new QPushButton(app);
    btn->setObjectName(QStringLiteral("btn%1").arg(gun));
    btn->setGeometry(SpecSetting::getRect(key(H, QStringLiteral("btn"))));
    btn->setStyleSheet(QStringLiteral("background:transparent;border:none;"));
    const int icon = SpecSetting::getMaxNumSize(QStringLiteral("SYSTEM/iconSize"));
    QPixmap pm(icon, icon);
    // A new pixmap has undefined content, so it is cleared before an image with transparent parts
    // is drawn on it.
    pm.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the icon; a pixmap
        // should not be copied while it is being painted on.
        QPainter p(&pm);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // Scales the image to the full square. The prefix and the state form the key, so "gb_" and
        // a connected gun give "mainwidget/gb_connect".
        p.drawPixmap(pm.rect(),
                     QPixmap(SpecSetting::getPicture(key(M, connectorPrefix + (connected ? "connect" : "unconnect")))));
    }
    btn->setIcon(QIcon(pm));
    btn->setIconSize(QSize(icon, icon));
    // Item 0 of this caption is the connected text and item 1 the unconnected one.
    const QString conn = item("BlindChargeSetForm.connectedLabel", connected ? 0 : 1);
    label(app, H, QStringLiteral("labelTop"), SpecSetting::GunIndexToCharacter(gun) + QStringLiteral("# ") + conn,
          key(H, QStringLiteral("textsize1")));
    QString state = item("BlindChargeSetForm.workInfoLabel", status);
    if (status == 2)
        state += QStringLiteral(" 45 %");
    label(app, H, QStringLiteral("Gun1Label"), state, key(H, QStringLiteral("textsize1")));
}

// No child is shown explicitly here: children made before their parent is shown appear together
// with it.
std::unique_ptr<QWidget> home()
{
    auto host = uitest::makeHost();
    header(host.get(), SpecSetting::getMsg(QStringLiteral("mainwidget.vMessage2")));
    // This picture is the parent of the five texts that follow, so their rectangles count from its
    // corner and they are drawn on it.
    QLabel *bg = picture(host.get(), M, QStringLiteral("MLabel1"));
    label(bg, M, QStringLiteral("MTextLabel0"), SpecSetting::getMsg(QStringLiteral("mainwidget.MTextLabel0")),
          key(M, QStringLiteral("textsize4")));
    // The four lines have their own rectangles and captions but share the style of MTextLabel0 and
    // one font.
    for (int i = 1; i <= 4; ++i)
        label(bg, M, QStringLiteral("MTextLabel%1").arg(i),
              SpecSetting::getMsg(QStringLiteral("mainwidget.MTextLabel%1").arg(i)),
              key(M, QStringLiteral("textsize5")), key(M, QStringLiteral("MTextLabel0")));
    auto *body = new QWidget(host.get());
    body->setObjectName(QStringLiteral("m_body"));
    body->setGeometry(SpecSetting::getRect(key(M, QStringLiteral("m_body"))));
    auto *page = new QWidget(body);
    // The page fills the body from its corner, and the tiles then halve the page, so both sizes
    // must be set before tile() is called.
    page->setGeometry(0, 0, body->width(), body->height());
    // One tile for each look: gun 1 connected in status 2, with picture and charge level, and gun
    // 2 unconnected in status 0, without them.
    tile(page, 0, 1, true, 2, QStringLiteral("gb_"));
    tile(page, 1, 2, false, 0, QStringLiteral("en_"));
    picture(page, H, QStringLiteral("labNext"));
    // A child of body made after page, so it lies over the tiles.
    picture(body, M, QStringLiteral("vlabDualImg"), key(M, QStringLiteral("vlabDualImg0")));
    label(host.get(), M, QStringLiteral("vlabChargeRecord"),
          SpecSetting::getMsg(QStringLiteral("mainwidget.vlabChargeRecord")), key(U, QStringLiteral("textsize2")),
          key(U, QStringLiteral("pCurTm")));
    label(host.get(), M, QStringLiteral("MPileLabel"),
          SpecSetting::getMsg(QStringLiteral("mainwidget.MPileLabel")) + QStringLiteral("2024-03-15T12:00:00"),
          key(M, QStringLiteral("textsize2")));
    // The place comes from the mainwidget form but the caption from MaintainSetForm, so a change
    // to either form can alter this label.
    label(host.get(), M, QStringLiteral("vlabMainMessage"),
          SpecSetting::getMsg(QStringLiteral("MaintainSetForm.vlabMainMessage")), key(M, QStringLiteral("textsize2")),
          key(U, QStringLiteral("pCurTm")));
    return host;
}

// Shows a start failure in a panel, with the gun's name and a confirm field whose countdown stands
// still at 30.
std::unique_ptr<QWidget> reason()
{
    auto host = uitest::makeHost();
    header(host.get(), QString());
    const QString R = QStringLiteral("ShowReasonForm");
    auto *screen = new QWidget(host.get());
    screen->setObjectName(R);
    // The screen's rectangle is stored under its own name twice, "ShowReasonForm/ShowReasonForm".
    screen->setGeometry(SpecSetting::getRect(key(R, R)));
    QFrame *panel = frame(screen, R, QStringLiteral("pFrame"));
    // Uses the program's own lookup, so the text has its real form, words followed by the code
    // 241. Wrapping is on because reasons can be longer than one line.
    label(panel, R, QStringLiteral("vTextLabel"), SpecSetting::GetStartFailureReason(241),
          key(R, QStringLiteral("textsize1")), QString(), Qt::AlignCenter, true);
    label(screen, R, QStringLiteral("vlabGunNo"), SpecSetting::GunIndexToCharacter(1) + QStringLiteral("#"),
          key(R, QStringLiteral("textsize2")), key(R, QStringLiteral("vTextLabel")));
    // Has its own rectangle but borrows the style of the panel above, so both frames look alike.
    QFrame *ok = frame(screen, R, QStringLiteral("pFrameOK"), key(R, QStringLiteral("pFrame")));
    label(ok, R, QStringLiteral("pOKBtn"),
          SpecSetting::getMsg(QStringLiteral("ShowReasonForm.pOKBtn")) + QStringLiteral(" (30)"),
          key(R, QStringLiteral("textsize1")), QStringLiteral("LanguageSetForm/pOKBtn"));
    return host;
}

// Lays the confirm dialog over a complete home screen. The dialog is the last child added to host,
// which puts it on top.
std::unique_ptr<QWidget> dialogs()
{
    auto host = home();
    const QString C = QStringLiteral("ConfirmMsgForm");
    auto *dialog = new QWidget(host.get());
    dialog->setObjectName(C);
    // The rectangle is stored under the form that opens the dialog, not under the dialog's own
    // name.
    dialog->setGeometry(SpecSetting::getRect(QStringLiteral("QRcodeOrSwipeCard/pConfirmMsgForm")));
    // Built by hand and not with frame(), since its size follows the dialog and not a rectangle of
    // its own.
    auto *f = new QFrame(dialog);
    f->setGeometry(0, 0, dialog->width(), dialog->height());
    f->setStyleSheet(SpecSetting::getStyle(key(C, QStringLiteral("pFrame"))));
    // Despite its name, this label carries the message of the dialog; the two buttons below are
    // the ones to press.
    label(f, C, QStringLiteral("pOKBtn"),
          SpecSetting::getMsg(QStringLiteral("mainwidget.vTextMaintainSet")) + QStringLiteral(" (30)"),
          QStringLiteral("AccountForm/textsize1"), QString(), Qt::AlignCenter, true);
    // The buttons are children of dialog made after the frame, so they lie above it and use dialog
    // coordinates.
    button(dialog, C, QStringLiteral("pConfirmBtn"), SpecSetting::getMsg(QStringLiteral("ConfirmMsgForm.pConfirmBtn")),
           key(U, QStringLiteral("textsize1")));
    button(dialog, C, QStringLiteral("pCancelBtn"), SpecSetting::getMsg(QStringLiteral("ConfirmMsgForm.pCancelBtn")),
           key(U, QStringLiteral("textsize1")));
    return host;
}

// Lays the card dialog over the home screen in the same way as dialogs().
std::unique_ptr<QWidget> cardNumber()
{
    auto host = home();
    const QString D = QStringLiteral("DispalyVardNoForm");
    auto *dialog = new QWidget(host.get());
    dialog->setObjectName(D);
    dialog->setGeometry(SpecSetting::getRect(key(D, D)));
    QFrame *f = frame(dialog, D, QStringLiteral("pFrame"));
    // The sample number passes through the dialog's own shownNumber(), so the label follows any
    // change in how that function presents a number.
    label(f, D, QStringLiteral("vCarNoLabel"),
          SpecSetting::getMsg(QStringLiteral("DispalyVardNoForm.vCarNoLabel"))
              + DispalyVardNoForm::shownNumber(QStringLiteral("E2004712345678AB")),
          key(D, QStringLiteral("textsize1")));
    label(f, D, QStringLiteral("vTextLabel"), SpecSetting::getMsg(QStringLiteral("DispalyVardNoForm.vTextLabel")),
          key(D, QStringLiteral("textsize1")), QString(), Qt::AlignCenter, true);
    return host;
}

std::unique_ptr<QWidget> upgrade()
{
    auto host = uitest::makeHost();
    QFrame *overlay = frame(host.get(), M, QStringLiteral("pFrameUpgrade"));
    // Makes the overlay fill its area with its background before drawing, so host does not show
    // through.
    overlay->setAutoFillBackground(true);
    // Four lines in one label: the heading, then entries 3, 13 and 7 of the same comma-separated
    // caption. An entry that is missing leaves its line empty.
    QLabel *text =
        label(overlay, M, QStringLiteral("vTextLabel"),
              SpecSetting::getMsg(QStringLiteral("mainwidget.vUpgradeLabel")) + QLatin1Char('\n')
                  + item("mainwidget.vUpgradeText2", 3) + QLatin1Char('\n') + item("mainwidget.vUpgradeText2", 13)
                  + QLatin1Char('\n') + item("mainwidget.vUpgradeText2", 7),
              key(M, QStringLiteral("textsize3")), QString(), Qt::AlignHCenter | Qt::AlignTop);
    auto *bar = new QProgressBar(overlay);
    const QRect r = text->geometry();
    // The bar is placed from the text's rectangle, so it moves with it. QRect::bottom() is the
    // last row inside: with y 100 and height 200 it is 299, so the bar starts at 310, ten rows
    // below the text.
    bar->setGeometry(r.x(), r.bottom() + 1 + 10, r.width(), 50);
    bar->setStyleSheet(SpecSetting::getStyle(key(M, QStringLiteral("pUpgradeProgBar"))));
    bar->setRange(0, 100);
    bar->setValue(62);
    return host;
}

// Builds the dense service page. The small functions inside it differ only in caption source,
// alignment and style, so a row is made of a name, a value and sometimes a unit.
std::unique_ptr<QWidget> shelf()
{
    auto host = uitest::makeHost();
    header(host.get(), QString());
    QWidget *page = new QWidget(host.get());
    page->setObjectName(QStringLiteral("pQWidgetShelf"));
    page->setGeometry(SpecSetting::getRect(key(M, QStringLiteral("pQWidgetShelf"))));
    QFrame *f = frame(page, M, QStringLiteral("pFrameShelf"));
    const QString f5 = key(M, QStringLiteral("textsize5"));
    const QString f6 = key(M, QStringLiteral("textsize6"));
    const QString f7 = key(M, QStringLiteral("textsize7"));
    const QString nameStyle = key(M, QStringLiteral("MTextLabel0"));
    const QString valueStyle = key(M, QStringLiteral("vlabMaxPowerValue"));
    // Returns the label because the title of the signals list later serves as a parent.
    auto title = [&](QWidget *parent, const char *n) {
        return label(parent, M, QLatin1String(n), SpecSetting::getMsg(M + QLatin1Char('.') + QLatin1String(n)), f6,
                     key(M, QStringLiteral("vTitleText1")), Qt::AlignCenter);
    };
    // The caption is looked up under the widget's name unless a literal is given, as for "SECC:"
    // and "SOC:".
    auto name = [&](QWidget *parent, const QString &n, const QString &font, const QString &literal = QString()) {
        label(parent, M, n, literal.isEmpty() ? SpecSetting::getMsg(M + QLatin1Char('.') + n) : literal, font,
              nameStyle, Qt::AlignLeft | Qt::AlignVCenter, true);
    };
    // Right-aligned, so values of different length, such as "1" and "123456.789", end at the same
    // edge of their fields.
    auto value = [&](QWidget *parent, const QString &n, const QString &text, const QString &font) {
        label(parent, M, n, text, font, valueStyle, Qt::AlignRight | Qt::AlignVCenter);
    };
    auto unit = [&](QWidget *parent, const QString &n, const QString &text, const QString &font) {
        label(parent, M, n, text, font, nameStyle);
    };
    title(f, "vTitleText1");
    name(f, QStringLiteral("vlabGunStandard"), f5);
    value(f, QStringLiteral("vlabGunStandardValue"), item("mainwidget.vlabGunStandardValue", 0), f5);
    name(f, QStringLiteral("vlabMaxPower"), f5);
    value(f, QStringLiteral("vlabMaxPowerValue"), QStringLiteral("120"), f5);
    unit(f, QStringLiteral("vlabMaxPowerUnit"), SpecSetting::getMsg(QStringLiteral("mainwidget.vlabMaxPowerUnit")), f5);
    name(f, QStringLiteral("vlabMaxVol"), f5);
    value(f, QStringLiteral("vlabMaxVolValue"), QStringLiteral("1000.0"), f5);
    unit(f, QStringLiteral("vlabMaxVolUnit"), SpecSetting::getMsg(QStringLiteral("mainwidget.vlabMaxVolUnit")), f5);
    name(f, QStringLiteral("vlabMaxCurr"), f5);
    value(f, QStringLiteral("vlabMaxCurrValue"), QStringLiteral("250.0"), f5);
    unit(f, QStringLiteral("vlabMaxCurrUnit"), QStringLiteral("A"), f5);
    name(f, QStringLiteral("vlabChargerID"), f5);
    value(f, QStringLiteral("vlabChargerIDValue"), QStringLiteral("1"), f5);
    title(f, "vTitleText2");
    name(f, QStringLiteral("vlabTotalElec"), f5);
    value(f, QStringLiteral("vlabTotalElecValue"), QStringLiteral("123456.789"), f5);
    unit(f, QStringLiteral("vlabTotalElecUnit"), SpecSetting::getMsg(QStringLiteral("mainwidget.vlabTotalElecUnit")),
         f5);
    title(f, "vTitleText5");
    label(f, M, QStringLiteral("vlabIsConnect"), QStringLiteral("A# ") + item("BlindChargeSetForm.connectedLabel", 0),
          f6, nameStyle);
    label(f, M, QStringLiteral("vlabGunStatus"), item("BlindChargeSetForm.workInfoLabel", 2) + QStringLiteral(" 45 %"),
          f6, nameStyle);
    // The second setStyleSheet() replaces the style that button() has just set; the two are not
    // merged.
    button(f, M, QStringLiteral("vlabEnd"), SpecSetting::getMsg(QStringLiteral("ZulChagringForm.vlabEnd")), f6)
        ->setStyleSheet(SpecSetting::getStyle(key(M, QStringLiteral("vlabEnd"))));
    picture(f, M, QStringLiteral("vlabModBus"), key(U, QStringLiteral("ModBusPic")));
    QLabel *signalsTitle = title(f, "vTitleText3");
    // A child of the title, so its rectangle is relative to the title and not to the frame.
    picture(signalsTitle, M, QStringLiteral("vlabNext"));
    const QString fault = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabFault"));
    const QString work = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabWork"));
    int n = 0;
    for (const char *s : {"vlabF0", "vlabFZ", "vlabAD", "vlabSECC", "vlabSPDSignal", "vlabDCMeter", "vlabOpenSignal",
                          "vlabStopSignal", "vlabaircondition", "vlabEleOper"}) {
        const QString sig = QLatin1String(s);
        name(f, sig, f5, sig == QLatin1String("vlabSECC") ? QStringLiteral("SECC:") : QString());
        // Marks exactly one signal as faulty: n is 7 at the eighth name, vlabStopSignal. The count
        // must go up once in every pass, so it must not move behind a condition.
        const bool bad = (n++ == 7);
        // Text and style both depend on bad and have to change together.
        label(f, M, sig + QStringLiteral("Value"), bad ? fault : work, f7,
              key(M, bad ? QStringLiteral("vlabFault") : QStringLiteral("vlabWork")));
    }
    for (const char *line : {"FrameLineEnd1", "FrameLineEnd2", "FrameLine2", "FrameLine3", "FrameLine4", "FrameLine5",
                             "FrameLineEnd3", "FrameLineEnd4"}) {
        // The key "none" keeps frame() from falling back to a style under the line's own name; the
        // colour is set directly two steps later.
        QFrame *l = frame(f, M, QLatin1String(line), QStringLiteral("none"));
        l->setFrameStyle(QFrame::HLine | QFrame::Raised);
        l->setStyleSheet(QStringLiteral("color: white"));
    }
    title(f, "vTitleText4");
    const struct {
        const char *n;
        const char *value;
        // A null leaves the unit out, as for the charge time.
        const char *unitKey;
    } rows[] = {{"vlabChargeTime", "01:23:45", nullptr},
                {"vlabChargeEnergy", "35.214", "mainwidget.vlabTotalElecUnit"},
                {"vlabSOC", "45", "%"},
                {"vlabChargePower", "-5.0", "mainwidget.vlabMaxPowerUnit"},
                {"vlabOutputVol", "400.0", "mainwidget.vlabMaxVolUnit"},
                {"vlabOutputCurr", "-12.5", "A"}};
    for (const auto &r : rows) {
        const QString rn = QLatin1String(r.n);
        name(f, rn, f6, rn == QLatin1String("vlabSOC") ? QStringLiteral("SOC:") : QString());
        // The widget's name doubles as its key, so "vlabSOC" reads its rectangle from
        // "mainwidget/vlabSOCValue".
        value(f, rn + QStringLiteral("Value"), QLatin1String(r.value), f6);
        if (r.unitKey) {
            const QString u = QLatin1String(r.unitKey);
            // A dot marks a caption key to look up; "A" and "%" have none and are shown as they
            // are.
            unit(f, rn + QStringLiteral("Unit"), u.contains(QLatin1Char('.')) ? SpecSetting::getMsg(u) : u, f7);
        }
    }
    return host;
}

// Covers the finished service page with the alarm page, on which all ten signals show the fault
// text.
std::unique_ptr<QWidget> shelfAlarms()
{
    auto host = shelf();
    // Finds the frame by the name shelf() gave it, so the two must agree. With no match the new
    // page would have no parent and would not be part of host.
    QFrame *f = host->findChild<QFrame *>(QStringLiteral("pFrameShelf"));
    auto *second = new QWidget(f);
    second->setObjectName(QStringLiteral("pQWidgetShelfChild"));
    second->setGeometry(SpecSetting::getRect(key(M, QStringLiteral("pQWidgetShelfChild"))));
    // Without this the signals of the first page would show through between the labels.
    second->setAutoFillBackground(true);
    QPalette pal = second->palette();
    // Sets the brush for all colour groups, so the page keeps the main background whether it is
    // active, inactive or disabled. The palette is a copy and takes effect only through
    // setPalette().
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(SpecSetting::getMainBackground())));
    second->setPalette(pal);
    for (const char *s : {"vlabNoPowVol", "vlabPVBelowStan", "vlabPVAboveStan", "vlabACProtection", "vlabPowerOff",
                          "vlabHeatFault", "vlabOpenDoor", "vlabOverCurProtection", "vlabInsAlarm", "vlabFireAlarm"}) {
        const QString sig = QLatin1String(s);
        label(second, M, sig, SpecSetting::getMsg(M + QLatin1Char('.') + sig), key(M, QStringLiteral("textsize5")),
              key(M, QStringLiteral("MTextLabel0")), Qt::AlignLeft | Qt::AlignVCenter, true);
        // Every value shares one caption and one style, and only its rectangle differs, through
        // the name ending in "Value".
        label(second, M, sig + QStringLiteral("Value"), SpecSetting::getMsg(QStringLiteral("mainwidget.vlabFault")),
              key(M, QStringLiteral("textsize7")), key(M, QStringLiteral("vlabFault")));
    }
    for (const char *line : {"FrameLine6", "FrameLine7", "FrameLine8", "FrameLine9"}) {
        // Drawn as on the first page, but under the second one, so the rectangles count from its
        // corner.
        QFrame *l = frame(second, M, QLatin1String(line), QStringLiteral("none"));
        l->setFrameStyle(QFrame::HLine | QFrame::Raised);
        l->setStyleSheet(QStringLiteral("color: white"));
    }
    return host;
}

} // namespace

// The only way to these builders from outside, as they sit in an unnamed namespace; a new screen
// has to be added here to be used. The state called "confirm" is built by dialogs().
QList<uitest::ScreenState> themeStates()
{
    return {
        {QStringLiteral("home"), home},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("confirm"), dialogs},
        {QStringLiteral("cardnumber"), cardNumber},
        {QStringLiteral("upgrade"), upgrade},
        {QStringLiteral("shelf"), shelf},
        {QStringLiteral("shelfalarms"), shelfAlarms},
    };
}

} // namespace sample
