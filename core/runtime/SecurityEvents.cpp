#include "runtime/SecurityEvents.h"

#include <QMutex>
#include <QMutexLocker>

#include <vector>

namespace tcu {

namespace {

QMutex s_senderLock;
const void *s_owner = nullptr;
SecurityEventSender s_sender;
bool s_holding = false;
std::vector<int> s_held;

} // namespace

const char *securityEventName(int id)
{
    static const char *const names[] = {
        nullptr,
        "FirmwareUpdated",
        "FailedToAuthenticateAtCentralSystem",
        "CentralSystemFailedToAuthenticate",
        "SettingSystemTime",
        "StartupOfTheDevice",
        "ResetOrReboot",
        "SecurityLogWasCleared",
        "ReconfigurationOfSecurityParameters",
        "MemoryExhaustion",
        "InvalidMessages",
        "AttemptedReplayAttacks",
        "TamperDetectionActivated",
        "InvalidFirmwareSignature",
        "InvalidFirmwareSigningCertificate",
        "InvalidCentralSystemCertificate",
        "InvalidChargePointCertificate",
        "InvalidTLSVersion",
        "InvalidTLSCipherSuite",
    };
    return id > 0 && id < int(sizeof names / sizeof names[0]) ? names[id] : nullptr;
}

void raiseSecurityEvent(int id)
{
    QMutexLocker lock(&s_senderLock);
    if (s_sender)
        s_sender(id);
    else if (s_holding && s_held.size() < size_t(kHeldSecurityEvents))
        s_held.push_back(id);
}

void installSecurityEventSender(const void *owner, SecurityEventSender sender)
{
    QMutexLocker lock(&s_senderLock);
    s_owner = owner;
    s_sender = std::move(sender);
    if (!s_holding || !s_sender)
        return;
    s_holding = false;
    for (int id : s_held)
        s_sender(id);
    s_held.clear();
}

void holdSecurityEventsUntilSender()
{
    QMutexLocker lock(&s_senderLock);
    s_holding = true;
}

void removeSecurityEventSender(const void *owner)
{
    QMutexLocker lock(&s_senderLock);
    if (s_owner != owner)
        return;
    s_owner = nullptr;
    s_sender = nullptr;
}

bool hasSecurityEventSender()
{
    QMutexLocker lock(&s_senderLock);
    return bool(s_sender);
}

} // namespace tcu
