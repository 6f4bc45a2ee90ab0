/*
 * Turns a parsed message into a verdict: cheap envelope checks come first, then the schema check
 * on the payload text.
 */
#include "OcppFrameChecks.h"

namespace ocpp {

SchemaVerdict checkCall(OcppVersion version, const char *actionName, const OcppMessage &m)
{
    SchemaVerdict refused;
    refused.version = version;
    // The first failed check decides: an unknown action with an array payload gives
    // NotImplemented, not FormationViolation. The schema lookup below therefore always gets a
    // non-null name.
    if (!actionName) {
        refused.error = RpcError::NotImplemented;
        refused.description = "Unknown action";
        return refused;
    }
    if (!m.payloadIsObject) {
        refused.error = RpcError::FormationViolation;
        refused.description = "Payload is not an object";
        return refused;
    }
    return COcppSchema::check(version, actionName, SchemaKind::Request, m.payloadText);
}

QString checkAnswer(OcppVersion version, const char *actionName, const OcppMessage &m)
{
    const SchemaVerdict v = COcppSchema::check(version, actionName, SchemaKind::Response, m.payloadText);
    if (v.valid())
        return QString();
    return QStringLiteral("CALLRESULT %1 (%2)").arg(QString::fromStdString(v.description), QLatin1String(v.code()));
}

} // namespace ocpp
