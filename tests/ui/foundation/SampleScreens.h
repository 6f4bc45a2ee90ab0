// Screens put together from the default theme's foundation and shell entries
// with plain Qt widgets, so that the theme can be checked and looked at before
// the real screens exist: the home screen, a reason panel, the confirmation
// and card-number dialogs, the upgrade overlay and the shelf page.
#pragma once

#include "ScreenCheck.h"

namespace sample {

QList<uitest::ScreenState> themeStates();

} // namespace sample
