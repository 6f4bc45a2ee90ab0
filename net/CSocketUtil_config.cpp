/*
 * Builds the connect settings of one link from the pile parameter record with the same index,
 * turning text fields into byte arrays and numeric switches into booleans.
 */
#include "CSocketUtil.h"

#include "records/SysPileParam.h"
#include "records/TextField.h"

CSocketUtil::LinkConfig CSocketUtil::pileParamLinkConfig(int link)
{
    LinkConfig cfg;
    // An index outside the pile array returns the default settings, so the record below is never
    // read out of range.
    if (link < 0 || link >= PILE_COUNT)
        return cfg;
    const _SYS_pile_PARAM &p = g_SYS_pileparam[link];
    ws::HandshakeConfig &h = cfg.handshake;
    {
        // identity and password change while the link runs: copied whole
        QMutexLocker lock(&g_SYS_pileTextLocker);
        h.handShakeType = p.handShakeType;
        h.pileCode = textOf(p.pileCode);
        h.password = textOf(p.password);
    }
    h.ssl = p.ssl != 0;
    h.serverIP = textOf(p.serverIP);
    h.serverPort = p.serverPort;
    h.ocppUrl = textOf(p.ocppUrl);
    h.platformType = p.PlatformType;
    h.ocppVersion = p.ocppVersion;
    h.qebCustomized = p.qeb_customized != 0;
    h.qebKey = textOf(p.qeb_ocpp_key);
    return cfg;
}
