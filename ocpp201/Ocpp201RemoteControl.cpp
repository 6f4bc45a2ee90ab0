#include "Ocpp201RemoteControl.h"

#include "CDb.h"
#include "COcpp201Util.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201Components.h"
#include "Ocpp201Log.h"
#include "Ocpp201ProfileRecords.h"
#include "Ocpp201RemoteRecords.h"
#include "Ocpp201Reservations.h"
#include "OcppAnswerBlock.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace ocpp201remote {

namespace {

constexpr uint8_t kAccepted = 0;
constexpr uint8_t kRejected = 1;
constexpr int kSourceCso = 3;
// Byte 1 of a RequestStartTransaction answer block: the token in the block's
// data is to be handed to charging control.
constexpr int kRaiseByte = 1;

int gunCount(int pile) { return std::min(std::max(int(g_SYS_pileparam[pile].Qun_Cnt), 0), MAX_GUNS); }

using TokenText = char[ID_TOKEN_SIZE];

// The token, then the group handed on with it, in the block's data.
TokenText &blockText(SignalArgBlock &b, int index)
{
    return *reinterpret_cast<TokenText *>(b.data() + index * ID_TOKEN_SIZE);
}

void post(COcpp20PlatFormReadThread &r, const OcppMessage &m, int slot, int action, uint8_t status,
          const QByteArray &token = QByteArray(), const QByteArray &group = QByteArray())
{
    SignalArgBlock b = ocpp::answerBlock(m.rawId, status);
    if (!token.isEmpty()) {
        b.bytes[kRaiseByte] = 1;
        copyText(blockText(b, 0), token);
        copyText(blockText(b, 1), group);
    }
    r.OCPP20_SendSignal_Post(uint8_t(slot), uint8_t(action), b.bytes);
}

// The station authorises a remote start's token itself (AuthCtrlr), as the
// start does: its answer gives the token's group.
bool authorisesRemoteStart(int pile)
{
    const _OCPP201_AuthCtrlr &a = ocpp20_Components[pile].AuthCtrlr;
    return a.Enabled.boolValue.load() != 0 && a.AuthorizeRemoteStart.boolValue.load() != 0;
}

// A remote start's profile must be a TxProfile the station can keep.
bool validTxProfile(const _OCPP201_ChargingProfileType &p)
{
    return p.stackLevel > 0 && p.chargingProfilePurpose == PROFILE201_TX && p.chargingProfileKind >= 0
           && p.chargingProfileKind <= 2 && p.chargingSchedule[0].id > 0;
}

bool storeTxProfile(int pile, int gun, _OCPP201_ChargingProfileType &p)
{
    if (!validTxProfile(p))
        return false;
    COcpp201Util::toStationTime(p.validFrom);
    COcpp201Util::toStationTime(p.validTo);
    COcpp201Util::toStationTime(p.chargingSchedule[0].startSchedule);
    return CDb::saveProfile201(p, gun, pile, kSourceCso, 0) > 0;
}

void evseError(int evse)
{
    ocpp201::console(QStringLiteral("!!!---OCPP20_handleRecvBuf44-evseID error-(%1)-").arg(evse));
}

} // namespace

void handleRecvBuf44(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    const int pile = r.pileIndex();
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    // the request carries a whole profile (about 50 KB)
    auto req = std::make_unique<_OCPP201_CMD44_RequestStartTransactionRequest>();
    COcpp201Util::parseJson44(m.payload, *req);
    const int gun = req->evseId;
    if (gun < 1 || gun > gunCount(pile)) {
        evseError(0);
        post(r, m, 0, OCPP_201_CMD_RequestStartTransaction, kRejected);
        return;
    }
    // a token the record cannot hold whole would start the charge under another one
    const QByteArray token = textOf(req->idToken.idToken);
    if (req->remoteStartId == 0 || token.isEmpty() || req->idTokenBytes >= ID_TOKEN_SIZE) {
        evseError(gun);
        post(r, m, gun, OCPP_201_CMD_RequestStartTransaction, kRejected);
        return;
    }
    Charge_RunStopThread *t = chargeThread(pile, gun);
    // a charge begun while a reset waits would be cut by its reboot
    if (!t || stationRebootPending(pile)) {
        post(r, m, gun, OCPP_201_CMD_RequestStartTransaction, kRejected);
        return;
    }
    // Accepted only where a charge follows: a free gun that can start, or
    // that waits only for the vehicle. A gun still busy with a charge, with
    // the end of one (its vehicle may stay plugged) or with another start
    // (one still waiting for it is never overwritten under it), faulted or
    // out of service starts nothing.
    if (!t->takesRemoteStart()) {
        ocpp201::console(QStringLiteral("!!!---handleRecvBuf44-(%1)-(44)-busy (%2)-!!!").arg(gun).arg(t->workStatus()));
        post(r, m, gun, OCPP_201_CMD_RequestStartTransaction, kRejected);
        return;
    }
    // A reserved gun takes the reservation's own token, or one of the group
    // it names: the group the request gives (a longer one than the record
    // holds is none), or the one the start's own authorisation brings.
    const QByteArray group = req->groupIdTokenBytes < ID_TOKEN_SIZE ? textOf(req->groupIdToken.idToken) : QByteArray();
    QByteArray handOver;
    if (!t->reservationLetsRemoteStart(token, group, authorisesRemoteStart(pile), handOver)) {
        ocpp201::console(QStringLiteral("!!!---handleRecvBuf44-(%1)-(44)-reserved for another token-!!!").arg(gun));
        post(r, m, gun, OCPP_201_CMD_RequestStartTransaction, kRejected);
        return;
    }
    if (req->hasProfile && !storeTxProfile(pile, gun, req->chargingProfile)) {
        ocpp201::console(QStringLiteral("!!!---handleRecvBuf44-(%1)-profile refused-!!!").arg(gun));
        post(r, m, gun, OCPP_201_CMD_RequestStartTransaction, kRejected);
        return;
    }
    // the token is a credential: never written to the console
    ocpp201::console(QStringLiteral("!!!---handleRecvBuf44-(%1)-(44)-start-!!!").arg(gun));
    if (COcpp20PlatFormWriteThread *w = r.writer())
        w->setRemoteStartId(gun, req->remoteStartId, req->idToken.type);
    post(r, m, gun, OCPP_201_CMD_RequestStartTransaction, kAccepted, token, handOver);
}

void encodeSendBuf44(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_RequestStartTransaction);
    _OCPP201_CMD44_RequestStartTransactionResponse a;
    a.status = b.bytes[0];
    const int pile = w.pileIndex();
    if (a.status == kAccepted && slot > 0 && pile >= 0 && pile < PILE_COUNT && b.bytes[kRaiseByte] == 1) {
        // a transaction already open on the EVSE (begun at the plug-in) is
        // the one the charge joins: the answer names it, and no other
        if (Charge_RunStopThread *t = chargeThread(pile, slot)) {
            const QByteArray id = t->openTransactionId201();
            COcpp201Util::parseJson_ProcessString(a.transactionId, id.constData(), int(sizeof a.transactionId));
        }
        raiseRemoteStart(pile, slot, textOf(blockText(b, 0)), textOf(blockText(b, 1)));
    }
    w.writeCallResult(OCPP_201_CMD_RequestStartTransaction, ocpp::blockRawId(b), COcpp201Util::encodeJson44(a));
}

void handleRecvBuf45(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    const int pile = r.pileIndex();
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    _OCPP201_CMD45_RequestStopTransactionRequest req;
    COcpp201Util::parseJson45(m.payload, req);
    const QByteArray wanted = textOf(req.transactionId);
    uint8_t status = kRejected;
    int slot = 0;
    // ids compare exactly; a gun without a transaction shows none
    for (int g = 1; !wanted.isEmpty() && g <= gunCount(pile); ++g) {
        Charge_RunStopThread *t = chargeThread(pile, g);
        if (!t || t->batchId() != wanted)
            continue;
        slot = g;
        if (t->workStatus() == WORK_CHARGING) {
            t->setStopCmd(2);
            status = kAccepted;
        }
        break;
    }
    post(r, m, slot, OCPP_201_CMD_RequestStopTransaction, status);
}

void encodeSendBuf45(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_RequestStopTransaction);
    _OCPP201_CMD45_RequestStopTransactionResponse a;
    a.status = b.bytes[0];
    w.writeCallResult(OCPP_201_CMD_RequestStopTransaction, ocpp::blockRawId(b), COcpp201Util::encodeJson45(a));
}

} // namespace ocpp201remote

void ocpp201RegisterRemoteControl()
{
    using R = COcpp20PlatFormReadThread;
    using W = COcpp20PlatFormWriteThread;
    R::setRequestHandler(OCPP_201_CMD_RequestStartTransaction, ocpp201remote::handleRecvBuf44);
    W::setAnswerEncoder(OCPP_201_CMD_RequestStartTransaction, ocpp201remote::encodeSendBuf44);
    R::setRequestHandler(OCPP_201_CMD_RequestStopTransaction, ocpp201remote::handleRecvBuf45);
    W::setAnswerEncoder(OCPP_201_CMD_RequestStopTransaction, ocpp201remote::encodeSendBuf45);
    ocpp201reservations::registerHandlers();
}
