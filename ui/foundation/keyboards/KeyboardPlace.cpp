/*
 * Shifts a keyboard rectangle only vertically, and returns home, still overlapping the field, when
 * neither side has room.
 */
#include "KeyboardPlace.h"

#include <QWidget>

namespace keyboardplace {

QRect clearOf(const QRect &home, const QWidget *screen, const QWidget *field)
{
    if (!screen || !field || !screen->isAncestorOf(field))
        return home;
    const QRect place(field->mapTo(screen, QPoint(0, 0)), field->size());
    if (!home.intersects(place))
        return home;
    QRect moved = home;
    if (place.top() - kGap - home.height() >= 0) {
        // QRect's bottom is its last row: a field at top 300 gives 291, leaving 292 to 299 free.
        moved.moveBottom(place.top() - kGap - 1);
        return moved;
    }
    if (place.bottom() + kGap + home.height() < screen->height()) {
        moved.moveTop(place.bottom() + kGap + 1);
        return moved;
    }
    return home;
}

} // namespace keyboardplace
