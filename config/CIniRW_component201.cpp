// OCPP 2.0.1 device-model file. The device model's reader belongs with the
// device-model records; until they are part of the build the file is
// recognised and nothing is read from it.
#include "CIniRW.h"

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM(QSettings &settings, uint8_t pile)
{
    Q_UNUSED(settings);
    Q_UNUSED(pile);
}
