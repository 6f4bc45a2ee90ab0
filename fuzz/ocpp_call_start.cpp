// The start of a frame from a central system read as a CALL (both OCPP
// versions; also the first bytes of a message above the link's limit): a
// readable start gives an id that a CALLERROR carries back as it came and
// that parses as the same id; what follows the start, or a byte-order mark
// before it, changes nothing; and every CALL the envelope reads has a
// readable start with the same id.
#include "AnswerId.h"
#include "FuzzTarget.h"

#include "OcppAnswerBlock.h"
#include "OcppEnvelope.h"

namespace {

bool same(const OcppEnvelope::CallStart &a, const OcppEnvelope::CallStart &b)
{
    return a.readable == b.readable && a.rawId == b.rawId && a.uniqueId == b.uniqueId;
}

} // namespace

TCU_FUZZ_TARGET(ocpp_call_start)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const OcppEnvelope::CallStart start = OcppEnvelope::readCallStart(bytes);
    if (start.readable) {
        fuzz::require(start.rawId.size() >= 3 && start.rawId.startsWith('"') && start.rawId.endsWith('"'),
                      "the id keeps its quotes");
        fuzz::require(start.rawId.size() <= ocpp::kBlockIdSize - 1, "the answer block holds the whole id");
        // characters as UTF-8 lead bytes (a text's reader would drop a leading U+FEFF)
        int characters = 0;
        for (const char c : start.uniqueId)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        fuzz::require(characters >= 1 && characters <= OcppEnvelope::kMaxIdLength, "an id of 1 to 36 characters");
        SignalArgBlock block = ocpp::answerBlock(start.rawId, 0);
        fuzz::require(ocpp::blockRawId(block) == start.rawId, "the id comes back from the answer block");
        QByteArray id;
        const QByteArray error = OcppEnvelope::buildCallError(start.rawId, "FormationViolation", "Message too large");
        fuzz::require(fuzz::answerId(error, id) && id == start.uniqueId, "the CALLERROR parses with the id");
        fuzz::require(same(OcppEnvelope::readCallStart(bytes + "],{}\"x"), start),
                      "what follows the start is not read");
    }
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        fuzz::require(same(OcppEnvelope::readCallStart("\xEF\xBB\xBF" + bytes), start),
                      "a byte-order mark before the start changes nothing");
    const OcppMessage m = OcppEnvelope::parse(bytes);
    if (m.kind == OcppMessage::Call || (m.malformedCall && m.refusal != ocpp::RpcError::None))
        fuzz::require(start.readable && start.rawId == m.rawId, "every CALL read has a readable start");
    return 0;
}
