/*
 * Creates the receive and send workers of one pile and ties the rest of the OCPP 2.0.1 client to
 * them. An index that is out of range, or whose worker already exists, makes either call return
 * without doing anything. The send side also runs the handler registrations, restores transaction
 * events and only then publishes the client through which charging threads reach the send thread.
 */
#include "Ocpp201Threads.h"

#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "COcppSchema.h"
#include "CSocketUtil.h"
#include "Ocpp201Authorization.h"
#include "Ocpp201BootStatus.h"
#include "Ocpp201ChargingClient.h"
#include "Ocpp201ChargingProfiles.h"
#include "Ocpp201Firmware.h"
#include "Ocpp201FixedAnswers.h"
#include "Ocpp201Log.h"
#include "Ocpp201LogUpload.h"
#include "Ocpp201RemoteControl.h"
#include "Ocpp201Reset.h"
#include "Ocpp201StationControl.h"
#include "Ocpp201Transactions.h"
#include "Ocpp201TriggerMessage.h"
#include "records/ThreadSlots.h"
#include "runtime/CThread.h"
#include "runtime/CUtil.h"

#include <QString>

#include <memory>

namespace {

QString kindName(int pile) { return QString::fromLatin1(CUtil::get_CCM_CmdName(pile)); }

} // namespace

void OCPP20_ReadThread_create(int pile)
{
    if (pile < 0 || pile >= PILE_COUNT || OCPP20_RThread[pile])
        return;
    CSocketUtil::initNetLocker(pile);
    // the compiled schemas are built here, not at the first message
    if (!COcppSchema::preload(ocpp::OcppVersion::V201))
        ocpp201::logPlatform(QStringLiteral("Schema"), QStringLiteral("preload"),
                             QStringLiteral("OCPP 2.0.1 schemas unavailable: every message is refused"));
    createWorkerOnce(OCPP20_RThread[pile], [pile] {
        return new COcpp20PlatFormReadThread(pile,
                                             QStringLiteral("......COcpp20_RThread[%1]......").arg(kindName(pile)));
    });
}

void OCPP20_WriteThread_create(int pile)
{
    if (pile < 0 || pile >= PILE_COUNT || OCPP20_WThread[pile])
        return;
    // The registrations take no pile number, so they run again with the same handlers when another
    // pile's send thread is created. They come before the worker is constructed so that it has its
    // senders and encoders from the start.
    ocpp201RegisterBootAndStatus();
    ocpp201RegisterChargingProfiles();
    ocpp201RegisterLogUpload();
    ocpp201RegisterFirmware();
    ocpp201RegisterTransactions();
    ocpp201RegisterAuthorization();
    ocpp201RegisterFixedAnswers();
    ocpp201RegisterStationControl();
    ocpp201RegisterTriggerMessage();
    ocpp201RegisterRemoteControl();
    ocpp201RegisterReset();
    createWorkerOnce(OCPP20_WThread[pile], [pile] {
        return new COcpp20PlatFormWriteThread(pile,
                                              QStringLiteral("......COcpp20_WThread[%1]......").arg(kindName(pile)));
    });
    OCPP20_WThread[pile]->restoreTransactionEvents();
    // The charging threads reach the send thread through this client; one
    // per send thread, replaced only with its thread.
    static std::unique_ptr<Ocpp201ChargingClient> clients[PILE_COUNT];
    auto client = std::make_unique<Ocpp201ChargingClient>(*OCPP20_WThread[pile]);
    // The new client is published before the assignment below destroys the one it replaces, so the
    // registered pointer does not refer to a freed object in between.
    ChargingClients::setOcpp201(pile, client.get());
    clients[pile] = std::move(client);
}
