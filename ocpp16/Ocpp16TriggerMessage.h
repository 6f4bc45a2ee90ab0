// TriggerMessage: the central system asks for one of the station's messages
// now. The answer goes out at once; the triggered message is posted to the
// writer's pump before it, so the writer's next pass sends it after the answer.
#pragma once

#include <atomic>
#include <cstdint>

class COcpp16PlatFormWritThread;

namespace ocpp16 {

// Set for a gun whose MeterValues were triggered: the meter-value builder
// gives the gun's next sample the context Trigger and clears it.
std::atomic<uint8_t> &mvTriggerFlag(int pile, int slot);

// Posts the requested message (code of getMessageTriggerType) for the slot:
// true when posted, false for a code this station does not serve.
bool Trigger_Message_Signal(COcpp16PlatFormWritThread &writer, int slot, int code);

void registerTriggerMessage();

} // namespace ocpp16
