/*
 * Handles TriggerMessage in two stages. The receive thread checks the message name and the EVSE
 * number and posts a three-byte result; the send thread then decides whether the message can be
 * given now, writes the answer and, if accepted, starts the message. The same verdict function
 * serves the answer and the execution, so both follow one rule. Execution either posts trigger
 * signals, creates meter values or sets a trigger reason on a charging thread.
 */
#include "Ocpp201TriggerMessage.h"

#include "COcpp201Util.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201Components.h"
#include "Ocpp201StationControlRecords.h"
#include "Ocpp201TxRecords.h"
#include "OcppAnswerBlock.h"
#include "OcppEnvelope.h"
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"
#include "json/CJsonObject.h"

#include <string>

namespace {

// The values are positions in kMessages, since the parser stores the index of the matched text.
// Both lists must keep the same order and length.
enum RequestedMessage {
    TM_BOOT = 0,
    TM_LOG_STATUS = 1,
    TM_FIRMWARE_STATUS = 2,
    TM_HEARTBEAT = 3,
    TM_METER_VALUES = 4,
    TM_SIGN_CS_CERTIFICATE = 5,
    TM_SIGN_V2G_CERTIFICATE = 6,
    TM_STATUS = 7,
    TM_TRANSACTION_EVENT = 8,
    TM_SIGN_COMBINED_CERTIFICATE = 9,
    TM_PUBLISH_FIRMWARE_STATUS = 10,
};

const char *const kMessages[] = {"BootNotification",
                                 "LogStatusNotification",
                                 "FirmwareStatusNotification",
                                 "Heartbeat",
                                 "MeterValues",
                                 "SignChargingStationCertificate",
                                 "SignV2GCertificate",
                                 "StatusNotification",
                                 "TransactionEvent",
                                 "SignCombinedCertificate",
                                 "PublishFirmwareStatusNotification"};

// These internal verdicts are not the answer status codes below, and the numbers clash: 1 means
// done here but Rejected there, and 0 means refused here but Accepted there. encodeSendBuf61
// translates between them.
constexpr int kRefused = 0;
constexpr int kDone = 1;
constexpr int kNotImplemented = 9;

constexpr int32_t kAccepted = 0;
constexpr int32_t kRejected = 1;
constexpr int32_t kNotImplementedStatus = 2;

// What a trigger would give, without carrying it out.
int triggerVerdict(const COcpp20PlatFormWriteThread &w, int requestedMessage)
{
    switch (requestedMessage) {
    case TM_BOOT:
        // A BootNotification can be triggered only while the login state is pending; in other
        // states the request is refused.
        return w.GetloginSignal() == LOGIN_PENDING ? kDone : kRefused;
    case TM_SIGN_CS_CERTIFICATE:
    case TM_SIGN_V2G_CERTIFICATE:
    case TM_SIGN_COMBINED_CERTIFICATE:
    case TM_PUBLISH_FIRMWARE_STATUS:
        // this client sends none of these
        return kNotImplemented;
    default:
        return requestedMessage >= 0 && requestedMessage <= TM_PUBLISH_FIRMWARE_STATUS ? kDone : kRefused;
    }
}

// Block: [0] verdict, [1] requestedMessage, [2] slot.
void handleRecvBuf61(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP201_CMD61_TriggerMessageRequest request;
    COcpp201Util::parseJson61(m.payload, request);
    const COcpp20PlatFormWriteThread *w = r.writer();
    // Slot 0 stands for the station, so three slots mean two guns. Without a send thread the count
    // is 0 and an evseId above 0 is rejected.
    const int guns = w ? w->slotCount() - 1 : 0;
    int32_t verdict = request.requestedMessage < 0 ? kRejected : kAccepted;
    int slot = 0;
    // With two guns, evseId 2 selects slot 2 and evseId 3 is rejected. Both -1 (absent) and 0
    // leave slot 0, the whole station.
    if (request.evseId > guns || request.evseId < -1)
        verdict = kRejected;
    else if (request.evseId > 0)
        slot = request.evseId;
    SignalArgBlock b = ocpp::answerBlock(m.rawId, uint8_t(verdict));
    // A missing name is still -1 here and becomes 255 in the byte. That does no harm, because the
    // verdict is then Rejected and the encoder does not evaluate the byte.
    b.bytes[1] = uint8_t(request.requestedMessage);
    b.bytes[2] = uint8_t(slot);
    r.OCPP20_SendSignal_Post(uint8_t(slot), OCPP_201_CMD_TriggerMessage, b.bytes);
}

void encodeSendBuf61(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_TriggerMessage);
    _OCPP201_CMD61_TriggerMessageResponse answer;
    answer.status = b.bytes[0];
    const int requested = b.bytes[1];
    const int target = b.bytes[2];
    int code = kRefused;
    if (answer.status == kAccepted) {
        // Evaluated on the send thread at the time of answering, because the login state may have
        // changed since the request was received. A rejection from the receive side skips this and
        // is kept as it is.
        code = triggerVerdict(w, requested);
        answer.status = code == kRefused ? kRejected : code == kNotImplemented ? kNotImplementedStatus : kAccepted;
    }
    w.writeCallResult(OCPP_201_CMD_TriggerMessage, ocpp::blockRawId(b), COcpp201Util::encodeJson61(answer));
    // the triggered message follows its answer
    if (answer.status == kAccepted)
        Trigger_Message_Signal(w, target, requested);
}

} // namespace

int Trigger_Message_Signal(COcpp20PlatFormWriteThread &w, int slot, int requestedMessage)
{
    // Checked again because this function can also be called directly, without the request path
    // and its verdict.
    const int verdict = triggerVerdict(w, requestedMessage);
    if (verdict != kDone)
        return verdict;
    const int pile = w.pileIndex();
    const int guns = w.slotCount() - 1;
    // A specific slot gives a range of one gun, for example 2 to 2. Slot 0 with two guns gives 1
    // to 2, so per-gun messages go out for both. The station-wide messages below ignore the range
    // and use slot 0.
    const int first = slot > 0 ? slot : 1;
    const int last = slot > 0 ? slot : guns;
    switch (requestedMessage) {
    case TM_BOOT:
        ocpp20_Components[pile].BootReason = BOOT_TRIGGERED; // memory only
        w.OCPP20_TriggerSignal_Post(0, OCPP_201_CMD_BootNotification);
        break;
    case TM_LOG_STATUS:
        w.OCPP20_TriggerSignal_Post(0, OCPP_201_CMD_LogStatusNotification);
        break;
    case TM_FIRMWARE_STATUS:
        w.OCPP20_TriggerSignal_Post(0, OCPP_201_CMD_FirmwareStatusNotification);
        break;
    case TM_HEARTBEAT:
        w.OCPP20_TriggerSignal_Post(0, OCPP_201_CMD_Heartbeat);
        break;
    case TM_METER_VALUES:
        // The samples are created directly with the trigger context and sent to MeterValues, where
        // the other cases only post a signal or set a reason.
        for (int g = first; g <= last; ++g)
            w.createMeterValues_allData_new(g, CTX_TRIGGER, SAMPLE_TO_METER_VALUES);
        break;
    case TM_STATUS:
        for (int g = first; g <= last; ++g)
            w.OCPP20_TriggerSignal_Post(uint8_t(g), OCPP_201_CMD_StatusNotification);
        break;
    case TM_TRANSACTION_EVENT:
        for (int g = first; g <= last; ++g)
            if (Charge_RunStopThread *t = chargeThread(pile, g))
                t->setTriggerReason(
                    chargecodes::TRIGGER_TRIGGER_MESSAGE); // the gun's event step sends the Updated event
        break;
    default:
        break;
    }
    return kDone;
}

void COcpp201Util::parseJson61(const ocpp::CJsonObject &payload, _OCPP201_CMD61_TriggerMessageRequest &request)
{
    std::string text;
    if (payload.get("requestedMessage", text))
        request.requestedMessage = enumIndex(text, kMessages, int(sizeof kMessages / sizeof kMessages[0]));
    // Runs even when the name is missing, so the EVSE is parsed independently of it.
    parseEvse(payload, request.evseId, request.connectorId);
}

QByteArray COcpp201Util::encodeJson61(const _OCPP201_CMD61_TriggerMessageResponse &answer)
{
    // A status other than the two tested is sent as Rejected, so an unset -1 cannot go out as an
    // acceptance.
    return encodeStatusAnswer(answer.status == kAccepted               ? "Accepted"
                              : answer.status == kNotImplementedStatus ? "NotImplemented"
                                                                       : "Rejected",
                              answer.statusInfo);
}

void ocpp201RegisterTriggerMessage()
{
    COcpp20PlatFormReadThread::setRequestHandler(OCPP_201_CMD_TriggerMessage, handleRecvBuf61);
    COcpp20PlatFormWriteThread::setAnswerEncoder(OCPP_201_CMD_TriggerMessage, encodeSendBuf61);
}
