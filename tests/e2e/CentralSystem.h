// The strict central system (node, ocpp-rpc in strict mode; OCPP 1.6 or,
// with the "ocpp2.0.1" sub-protocol, OCPP 2.0.1) as the test sees it:
// scripted answers, calls it makes, and the station's calls it received,
// each as a JSON object.
#pragma once

#include "PeerProcess.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace e2e {

// How long a test waits for the station's answer to a call: it is there in
// milliseconds, but a machine busy with other work may hold either side for
// seconds.
constexpr int kCallWaitMs = 30000;

class CentralSystem {
public:
    // Empty when it runs; otherwise why it cannot. protocol: "ocpp1.6" or "ocpp2.0.1".
    QString start(quint16 port, const QString &protocol = QStringLiteral("ocpp1.6"));
    void stop() { m_peer.stop(); }

    // Answers every later call of the action with this result.
    bool reply(const QString &action, const QJsonObject &result);
    // Leaves every later call of the action unanswered.
    bool noReply(const QString &action);
    // Answers the next count calls of the action with the default result and
    // leaves the later ones unanswered.
    bool replyCount(const QString &action, int count);
    // Refuses the next count calls of the action with a CALLERROR of the code.
    bool errorCount(const QString &action, int count, const QString &code = QStringLiteral("InternalError"));
    // Sends a text to the station as it is (no schema check).
    bool raw(const QString &text);
    // Calls the station and waits for its answer: the result object, or an
    // empty object on failure or time-out (the failure line in *why).
    QJsonObject call(const QString &action, const QJsonObject &params, int timeoutMs, QString *why = nullptr);

    // The station's calls of an action, in order, from peer line `from` on.
    QList<QJsonObject> calls(const QString &action, int from = 0) const;
    // Waits for the nth call (1-based) of the action from line `from` that
    // the predicate accepts; an empty object on time-out.
    QJsonObject waitCall(const QString &action, int timeoutMs, int from = 0,
                         const std::function<bool(const QJsonObject &params)> &accept = nullptr);
    int lineCount() const { return m_peer.lineCount(); }
    // Waits until this process has read every line the central system
    // printed so far; false on time-out. It prints a call's lines before it
    // answers it, so the station may act on the answer (delete what it had
    // stored) while those lines still sit in the pipe; the pipe keeps its
    // order, and the acknowledgement of a script line comes after them.
    bool linesRead(int timeoutMs = kCallWaitMs);
    // Every line of the peer from `from` on, as JSON objects (each with its
    // wall time "t"); the tag of the latest call() names its lines.
    QList<QJsonObject> events(int from = 0) const;
    QString lastCallTag() const { return QStringLiteral("t%1").arg(m_tags); }
    // Schema or framing complaints of the strict peer, as text lines.
    QStringList complaints() const;
    std::string transcript(int lastLines = 80) const;

private:
    int waitEvent(const std::function<bool(const QJsonObject &)> &pred, int from, int timeoutMs);
    testsupport::PeerProcess m_peer;
    int m_tags = 0;
};

} // namespace e2e
