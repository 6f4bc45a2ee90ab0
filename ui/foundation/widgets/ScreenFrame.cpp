#include "widgets/ScreenFrame.h"

#include "SpecSetting.h"
#include "widgets/MainBackground.h"
#include "widgets/TouchLabel.h"
#include "widgets/WhiteGlow.h"

#include <QPixmap>
#include <QWidget>

namespace screenlook {

namespace {

constexpr int kCancelGlowBlur = 50;

} // namespace

void frameScreen(QWidget *screen, const QString &title, const QRect &rect, Qt::WindowFlags extra)
{
    screen->setWindowTitle(title);
    // Flags before the geometry: a change of flags re-parents the widget.
    screen->setWindowFlags(screen->windowFlags() | Qt::FramelessWindowHint | extra);
    screen->setGeometry(rect);
    screen->setAutoFillBackground(true);
    fillMainBackground(screen);
}

QFrame *addLine(QWidget *parent, const QString &rectKey, Qt::Orientation orientation, QFrame::Shadow shadow,
                const QString &colour)
{
    auto *line = new QFrame(parent);
    line->setObjectName(rectKey.section(QLatin1Char('/'), 1));
    line->setGeometry(SpecSetting::getRect(rectKey));
    line->setFrameShape(orientation == Qt::Vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(shadow);
    line->setLineWidth(1);
    line->setStyleSheet(QStringLiteral("color: ") + colour);
    return line;
}

TouchLabel *addPageArrow(QWidget *parent, const QString &name, const QString &themeKey)
{
    auto *arrow = new TouchLabel(name, parent);
    arrow->setGeometry(SpecSetting::getRect(themeKey));
    arrow->setPixmap(QPixmap(SpecSetting::getPicture(themeKey)));
    arrow->setScaledContents(true);
    return arrow;
}

TouchLabel *addCancelLabel(QWidget *screen, const QString &rectKey, const QString &styleKey)
{
    auto *cancel = new TouchLabel(QStringLiteral("cancelLabel"), screen);
    cancel->setAlignment(Qt::AlignCenter);
    cancel->setGeometry(SpecSetting::getRect(rectKey));
    cancel->setStyleSheet(SpecSetting::getStyle(styleKey));
    addWhiteGlow(cancel, kCancelGlowBlur);
    return cancel;
}

} // namespace screenlook
