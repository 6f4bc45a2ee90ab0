/*
 * Translates between OCPP 1.6 action names and the station's action numbers, and finds the action
 * an incoming message belongs to. A CALL carries its action name, so the catalogue alone
 * identifies it. A CALLRESULT carries just a unique id, so that id must have been put into
 * uniqueIds with its action name before the answer is parsed; parsing the answer then takes the
 * entry out again.
 */
#include "COcpp16Util.h"

#include "OcppEnvelope.h"

#include <strings.h>

namespace {

struct CatalogueEntry {
    int number;
    const char *name;
};

// The numbers must stay equal to the OCPP16_ACTION values, because callers hand those constants to
// getCmdName; 29 to 50 are unassigned.
const CatalogueEntry kCatalogue[] = {
    {1, "Authorize"},
    {2, "BootNotification"},
    {3, "ChangeAvailability"},
    {4, "ChangeConfiguration"},
    {5, "ClearCache"},
    {6, "DataTransfer"},
    {7, "GetConfiguration"},
    {8, "Heartbeat"},
    {9, "MeterValues"},
    {10, "RemoteStartTransaction"},
    {11, "RemoteStopTransaction"},
    {12, "Reset"},
    {13, "StartTransaction"},
    {14, "StatusNotification"},
    {15, "StopTransaction"},
    {16, "UnlockConnector"},
    {17, "GetDiagnostics"},
    {18, "DiagnosticsStatusNotification"},
    {19, "FirmwareStatusNotification"},
    {20, "UpdateFirmware"},
    {21, "GetLocalListVersion"},
    {22, "SendLocalList"},
    {23, "CancelReservation"},
    {24, "ReserveNow"},
    {25, "ClearChargingProfile"},
    {26, "GetCompositeSchedule"},
    {27, "SetChargingProfile"},
    {28, "TriggerMessage"},
    {51, "InstallCertificate"},
    {52, "GetInstalledCertificateIds"},
    {53, "DeleteCertificate"},
    {54, "SecurityEventNotification"},
    {55, "GetLog"},
    {56, "LogStatusNotification"},
    {57, "SignedUpdateFirmware"},
    {58, "SignedFirmwareStatusNotification"},
};

} // namespace

const char *COcpp16Util::getCmdName(int action)
{
    for (const CatalogueEntry &e : kCatalogue)
        if (e.number == action)
            return e.name;
    // An unknown number gives an empty text, not null, so the result can go straight into a
    // string.
    return "";
}

int COcpp16Util::getCmdIndex(const char *text)
{
    if (!text)
        return 0;
    QByteArray t = QByteArray(text).trimmed();
    // The size test keeps a lone quote from being taken as both the opening and the closing one.
    if (t.size() >= 2 && t.startsWith('"') && t.endsWith('"'))
        t = t.mid(1, t.size() - 2).trimmed();
    if (t.isEmpty())
        return 0;
    for (const CatalogueEntry &e : kCatalogue)
        if (strcasecmp(e.name, t.constData()) == 0)
            return e.number;
    return 0;
}

bool COcpp16Util::isStationCall(int action)
{
    switch (action) {
    case 1:
    case 2:
    case 6:
    case 8:
    case 9:
    case 13:
    case 14:
    case 15:
    case 18:
    case 19:
    case 54:
    case 56:
    case 58:
        return true;
    default:
        return false;
    }
}

void COcpp16Util::getUniqueId(char *out, int slot) { uniqueIds.newId(out, OCPP16_UNIQUE_ID_LEN + 1, unsigned(slot)); }

void COcpp16Util::uniqueIdMapInsert(const QByteArray &uniqueId, const char *action)
{
    // A name outside the catalogue is recorded as 0, which reads back the same as an id not
    // recorded.
    uniqueIds.insert(uniqueId, getCmdIndex(action));
}

void COcpp16Util::removeUniqueId(const QByteArray &uniqueId) { uniqueIds.remove(uniqueId); }

int COcpp16Util::getCmdIndexFromUniqueId(const QByteArray &uniqueId) { return uniqueIds.action(uniqueId); }

int COcpp16Util::uniqueIdMapSize() { return uniqueIds.size(); }

int COcpp16Util::getRecvIndex(const QByteArray &text)
{
    const OcppMessage m = OcppEnvelope::parse(text);
    if (m.kind == OcppMessage::Call)
        return getCmdIndex(m.action.constData());
    if (m.kind == OcppMessage::CallResult) {
        const int action = getCmdIndexFromUniqueId(m.uniqueId);
        // Lookup comes before removal; a repeated CALLRESULT with this id then gives 0.
        removeUniqueId(m.uniqueId);
        return action;
    }
    return 0;
}

int COcpp16Util::getConnectorNum(const QByteArray &uniqueId) { return COcppUniqueIdMap::slotOf(uniqueId); }
