/*
 * Copies a pile's settings between the shared parameter record and a plain struct, clamping the
 * gun count both ways and holding the text lock only around the two strings.
 */
#include "gun/ChargingPileSettings.h"

#include "records/Constants.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"

ChargingPileSettings chargingPileSettings(int pile)
{
    ChargingPileSettings s;
    // A pile out of range gets the defaults, with 0 guns.
    if (pile < 0 || pile >= PILE_COUNT)
        return s;
    const _SYS_pile_PARAM &p = g_SYS_pileparam[pile];
    s.gunCount = qBound(0, int(p.Qun_Cnt), MAX_GUNS);
    {
        QMutexLocker lock(&g_SYS_pileTextLocker);
        s.pileCode = textOf(p.pileCode);
        s.qrCode = textOf(p.qrCode);
    }
    s.qrCodeMode = g_SYS_pileparam[0].QRCodeMode;
    return s;
}

void setChargingPileSettings(int pile, const ChargingPileSettings &settings)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    _SYS_pile_PARAM &p = g_SYS_pileparam[pile];
    p.Qun_Cnt = uint8_t(qBound(0, settings.gunCount, MAX_GUNS));
    {
        QMutexLocker lock(&g_SYS_pileTextLocker);
        copyText(p.pileCode, settings.pileCode);
        copyText(p.qrCode, settings.qrCode);
    }
    // Settings for another pile leave the shared mode unchanged.
    if (pile == 0)
        p.QRCodeMode = uint8_t(settings.qrCodeMode);
}
