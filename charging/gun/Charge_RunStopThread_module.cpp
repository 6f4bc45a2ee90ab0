// Hooks of the gun thread called by the module reader.
#include "gun/Charge_RunStopThread.h"

#include "clients/ChargingClients.h"

int Charge_RunStopThread::Charger_signal_VIN_Post()
{
    VinReceived.store(1);
    wake();
    return 1;
}

void Charge_RunStopThread::ocpp201_setOldLinkState(int pile, int gun, int state)
{
    if (IOcpp201ChargingClient *client = ChargingClients::ocpp201(pile))
        client->ocpp201_setOldLinkState(gun, state);
}
