// The screens of ui/charging, ui/settings and ui/maintenance are opened by
// lower libraries through the screen factory; each one is registered here,
// before the main window is built. A screen not registered opens as its
// stand-in.
#include "Startup.h"

#include "AccountForm.h"
#include "QRcodeOrSwipeCard.h"
#include "screens/ScreenFactory.h"
// Power module information and insulation detection.
#include "InsulationDetectionForm.h"
#include "ModuleInformationForm.h"

void registerScreens()
{
    ScreenFactory::accountForm.set([](const QRect &rect, QWidget *parent) -> IAccountForm * {
        return new AccountForm(rect, parent);
    });
    ScreenFactory::qrcodeOrSwipeCard.set([](int gun, QWidget *parent) -> IQRcodeOrSwipeCard * {
        return new QRcodeOrSwipeCard(gun, parent);
    });
    // Power module information and insulation detection.
    ScreenFactory::moduleInformationForm.set(
        [](QWidget *parent) -> IModuleInformationForm * { return new ModuleInformationForm(parent); });
    ScreenFactory::insulationDetectionForm.set(
        [](QWidget *parent) -> IInsulationDetectionForm * { return new InsulationDetectionForm(parent); });
}
