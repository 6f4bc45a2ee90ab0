// Schema check of OCPP-J payloads, shared by the OCPP 1.6 and OCPP 2.0.1
// clients.
//
// The schemas are the JSON schemas published with OCPP 1.6 (JSON) and
// OCPP 2.0.1: the request ("<Action>.req") and the response ("<Action>.conf")
// of every action. The build takes them from the pinned ocpp-rpc package and
// embeds them as a Qt resource; each version's set is compiled once, at
// preload() or on its first check, and is read-only afterwards, so any thread
// may check at any time.
//
// A client checks every CALL it receives before its handler runs, and every
// CALLRESULT to its own CALLs before any of it is used:
//
//   const ocpp::SchemaVerdict v = COcppSchema::check(ocpp::OcppVersion::V201, "SetVariables",
//                                                    ocpp::SchemaKind::Request, payloadText);
//   if (!v.valid())
//       writeCallError(id, v.code(), v.description.c_str());   // the handler never runs
//
// Verdicts (code in the version's spelling, see OcppRpcError.h):
//   a member of the wrong type; an integer outside the   TypeConstraintViolation
//     32-bit signed range of OCPP integers
//   a required member missing; too many or too few      Occur(r)enceConstraintViolation
//     array items
//   a value outside its enum, over maxLength, out of    PropertyConstraintViolation
//     range, off its multipleOf step; an unknown member
//     where the schema forbids extra members; in OCPP
//     2.0.1 a date-time that does not read as one
//   not JSON, not an object, or any other breach        FormationViolation / FormatViolation
//   an action without a schema                          NotImplemented
// The description names the member, e.g. "connectorId: wrong type",
// "csChargingProfiles.chargingSchedule.chargingSchedulePeriod[0].limit: wrong type",
// "idTag: missing".
//
// Where the check differs from a plain reading of the schemas:
// - "format" is not enforced in OCPP 1.6 (its time readers refuse
//   unparsable times themselves); in OCPP 2.0.1 a "date-time" must read as
//   the station reads received times (RFC 3339, also without a zone, which
//   is then UTC; a zone offset of at most 14:00). "uri" is not enforced.
// - Only an integer literal counts as an integer: a number written with a
//   fraction or an exponent (1.0, 1e3, 1e-400) where an integer is due is a
//   TypeConstraintViolation, so that the handler never reads it as another
//   number.
// - multipleOf allows a rounding error of 1e-6 of the quotient, so 7.3 is a
//   multiple of 0.1 as it is for the central system's own validator.
// - Every "integer" member holds a 32-bit signed value, as both versions
//   define their integers; a larger one is never wrapped into an id.
// - connectorId members (and in OCPP 2.0.1 evseId and the id of an EVSE)
//   must be 0 or more: the schemas leave out the lower bound that the
//   message definitions give.
#pragma once

#include "OcppRpcError.h"

#include <QByteArray>

#include <cstddef>
#include <string>

namespace ocpp {

enum class SchemaKind { Request, Response };

struct SchemaVerdict {
    OcppVersion version = OcppVersion::V16;
    RpcError error = RpcError::None;
    std::string description; // empty when valid

    bool valid() const { return error == RpcError::None; }
    // The CALLERROR code in the version's spelling; "" when valid.
    const char *code() const { return rpcErrorCode(error, version); }
};

} // namespace ocpp

class COcppSchema {
public:
    // Checks the payload text of an action (its catalogue name, e.g.
    // "RemoteStartTransaction") against the version's request or response schema.
    static ocpp::SchemaVerdict check(ocpp::OcppVersion version, const char *action, ocpp::SchemaKind kind,
                                     const char *payload, size_t length);
    static ocpp::SchemaVerdict check(ocpp::OcppVersion version, const char *action, ocpp::SchemaKind kind,
                                     const QByteArray &payload)
    {
        return check(version, action, kind, payload.constData(), size_t(payload.size()));
    }

    // Builds the version's compiled schema set now (start-up) rather than at
    // the first check; false when it cannot be built (then every check
    // answers InternalError).
    static bool preload(ocpp::OcppVersion version);

    // Whether the version has a schema for the action in that direction.
    static bool hasSchema(ocpp::OcppVersion version, const char *action, ocpp::SchemaKind kind);

    // The embedded schema document of the version as published (a JSON array
    // of schemas, each with "$id" "urn:<Action>.req" or "urn:<Action>.conf").
    static QByteArray document(ocpp::OcppVersion version);
};
