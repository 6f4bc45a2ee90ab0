// Shared pieces of the device-model request files.
#pragma once

#include "Ocpp201DeviceModelRecords.h"
#include "records/Constants.h"

#include <QByteArray>
#include <QMutex>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace ocpp201dm {

struct PileLists {
    std::vector<_OCPP201_GetVariableResultType> getVariableResultList; // receive thread only
    std::vector<_OCPP201_SetVariableResultType> setVariableResults; // receive thread only
    QMutex notifyReportLocker;
    std::deque<std::unique_ptr<_OCPP201_CMD40_NotifyReportRequest>> notifyReportQueue;
};

PileLists &pileLists(int pile);

inline bool same(const char *a, const char *b) { return qstricmp(a, b) == 0; }

// Bounded copy of a text into a char array, terminated, never half a character.
template <size_t N>
void copyText(char (&dst)[N], const QByteArray &src)
{
    int n = src.size() < int(N) - 1 ? src.size() : int(N) - 1;
    while (n > 0 && n < src.size() && (uchar(src.at(n)) & 0xC0) == 0x80)
        --n;
    std::memset(dst, 0, N);
    std::memcpy(dst, src.constData(), size_t(n));
}

} // namespace ocpp201dm
