// The stop decision for a card shown at a gun, and the authorisation of a card
// that did not start the charge it wants to stop.
#include "card/Card_ReadThread.h"
#include "gun/ChargeCodes.h"

#include "ccm/CcmLog.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"

#include <QDebug>
#include <QMutexLocker>

namespace {

constexpr uint8_t STOP_BY_CARD = 3;
// These values serve twice: as answers of OCPP20_Authorize_StopCard and as the outcome recorded
// for each gun a master pass stops.
constexpr int OUTCOME_MASTER_PASS_ONLINE = 18;
constexpr int OUTCOME_MASTER_PASS_OFFLINE = 19;

bool busy(uint8_t status) { return status == WORK_STARTING || status == WORK_CHARGING; }

bool ocpp201Selected() { return selectedClient() == CentralSystemClient::Ocpp201; }

void console(const QString &line) { qInfo().noquote() << line; }

void cardLog(const QString &value)
{
    ccm::logRow(QStringLiteral("Pile"), 0, QStringLiteral("Card"), QStringLiteral("StopCharg_AUTM"), value);
}

} // namespace

// Once both groups are known to be equal, testing one of them for an unset value covers both.
// Without that test, two cards that have no group could stop each other's charges.
bool cardGroupsMatch(const QByteArray &startGroup, const QByteArray &cardGroup)
{
    if (startGroup != cardGroup)
        return false;
    return !chargecodes::isUnsetId(startGroup);
}

void Card_ReadThread::stopByCard(Charge_RunStopThread *t, const QByteArray &card)
{
    {
        QMutexLocker lock(&t->gunLock);
        // A stop command that is already pending keeps its reason, while the stopping card's id is
        // written in either case.
        if (t->str_Gun_Data.W_Stop_CMD == 0)
            t->str_Gun_Data.W_Stop_CMD = STOP_BY_CARD;
        copyText(t->Charge_DATA.End_USER_ID, card);
    }
    // Woken after the lock is released, so the gun thread does not run into gunLock still held
    // here.
    t->wake();
}

// An out-of-range gun reads as 0.
uint32_t Card_ReadThread::refusedStopCards(int gun) const
{
    return gun >= 0 && gun <= MAX_GUNS ? m_refusedStops[gun].load() : 0;
}

// Returns 0 for refused, 1 for start and 2 for stop. A start is only reported back, whereas a stop
// is requested here through stopByCard before returning. The call can last as long as the central
// system takes to answer.
uint8_t Card_ReadThread::stopDecision(int gun, int mode, const QByteArray &card, Path path)
{
    Charge_RunStopThread *t = (gun >= 1 && gun <= gunCount()) ? chargeThread(CCM_DC_AC, gun) : nullptr;
    if (!t)
        return 0;
    const uint8_t status = t->workStatus();
    if (mode == 1)
        return (status == WORK_IDLE || status == WORK_RESERVED) ? 1 : 0;
    // A reserved gun has no charge to stop, so any mode other than 1 also becomes a start.
    if (status == WORK_RESERVED)
        return 1;
    if (mode != 2 || !busy(status))
        return 0;

    const bool named = path == Path::NamedGun;
    // An empty card number must not count as the owner's, even if the gun has no user id; it goes
    // on to the authorisation, which refuses it.
    if (!card.isEmpty() && card == t->userId()) {
        // the card that started the charge: no question to the central system
        console(QStringLiteral("!!!-1-- platOCPP_StopCharg_AUTM ---!!!"));
        stopByCard(t, card);
        return 2;
    }
    console(named ? QStringLiteral("!!!-2h-- platOCPP_StopCharg_AUTM ---!!!")
                  : QStringLiteral("!!!-2-- platOCPP_StopCharg_AUTM ---!!!"));
    if (platOCPP_StopCharg_AUTM(gun, card) != 1) {
        // Counts only cards refused at a starting or charging gun. The index is within the array
        // because gun was checked against gunCount above.
        m_refusedStops[gun].fetch_add(1);
        return 0;
    }

    if (ocpp201Selected()) {
        IOcpp201ChargingClient *c = ChargingClients::ocpp201(CCM_DC_AC);
        const int gunMark = c ? c->masterPassMark(gun) : 0;
        const int pileMark = c ? c->masterPassMark(0) : 0;
        console(QStringLiteral("!!!-3.0-- platOCPP_StopCharg_AUTM ---!!!-(%1)-(%2)").arg(gunMark).arg(pileMark));
        // The mark may sit on the gun or on entry 0 for the pile. Both are cleared, so the next
        // ordinary card is not handled as a master pass.
        if (c && (gunMark == 1 || pileMark == 1)) {
            c->clearMasterPassMark(gun);
            c->clearMasterPassMark(0);
            const bool everyGun = g_SYS_pileparam[CCM_DC_AC].masterPassMode != 0;
            const int outcome =
                c->GetloginSignal() == LOGIN_ACCEPTED ? OUTCOME_MASTER_PASS_ONLINE : OUTCOME_MASTER_PASS_OFFLINE;
            // With masterPassMode 0 and a swipe at gun 2, only gun 2 is stopped. With a non-zero
            // mode, guns 1 and 2 charging and gun 3 idle, guns 1 and 2 are stopped. The status is
            // read again because it may have changed during the authorisation.
            for (int i = 1; i <= gunCount(); ++i) {
                Charge_RunStopThread *ti = chargeThread(CCM_DC_AC, i);
                if (!ti || !busy(ti->workStatus()) || (!everyGun && i != gun))
                    continue;
                // the master pass is the token that ends each of these transactions
                ti->updateGunData([&](Gun_Data_struct &d) { copyText(d.LastAuthIdToken, card); });
                // The token and outcome are stored before stopByCard wakes the gun, so its thread
                // finds them in place.
                c->setAuthorizationOutcome(i, outcome);
                stopByCard(ti, card);
            }
            console(named ? QStringLiteral("!!!-3.1x-- platOCPP_StopCharg_AUTM ---!!!")
                          : QStringLiteral("!!!-3.1-- platOCPP_StopCharg_AUTM ---!!!"));
            return 2;
        }
    }
    stopByCard(t, card);
    console(named ? QStringLiteral("!!!-3x-- platOCPP_StopCharg_AUTM ---!!!")
                  : QStringLiteral("!!!-3-- platOCPP_StopCharg_AUTM ---!!!"));
    return 2;
}

// Returns 1 only if the central system accepts the card and its group matches the starting card's,
// or if the answer is a master pass.
uint8_t Card_ReadThread::platOCPP_StopCharg_AUTM(int gun, const QByteArray &card)
{
    const _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    Charge_RunStopThread *t = chargeThread(CCM_DC_AC, gun);
    const CentralSystemClient client = selectedClient(p);
    if (!t || card.isEmpty())
        return 0;
    // The group of the card that started the charge; the stop check never
    // writes the gun's fields, so it still holds the start's value.
    const QByteArray startGroup = textOf(t->gunDataCopy().parentIdTag);
    // Starts empty, so an answer that brings no group cannot match.
    QByteArray cardGroup;
    if (client == CentralSystemClient::Ocpp16) {
        IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC);
        if (!c)
            return 0;
        const int status = c->OCPP16_Authorize_StopCard(gun, card, cardGroup);
        // Answers 1 and 6 upwards go on to the group check; 0 and 2 to 5 refuse the card.
        if (!(status == 1 || status >= 6))
            return 0;
        cardLog(QStringLiteral("[platOCPP16_StopCharg_AUTM_parentIdTag = %1]").arg(QString::fromUtf8(startGroup)));
        cardLog(QStringLiteral("[platOCPP16_StopCharg_AUTM_parentIdTag1 = %1]").arg(QString::fromUtf8(cardGroup)));
    } else if (client == CentralSystemClient::Ocpp201) {
        IOcpp201ChargingClient *c = ChargingClients::ocpp201(CCM_DC_AC);
        if (!c)
            return 0;
        const int status = c->OCPP20_Authorize_StopCard(gun, card, cardGroup);
        console(QStringLiteral("!!!---ORcv_AuthorizationModify_result -(%1)-(%2)-!!!").arg(gun).arg(status));
        // Answer 10 refuses, 11 goes on to the group check, and 18 or 19 returns 1 below without
        // comparing groups.
        if (!(status == 1 || status > 10))
            return 0;
        console(QStringLiteral("!!!-22--ORcv_AuthorizationModify_result-[%1]-[%2]-!!!")
                    .arg(QString::fromUtf8(startGroup), QString::fromUtf8(cardGroup)));
        // a master pass stops the running charge whatever group it started with
        if (status == OUTCOME_MASTER_PASS_ONLINE || status == OUTCOME_MASTER_PASS_OFFLINE)
            return 1;
    } else {
        // With any other client there is nobody to ask, so only the card that started the charge
        // can stop it.
        return 0;
    }
    return cardGroupsMatch(startGroup, cardGroup) ? 1 : 0;
}
