/*
 * Turns a schema verdict's error into the code text of a CALLERROR, in the spelling of the given
 * version; the results are string literals, so callers neither free nor copy them.
 */
#include "OcppRpcError.h"

namespace ocpp {

const char *rpcErrorCode(RpcError error, OcppVersion version)
{
    const bool v16 = version == OcppVersion::V16;
    switch (error) {
    case RpcError::None:
        return "";
    case RpcError::FormationViolation:
        return v16 ? "FormationViolation" : "FormatViolation";
    case RpcError::TypeConstraintViolation:
        return "TypeConstraintViolation";
    case RpcError::OccurrenceConstraintViolation:
        return v16 ? "OccurenceConstraintViolation" : "OccurrenceConstraintViolation";
    case RpcError::PropertyConstraintViolation:
        return "PropertyConstraintViolation";
    case RpcError::NotImplemented:
        return "NotImplemented";
    case RpcError::InternalError:
        return "InternalError";
    }
    // Only a value that is no enumerator gets here.
    return "InternalError";
}

} // namespace ocpp
