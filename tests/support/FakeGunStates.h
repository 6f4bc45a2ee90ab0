// Gun states a test sets, read by the OCPP clients in place of the charging
// control's (slots 0..12; any other slot reads as idle). Header only: it is
// used by the suites that link the OCPP 1.6 library.
#pragma once

#include "OcppGunState.h"
#include "records/Constants.h"
#include "records/GunRuntime.h"

#include <mutex>

namespace testsupport {

class FakeGunStates : public OcppGunStateSource {
public:
    static constexpr int SLOTS = 13;

    OcppGunState gunState(int, int slot) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return validSlot(slot) ? m_states[slot] : OcppGunState();
    }
    // Each change posts the watchers, as the charging control's do.
    void set(int slot, const OcppGunState &state)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (validSlot(slot))
                m_states[slot] = state;
        }
        postWatchers();
    }
    // The module's plug report of the slot, the rest of its state kept.
    void plug(int slot, int plugged)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (validSlot(slot))
                m_states[slot].ccmPlugged = plugged;
        }
        postWatchers();
    }

private:
    static bool validSlot(int slot) { return slot >= 0 && slot < SLOTS; }
    static void postWatchers()
    {
        for (int pile = 0; pile < PILE_COUNT; ++pile)
            gunStateWatchers(pile).post();
    }

    std::mutex m_lock;
    OcppGunState m_states[SLOTS];
};

} // namespace testsupport
