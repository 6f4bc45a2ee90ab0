/*
 * Gathers the registration of the request families into one call and also installs the profile
 * store, without which a remote start that carries a charging profile is refused.
 */
#include "Ocpp16RemoteRequests.h"

#include "Ocpp16Certificates.h"
#include "Ocpp16Configuration.h"
#include "Ocpp16DataTransfer.h"
#include "Ocpp16Diagnostics.h"
#include "Ocpp16Firmware.h"
#include "Ocpp16LocalList.h"
#include "Ocpp16RemoteControl.h"
#include "Ocpp16RemoteStartProfile.h"
#include "Ocpp16Reservation.h"
#include "Ocpp16SecurityEvents.h"
#include "Ocpp16TriggerMessage.h"

namespace ocpp16 {

void registerRemoteRequests()
{
    registerConfiguration();
    registerRemoteControl();
    // The store is looked up when a profile arrives, so it may be installed after the
    // remote-control handlers, provided that no such request is handled in between.
    installRemoteStartProfileStore();
    registerTriggerMessage();
    registerLocalList();
    registerReservation();
    registerCertificates();
    registerSecurityEvents();
    registerDataTransfer();
    registerDiagnostics();
    registerFirmware();
}

} // namespace ocpp16
