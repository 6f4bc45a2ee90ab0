/*
 * Keeps one atomic client pointer per pile and protocol, so registering and looking up can happen
 * on different threads without a lock. The pointers are not owned: a client must be replaced or
 * set to null here before it is destroyed.
 */
#include "clients/ChargingClients.h"

#include <atomic>

namespace {

std::atomic<IOcpp16ChargingClient *> g_ocpp16[PILE_COUNT] = {};
std::atomic<IOcpp201ChargingClient *> g_ocpp201[PILE_COUNT] = {};
std::atomic<IVoskChargingClient *> g_vosk[PILE_COUNT] = {};

// Piles count from 0; setters ignore a number out of range and getters return null.
bool validPile(int pile) { return pile >= 0 && pile < PILE_COUNT; }

} // namespace

void ChargingClients::setOcpp16(int pile, IOcpp16ChargingClient *client)
{
    if (validPile(pile))
        g_ocpp16[pile].store(client);
}

void ChargingClients::setOcpp201(int pile, IOcpp201ChargingClient *client)
{
    if (validPile(pile))
        g_ocpp201[pile].store(client);
}

void ChargingClients::setVosk(int pile, IVoskChargingClient *client)
{
    if (validPile(pile))
        g_vosk[pile].store(client);
}

IOcpp16ChargingClient *ChargingClients::ocpp16(int pile) { return validPile(pile) ? g_ocpp16[pile].load() : nullptr; }

IOcpp201ChargingClient *ChargingClients::ocpp201(int pile)
{
    return validPile(pile) ? g_ocpp201[pile].load() : nullptr;
}

IVoskChargingClient *ChargingClients::vosk(int pile) { return validPile(pile) ? g_vosk[pile].load() : nullptr; }
