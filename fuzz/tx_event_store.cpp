// The stored form of a queued OCPP 2.0.1 transaction event over any bytes
// (a damaged or foreign row of the charge history's file): a read either
// fails or gives an event whose texts are terminated and whose sample lists
// stay within their bounds, and that packs and reads back the same.
#include "FuzzTarget.h"

#include "Ocpp201TxEventPack.h"

#include <cstring>

namespace {

template <size_t N>
bool terminated(const char (&field)[N])
{
    return std::memchr(field, 0, N) != nullptr;
}

} // namespace

TCU_FUZZ_TARGET(tx_event_store)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    _OCPP201_CMD60_TransactionEventRequest r;
    if (!ocpp201txpack::unpack(bytes, r))
        return 0;
    fuzz::require(terminated(r.timestamp) && terminated(r.transactionId) && terminated(r.idToken.idToken),
                  "event texts terminated");
    fuzz::require(r.meterValue.size() <= size_t(OCPP201_TX_METER_VALUES), "meter values bounded");
    for (const _OCPP201_MeterValueType &mv : r.meterValue) {
        fuzz::require(terminated(mv.timestamp), "sample time terminated");
        for (const _OCPP201_SampledValueType &v : mv.sampledValue)
            fuzz::require(terminated(v.unit), "unit terminated");
    }
    if (r.secretIdToken)
        return 0; // its token is sealed anew with a fresh nonce
    _OCPP201_CMD60_TransactionEventRequest again;
    fuzz::require(ocpp201txpack::unpack(ocpp201txpack::pack(r), again), "packed event reads back");
    fuzz::require(ocpp201txpack::pack(again) == ocpp201txpack::pack(r), "read back unchanged");
    return 0;
}
