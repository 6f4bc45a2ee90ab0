// The drop-down lists of the record screens' filters: their look and the
// list of guns they offer.
#pragma once

#include <QString>

class QComboBox;
class QWidget;

namespace recordcombo {

// A combo named name at the rectangle of rectKey in the filters' style,
// without focus; its open list is listHeight high (0: as tall as it needs).
QComboBox *add(QWidget *parent, const QString &name, const QString &rectKey, int listHeight);

// Refills the combo with allGuns (when not empty) and then each gun's letter;
// gives the number of items.
int fillGuns(QComboBox *combo, const QString &allGuns);

} // namespace recordcombo
