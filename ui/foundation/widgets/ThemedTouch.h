// Touch widgets placed from the theme: the touch twins of addLabel and
// addPageArrow in ScreenFrame.h, for the parts many screens build alike.
#pragma once

#include "widgets/ScreenFrame.h"
#include "widgets/TouchLabel.h"

#include <QObject>
#include <QString>

class QWidget;

namespace screenlook {

// Gives widget the rectangle of rectKey and the style of styleKey.
void placeThemed(QWidget *widget, const QString &rectKey, const QString &styleKey);

// A touch label of class Label (TouchLabel or one built like it from a name
// and a parent: centred, no focus) named name, at the rectangle of rectKey in
// the style of styleKey.
template <class Label = TouchLabel>
Label *addTouchLabel(QWidget *parent, const QString &name, const QString &rectKey, const QString &styleKey)
{
    auto *label = new Label(name, parent);
    placeThemed(label, rectKey, styleKey);
    return label;
}

// A page arrow of a paged screen (see addPageArrow), hidden until the
// screen's page rule shows it; a touch turns the page through turn.
template <class Screen>
TouchLabel *addPageTurn(Screen *screen, const QString &name, const QString &themeKey, void (Screen::*turn)())
{
    TouchLabel *arrow = addPageArrow(screen, name, themeKey);
    arrow->hide();
    QObject::connect(arrow, &TouchLabel::clicked, screen, turn);
    return arrow;
}

} // namespace screenlook
