/*
 * Passes numbered events from the threads that raise them to the one installed sender. A single
 * mutex guards the sender, its owner and the held events. While holding is on, events raised
 * without a sender are queued; installing a sender delivers them and ends the holding.
 */
#include "runtime/SecurityEvents.h"

#include <QMutex>
#include <QMutexLocker>

#include <utility>
#include <vector>

namespace tcu {

namespace {

QMutex s_senderLock;
const void *s_owner = nullptr;
SecurityEventSender s_sender;
bool s_holding = false;
std::vector<std::pair<int, QString>> s_held;

} // namespace

const char *securityEventName(int id)
{
    // Indexed by the event number, so the order must match the enum; slot 0 is unused.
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
        "DatabaseWritesRefused",
        "DatabaseDamaged",
    };
    return id > 0 && id < int(sizeof names / sizeof names[0]) ? names[id] : nullptr;
}

void raiseSecurityEvent(int id, const QString &techInfo)
{
    QMutexLocker lock(&s_senderLock);
    // Runs with the mutex held, which is what makes a removal wait for a raise in progress. The
    // mutex is not recursive: a sender that raises an event or installs a sender itself would
    // deadlock.
    if (s_sender)
        s_sender(id, techInfo);
    else if (s_holding && s_held.size() < size_t(kHeldSecurityEvents))
        s_held.emplace_back(id, techInfo);
}

void installSecurityEventSender(const void *owner, SecurityEventSender sender)
{
    QMutexLocker lock(&s_senderLock);
    s_owner = owner;
    s_sender = std::move(sender);
    // An empty sender leaves the holding on, and the events kept so far wait for a real one.
    if (!s_holding || !s_sender)
        return;
    s_holding = false;
    // Still under the lock, so an event raised meanwhile by another thread arrives after the held
    // ones.
    for (const auto &held : s_held)
        s_sender(held.first, held.second);
    s_held.clear();
}

void installSecurityEventSender(const void *owner, std::function<void(int id)> sender)
{
    if (!sender) {
        // Wrapped in the lambda below, an empty function would count as an installed sender and
        // throw when called.
        installSecurityEventSender(owner, SecurityEventSender());
        return;
    }
    installSecurityEventSender(owner, [sender = std::move(sender)](int id, const QString &) { sender(id); });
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
