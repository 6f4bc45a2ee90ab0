/*
 * Answers TriggerMessage and then sets off the message asked for. The read handler judges the
 * request and packs status, message code and slot into a signal block posted to that slot. The
 * writer's encoder unpacks the block, checks once more, writes the answer and, on Accepted only,
 * has Trigger_Message_Signal post the message. The meter-value flags are shared atomics, indexed
 * by pile and slot.
 */
#include "Ocpp16TriggerMessage.h"

#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "Ocpp16RequestTexts.h"
#include "OcppAnswerBlock.h"
#include "records/Constants.h"
#include "runtime/Clock.h"

#include <cstdio>
#include <string>

namespace {

constexpr uint8_t kAccepted = 1;
constexpr uint8_t kRejected = 2;
constexpr quint32 kAnswerLeadMs = 2;

enum TriggerCode { Boot = 1, Diagnostics = 2, Firmware = 3, Heartbeat = 4, MeterValues = 5, Status = 6 };

std::atomic<uint8_t> s_mvTriggerFlag[PILE_COUNT][GUN_SLOTS];
std::atomic<uint8_t> s_mvTriggerNone{0};

bool servesTrigger(COcpp16PlatFormWritThread &w, int slot, int code)
{
    if (slot < 0 || slot >= w.slotCount())
        return false;
    switch (code) {
    case Boot:
    case Heartbeat:
    case Status:
        return true;
    case MeterValues:
        return slot > 0;
    case Diagnostics:
    case Firmware:
        return true;
    default:
        return false;
    }
}

void handleRecvBuf28(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    int connector = -1;
    std::string requested;
    m.payload.get("connectorId", connector);
    m.payload.get("requestedMessage", requested);
    // A request without connectorId means the station as a whole; an explicit -1 ends up here too.
    if (connector == -1)
        connector = 0;
    const int code = ocpp16::getMessageTriggerType(requested.c_str());
    uint8_t status = kRejected;
    if (code != 0 && !(code == MeterValues && connector == 0))
        status = kAccepted;
    COcpp16PlatFormWritThread *w = r.writer();
    const int guns = w ? w->slotCount() - 1 : 0;
    int slot = connector;
    // A refused connector still needs a slot to carry its answer, so slot 0 takes it. With
    // slotCount 3, guns is 2 and connector 3 is rejected; with no writer, guns is 0 and only
    // connector 0 passes.
    if (connector < 0 || connector > guns) {
        status = kRejected;
        slot = 0;
    }
    SignalArgBlock b = ocpp::answerBlock(m.rawId, status);
    b.bytes[1] = uint8_t(code);
    b.bytes[2] = uint8_t(slot);
    r.OCPP16_SendSignal_Post(uint8_t(slot), OCPP16_TriggerMessage, &b);
}

void encodeSendBuf28(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_TriggerMessage);
    uint8_t status = b.bytes[0];
    const int code = b.bytes[1];
    // Trigger_Message_Signal makes this same test, so an Accepted answer is not followed by a
    // refused post.
    if (status == kAccepted && !servesTrigger(w, slot, code))
        status = kRejected;
    static const char *const texts[] = {"", "Accepted", "Rejected", "NotImplemented"};
    w.writeCallResult(OCPP16_TriggerMessage, ocpp::blockRawId(b),
                      ocpp::statusPayload(status <= 3 ? texts[status] : ""));
    // Posted once the answer is on the wire and a moment later: the central
    // system has taken the answer before the message it asked for comes.
    if (status == kAccepted) {
        tcu::sleepMs(kAnswerLeadMs);
        ocpp16::Trigger_Message_Signal(w, slot, code);
    }
}

} // namespace

namespace ocpp16 {

std::atomic<uint8_t> &mvTriggerFlag(int pile, int slot)
{
    // An index out of range gets one shared spare flag instead of an error, so a caller can load
    // or store without checking; the spare belongs to no gun.
    if (pile < 0 || pile >= PILE_COUNT || slot < 0 || slot >= GUN_SLOTS)
        return s_mvTriggerNone;
    return s_mvTriggerFlag[pile][slot];
}

bool Trigger_Message_Signal(COcpp16PlatFormWritThread &w, int slot, int code)
{
    if (!servesTrigger(w, slot, code))
        return false;
    switch (code) {
    case Boot:
        w.OCPP16_SendSignal_Post(0, OCPP16_BootNotification);
        return true;
    case Heartbeat:
        w.OCPP16_TriggerSignal_Post(0, OCPP16_Heartbeat);
        return true;
    case Diagnostics:
        w.OCPP16_TriggerSignal_Post(0, OCPP16_DiagnosticsStatusNotification);
        return true;
    case Firmware:
        w.OCPP16_TriggerSignal_Post(0, OCPP16_FirmwareStatusNotification);
        return true;
    case MeterValues:
        // The flag is stored before the signal is posted, so the sample built for this post
        // already finds it set.
        mvTriggerFlag(w.pileIndex(), slot).store(1, std::memory_order_release);
        w.OCPP16_TriggerSignal_Post(uint8_t(slot), OCPP16_MeterValues);
        std::printf("!!!-1--Trigger_Message_Signal-METERVALUES-(%d)--!!!\n", slot);
        return true;
    case Status:
        if (slot > 0) {
            w.OCPP16_TriggerSignal_Post(uint8_t(slot), OCPP16_StatusNotification);
        } else {
            // Slot 0 asks for the guns' states: with slotCount 3, guns 1 and 2 are posted and slot
            // 0 itself is not.
            for (int g = 1; g < w.slotCount(); ++g)
                w.OCPP16_TriggerSignal_Post(uint8_t(g), OCPP16_StatusNotification);
        }
        return true;
    default:
        return false;
    }
}

void registerTriggerMessage()
{
    COcpp16PlatFormReadThread::setRequestHandler(OCPP16_TriggerMessage, handleRecvBuf28);
    COcpp16PlatFormWritThread::setAnswerEncoder(OCPP16_TriggerMessage, encodeSendBuf28);
}

} // namespace ocpp16
