// Where an on-screen keyboard goes so that the field it edits stays in
// sight: at its theme place when that leaves the field free, else right
// above the field, else right below it, always inside its screen.
#pragma once

#include <QRect>

class QWidget;

namespace keyboardplace {

// Gap between the field and the keyboard moved clear of it.
constexpr int kGap = 8;

// `home` is the keyboard's theme place in the coordinates of `screen` (its
// parent); `field` any widget inside `screen`. A field not inside the
// screen leaves the keyboard at home.
QRect clearOf(const QRect &home, const QWidget *screen, const QWidget *field);

} // namespace keyboardplace
