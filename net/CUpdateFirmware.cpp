#include "CUpdateFirmware.h"

CUpdateFirmware updateFirmware;

void CUpdateFirmware::upgrade(int step)
{
    (void)step;
}

void CUpdateFirmware::signedUpgrade(int step)
{
    (void)step;
}
