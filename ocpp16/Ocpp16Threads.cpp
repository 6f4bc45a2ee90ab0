/*
 * Creates the OCPP 1.6 reader and writer threads of a pile and ties the writer to the charging
 * side. Each thread object is kept in a global slot per pile and made once. What the reader
 * depends on, namely the socket locker, the request handlers and the schemas, is set up before its
 * thread object is made.
 */
#include "Ocpp16Threads.h"

#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "COcppSchema.h"
#include "CSocketUtil.h"
#include "Ocpp16ChargingClient.h"
#include "Ocpp16RemoteRequests.h"
#include "OcppLog.h"
#include "records/ThreadSlots.h"
#include "runtime/CThread.h"
#include "runtime/CUtil.h"

#include <QString>

namespace {

QString kindName(int pile) { return QString::fromLatin1(CUtil::get_CCM_CmdName(pile)); }

} // namespace

void OCPP16_ReadThread_create(int pile)
{
    if (pile < 0 || pile >= PILE_COUNT || OCPP16_RThread[pile])
        return;
    CSocketUtil::initNetLocker(pile);
    ocpp16::registerRemoteRequests();
    // the compiled schemas are built here, not at the first message
    if (!COcppSchema::preload(ocpp::OcppVersion::V16))
        ocpp::logPlatform(QStringLiteral("Schema"), QStringLiteral("preload"),
                          QStringLiteral("OCPP 1.6 schemas unavailable: every message is refused"));
    // Reached even when the preload failed: the failure is logged and the reader is still created.
    createWorkerOnce(OCPP16_RThread[pile], [pile] {
        return new COcpp16PlatFormReadThread(QStringLiteral("......COcpp16_RThread[%1]......").arg(kindName(pile)),
                                             pile);
    });
}

void OCPP16_WriteThread_create(int pile)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    createWorkerOnce(OCPP16_WThread[pile], [pile] {
        return new COcpp16PlatFormWritThread(QStringLiteral("......COcpp16_WThread[%1]......").arg(kindName(pile)),
                                             pile);
    });
    // the charging threads reach the writer through this client (lives as long as the process)
    static Ocpp16ChargingClient *clients[PILE_COUNT] = {};
    // The client is built from the writer object, so one must exist; the static table keeps a
    // second call from making and registering another.
    if (OCPP16_WThread[pile] && !clients[pile]) {
        clients[pile] = new Ocpp16ChargingClient(*OCPP16_WThread[pile]);
        ChargingClients::setOcpp16(pile, clients[pile]);
    }
}
