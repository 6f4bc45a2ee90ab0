/*
 * Builds the list of value keys that ties the component file to one device-model record, and looks
 * a key up again by component, name and EVSE. Components with table rows go through fromTable,
 * while per-EVSE values are spelled out in loops; both append through Keys, and the order of the
 * calls is the order of the list. An entry holds a pointer to its variable, not a value, so the
 * record must outlive the list. The mutability keys form a separate fixed table that does not
 * depend on the number of guns.
 */
#include "Ocpp201FileKeys.h"

#include "Ocpp201VariableTable.h"

namespace {

using L = Ocpp201Limits;

// Appends to a vector owned by the caller. Keys made by add get evse -1 and a stem of group, dot
// and name; those made by evse bring their own stem, since the EVSE number sits inside it.
class Keys {
public:
    Keys(std::vector<Ocpp201FileKey> &out) : m_out(out) {}

    // A key of the whole component: "<group>.<name>".
    void add(const char *group, const char *name, DataEnumType type, Ocpp201Var &v, L limits = L::None)
    {
        const QString g = QLatin1String(group);
        const QString n = QLatin1String(name);
        m_out.push_back(Ocpp201FileKey{g, g + QLatin1Char('.') + n, n, -1, type, limits, &v});
    }
    void add(const char *group, const QString &name, DataEnumType type, Ocpp201Var &v, L limits = L::None)
    {
        const QString g = QLatin1String(group);
        m_out.push_back(Ocpp201FileKey{g, g + QLatin1Char('.') + name, name, -1, type, limits, &v});
    }
    // A per-EVSE key with its own stem.
    void evse(const char *group, const QString &stem, const char *name, int evse, DataEnumType type, Ocpp201Var &v,
              L limits = L::None)
    {
        m_out.push_back(Ocpp201FileKey{QLatin1String(group), stem, QLatin1String(name), evse, type, limits, &v});
    }
    void evse(const char *group, const QString &stem, const QString &name, int evse, DataEnumType type, Ocpp201Var &v)
    {
        m_out.push_back(Ocpp201FileKey{QLatin1String(group), stem, name, evse, type, L::None, &v});
    }

private:
    std::vector<Ocpp201FileKey> &m_out;
};

// Pads to two digits: 5 gives "05", 12 gives "12".
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The keys of a component's shared variable rows, in table order; entry n
// of an entry row is "<fileName>_<n>". The keys of the variables kept per
// EVSE are spelled below: their spelling is the stored file's.
void fromTable(Keys &k, _OCPP201_CV_Component_DataType &c, const char *group)
{
    for (const Ocpp201VariableDef &d : ocpp201ComponentVariables(group)) {
        // A row answered per EVSE keeps one key when it has one place.
        if (!d.fileName || (d.evse != Ocpp201Evse::Station && !d.place))
            continue;
        if (d.entries == 0) {
            // The place is dereferenced without a null check, here and in the loop below, so a row
            // with a file name must have a place at block 0 for each of its entries.
            k.add(group, d.fileName, d.fileType, *ocpp201PlaceAt(d, c, 0, 0), d.limits);
            continue;
        }
        for (int i = 0; i < d.entries; ++i)
            k.add(group, QStringLiteral("%1_%2").arg(QLatin1String(d.fileName)).arg(i), d.fileType,
                  *ocpp201PlaceAt(d, c, 0, i), d.limits);
    }
}

constexpr auto B = DATA_BOOLEAN;
constexpr auto I = DATA_INTEGER;
constexpr auto D = DATA_DECIMAL;
constexpr auto S = DATA_STRING;

} // namespace

std::vector<Ocpp201FileKey> ocpp201FileKeys(_OCPP201_CV_Component_DataType &c, int guns)
{
    // Keeps n inside the per-EVSE arrays, whose block 0 is the station; a negative count becomes 0
    // and the per-EVSE loops do not run.
    guns = qBound(0, guns, MAX_GUNS);
    std::vector<Ocpp201FileKey> out;
    // Each gun adds 32 keys: 7 under ChargingStation, 22 under ConnectedEV (21 supported protocols
    // and the agreed one) and 3 under ISO15118Ctrlr. For 12 guns this reserves 160 + 384 = 544.
    out.reserve(size_t(160) + size_t(guns) * 32);
    Keys k(out);

    fromTable(k, c, "AlignedDataCtrlr");
    fromTable(k, c, "AuthCacheCtrlr");
    fromTable(k, c, "AuthCtrlr");

    const char *cs = "ChargingStation";
    fromTable(k, c, cs);
    for (int n = 1; n <= guns; ++n) {
        _OCPP201_EVSE &e = c.EVSE[n];
        // For gun 2 a connector stem becomes "ChargingStation.EVSE_02.Connector_1.Available", but
        // the name stays "Available", which is what the lookup compares.
        const QString evse = QStringLiteral("ChargingStation.EVSE_") + two(n) + QLatin1Char('.');
        const QString conn = evse + QStringLiteral("Connector_1.");
        k.evse(cs, conn + QStringLiteral("Available"), "Available", n, B, e.Available);
        k.evse(cs, conn + QStringLiteral("AvailabilityState"), "AvailabilityState", n, B, e.AvailabilityState);
        k.evse(cs, conn + QStringLiteral("ConnectorType"), "ConnectorType", n, I, e.ConnectorType);
        k.evse(cs, conn + QStringLiteral("SupplyPhases"), "SupplyPhases", n, I, e.SupplyPhases);
        k.evse(cs, evse + QStringLiteral("AllowReset"), "AllowReset", n, B, e.AllowReset);
        k.evse(cs, evse + QStringLiteral("Power"), "Power", n, D, e.Power, L::MinMax);
        k.evse(cs, evse + QStringLiteral("ISO15118EvseId"), "ISO15118EvseId", n, S, e.ISO15118EvseId);
    }
    // Outside the loop, so the key exists even with 0 guns. Here evse 0 is a real index, and the
    // lookup matches it only for EVSE 0.
    k.evse(cs, QStringLiteral("ChargingStation.EVSE_00.AllowReset"), "AllowReset", 0, B, c.EVSE[0].AllowReset);

    fromTable(k, c, "ClockCtrlr");

    for (int n = 1; n <= guns; ++n) {
        const QString ev = QStringLiteral("ConnectedEV_") + two(n) + QLatin1Char('.');
        for (int i = 0; i < OCPP201_PROTOCOLS_BY_EV; ++i) {
            // The number is part of the name as well as the stem, so the lookup can tell the 21
            // entries of one EVSE apart.
            const QString name = QStringLiteral("ProtocolSupportedByEV_") + two(i);
            k.evse("ConnectedEV", ev + name, name, n, S, c.ConnectedEV[n].ProtocolSupportedByEV[i]);
        }
        k.evse("ConnectedEV", ev + QStringLiteral("ProtocolAgreed"), "ProtocolAgreed", n, S,
               c.ConnectedEV[n].ProtocolAgreed);
    }
    fromTable(k, c, "ConnectedEV");

    fromTable(k, c, "CustomizationCtrlr");
    fromTable(k, c, "DeviceDataCtrlr");
    fromTable(k, c, "DisplayMessageCtrlr");

    const char *isoc = "ISO15118Ctrlr";
    auto &iso = c.ISO15118Ctrlr;
    fromTable(k, c, isoc);
    for (int n = 1; n <= guns; ++n) {
        // Not padded, unlike the EVSE numbers above: gun 3 gives "ISO15118Ctrlr.SeccId_3".
        const QString num = QString::number(n);
        k.evse(isoc, QStringLiteral("ISO15118Ctrlr.SeccId_") + num, "SeccId", n, S, iso.SeccId[n]);
        k.evse(isoc, QStringLiteral("ISO15118Ctrlr.CountryName_") + num, "CountryName", n, S, iso.CountryName[n]);
        k.evse(isoc, QStringLiteral("ISO15118Ctrlr.OrganizationName_") + num, "OrganizationName", n, S,
               iso.OrganizationName[n]);
    }
    fromTable(k, c, "LocalAuthListCtrlr");
    fromTable(k, c, "MonitoringCtrlr");
    fromTable(k, c, "OCPPCommCtrlr");
    fromTable(k, c, "ReservationCtrlr");
    fromTable(k, c, "SampledDataCtrlr");
    fromTable(k, c, "SecurityCtrlr");
    fromTable(k, c, "SmartChargingCtrlr");
    fromTable(k, c, "TariffCostCtrlr");
    fromTable(k, c, "TxCtrlr");

    // PhaseRotation: answered under any EVSE, yet kept once in the file.
    fromTable(k, c, "General");
    return out;
}

const Ocpp201FileKey *ocpp201FindFileKey(const std::vector<Ocpp201FileKey> &keys, const QString &component,
                                         const QString &name, int evse)
{
    // The first match wins. A component-wide key, with evse -1, fits whichever EVSE is asked for,
    // while "Power" of EVSE 3 is found only with evse 3. The result points into keys, so it is
    // lost when that vector is changed or destroyed.
    for (const Ocpp201FileKey &k : keys) {
        if (k.group == component && k.name == name && (k.evse < 0 || k.evse == evse))
            return &k;
    }
    return nullptr;
}

std::vector<Ocpp201MutabilityKey> ocpp201MutabilityKeys(_OCPP201_CV_Component_DataType &c)
{
    // The rows point into c and must not be used after it is gone.
    return {
        {"AuthCtrlr", "AuthCtrlr.MasterPassGroupId.mutanility", &c.AuthCtrlr.MasterPassGroupId},
        {"AuthCtrlr", "AuthCtrlr.AuthorizeRemoteStart.mutanility", &c.AuthCtrlr.AuthorizeRemoteStart},
        {"OCPPCommCtrlr", "OCPPCommCtrlr.UnlockOnEVSideDisconnect.mutanility",
         &c.OCPPCommCtrlr.UnlockOnEVSideDisconnect},
        {"SecurityCtrlr", "SecurityCtrlr.Identity.mutanility", &c.SecurityCtrlr.Identity},
        {"SmartChargingCtrlr", "SmartChargingCtrlr.ExternalControlSignalsEnabled.mutanility",
         &c.SmartChargingCtrlr.ExternalControlSignalsEnabled},
        {"TxCtrlr", "TxCtrlr.StopTxOnEVSideDisconnect.mutanility", &c.TxCtrlr.StopTxOnEVSideDisconnect},
        {"TxCtrlr", "TxCtrlr.TxStartPoint.mutanility", &c.TxCtrlr.TxStartPoint},
        {"TxCtrlr", "TxCtrlr.TxStopPoint.mutanility", &c.TxCtrlr.TxStopPoint},
    };
}
