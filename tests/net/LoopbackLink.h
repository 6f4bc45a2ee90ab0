// The link settings that point a client at a test peer on 127.0.0.1, for
// CSocketUtil::setConfigSource.
#pragma once

#include "CSocketUtil.h"

namespace nettest {

inline CSocketUtil::LinkConfig loopbackLink(int port, const char *url, const char *pileCode, int ocppVersion = 1)
{
    CSocketUtil::LinkConfig cfg;
    cfg.handshake.serverIP = "127.0.0.1";
    cfg.handshake.serverPort = port;
    cfg.handshake.ocppUrl = url;
    cfg.handshake.pileCode = pileCode;
    cfg.handshake.ocppVersion = ocppVersion;
    return cfg;
}

} // namespace nettest
