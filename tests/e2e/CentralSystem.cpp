/*
 * Drives the node peer over a pipe: commands go out as one-line JSON objects with a "cmd", and the
 * peer's lines come back as JSON objects with an "event". Each command notes the line count before
 * it sends and waits from there, so a quick answer is not missed and an older line is not taken
 * for it. m_peer keeps the lines, and the methods that list calls, events or complaints parse them
 * afresh each time.
 */
#include "CentralSystem.h"

#include <QJsonDocument>

namespace e2e {

namespace {

// A line that is not a JSON object parses to an empty object, whose event is an empty string. Such
// lines match no event name and need no check of their own.
QString eventOf(const QJsonObject &o) { return o.value(QStringLiteral("event")).toString(); }

// The compact form holds no line breaks, and those inside strings are escaped, so a command stays
// on one line.
QByteArray line(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace

// Returns once the peer reports that it is listening, not as soon as the process runs, so a
// station started next finds the port open.
QString CentralSystem::start(quint16 port, const QString &protocol)
{
    testsupport::requireCentralSystemPeer();
    const QString script = testsupport::peerScript(QStringLiteral("cs16.js"));
    // The lines go on across restarts: this start's "listening" comes after them.
    const int from = m_peer.lineCount();
    if (!m_peer.start(QStringLiteral("node"),
                      {script, QString::number(port), QStringLiteral("--protocol=") + protocol}))
        return m_peer.error();
    // node starts slowly on a busy machine
    if (waitEvent([](const QJsonObject &o) { return eventOf(o) == QLatin1String("listening"); }, from, 60000) < 0)
        return QStringLiteral("the central system did not start listening");
    return QString();
}

// The result is an index into the whole list of lines, not an offset from `from`, so callers can
// hand it to m_peer.lines().at(). It is negative on time-out.
int CentralSystem::waitEvent(const std::function<bool(const QJsonObject &)> &pred, int from, int timeoutMs)
{
    return m_peer.waitForLine([&](const QByteArray &l) { return pred(QJsonDocument::fromJson(l).object()); }, timeoutMs,
                              from);
}

bool CentralSystem::reply(const QString &action, const QJsonObject &result)
{
    const int from = m_peer.lineCount();
    QJsonObject c{{QStringLiteral("cmd"), QStringLiteral("reply")},
                  {QStringLiteral("action"), action},
                  {QStringLiteral("result"), result}};
    if (!m_peer.sendLine(line(c)))
        return false;
    // The check looks at the event name alone, not at the command or action, so the first ack
    // after `from` counts. Send commands one after the other, not from several threads.
    return waitEvent([](const QJsonObject &o) { return eventOf(o) == QLatin1String("ack"); }, from, 10000) >= 0;
}

bool CentralSystem::noReply(const QString &action)
{
    const int from = m_peer.lineCount();
    const QJsonObject c{{QStringLiteral("cmd"), QStringLiteral("noreply")}, {QStringLiteral("action"), action}};
    if (!m_peer.sendLine(line(c)))
        return false;
    return waitEvent([](const QJsonObject &o) { return eventOf(o) == QLatin1String("ack"); }, from, 10000) >= 0;
}

bool CentralSystem::replyCount(const QString &action, int count)
{
    const int from = m_peer.lineCount();
    const QJsonObject c{{QStringLiteral("cmd"), QStringLiteral("replycount")},
                        {QStringLiteral("action"), action},
                        {QStringLiteral("count"), count}};
    if (!m_peer.sendLine(line(c)))
        return false;
    return waitEvent([](const QJsonObject &o) { return eventOf(o) == QLatin1String("ack"); }, from, 10000) >= 0;
}

bool CentralSystem::errorCount(const QString &action, int count, const QString &code)
{
    const int from = m_peer.lineCount();
    const QJsonObject c{{QStringLiteral("cmd"), QStringLiteral("errorcount")},
                        {QStringLiteral("action"), action},
                        {QStringLiteral("count"), count},
                        {QStringLiteral("code"), code}};
    if (!m_peer.sendLine(line(c)))
        return false;
    return waitEvent([](const QJsonObject &o) { return eventOf(o) == QLatin1String("ack"); }, from, 10000) >= 0;
}

bool CentralSystem::raw(const QString &text)
{
    // The text travels as a JSON string, so its quotes and line breaks are escaped and even a
    // malformed message leaves the command line itself intact.
    const int from = m_peer.lineCount();
    const QJsonObject c{{QStringLiteral("cmd"), QStringLiteral("raw")}, {QStringLiteral("text"), text}};
    if (!m_peer.sendLine(line(c)))
        return false;
    return waitEvent([](const QJsonObject &o) { return eventOf(o) == QLatin1String("ack"); }, from, 10000) >= 0;
}

QJsonObject CentralSystem::call(const QString &action, const QJsonObject &params, int timeoutMs, QString *why)
{
    // Each call gets a fresh tag, t1 for the first and t2 for the next. A late answer to a call
    // that timed out carries the old tag and is not taken for this one.
    const QString tag = QStringLiteral("t%1").arg(++m_tags);
    const int from = m_peer.lineCount();
    QJsonObject c{{QStringLiteral("cmd"), QStringLiteral("call")},
                  {QStringLiteral("action"), action},
                  {QStringLiteral("params"), params},
                  {QStringLiteral("tag"), tag}};
    if (!m_peer.sendLine(line(c))) {
        if (why)
            *why = QStringLiteral("cannot write to the central system");
        return QJsonObject();
    }
    // Either outcome ends the wait, so a failed call returns at once instead of using up
    // timeoutMs.
    const int at = waitEvent(
        [&](const QJsonObject &o) {
            return o.value(QStringLiteral("tag")).toString() == tag
                   && (eventOf(o) == QLatin1String("result") || eventOf(o) == QLatin1String("callFailed"));
        },
        from, timeoutMs);
    if (at < 0) {
        if (why)
            *why = QStringLiteral("no answer to ") + action;
        return QJsonObject();
    }
    const QJsonObject o = QJsonDocument::fromJson(m_peer.lines().at(at)).object();
    if (eventOf(o) != QLatin1String("result")) {
        if (why)
            *why = QString::fromUtf8(line(o));
        return QJsonObject();
    }
    // An empty result from the station looks like a failure to the caller. *why tells them apart,
    // but it is not cleared on success, so pass a string that is still empty.
    return o.value(QStringLiteral("result")).toObject();
}

QList<QJsonObject> CentralSystem::events(int from) const
{
    QList<QJsonObject> out;
    const QList<QByteArray> all = m_peer.lines();
    // A start at or past the end gives an empty list; a negative one is not allowed, as at() needs
    // a valid index.
    for (int i = from; i < all.size(); ++i)
        out.append(QJsonDocument::fromJson(all.at(i)).object());
    return out;
}

// Does not wait: it sees the lines read so far. `from` counts peer lines of any event, not calls.
QList<QJsonObject> CentralSystem::calls(const QString &action, int from) const
{
    QList<QJsonObject> out;
    const QList<QByteArray> all = m_peer.lines();
    for (int i = from; i < all.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
        if (eventOf(o) == QLatin1String("call") && o.value(QStringLiteral("action")).toString() == action)
            out.append(o.value(QStringLiteral("params")).toObject());
    }
    return out;
}

QJsonObject CentralSystem::waitCall(const QString &action, int timeoutMs, int from,
                                    const std::function<bool(const QJsonObject &)> &accept)
{
    // Lines already read from `from` on count too, so the call may have arrived before this wait
    // began. Without accept, the first call of the action matches.
    const int at = waitEvent(
        [&](const QJsonObject &o) {
            return eventOf(o) == QLatin1String("call") && o.value(QStringLiteral("action")).toString() == action
                   && (!accept || accept(o.value(QStringLiteral("params")).toObject()));
        },
        from, timeoutMs);
    if (at < 0)
        return QJsonObject();
    // A call with an empty payload, such as a Heartbeat in OCPP 1.6, gives the same empty object
    // as a time-out, so isEmpty() cannot tell the two apart.
    return QJsonDocument::fromJson(m_peer.lines().at(at)).object().value(QStringLiteral("params")).toObject();
}

QStringList CentralSystem::complaints() const
{
    QStringList out;
    // Goes through the lines from the very first, so a complaint made before a restart of the peer
    // still shows.
    for (const QByteArray &l : m_peer.lines()) {
        const QString e = eventOf(QJsonDocument::fromJson(l).object());
        if (e == QLatin1String("invalid") || e == QLatin1String("bad") || e == QLatin1String("scriptError"))
            out << QString::fromUtf8(l);
    }
    return out;
}

std::string CentralSystem::transcript(int lastLines) const
{
    QList<QByteArray> all = m_peer.lines();
    // With 200 lines and lastLines 80, mid(120) keeps the last 80; a shorter list is used whole.
    if (all.size() > lastLines)
        all = all.mid(all.size() - lastLines);
    return ("--- central system (last lines) ---\n" + all.join('\n')).toStdString();
}

} // namespace e2e
