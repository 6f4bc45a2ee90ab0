// Argument blocks of the answers to central-system requests: the reader's
// handler decides and puts the status and the request's id into the block of
// (slot, action); the answer pass reads them back to build the CALLRESULT.
#pragma once

#include "OcppSignalArgBlock.h"

#include <QByteArray>

#include <cstring>

namespace ocpp {

constexpr int kBlockIdSize = 64; // bytes 7..70: the id as received, quotes included

inline SignalArgBlock answerBlock(const QByteArray &rawId, uint8_t status)
{
    SignalArgBlock b;
    std::memset(b.bytes, 0, sizeof b.bytes);
    b.bytes[0] = status;
    const int n = rawId.size() < kBlockIdSize - 1 ? rawId.size() : kBlockIdSize - 1;
    std::memcpy(b.uniqueId(), rawId.constData(), size_t(n));
    return b;
}

inline QByteArray blockRawId(SignalArgBlock &b)
{
    return QByteArray(b.uniqueId(), int(::strnlen(b.uniqueId(), kBlockIdSize - 1)));
}

// {"status":"<text>"}, or {} for no status text.
inline QByteArray statusPayload(const char *status)
{
    if (!status || !*status)
        return QByteArrayLiteral("{}");
    return QByteArrayLiteral("{\"status\":\"") + status + QByteArrayLiteral("\"}");
}

} // namespace ocpp
