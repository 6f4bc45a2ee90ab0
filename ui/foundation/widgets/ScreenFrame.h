// The scaffolding every full screen of the station shares: the frameless
// window with the main background, its separator lines and its page arrows.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QRect;
class QWidget;
class TouchButton;
class TouchLabel;

namespace screenlook {

// Titles the screen, keeps its window flags and adds the frameless hint
// (and extra ones), places it at rect and fills it with the main background.
void frameScreen(QWidget *screen, const QString &title, const QRect &rect, Qt::WindowFlags extra = {});

// A one-pixel separator at the rectangle of the theme key rectKey, named
// after the key's part behind the slash.
QFrame *addLine(QWidget *parent, const QString &rectKey, Qt::Orientation orientation = Qt::Horizontal,
                QFrame::Shadow shadow = QFrame::Raised, const QString &colour = QStringLiteral("white"));

// A panel of a screen: a raised frame named name at the rectangle of rectKey
// in the style of styleKey; it fills its background unless filled is false.
QFrame *addPanel(QWidget *parent, const QString &name, const QString &rectKey, const QString &styleKey,
                 QFrame::Shape shape = QFrame::StyledPanel, bool filled = true);

// A text on a screen: a label named name at the rectangle of rectKey in the
// style of styleKey, aligned as asked, over its parent's background.
QLabel *addLabel(QWidget *parent, const QString &name, const QString &rectKey, const QString &styleKey,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

// A push button named name at the rectangle of rectKey that takes no focus.
TouchButton *addButton(QWidget *parent, const QString &name, const QString &rectKey);

// A page arrow: a touch label named name, at the rectangle of the theme key
// themeKey, showing that key's picture scaled to it.
TouchLabel *addPageArrow(QWidget *parent, const QString &name, const QString &themeKey);

// The cancel label of a screen: "cancelLabel", centred, at the rectangle of
// rectKey, in the style of styleKey, with the white glow.
TouchLabel *addCancelLabel(QWidget *screen, const QString &rectKey,
                           const QString &styleKey = QStringLiteral("ParameterSetForm/cancelLabel"));

} // namespace screenlook
