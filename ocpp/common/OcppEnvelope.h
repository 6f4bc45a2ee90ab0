// OCPP-J envelope (both OCPP versions): the texts of CALL, CALLRESULT and CALLERROR,
// and the classification of a received text.
#pragma once

#include "OcppRpcError.h"

#include "json/CJsonObject.h"

#include <QByteArray>
#include <QString>

#include "records/Constants.h"

#define OCPP_CALLERROR_PREFIX "[4,"

struct OcppMessage {
    enum Kind { Invalid = 0, Call = 2, CallResult = 3, CallError = 4 };
    Kind kind = Invalid;
    QByteArray uniqueId; // id text without quotes (white space trimmed for answers)
    QByteArray rawId; // CALL: the id's JSON text exactly as received, quotes included
        // (re-encoded only when it was no well-formed JSON string)
    QByteArray action; // CALL: the action name as sent
    QByteArray errorCode; // CALLERROR: the error code
    ocpp::CJsonObject payload; // CALL / CALLRESULT: the payload; CALLERROR: the details
    QByteArray payloadText; // the payload's JSON text, for the schema check
    bool payloadIsObject = false;
    bool malformedCall = false; // Invalid, but a CALL with an id: answered with a CALLERROR
    // malformedCall because the text is not one message read one way (see
    // parse): the CALLERROR's code and description; None when the envelope
    // itself is malformed.
    ocpp::RpcError refusal = ocpp::RpcError::None;
    const char *refusalText = "";
};

class OcppEnvelope {
public:
    static constexpr int kMaxIdLength = 36; // characters of a unique id (OCPP-J)
    // The description of the CALLERROR that answers a CALL above the link's limit.
    static constexpr char kTooLargeDescription[] = "Message too large";

    // Parses one received text. Invalid for anything that is not a well-formed
    // message (not an array, wrong element types or counts, id too long). A
    // CALL whose id is over 36 characters, holds a control character, is no
    // well-formed JSON string or does not fit the answer block is a
    // malformedCall.
    // The text is read once, as strict JSON (cJSON_ParseReceived): a member
    // name repeated in any object, text after the message, nesting beyond
    // cJSON_MaxDepth or broken JSON refuse it whole (FormationViolation), a
    // number the reader cannot hold too (TypeConstraintViolation). When it
    // begins as a CALL with a usable id, it is a malformedCall with that
    // refusal, so that the CALL is still answered; nothing of it is used.
    // A byte-order mark before the text or a NUL in it refuse it too
    // (FormationViolation).
    static OcppMessage parse(const QByteArray &text);

    // The start of a received frame read as a CALL: an optional byte-order
    // mark, "[", 2, "," and a string id, with white space between as the
    // reader skips it.
    // Readable only with an id a CALLERROR can carry back as it came (1 to
    // 36 characters, no control character, a well-formed JSON string that
    // fits the answer block). Nothing after the id is read, so the first
    // bytes of a frame are enough. A message type written 2.0 or "2", and
    // an id that is a number or empty, are not readable.
    struct CallStart {
        bool readable = false;
        QByteArray rawId; // the id's JSON text as received, quotes included
        QByteArray uniqueId; // the id decoded
    };
    static CallStart readCallStart(const QByteArray &bytes);

    static QByteArray buildCall(const QByteArray &uniqueId, const char *action, const QByteArray &payloadJson);
    // rawId: the request's id as received, quotes included.
    static QByteArray buildCallResult(const QByteArray &rawId, const QByteArray &payloadJson);
    static QByteArray buildCallError(const QByteArray &rawId, const char *errorCode, const char *description);
};
