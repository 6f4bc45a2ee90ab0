/*
 * Turns one stored meter record into the JSON payload of a MeterValues call. The record has 35
 * fixed slots, and a configuration key that lists measurands, together with station options,
 * decides which of the filled ones are sent. Each chosen slot becomes one sampledValue whose
 * numeric codes COcpp16Util translates to text. If nothing is chosen, the energy register in slot
 * 0 is sent in its place, provided it has a value.
 */
#include "Ocpp16MeterValueCodec.h"

#include "COcpp16Util.h"
#include "Ocpp16KeyStore.h"
#include "OcppLog.h"
#include "records/ModuleInfo.h"
#include "records/SysPileParam.h"
#include "json/CJsonObject.h"

#include <QByteArray>
#include <QList>

namespace ocpp16 {

namespace {

// Whether the (lower-case) comma list names the measurand as a whole item.
bool keyHas(const QByteArray &key, const char *name)
{
    // Only the wanted name is lowered here, so the caller must pass the key in lower case.
    // Comparing whole items keeps "Voltage" from matching an entry "Voltage.Requested".
    const QByteArray wanted = QByteArray(name).toLower();
    for (const QByteArray &item : key.split(','))
        if (item.trimmed() == wanted)
            return true;
    return false;
}

// Whether slot i goes on the wire.
bool slotSelected(int i, const QByteArray &key, bool sampledKey, bool qor, bool kyb, bool acMeter)
{
    switch (i) {
    case 0:
        return keyHas(key, "Energy.Active.Import.Register");
    case 1:
        return keyHas(key, "SoC");
    case 2:
        return keyHas(key, "Temperature");
    case 3:
        return keyHas(key, "Voltage");
    case 4:
        return keyHas(key, "Current.Import");
    case 5:
        return keyHas(key, "Power.Active.Import");
    case 6:
        return keyHas(key, "Energy.Active.Import.Interval");
    case 7:
        return keyHas(key, "Current.Export");
    case 8:
        return keyHas(key, "Current.Offered");
    case 16:
        return keyHas(key, "Power.Active.Export");
    case 18:
        return keyHas(key, "Power.Offered");
    case 22:
        return qor && keyHas(key, "Current.Requested");
    case 23:
        return qor && keyHas(key, "Voltage.Requested");
    case 24:
        return kyb && keyHas(key, "Voltage");
    case 25:
        // With the sampled key this slot goes out whatever the key lists; with the aligned key it
        // needs "Current.Offered".
        return kyb && (sampledKey || keyHas(key, "Current.Offered"));
    case 26:
        return kyb && keyHas(key, "Temperature");
    case 28:
        return kyb && acMeter && keyHas(key, "Energy.Active.Import.Register");
    case 29:
    case 30:
    case 31:
        return kyb && acMeter && keyHas(key, "Voltage");
    case 32:
    case 33:
    case 34:
        return kyb && acMeter && keyHas(key, "Current.Import");
    default:
        return false; // slots the station does not measure
    }
}

// Wraps the converters that write into a caller's buffer. The text and its terminator must fit in
// 48 bytes.
std::string text(void (*fn)(int, char *), int n)
{
    char out[48] = {};
    fn(n, out);
    return std::string(out);
}

} // namespace

QByteArray meterValuesPayload(const _OCPP16_DATA_09_REQ &record, int pile)
{
    // The context of slot 0 stands for the whole record: 4 selects the aligned key, any other
    // value the sampled one.
    const bool clock = record.sampledValue[0].context == 4;
    const QByteArray key =
        Ocpp16KeyStore::valueText(pile, clock ? "MeterValuesAlignedData" : "MeterValuesSampledData").toLower();
    const bool qor = g_SYS_pileparam[0].use_shelf != 0;
    const bool kyb = g_SYS_pileparam[0].kyb_ocpp16_addition != 0;
    const bool acMeter = acMeterInfoCopy().ctrlInfo.Ctrl_ACMeterEnable != 0;

    ocpp::CJsonObject values;
    int count = 0;
    for (int i = 0; i < 35; ++i) {
        const _OCPP16_SAMPLEDVALUE &v = record.sampledValue[i];
        // a key that selects nothing still reports the register: the message needs one value
        const bool forced = i == 34 && count == 0 && record.sampledValue[0].value[0];
        // Example: the key lists only SoC and the SoC is 0. Slot 1 is skipped below, count is
        // still 0 at slot 34, and the register from slot 0 is sent in this last pass.
        const _OCPP16_SAMPLEDVALUE &use = forced ? record.sampledValue[0] : v;
        // An empty value text marks a slot without a measurement. The forced register skips this
        // test because the key did not select it.
        if (!forced && (!v.value[0] || !slotSelected(i, key, !clock, qor, kyb, acMeter)))
            continue;
        if (i == 1 && !forced) {
            // toInt gives 0 for a text that is not a whole number, so such a value is dropped by
            // the range check too. The limits 1 and 100 themselves pass.
            const int soc = QByteArray(v.value).toInt();
            // The state of charge is sent only within a transaction. Skipping it does not raise
            // count, so the register can still take its place.
            if (record.transactionId <= 0 || soc < 1 || soc > 100) {
                ocpp::logPlatform(QStringLiteral("EncodeJson/Cmd/09/REQ"), QStringLiteral("Error"),
                                  record.transactionId <= 0 ? QStringLiteral("transactionId =NULL SoC Nosend")
                                                            : QStringLiteral("meterValue SoC =0 or >100"));
                continue;
            }
        }
        ocpp::CJsonObject e;
        // strnlen stops at the field's size, so a text that fills the field without a terminator
        // is not read past its end.
        e.add("value", std::string(use.value, ::strnlen(use.value, sizeof use.value)));
        // Code 0 means not set. The context, phase, location and unit are then left out of the
        // JSON instead of being sent empty.
        if (use.context)
            e.add("context", text(COcpp16Util::transReadingContextToString, use.context));
        char measurand[48] = {};
        COcpp16Util::transMeasurandToString(use.measurand, measurand, qor);
        if (measurand[0])
            e.add("measurand", std::string(measurand));
        if (use.phase)
            e.add("phase", text(COcpp16Util::transPhaseToString, use.phase));
        if (use.location)
            e.add("location", text(COcpp16Util::transLocationToString, use.location));
        if (use.unit)
            e.add("unit", text(COcpp16Util::transUnitOfMeasureToString, use.unit));
        values.add(e);
        ++count;
    }
    ocpp::CJsonObject entry;
    entry.add("timestamp", std::string(record.timestamp, ::strnlen(record.timestamp, sizeof record.timestamp)));
    entry.add("sampledValue", values);
    ocpp::CJsonObject list;
    // One record holds one moment, so the meterValue array has exactly one entry.
    list.add(entry);
    ocpp::CJsonObject payload;
    payload.add("connectorId", int(record.connectorId));
    // The id is left out when there is no transaction, as for clock-aligned values of an idle
    // connector.
    if (record.transactionId > 0)
        payload.add("transactionId", static_cast<long long>(record.transactionId));
    payload.add("meterValue", list);
    return QByteArray::fromStdString(payload.toString());
}

} // namespace ocpp16
