// The dispatcher of the OCPP 2.0.1 receive thread and its handler tables.
#include "COcpp20PlatFormReadThread.h"

#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201Log.h"
#include "OcppAnswerBlock.h"
#include "OcppFrameChecks.h"
#include "OcppHandlerTable.h"

namespace {

// Shared by every receive thread object, so a handler is passed the thread it has to work on.
COcppHandlerTable<COcpp20PlatFormReadThread::RequestHandler, OCPP201_ACTION_COUNT> s_requestHandlers;
COcppHandlerTable<COcpp20PlatFormReadThread::AnswerHandler, OCPP201_ACTION_COUNT> s_answerHandlers;

} // namespace

void COcpp20PlatFormReadThread::setRequestHandler(int action, RequestHandler handler)
{
    s_requestHandlers.set(action, std::move(handler));
}

void COcpp20PlatFormReadThread::setAnswerHandler(int action, AnswerHandler handler)
{
    s_answerHandlers.set(action, std::move(handler));
}

void COcpp20PlatFormReadThread::handleTooLarge(const QByteArray &start)
{
    // An error answer needs the id of its CALL, so nothing is sent when the start of the frame
    // does not yield it.
    const OcppEnvelope::CallStart call = OcppEnvelope::readCallStart(start);
    if (call.readable)
        writeCallError(call.rawId, ocpp::rpcErrorCode(ocpp::RpcError::FormationViolation, ocpp::OcppVersion::V201),
                       OcppEnvelope::kTooLargeDescription);
}

void COcpp20PlatFormReadThread::handleRecvBuf(const QByteArray &text)
{
    COcpp20PlatFormWriteThread *w = writer();
    const OcppMessage m = OcppEnvelope::parse(text);
    // a CALLRESULT or CALLERROR takes its CALL's entry out of the map here
    const int action = w ? w->util.getRecvIndex(m) : 0;
    // Logged after the lookup so that the line carries the action number, and before the writer
    // check so that a frame is logged even without a writer, with action 0.
    ocpp201::logFrame(QStringLiteral("Recv"), QStringLiteral("RCV"), QString::number(action), text);
    if (!w)
        return;

    switch (m.kind) {
    case OcppMessage::Invalid:
        // An invalid frame is answered only when it was a CALL, with its specific refusal if there
        // is one.
        if (m.malformedCall && m.refusal != ocpp::RpcError::None)
            writeCallError(m.rawId, ocpp::rpcErrorCode(m.refusal, ocpp::OcppVersion::V201), m.refusalText);
        else if (m.malformedCall)
            writeCallError(m.rawId, "RpcFrameworkError", "Malformed message");
        return;
    case OcppMessage::Call:
        dispatchCall(*w, action, m);
        return;
    case OcppMessage::CallResult:
        w->callAnswered(m.uniqueId);
        dispatchAnswer(action, m);
        return;
    case OcppMessage::CallError:
        w->callAnswered(m.uniqueId);
        if (action != 0)
            answerRefused(action, m, QStringLiteral("CALLERROR %1").arg(QString::fromUtf8(m.errorCode)));
        return;
    }
}

// The checks run in a fixed order: login, schema, then handler. A request that fails one gets an
// error answer and never reaches its handler.
void COcpp20PlatFormReadThread::dispatchCall(COcpp20PlatFormWriteThread &w, int action, const OcppMessage &m)
{
    // Before the login every request is refused, and none is carried out.
    if (w.GetloginSignal() == LOGIN_NONE) {
        // A local block is enough, because the post copies the id into the writer's queue before
        // it returns.
        const SignalArgBlock block = ocpp::answerBlock(m.rawId, 0);
        w.OCPP20_SecurityError_Post(block.bytes);
        w.mythread_Ack_run();
        return;
    }
    const ocpp::SchemaVerdict v =
        ocpp::checkCall(ocpp::OcppVersion::V201, action == 0 ? nullptr : COcpp201Util::getCmdName(action), m);
    if (!v.valid()) {
        writeCallError(m.rawId, v.code(), v.description.c_str());
        return;
    }
    // An action the station itself sends gets an empty handler here, so as a request it ends in
    // NotSupported whatever the table holds.
    const RequestHandler h = COcpp201Util::isStationCall(action) ? RequestHandler() : s_requestHandlers.get(action);
    if (!h) {
        writeCallError(m.rawId, "NotSupported", "Action not supported");
        return;
    }
    // an earlier request of the action still waiting for its answer keeps it
    w.answerWaiting(uint8_t(action));
    // Must follow answerWaiting: each slot and action has one argument block, and a second
    // request's post would overwrite the id of the first.
    h(*this, m);
}

void COcpp20PlatFormReadThread::dispatchAnswer(int action, const OcppMessage &m)
{
    if (action == 0)
        return; // no CALL of the station has this id
    const QString refusal = ocpp::checkAnswer(ocpp::OcppVersion::V201, COcpp201Util::getCmdName(action), m);
    if (!refusal.isEmpty()) {
        answerRefused(action, m, refusal);
        return;
    }
    // A registered handler replaces the default post below, so it has to mark the answer itself,
    // as handleRecvBuf02 does at its end. Otherwise a sender in OCPP20_RcvSignal_SemPend waits
    // until its time runs out.
    if (const AnswerHandler h = s_answerHandlers.get(action)) {
        h(*this, m);
        return;
    }
    // The slot is read back from the id of the CALL. A negative one must stop here, since the cast
    // would turn -1 into 255.
    const int slot = COcpp201Util::getConnectorNum(m.uniqueId);
    if (slot >= 0)
        OCPP20_RcvSignal_Post(uint8_t(slot), uint8_t(action));
}

void COcpp20PlatFormReadThread::answerRefused(int action, const OcppMessage &m, const QString &reason)
{
    ocpp201::logPlatform(QStringLiteral("Recv/Error"), QString::fromLatin1(COcpp201Util::getCmdName(action)), reason);
    ocpp201::console(QStringLiteral("!!!---OCPP2.0 %1 answered: %2---!!!")
                         .arg(QLatin1String(COcpp201Util::getCmdName(action)), reason));
    // The error post sets the receive flag along with the error flag, so a waiting sender wakes at
    // once and can tell a refusal from an answer.
    const int slot = COcpp201Util::getConnectorNum(m.uniqueId);
    if (validSlot(slot))
        writer()->OCPP20_RcvError_Post(uint8_t(slot), uint8_t(action));
}
