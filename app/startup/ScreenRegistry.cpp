// The screens of ui/charging, ui/settings and ui/maintenance are opened by
// lower libraries through the screen factory; each one is registered here,
// before the main window is built. A screen not registered opens as its
// stand-in. One line per screen, for example:
//
//   ScreenFactory::accountForm.set([](const QRect &rect, QWidget *parent) -> IAccountForm * {
//       return new AccountForm(rect, parent);
//   });
#include "Startup.h"

#include "screens/ScreenFactory.h"

void registerScreens()
{
}
