// Gun states a test sets, read by the OCPP clients in place of the charging
// control's (slots 0..12; any other slot reads as idle). Header only: it is
// used by the suites that link the OCPP 1.6 library.
#pragma once

#include "Ocpp16GunState.h"

#include <mutex>

namespace testsupport {

class FakeGunStates : public Ocpp16GunStateSource {
public:
    static constexpr int SLOTS = 13;

    Ocpp16GunState gunState(int, int slot) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return validSlot(slot) ? m_states[slot] : Ocpp16GunState();
    }
    void set(int slot, const Ocpp16GunState &state)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (validSlot(slot))
            m_states[slot] = state;
    }
    // The module's plug report of the slot, the rest of its state kept.
    void plug(int slot, int plugged)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (validSlot(slot))
            m_states[slot].ccmPlugged = plugged;
    }

private:
    static bool validSlot(int slot) { return slot >= 0 && slot < SLOTS; }

    std::mutex m_lock;
    Ocpp16GunState m_states[SLOTS];
};

} // namespace testsupport
