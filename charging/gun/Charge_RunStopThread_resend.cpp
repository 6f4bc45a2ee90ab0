// The finished charges a login finds unreported (they ended while the central
// system was away) go out in turns: each round sends one stored sample of
// every charge that has one, and a charge whose samples are out sends its
// StopTransaction in its turn. A short charge is not held behind a long one,
// and each charge keeps its own order: its samples oldest first, then its stop.
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"

#include "clients/ChargingClients.h"
#include "records/SysPileParam.h"

#include <vector>

namespace {

using namespace chargecodes;

// A charge's sample not answered this often in a row: its stop goes anyway
// (the sample stays stored for a later replay), as a single charge's drain does.
constexpr int REPLAY_FAIL_TRIES = 5;

} // namespace

int Charge_RunStopThread::handOffInTurns(const QList<Gun_Data_record> &records, bool releaseConnectors)
{
    struct Turn {
        Gun_Data_record record;
        int endFound = 0;
        int failed = 0;
        bool done = false;
    };
    std::vector<Turn> turns;
    turns.reserve(size_t(records.size()));
    for (const Gun_Data_record &r : records)
        turns.push_back(Turn{r});

    IOcpp16ChargingClient *c = platformSelected() || ocpp201Selected() ? nullptr : ChargingClients::ocpp16(CCM_DC_AC);
    int handed = 0;
    auto handOff = [&](Turn &t) {
        updateChargeRecord([&t](Gun_Data_record &own) { own = t.record; });
        // Only a record whose upload mark was stored counts as handed on.
        handed += Post_StopTransaction(RESEND_FINISHING_REPORTED, t.endFound) == 1 ? 1 : 0;
        t.done = true;
        // the connector's next StartTransaction goes once its last ended charge was handed on
        bool more = false;
        for (const Turn &o : turns)
            more = more || (!o.done && o.record.Gun_cn == t.record.Gun_cn);
        if (!more && releaseConnectors)
            releaseResendConnector(t.record.Gun_cn);
    };
    // Records that send no samples of their own (no OCPP 1.6 hand-off, or a
    // charge without a transaction id, whose start goes first) are handed on
    // whole in their first turn.
    auto takesTurns = [&](const Gun_Data_record &r) {
        const bool needsHandoff = r.USER_ID[0] != 0 && r.Startup != START_MANUAL && r.Stop_Type != 0;
        return c != nullptr && needsHandoff && r.BatchID[0] != 0;
    };

    size_t left = turns.size();
    while (left > 0 && GetloginSignal() == LOGIN_ACCEPTED && !isInterruptionRequested()) {
        for (Turn &t : turns) {
            if (t.done)
                continue;
            // a lost login leaves the rest for the next one
            if (GetloginSignal() != LOGIN_ACCEPTED || isInterruptionRequested())
                break;
            if (!takesTurns(t.record)) {
                handOff(t);
                --left;
                continue;
            }
            const uint32_t tx = uint32_t(textOf(t.record.BatchID).toULong());
            const int step = c->replayChargeStep(t.record.BatchIDLocal, tx, t.endFound);
            if (step == IOcpp16ChargingClient::REPLAY_SENT) {
                t.failed = 0;
                continue;
            }
            if (step == IOcpp16ChargingClient::REPLAY_FAILED && GetloginSignal() != LOGIN_ACCEPTED)
                break;
            if (step == IOcpp16ChargingClient::REPLAY_FAILED && ++t.failed < REPLAY_FAIL_TRIES)
                continue;
            handOff(t);
            --left;
        }
    }
    // a lost login leaves the connectors of the rest held until the next one
    if (releaseConnectors)
        for (const Turn &t : turns)
            if (!t.done)
                markResendConnector(t.record.Gun_cn);
    return handed;
}
