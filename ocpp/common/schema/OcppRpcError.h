// OCPP-J CALLERROR codes of the schema check, for both OCPP clients. Two codes
// are spelled differently by the two versions: OCPP 1.6 writes
// "OccurenceConstraintViolation" and "FormationViolation", OCPP 2.0.1
// "OccurrenceConstraintViolation" and "FormatViolation".
#pragma once

namespace ocpp {

enum class OcppVersion { V16, V201 };

enum class RpcError {
    None,
    FormationViolation, // not JSON, not an object, or not the structure of the action
    TypeConstraintViolation, // a member of the wrong type
    OccurrenceConstraintViolation, // a required member missing, too many or too few array items
    PropertyConstraintViolation, // a value outside its enum, length, range or step; an unknown member
    NotImplemented, // no schema for the action
    InternalError, // the schema set could not be built
};

// The code as the version writes it in a CALLERROR; "" for None.
const char *rpcErrorCode(RpcError error, OcppVersion version);

} // namespace ocpp
