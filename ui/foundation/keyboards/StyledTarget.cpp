#include "StyledTarget.h"

#include "SpecSetting.h"

void StyledTarget::restoreStyle() const
{
    if (widget)
        widget->setStyleSheet(SpecSetting::getStyle(styleKey));
}

void StyledTarget::clear()
{
    widget = nullptr;
    styleKey.clear();
}
