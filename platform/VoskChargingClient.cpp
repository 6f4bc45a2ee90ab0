/*
 * Passes the charging state machine's calls on to the pile's platform writer. Each call that names
 * a gun is checked first: outside the range the setters do nothing and the queries answer false or
 * 0. The int flags become bool on the way, and the setters' last argument is ignored.
 */
#include "VoskChargingClient.h"

#include "CVOskPlatFormWriteThread.h"

namespace {

// Gun 0 is refused too, so with GUNS at 3 only 1 and 2 would pass. The check must see the int
// before the cast to uint8_t, which would turn 257 into gun 1.
bool validGun(int gun) { return gun >= 1 && gun < CVOskPlatFormWriteThread::GUNS; }

} // namespace

void VoskChargingClient::setStartingSignal(int gun, int flag, const void *)
{
    if (validGun(gun))
        m_writer.setStartingSignal(uint8_t(gun), flag != 0);
}

void VoskChargingClient::setStartOkSignal(int gun, int flag, const void *)
{
    if (validGun(gun))
        m_writer.setStartOkSignal(uint8_t(gun), flag != 0);
}

void VoskChargingClient::setStartFailSignal(int gun, int flag, const void *)
{
    if (validGun(gun))
        m_writer.setStartFailSignal(uint8_t(gun), flag != 0);
}

void VoskChargingClient::setChargedSignal(int gun, int flag, const void *)
{
    if (validGun(gun))
        m_writer.setChargedSignal(uint8_t(gun), flag != 0);
}

void VoskChargingClient::setBillSignal(int gun, int flag, const void *)
{
    if (validGun(gun))
        m_writer.setBillSignal(uint8_t(gun), flag != 0);
}

void VoskChargingClient::initAllChgSignal(int gun)
{
    if (validGun(gun))
        m_writer.initAllChgSignal(uint8_t(gun));
}

bool VoskChargingClient::chargeMessagesPending(int gun)
{
    return validGun(gun) && m_writer.chargeMessagesPending(uint8_t(gun));
}

int VoskChargingClient::getCardType(int startMode, int userType, int cardType)
{
    return CVOskPlatFormWriteThread::getCardType(startMode, userType, cardType);
}

void VoskChargingClient::CreateRafuBatchID(int gun)
{
    if (validGun(gun))
        m_writer.CreateRafuBatchID(uint8_t(gun));
}

int VoskChargingClient::Rafu_Post_AuthorizationModify(int gun)
{
    return validGun(gun) ? m_writer.Rafu_Post_AuthorizationModify(uint8_t(gun)) : 0;
}
