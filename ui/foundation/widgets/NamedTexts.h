// Captions that take their text from their own object name: a label or
// button named "vlabGunNo" on a screen shows the text "<screen>.vlabGunNo".
#pragma once

#include <initializer_list>

class QWidget;
class ThemeKey;

namespace screenlook {

// Sets the text of every label and button in the list from the screen's text
// of its object name, in the current language.
void nameTexts(const ThemeKey &key, std::initializer_list<QWidget *> captions);

} // namespace screenlook
