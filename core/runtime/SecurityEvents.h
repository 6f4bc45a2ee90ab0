// Security events, raised by number from any library. The pile-0 writer of
// the OCPP client in use installs the sender while it exists; without a
// sender (another protocol, or no writer yet) a raise does nothing, except
// while start-up holds events for the client that is about to start.
#pragma once

#include <QString>

#include <functional>

// Event numbers; the OCPP 1.6 writer turns them into the "type" texts of
// SecurityEventNotification.
enum OCPP16_SECURITY_EVENT : int {
    OCPP16_SE_FirmwareUpdated = 1,
    OCPP16_SE_FailedToAuthenticateAtCentralSystem = 2,
    OCPP16_SE_CentralSystemFailedToAuthenticate = 3,
    OCPP16_SE_SettingSystemTime = 4,
    OCPP16_SE_StartupOfTheDevice = 5,
    OCPP16_SE_ResetOrReboot = 6,
    OCPP16_SE_SecurityLogWasCleared = 7,
    OCPP16_SE_ReconfigurationOfSecurityParameters = 8,
    OCPP16_SE_MemoryExhaustion = 9,
    OCPP16_SE_InvalidMessages = 10,
    OCPP16_SE_AttemptedReplayAttacks = 11,
    OCPP16_SE_TamperDetectionActivated = 12,
    OCPP16_SE_InvalidFirmwareSignature = 13,
    OCPP16_SE_InvalidFirmwareSigningCertificate = 14,
    OCPP16_SE_InvalidCentralSystemCertificate = 15,
    OCPP16_SE_InvalidChargePointCertificate = 16,
    OCPP16_SE_InvalidTLSVersion = 17,
    OCPP16_SE_InvalidTLSCipherSuite = 18,
    // The station's own, beyond the lists of the protocols (both take any
    // type text of up to 50 characters); their techInfo names the files.
    OCPP16_SE_DatabaseWritesRefused = 19,
    OCPP16_SE_DatabaseDamaged = 20,
};

namespace tcu {

// The OCPP 1.6 "type" text of an event number; nullptr for an unknown number.
const char *securityEventName(int id);

// Hands the event to the installed sender, if any. Any thread. techInfo
// goes with the event as its "techInfo" (cut to the protocols' 255
// characters by the senders); empty: none.
void raiseSecurityEvent(int id, const QString &techInfo = QString());

using SecurityEventSender = std::function<void(int id, const QString &techInfo)>;
// The owner installs its sender (replacing any other) and removes it before
// it goes away; a removal by another owner leaves the sender in place. A
// raise running at the time of removal has finished when remove returns.
void installSecurityEventSender(const void *owner, SecurityEventSender sender);
// A sender that takes the number alone.
void installSecurityEventSender(const void *owner, std::function<void(int id)> sender);
void removeSecurityEventSender(const void *owner);
bool hasSecurityEventSender();

// Start-up: from now until the next sender is installed, raised events are
// kept (the first kHeldSecurityEvents) and handed to that sender in order, so
// that what start-up finds before any client exists (a damaged database)
// still reaches the central system.
constexpr int kHeldSecurityEvents = 16;
void holdSecurityEventsUntilSender();

} // namespace tcu
