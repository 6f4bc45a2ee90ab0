/*
 * Answers six requests of the central system in two passes. The handleRecvBuf functions work in
 * the reader: they read the payload, judge it against gun and station state and post an answer
 * block whose byte 0 is the status. The matching encodeSendBuf functions fetch that block through
 * the writer, turn the status into text and write the reply. Availability changes, remote starts
 * and resets are passed on only in the second pass, just before the reply, whereas clearing the
 * cache, storing a start's profile and stopping a charge already happen in the first.
 */
#include "Ocpp16RemoteControl.h"

#include "CDb.h"
#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "Ocpp16RemoteStartProfile.h"
#include "Ocpp16RequestTexts.h"
#include "OcppAnswerBlock.h"
#include "OcppGunState.h"
#include "OcppLog.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRuntime.h"
#include "records/Ocpp16Keys.h"
#include "records/QunParam.h"
#include "records/TextField.h"

#include <cstring>
#include <string>

namespace {

// Status codes carried in byte 0 of the answer block. Where an encoder has a text table they index
// it, so one number can read differently: 3 is "Scheduled" for ChangeAvailability and
// "NotSupported" for UnlockConnector. A status of 0 means that nothing was decided.
constexpr uint8_t kAccepted = 1;
constexpr uint8_t kRejected = 2;
constexpr uint8_t kNotSupported = 3;

// Slot 0 is the station itself, so a writer with 3 slots serves guns 1 and 2. Without a writer the
// count is 0 and no connector above 0 is in range.
int gunCount(COcpp16PlatFormReadThread &r)
{
    COcpp16PlatFormWritThread *w = r.writer();
    return w ? w->slotCount() - 1 : 0;
}

int workStatus(int pile, int gun) { return ocpp::gunState(pile, gun).workStatus; }

bool idleOrOutOfService(int status) { return status == WORK_IDLE || status == WORK_OUT_OF_SERVICE; }

// A transaction id text as a whole decimal number; 0 when it is none.
long long transactionNumber(const QByteArray &text)
{
    // The text must be a number as a whole, apart from surrounding blanks: " 42 " gives 42, "42A"
    // gives 0. As 0 is also the failure value, a caller must not match it as an id.
    bool ok = false;
    const long long v = text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// ---- ChangeAvailability (3) ----------------------------------------------------

void handleRecvBuf03(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    int connector = 0;
    std::string typeText;
    m.payload.get("connectorId", connector);
    m.payload.get("type", typeText);
    const int type = ocpp16::getDataAvailiablityType(typeText.c_str());
    const int guns = gunCount(r);
    // The range is checked before the number is narrowed to a byte for the block. The error is
    // written from here, so no block is posted and the encoder has nothing to do.
    if (connector < 0 || connector > guns) {
        ocpp::logPlatform(QStringLiteral("Recv/Cmd/03"), QStringLiteral("Gun_Num Error"),
                          QStringLiteral("Err_Gun_Num = %1").arg(connector));
        r.writeCallError(m.rawId, "PropertyConstraintViolation", "connectorId out of range");
        return;
    }
    uint8_t status = 0;
    // Taking one gun out of service is granted only while it is idle or already out; in any other
    // state the answer is Rejected and the gun stays as it is.
    if (type == 2 && connector > 0) {
        status = idleOrOutOfService(workStatus(r.pileIndex(), connector)) ? kAccepted : kRejected;
    } else if (type == 2 && guns > 0) {
        // For connector 0 a single busy gun refuses the whole request: with guns 1 and 2 idle and
        // gun 3 charging, the status ends as kRejected and none of them is changed.
        status = kAccepted;
        for (int g = 1; g <= guns; ++g)
            if (!idleOrOutOfService(workStatus(r.pileIndex(), g)))
                status = kRejected;
    } else if (type == 1) {
        // Going back into service does not depend on what the guns are doing. A type text that is
        // not recognised matches no branch and leaves the status at 0.
        status = kAccepted;
    }
    SignalArgBlock b = ocpp::answerBlock(m.rawId, status);
    // The encoder works from the block alone, so type and connector travel beside the status in
    // bytes 1 and 2.
    b.bytes[1] = uint8_t(type);
    b.bytes[2] = uint8_t(connector);
    r.OCPP16_SendSignal_Post(0, OCPP16_ChangeAvailability, &b);
}

void setGunDisable(int pile, int gun, uint8_t value)
{
    // The new value is in place before the gun is woken, so a thread that runs at once already
    // reads it. Saving to the database comes last and delays neither.
    g_SYS_QunPARAM[gunIndex(pile, gun)].Gun_Disable = value;
    wakeGun(pile, gun);
    CDb::saveGun_SYS_PARAM(gun, pile, QStringLiteral("Gun_Disable"), value);
}

void encodeSendBuf03(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_ChangeAvailability);
    const uint8_t status = b.bytes[0];
    if (status == kAccepted) {
        // Type 2 is Inoperative and sets Gun_Disable to 1; type 1 is Operative and clears it.
        const uint8_t value = b.bytes[1] == 2 ? 1 : 0;
        const int connector = b.bytes[2];
        if (connector > 0) {
            setGunDisable(w.pileIndex(), connector, value);
        } else {
            // Connector 0 covers slot 0 as well as the guns, so the station's own entry changes
            // together with theirs.
            for (int g = 0; g < w.slotCount(); ++g)
                setGunDisable(w.pileIndex(), g, value);
        }
    }
    // Indexed by the status code, so the order is fixed by the constants above; the bound in the
    // call keeps a larger value from reading past the table.
    static const char *const texts[] = {"", "Accepted", "Rejected", "Scheduled"};
    w.writeCallResult(OCPP16_ChangeAvailability, ocpp::blockRawId(b),
                      ocpp::statusPayload(status <= 3 ? texts[status] : ""));
}

// ---- ClearCache (5) -----------------------------------------------------------------

void handleRecvBuf05(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    // Cleared here and not in the encoder because the answer depends on whether it worked.
    const bool cleared = CDb::clearCache(r.pileIndex());
    SignalArgBlock b = ocpp::answerBlock(m.rawId, cleared ? kAccepted : kRejected);
    r.OCPP16_SendSignal_Post(0, OCPP16_ClearCache, &b);
}

void encodeSendBuf05(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_ClearCache);
    w.writeCallResult(OCPP16_ClearCache, ocpp::blockRawId(b),
                      ocpp::statusPayload(b.bytes[0] == kAccepted ? "Accepted" : "Rejected"));
}

// ---- RemoteStartTransaction (10) ---------------------------------------------------

void handleRecvBuf10(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    const int pile = r.pileIndex();
    int connector = 0;
    std::string idTag;
    m.payload.get("connectorId", connector);
    m.payload.get("idTag", idTag);
    ocpp::CJsonObject profileJson;
    const bool hasProfile = m.payload.get("chargingProfile", profileJson);

    // Starts as a refusal. The status changes only when the gun, the station, the reservation and,
    // if there is one, the profile all allow the start.
    uint8_t status = kRejected;
    int slot = 0;
    // The thread is looked up only for a real gun number. Connector 0 leaves t null and is
    // refused, since a start has to name its gun.
    Charge_RunStopThread *t = (connector >= 1 && connector <= gunCount(r)) ? chargeThread(pile, connector) : nullptr;
    // Cut to the bytes an id token can hold beside its terminator. The reservation check and the
    // later start use the same shortened tag.
    const QByteArray tag = QByteArray::fromStdString(idTag).left(ID_TOKEN_SIZE - 1);
    // Accepted only where a charge follows: a free gun that takes the start
    // (not one still busy with a charge, its end or another start, nor one
    // with a start waiting for it), no reset waiting for its reboot, and a
    // reservation on the gun that lets the idTag start. The protocol gives no
    // group with the request: the one a start's Authorize brings decides.
    QByteArray handOver;
    if (t && t->takesRemoteStart() && !stationRebootPending(pile)
        && t->reservationLetsRemoteStart(tag, QByteArray(), ocpp16_keys[pile].AuthorizeRemoteTxRequests, handOver)) {
        slot = connector;
        if (!hasProfile) {
            status = kAccepted;
        } else {
            // The profile is stored before the answer is posted, so it is in place before the
            // encoder raises the start. One that is no TxProfile or cannot be stored refuses the
            // start as a whole.
            Ocpp16RemoteStartProfile profile;
            if (ocpp16::readRemoteStartProfile(profileJson, profile)
                && ocpp16::storeRemoteStartProfile(pile, connector, profile))
                status = kAccepted;
        }
    }
    SignalArgBlock b = ocpp::answerBlock(m.rawId, status);
    // Only an accepted start needs its tag in the block, as the encoder raises nothing for a
    // refused one.
    if (status == kAccepted)
        std::memcpy(b.data(), tag.constData(), size_t(tag.size()));
    r.OCPP16_SendSignal_Post(uint8_t(slot), OCPP16_RemoteStartTransaction, &b);
}

void encodeSendBuf10(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_RemoteStartTransaction);
    uint8_t status = b.bytes[0];
    // The start is raised here, before the reply is written, for the gun whose slot the block was
    // posted under. An accepted status on slot 0 names no gun, so it is turned into Rejected
    // below.
    if (status == kAccepted && slot > 0) {
        const char *tag = reinterpret_cast<const char *>(b.data());
        // The length is bounded by the token size, so a tag that fills all its bytes is still read
        // within its space.
        raiseRemoteStart(w.pileIndex(), slot, QByteArray(tag, int(::strnlen(tag, ID_TOKEN_SIZE - 1))), QByteArray());
    } else if (status == kAccepted) {
        status = kRejected;
    }
    char text[16] = {};
    COcpp16Util::transRemoteStartStopStatusToString(status, text);
    w.writeCallResult(OCPP16_RemoteStartTransaction, ocpp::blockRawId(b), ocpp::statusPayload(text));
}

// ---- RemoteStopTransaction (11) ---------------------------------------------------

void handleRecvBuf11(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    const int pile = r.pileIndex();
    long long transactionId = 0;
    m.payload.get("transactionId", transactionId);
    uint8_t status = kRejected;
    int slot = 0;
    // 0 names no transaction: a gun whose id is not known yet is never taken
    for (int g = 1; transactionId > 0 && g <= gunCount(r); ++g) {
        Charge_RunStopThread *t = chargeThread(pile, g);
        if (!t || transactionNumber(t->batchId()) != transactionId)
            continue;
        // The id matched, so the search ends here whatever the gun is doing. Only a charging gun
        // is told to stop; in any other state the answer stays Rejected.
        slot = g;
        if (t->workStatus() == WORK_CHARGING) {
            t->setStopCmd(2);
            status = kAccepted;
        }
        break;
    }
    SignalArgBlock b = ocpp::answerBlock(m.rawId, status);
    r.OCPP16_SendSignal_Post(uint8_t(slot), OCPP16_RemoteStopTransaction, &b);
}

void encodeSendBuf11(COcpp16PlatFormWritThread &w, int slot)
{
    // The reader has already requested the stop, so only the reply is left to write.
    SignalArgBlock &b = w.argBlock(slot, OCPP16_RemoteStopTransaction);
    char text[16] = {};
    COcpp16Util::transRemoteStartStopStatusToString(b.bytes[0], text);
    w.writeCallResult(OCPP16_RemoteStopTransaction, ocpp::blockRawId(b), ocpp::statusPayload(text));
}

// ---- Reset (12) ---------------------------------------------------------------------------

void handleRecvBuf12(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    std::string typeText;
    m.payload.get("type", typeText);
    // Hard gives 1 and Soft 2. Any other text gives 0, which leaves the status at 0, and the
    // encoder then passes no reset on.
    const int type = ocpp16::getResetType(typeText.c_str());
    SignalArgBlock b = ocpp::answerBlock(m.rawId, type != 0 ? kAccepted : 0);
    b.bytes[1] = uint8_t(type);
    r.OCPP16_SendSignal_Post(0, OCPP16_Reset, &b);
}

void encodeSendBuf12(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_Reset);
    const bool accepted = b.bytes[0] == kAccepted;
    // Byte 1 holds the reset type and goes to the thread of every slot that has one, slot 0
    // included.
    if (accepted) {
        // the pile thread reboots once no gun is starting or charging
        for (int g = 0; g < w.slotCount(); ++g)
            if (Charge_RunStopThread *t = chargeThread(w.pileIndex(), g))
                t->Set_sys_Rstboot(b.bytes[1]);
    }
    w.writeCallResult(OCPP16_Reset, ocpp::blockRawId(b), ocpp::statusPayload(accepted ? "Accepted" : ""));
}

// ---- UnlockConnector (16) ---------------------------------------------------------

void handleRecvBuf16(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    int connector = 0;
    m.payload.get("connectorId", connector);
    // The answer is the same for every connector, so an unknown number is no error here. It is
    // moved to slot 0 because the cast to a byte would otherwise pick a wrong slot: 300 would
    // become 44.
    const int slot = (connector < 0 || connector > gunCount(r)) ? 0 : connector;
    SignalArgBlock b = ocpp::answerBlock(m.rawId, kNotSupported);
    r.OCPP16_SendSignal_Post(uint8_t(slot), OCPP16_UnlockConnector, &b);
}

void encodeSendBuf16(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_UnlockConnector);
    static const char *const texts[] = {"", "Unlocked", "UnlockFailed", "NotSupported"};
    const uint8_t s = b.bytes[0];
    w.writeCallResult(OCPP16_UnlockConnector, ocpp::blockRawId(b), ocpp::statusPayload(s <= 3 ? texts[s] : ""));
}

} // namespace

namespace ocpp16 {

void registerRemoteControl()
{
    using R = COcpp16PlatFormReadThread;
    using W = COcpp16PlatFormWritThread;
    // Handler and encoder belong together under one action code: the handler posts its block under
    // that code and the encoder fetches it by the same one. With only one of the two installed the
    // request would get no regular answer.
    R::setRequestHandler(OCPP16_ChangeAvailability, handleRecvBuf03);
    W::setAnswerEncoder(OCPP16_ChangeAvailability, encodeSendBuf03);
    R::setRequestHandler(OCPP16_ClearCache, handleRecvBuf05);
    W::setAnswerEncoder(OCPP16_ClearCache, encodeSendBuf05);
    R::setRequestHandler(OCPP16_RemoteStartTransaction, handleRecvBuf10);
    W::setAnswerEncoder(OCPP16_RemoteStartTransaction, encodeSendBuf10);
    R::setRequestHandler(OCPP16_RemoteStopTransaction, handleRecvBuf11);
    W::setAnswerEncoder(OCPP16_RemoteStopTransaction, encodeSendBuf11);
    R::setRequestHandler(OCPP16_Reset, handleRecvBuf12);
    W::setAnswerEncoder(OCPP16_Reset, encodeSendBuf12);
    R::setRequestHandler(OCPP16_UnlockConnector, handleRecvBuf16);
    W::setAnswerEncoder(OCPP16_UnlockConnector, encodeSendBuf16);
}

} // namespace ocpp16
