// OCPP 1.6 messages from the central system: the envelope reader over any
// text, the answers built for it (a CALL is answered with its id exactly as
// received, through the answer block; a malformed one, or one its schema
// refuses, with a CALLERROR that parses), the classification through the id
// map, the log mask, and the request readers over the payload (or over the
// whole text taken as one).
#include "AnswerId.h"
#include "FuzzTarget.h"

#include "COcpp16PlatFormReadThread.h"
#include "COcpp16Util.h"
#include "COcppSchema.h"
#include "LogMask.h"
#include "Ocpp16KeyStore.h"
#include "Ocpp16RemoteStartProfile.h"
#include "Ocpp16RequestTexts.h"
#include "OcppAnswerBlock.h"
#include "OcppEnvelope.h"
#include "smart/SmartChargingMessages.h"

#include <cstring>
#include <string>

namespace {

// Parses the text once into an OcppMessage and passes that through the steps a received message
// meets. checkAnswers builds the replies from its raw id and reads them back; then come the
// classification, the mask and, for a known action with an object payload, the schema.
// readRequests runs last, whatever the schema said, so the readers also meet payloads that it
// refuses.
template <size_t N>
bool terminated(const char (&field)[N])
{
    return std::memchr(field, 0, N) != nullptr;
}

void checkAnswers(const OcppMessage &m)
{
    if (m.kind == OcppMessage::Call) {
        // Checked before the block is built, so an id that is too long shows up here and not as a
        // changed id below.
        fuzz::require(m.rawId.size() <= ocpp::kBlockIdSize - 1, "the answer block holds the whole id");
        SignalArgBlock block = ocpp::answerBlock(m.rawId, 1);
        const QByteArray kept = ocpp::blockRawId(block);
        fuzz::require(kept == m.rawId, "the id comes back from the answer block");
        // Built from the id taken out of the block, not from the message, so the whole round trip
        // is under test.
        const QByteArray result = OcppEnvelope::buildCallResult(kept, ocpp::statusPayload("Accepted"));
        // The raw id already has its quotes, so none are added: the id "7" gives an answer
        // starting [3,"7",.
        fuzz::require(result.startsWith("[3," + m.rawId + ","), "the answer carries the id as received");
        QByteArray id;
        fuzz::require(fuzz::answerId(result, id) && id == m.uniqueId, "the answer parses with the request's id");
    }
    // For a malformed CALL only a parsing answer is required; the id read back is not compared.
    if (m.malformedCall || m.kind == OcppMessage::Call) {
        const QByteArray error = OcppEnvelope::buildCallError(m.rawId, "FormationViolation", "Malformed message");
        QByteArray id;
        fuzz::require(fuzz::answerId(error, id), "a CALLERROR parses");
    }
}

void readRequests(const ocpp::CJsonObject &payload)
{
    std::string text;
    // The result of get is not looked at, so the readers below run even when the member is absent.
    payload.get("type", text);
    (void)ocpp16::getResetType(text.c_str());
    (void)ocpp16::getDataAvailiablityType(text.c_str());
    payload.get("requestedMessage", text);
    (void)ocpp16::getMessageTriggerType(text.c_str());
    payload.get("key", text);
    (void)Ocpp16KeyStore::keyNumber(text.c_str());
    (void)Ocpp16IdTagInfo::from(payload);

    ocpp::CJsonObject profileJson;
    if (payload.get("chargingProfile", profileJson)) {
        Ocpp16RemoteStartProfile profile;
        // Only a profile that the reader accepts is converted to a record.
        if (ocpp16::readRemoteStartProfile(profileJson, profile)) {
            _OCPP16_CHARGINGPROFILE record;
            ocpp16::toChargingProfile(profile, record);
            fuzz::require(terminated(record.validFrom) && terminated(record.validTo)
                              && terminated(record.startSchedule),
                          "profile texts terminated");
        }
    }
    smart16::_OCPP16_DATA_27_REQ set;
    smart16::parseJson27(payload, set);
    // The result of parseJson27 is not consulted: the three texts must be terminated even when the
    // payload was refused.
    fuzz::require(terminated(set.csChargingProfiles.validFrom) && terminated(set.csChargingProfiles.validTo)
                      && terminated(set.csChargingProfiles.startSchedule),
                  "SetChargingProfile texts terminated");
    smart16::_OCPP16_DATA_25_REQ clear;
    smart16::parseJson25(payload, clear);
    smart16::_OCPP16_DATA_26_REQ composite;
    smart16::parseJson26(payload, composite);
    // An implication: when connectorValid is false, connectorId must be 0.
    fuzz::require(composite.connectorValid || composite.connectorId == 0, "an unusable connector is never taken");
}

} // namespace

TCU_FUZZ_TARGET(ocpp16_envelope)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    const OcppMessage m = OcppEnvelope::parse(text);
    // This covers malformed CALLs too, since their raw id is also written into an answer.
    if (m.kind != OcppMessage::Invalid || m.malformedCall)
        fuzz::require(m.rawId.startsWith('"') && m.rawId.endsWith('"'), "the id text keeps its quotes");
    if (m.kind == OcppMessage::CallResult || m.kind == OcppMessage::CallError)
        fuzz::require(!m.uniqueId.isEmpty() && m.uniqueId.size() <= OcppEnvelope::kMaxIdLength,
                      "an answer's id is matched within 36 characters");
    checkAnswers(m);

    COcpp16Util util;
    // The message's own id is entered as that of a Heartbeat before classifying, so an answer
    // carrying it has an entry to be matched with.
    util.uniqueIdMapInsert(m.uniqueId, "Heartbeat");
    const int action = util.getRecvIndex(text);
    // 0 stands for no action; any other index must have a name that is not empty.
    fuzz::require(action == 0 || *COcpp16Util::getCmdName(action), "a classified message has a catalogue action");
    (void)COcpp16Util::getConnectorNum(m.rawId);
    (void)maskSecretsForLog(text);

    const int callAction = m.kind == OcppMessage::Call ? COcpp16Util::getCmdIndex(m.action.constData()) : 0;
    if (callAction != 0 && m.payloadIsObject) {
        const ocpp::SchemaVerdict v = COcppSchema::check(ocpp::OcppVersion::V16, COcpp16Util::getCmdName(callAction),
                                                         ocpp::SchemaKind::Request, m.payloadText);
        if (!v.valid()) {
            QByteArray id;
            // The description goes into the CALLERROR as text, and whatever it contains must leave
            // the frame parsable and the id unchanged.
            fuzz::require(fuzz::answerId(OcppEnvelope::buildCallError(m.rawId, v.code(), v.description.c_str()), id)
                              && id == m.uniqueId,
                          "a schema refusal parses with the request's id");
        }
    }
    if (m.kind == OcppMessage::Call || m.kind == OcppMessage::CallResult) {
        readRequests(m.payload);
    } else if (!text.contains('\0')) {
        // Reached by CALLERRORs and invalid messages, so the readers also run on texts with no
        // envelope; a text with a zero byte is left out.
        const ocpp::CJsonObject whole(text.toStdString());
        readRequests(whole);
    }
    return 0;
}
