/*
 * Builds each screen state in each theme language and measures the live widgets, or grabs them as
 * pictures. checkScreen puts SpecSetting's check mode around the build and joins the keys it
 * collected with what checkWidget measured. The loops set the global SYSTEM_UI_LANGUAGE before a
 * state is built and put the saved value back at the end. The settings must be loaded first, since
 * without them languageCount is 0 and the loops do nothing.
 */
#include "ScreenCheck.h"

#include "SpecSetting.h"
#include "UiGlobals.h"
#include "widgets/TouchLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScrollArea>
#include <QSettings>
#include <QTextDocument>
#include <QWidget>
#include <gtest/gtest.h>

namespace uitest {

QString ScreenFindings::describe() const
{
    QStringList lines;
    for (const QString &m : missing)
        lines << QStringLiteral("missing ") + m;
    for (const QString &o : outside)
        lines << QStringLiteral("outside ") + o;
    for (const QString &c : cut)
        lines << QStringLiteral("cut ") + c;
    return lines.join(QLatin1Char('\n'));
}

std::unique_ptr<QWidget> makeHost()
{
    auto host = std::make_unique<QWidget>();
    host->setWindowFlags(Qt::FramelessWindowHint);
    host->setGeometry(0, 0, kScreenWidth, kScreenHeight);
    host->setAutoFillBackground(true);
    QPalette pal = host->palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(SpecSetting::getMainBackground()), Qt::SolidPattern));
    host->setPalette(pal);
    return host;
}

int languageCount()
{
    if (!SpecSetting::pSettings)
        return 0;
    // Counts comma-separated entries, so "a,b" gives 2. The empty text is tested apart because
    // split would still return one empty entry for it.
    const QString path =
        SpecSetting::get_string(SpecSetting::pSettings->value(QStringLiteral("SYSTEM/language_path")).toString());
    return path.isEmpty() ? 0 : path.split(QLatin1Char(',')).size();
}

QString languageSuffix(int language)
{
    const QStringList suffixes =
        SpecSetting::pSettings
            ? SpecSetting::pSettings->value(QStringLiteral("SYSTEM/language_suffix")).toString().split(QLatin1Char(','))
            : QStringList();
    // An index past the list gives its own number: with two suffixes, language 2 becomes "2", so
    // file names stay distinct.
    return suffixes.value(language, QString::number(language));
}

namespace {

QString nameOf(const QWidget *w)
{
    // Walks up as far as the window and prepends each name, so the path reads from the outside in,
    // such as QWidget/panel/title.
    QStringList path;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        const QString n = p->objectName();
        path.prepend(n.isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : n);
        if (p->isWindow())
            break;
    }
    return path.join(QLatin1Char('/'));
}

// Text that does not fit the widget's contents, word wrap taken into account.
bool textCut(const QWidget *w, const QString &text, Qt::Alignment align, bool wrap, int padding)
{
    // Rich text is left out because its tags would be measured as if they were drawn.
    if (text.isEmpty() || Qt::mightBeRichText(text))
        return false;
    const QRect area = w->contentsRect().adjusted(padding, 0, -padding, 0);
    const QFontMetrics fm(w->font());
    int flags = int(align);
    if (wrap)
        flags |= Qt::TextWordWrap;
    // The box has the widget's width but ample height, so wrapped text grows downwards and shows
    // the height it really needs.
    const QRect need = fm.boundingRect(QRect(0, 0, area.width(), 100000), flags, text);
    // One pixel is tolerated: in an area 100 wide, text of 101 passes and 102 is cut.
    return need.width() > area.width() + 1 || need.height() > area.height() + 1;
}

} // namespace

ScreenFindings checkWidget(QWidget *screen)
{
    ScreenFindings f;
    const QRect display(0, 0, kScreenWidth, kScreenHeight);
    // geometry() is relative to the parent, so a screen inside a host is mapped to the window
    // instead.
    QRect onDisplay = screen->geometry();
    if (QWidget *window = screen->window(); window != screen)
        onDisplay = QRect(screen->mapTo(window, QPoint(0, 0)), screen->size());
    if (!display.contains(onDisplay))
        f.outside << QStringLiteral("%1 at %2,%3 %4x%5 (display 1280x800)")
                         .arg(nameOf(screen))
                         .arg(onDisplay.x())
                         .arg(onDisplay.y())
                         .arg(onDisplay.width())
                         .arg(onDisplay.height());
    const QRect inside = screen->rect();
    for (QWidget *child : screen->findChildren<QWidget *>()) {
        // isVisibleTo ignores whether the screen itself is shown, but leaves out widgets hidden on
        // purpose. Child windows such as dialogs have a position of their own and are not measured
        // here.
        if (!child->isVisibleTo(screen) || child->isWindow())
            continue;
        // Inside a scroll area a child only has to lie inside the scrolled
        // content; the area itself is checked against the screen.
        QWidget *frame = screen;
        // A QScrollArea keeps its content inside a viewport, so the area is the content's
        // grandparent. Going up from the child finds the innermost area first. The content widget
        // becomes its own frame and is compared with itself, so content taller than the area is no
        // finding.
        for (QWidget *up = child; up && up != screen; up = up->parentWidget()) {
            auto *area = up->parentWidget() ? qobject_cast<QScrollArea *>(up->parentWidget()->parentWidget()) : nullptr;
            if (area && area->widget() == up) {
                frame = up;
                break;
            }
        }
        const QRect r(child->mapTo(frame, QPoint(0, 0)), child->size());
        if (!(frame == screen ? inside : frame->rect()).contains(r))
            f.outside << QStringLiteral("%1 at %2,%3 %4x%5")
                             .arg(nameOf(child))
                             .arg(r.x())
                             .arg(r.y())
                             .arg(r.width())
                             .arg(r.height());
        if (auto *label = qobject_cast<QLabel *>(child)) {
            // A label with a picture draws no text. Qt's default indent of -1 counts as no
            // padding.
            if (label->pixmap(Qt::ReturnByValue).isNull()
                && textCut(label, label->text(), label->alignment(), label->wordWrap(),
                           label->indent() > 0 ? label->indent() : 0))
                f.cut << QStringLiteral("%1: \"%2\"").arg(nameOf(child), label->text());
        } else if (auto *button = qobject_cast<QAbstractButton *>(child)) {
            // Six pixels are kept free on each side: contents 100 wide leave 88 for the caption.
            // Buttons with an icon are not measured.
            if (button->icon().isNull() && textCut(button, button->text(), Qt::AlignCenter, false, 6))
                f.cut << QStringLiteral("%1: \"%2\"").arg(nameOf(child), button->text());
        }
    }
    return f;
}

ScreenFindings checkScreen(const std::function<std::unique_ptr<QWidget>()> &build)
{
    // Check mode starts before the build and ends after the first show, so keys read in either
    // step are collected.
    SpecSetting::startCheck();
    std::unique_ptr<QWidget> screen = build();
    screen->show();
    // Lets pending layout requests run, so that the sizes measured next are the final ones.
    QApplication::processEvents();
    ScreenFindings f = checkWidget(screen.get());
    f.missing = SpecSetting::stopCheck();
    return f;
}

void expectScreensClean(const QString &screen, const QList<ScreenState> &states)
{
    const int saved = SYSTEM_UI_LANGUAGE;
    const int languages = languageCount();
    // With no language the loop makes no pass, and without this line the test would succeed having
    // checked nothing.
    EXPECT_GT(languages, 0) << "no theme loaded";
    for (int lang = 0; lang < languages; ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        for (const ScreenState &state : states) {
            const ScreenFindings f = checkScreen(state.build);
            // An expectation, not an assertion: returning here would skip the other states and
            // leave the changed language set for later tests.
            EXPECT_TRUE(f.clean()) << qPrintable(screen) << " / " << qPrintable(state.name) << " / "
                                   << qPrintable(languageSuffix(lang)) << ":\n"
                                   << qPrintable(f.describe());
        }
    }
    SYSTEM_UI_LANGUAGE = saved;
}

namespace {

// The text a widget draws, empty for pictures and rich text (sized by its markup).
QString drawnText(const QWidget *w)
{
    // Widgets of other kinds leave this empty and are skipped by smallTexts. An empty line edit is
    // judged by its placeholder, since that is what the user sees.
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(w))
        text = label->pixmap(Qt::ReturnByValue).isNull() ? label->text() : QString();
    else if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    else if (auto *edit = qobject_cast<const QLineEdit *>(w))
        text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    return Qt::mightBeRichText(text) ? QString() : text.trimmed();
}

QList<QWidget *> shownChildren(QWidget *screen)
{
    // findChildren returns descendants only, so the screen itself is not in the list.
    QList<QWidget *> shown;
    for (QWidget *child : screen->findChildren<QWidget *>())
        if (child->isVisibleTo(screen) && !child->isWindow())
            shown << child;
    return shown;
}

} // namespace

QStringList smallTexts(QWidget *screen)
{
    QStringList small;
    for (QWidget *w : shownChildren(screen)) {
        const QString text = drawnText(w);
        if (text.isEmpty())
            continue;
        w->ensurePolished(); // a style sheet's font-size applies from here
        // The widget is passed as the paint device so that a size in points is turned into pixels
        // at its resolution.
        const int cap = QFontMetrics(w->font(), w).capHeight();
        if (cap < kReadableCapPx)
            small << QStringLiteral("%1: \"%2\" cap %3 px").arg(nameOf(w), text.left(24)).arg(cap);
    }
    return small;
}

QStringList smallTargets(QWidget *screen)
{
    QStringList small;
    for (QWidget *w : shownChildren(screen)) {
        const bool touch = qobject_cast<TouchLabel *>(w) || qobject_cast<QAbstractButton *>(w);
        // One short side is enough: 60 x 47 is reported, 48 x 48 passes.
        if (touch && w->isEnabled() && (w->width() < kTouchPx || w->height() < kTouchPx))
            small << QStringLiteral("%1: %2 x %3 px").arg(nameOf(w)).arg(w->width()).arg(w->height());
    }
    return small;
}

void expectReadableAndTouchable(const QString &screen, const QList<ScreenState> &states)
{
    const int saved = SYSTEM_UI_LANGUAGE;
    const int languages = languageCount();
    EXPECT_GT(languages, 0) << "no theme loaded";
    for (int lang = 0; lang < languages; ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        for (const ScreenState &state : states) {
            // Built without check mode: missing keys and geometry are not judged here, only text
            // and target sizes.
            std::unique_ptr<QWidget> w = state.build();
            w->show();
            QApplication::processEvents();
            const QStringList texts = smallTexts(w.get());
            const QStringList targets = smallTargets(w.get());
            EXPECT_TRUE(texts.isEmpty() && targets.isEmpty()) << qPrintable(screen) << " / " << qPrintable(state.name)
                                                              << " / " << qPrintable(languageSuffix(lang)) << ":\n"
                                                              << qPrintable((texts + targets).join(QLatin1Char('\n')));
        }
    }
    SYSTEM_UI_LANGUAGE = saved;
}

// The macro has to be a string literal, as QStringLiteral takes nothing else.
QString screenshotDir() { return QStringLiteral(TCU_SCREENSHOT_DIR); }

QStringList shootScreens(const QString &screen, const QList<ScreenState> &states)
{
    QStringList written;
    const int saved = SYSTEM_UI_LANGUAGE;
    const QString dir = screenshotDir() + QLatin1Char('/') + screen;
    // Saving a pixmap creates no folders, so the path must exist first.
    QDir().mkpath(dir);
    for (int lang = 0; lang < languageCount(); ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        for (const ScreenState &state : states) {
            std::unique_ptr<QWidget> w = state.build();
            w->show();
            QApplication::processEvents();
            const QString file = dir + QStringLiteral("/%1_%2.png").arg(state.name, languageSuffix(lang));
            // A picture that could not be saved is left out, so two states in three languages
            // return six names only when all were written.
            if (w->grab().save(file, "PNG"))
                written << file;
        }
    }
    SYSTEM_UI_LANGUAGE = saved;
    return written;
}

} // namespace uitest
