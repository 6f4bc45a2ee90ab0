// The checks a received frame passes before the OCPP 1.6 or 2.0.1 receive
// thread hands it on: a CALL to its request handler, a CALLRESULT to the code
// that waits for the answer to the station's CALL.
#pragma once

#include "COcppSchema.h"
#include "OcppEnvelope.h"

#include <QString>

namespace ocpp {

// Why a received CALL is refused: its action is unknown (actionName null),
// its payload is no object, or its request schema refuses it. Valid when the
// CALL may go to its handler; else the CALLERROR's code() and description.
SchemaVerdict checkCall(OcppVersion version, const char *actionName, const OcppMessage &m);
// Why an answer to one of the station's CALLs counts as a refusal (nothing
// of it is used): its response schema refuses it. Empty when it holds.
QString checkAnswer(OcppVersion version, const char *actionName, const OcppMessage &m);

} // namespace ocpp
