/*
 * Passes a keyboard's highlight from field to field, tolerating fields deleted meanwhile.
 */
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

void markTarget(StyledTarget &cur, StyledTarget &prev, StyledTarget &otherCur, StyledTarget &otherPrev, QWidget *target,
                QString styleKey, const QString &markKey)
{
    otherPrev = otherCur;
    otherPrev.restoreStyle();
    otherPrev.clear();
    otherCur.clear();
    prev = cur;
    cur.widget = target;
    cur.styleKey = std::move(styleKey);
    // Must precede the marking: when the same field is chosen again, prev and cur hold one widget,
    // and restoring later would wipe its highlight.
    prev.restoreStyle();
    if (target)
        target->setStyleSheet(SpecSetting::getStyle(markKey));
}
