/*
 * Sets up a screen's window and creates its common parts: lines, panels, labels, buttons, page
 * arrows and the cancel label. Each helper makes a child of the widget it is given, so that parent
 * owns it, and returns it for further setup. Positions come from the theme by key, as do most
 * styles, and nothing is shown or connected here.
 */
#include "widgets/ScreenFrame.h"

#include "SpecSetting.h"
#include "widgets/MainBackground.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"
#include "widgets/WhiteGlow.h"

#include <QLabel>
#include <QPixmap>
#include <QWidget>

namespace screenlook {

namespace {

constexpr int kCancelGlowBlur = 50;

} // namespace

// Changing the window flags hides a widget that is already visible, so call this before show(), or
// show the screen again afterwards.
void frameScreen(QWidget *screen, const QString &title, const QRect &rect, Qt::WindowFlags extra)
{
    screen->setWindowTitle(title);
    // Flags before the geometry: a change of flags re-parents the widget.
    screen->setWindowFlags(screen->windowFlags() | Qt::FramelessWindowHint | extra);
    screen->setGeometry(rect);
    // Without auto-fill, a screen that is a child widget would not paint the window brush set
    // next.
    screen->setAutoFillBackground(true);
    fillMainBackground(screen);
}

QFrame *addLine(QWidget *parent, const QString &rectKey, Qt::Orientation orientation, QFrame::Shadow shadow,
                const QString &colour)
{
    auto *line = new QFrame(parent);
    // A key "SomeForm/line1" gives the object name "line1"; a key without a slash gives an empty
    // name.
    line->setObjectName(rectKey.section(QLatin1Char('/'), 1));
    line->setGeometry(SpecSetting::getRect(rectKey));
    line->setFrameShape(orientation == Qt::Vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(shadow);
    line->setLineWidth(1);
    // The colour is pasted into the rule as it is, so it must be one a style sheet accepts, such
    // as "white" or "#ffffff".
    line->setStyleSheet(QStringLiteral("color: ") + colour);
    return line;
}

QFrame *addPanel(QWidget *parent, const QString &name, const QString &rectKey, const QString &styleKey,
                 QFrame::Shape shape, bool filled)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(shape);
    panel->setFrameShadow(QFrame::Raised);
    panel->setAutoFillBackground(filled);
    panel->setGeometry(SpecSetting::getRect(rectKey));
    panel->setStyleSheet(SpecSetting::getStyle(styleKey));
    return panel;
}

QLabel *addLabel(QWidget *parent, const QString &name, const QString &rectKey, const QString &styleKey,
                 Qt::Alignment alignment)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(SpecSetting::getRect(rectKey));
    label->setStyleSheet(SpecSetting::getStyle(styleKey));
    label->setAlignment(alignment);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

TouchButton *addButton(QWidget *parent, const QString &name, const QString &rectKey)
{
    auto *button = new TouchButton(parent);
    button->setObjectName(name);
    button->setGeometry(SpecSetting::getRect(rectKey));
    // Pressing the button leaves the focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

TouchLabel *addPageArrow(QWidget *parent, const QString &name, const QString &themeKey)
{
    auto *arrow = new TouchLabel(name, parent);
    arrow->setGeometry(SpecSetting::getRect(themeKey));
    arrow->setPixmap(QPixmap(SpecSetting::getPicture(themeKey)));
    // The picture is stretched to the whole rectangle without keeping its proportions, so the
    // theme's rectangle should match the picture's shape.
    arrow->setScaledContents(true);
    return arrow;
}

TouchLabel *addCancelLabel(QWidget *screen, const QString &rectKey, const QString &styleKey)
{
    auto *cancel = new TouchLabel(QStringLiteral("cancelLabel"), screen);
    cancel->setAlignment(Qt::AlignCenter);
    cancel->setGeometry(SpecSetting::getRect(rectKey));
    cancel->setStyleSheet(SpecSetting::getStyle(styleKey));
    // The glow is added to the label itself, so it belongs to this label alone.
    addWhiteGlow(cancel, kCancelGlowBlur);
    return cancel;
}

} // namespace screenlook
