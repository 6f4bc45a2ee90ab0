/*
 * Swaps the style sheet on press and release, then hands the event to QPushButton, which still
 * does the clicking.
 */
#include "TouchButton.h"

#include "SpecSetting.h"

#include <QEvent>

TouchButton::TouchButton(QWidget *parent) : QPushButton(parent)
{
    // A widget made under a disabled parent is already disabled here, because QWidget takes that
    // state from the parent at construction.
    setStyleSheet(SpecSetting::getStyle(isEnabled() ? QStringLiteral("SetAuthListForm/vlabSave_MouseButtonRelease")
                                                    : QStringLiteral("FactoryParameterForm/vlabMaxPowerValue")));
}

TouchButton::~TouchButton() = default;

bool TouchButton::event(QEvent *e)
{
    if (isEnabled()) {
        if (e->type() == QEvent::MouseButtonPress)
            setStyleSheet(SpecSetting::getStyle(QStringLiteral("SetAuthListForm/vlabSave_MouseButtonPress")));
        else if (e->type() == QEvent::MouseButtonRelease)
            setStyleSheet(SpecSetting::getStyle(QStringLiteral("SetAuthListForm/vlabSave_MouseButtonRelease")));
    }
    return QPushButton::event(e);
}
