#include "VoskPlatformPeer.h"

#include "SocketDrain.h"

#include "WebSocketFrameCodec.h"
#include "runtime/Clock.h"
#include "json/cJSON.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vosktest {

namespace {

// Payload keys in the order they stand in the message (QJsonObject sorts them).
QByteArray keysInOrder(const QByteArray &text)
{
    QByteArray keys;
    cJSON *root = cJSON_Parse(text.constData());
    const cJSON *payload = root ? cJSON_GetArrayItem(root, 3) : nullptr;
    for (const cJSON *c = payload ? payload->child : nullptr; c; c = c->next)
        keys += (keys.isEmpty() ? "" : ",") + QByteArray(c->name);
    cJSON_Delete(root);
    return keys;
}

// Payload prefix of the pings of pingAnswered().
constexpr char kSettlePing[] = "settle-";

} // namespace

VoskPlatformPeer::VoskPlatformPeer()
{
    m_loop = std::thread([this] {
        while (!m_stop.load()) {
            m_server.serve([this](nettest::PeerConnection &c) { serveOne(c); });
            m_server.join();
        }
    });
}

VoskPlatformPeer::~VoskPlatformPeer()
{
    m_stop = true;
    // unblock a pending accept
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port()));
    (void)::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::close(fd);
    if (m_loop.joinable())
        m_loop.join();
}

void VoskPlatformPeer::serveOne(nettest::PeerConnection &c)
{
    if (m_stop.load())
        return;
    const QByteArray request = c.readRequest(5000);
    if (request.isEmpty())
        return;
    {
        QMutexLocker lock(&m_lock);
        m_handshakes << request;
        m_conn = &c;
    }
    ++m_connections;
    c.send(nettest::PeerConnection::goodAnswer(request));
    notify();
    while (!m_stop.load()) {
        quint8 op = 0;
        QByteArray payload;
        if (c.readFrame(&op, &payload, 20)) {
            if (op == ws::OpText) {
                onText(payload);
            } else if (op == ws::OpPong && payload.startsWith(kSettlePing)) {
                // the answer to pingAnswered(): not one of the station's messages
                m_pongs = payload.mid(int(sizeof kSettlePing) - 1).toULongLong();
                notify();
            } else if (op == ws::OpPong) {
                Received r;
                r.name = QStringLiteral("PONG");
                r.text = payload;
                r.connection = m_connections.load();
                {
                    QMutexLocker lock(&m_lock);
                    m_messages << r;
                }
                notify();
            } else if (op == ws::OpClose) {
                break;
            }
            continue;
        }
        if (c.isClosed())
            break;
    }
    {
        QMutexLocker lock(&m_lock);
        m_conn = nullptr;
    }
    notify();
}

void VoskPlatformPeer::onText(const QByteArray &text)
{
    Received r;
    r.text = text;
    r.connection = m_connections.load();
    r.at = tcu::clock().nowMs();
    const QJsonArray a = QJsonDocument::fromJson(text).array();
    r.kind = a.at(0).toInt();
    r.id = a.at(1).toString().toUtf8();
    r.name = a.at(2).toString();
    r.payload = a.at(3).toObject();
    r.keys = keysInOrder(text);
    {
        QMutexLocker lock(&m_lock);
        m_messages << r;
    }
    if (r.name == QLatin1String("BootSign") && answerBoot.load()) {
        sendText("[3,\"" + r.id + "\",\"BootSign\",{\"pileCode\":\"" + r.payload.value("pileCode").toString().toUtf8()
                 + "\",\"connectorId\":\"FF\",\"result\":" + QByteArray::number(bootResult.load())
                 + ",\"currentTime\":\"" + platformTime() + "\"}]");
    } else if (r.name == QLatin1String("Heartbeats") && answerHeartbeat.load()) {
        sendText("[3,\"" + r.id + "\",\"Heartbeats\",{\"pileCode\":\"" + r.payload.value("pileCode").toString().toUtf8()
                 + "\",\"connectorId\":\"FF\",\"currentTime\":\"" + platformTime() + "\"}]");
    }
    notify();
}

void VoskPlatformPeer::setPlatformTime(const QByteArray &text)
{
    QMutexLocker lock(&m_lock);
    m_platformTime = text;
}

void VoskPlatformPeer::setPlatformTimeSource(std::function<QByteArray()> source)
{
    QMutexLocker lock(&m_lock);
    m_timeSource = std::move(source);
}

QByteArray VoskPlatformPeer::platformTime() const
{
    std::function<QByteArray()> source;
    {
        QMutexLocker lock(&m_lock);
        if (!m_platformTime.isEmpty())
            return m_platformTime;
        source = m_timeSource;
    }
    if (source)
        return source();
    return QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs(), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))
        .toLatin1();
}

bool VoskPlatformPeer::sendRaw(const QByteArray &bytes)
{
    QMutexLocker lock(&m_lock);
    return m_conn && m_conn->send(bytes);
}

bool VoskPlatformPeer::readByStation(int timeoutMs) const
{
    int fd = -1;
    {
        QMutexLocker lock(&m_lock);
        if (m_conn)
            fd = m_conn->fd();
    }
    return fd >= 0 && testsupport::readByOtherEnd(fd, timeoutMs);
}

bool VoskPlatformPeer::pingAnswered(int timeoutMs)
{
    const quint64 n = ++m_pings;
    if (!sendRaw(nettest::PeerConnection::frame(0x89, kSettlePing + QByteArray::number(n))))
        return false;
    return waitFor([&] { return m_pongs.load() >= n; }, timeoutMs);
}

QByteArray VoskPlatformPeer::textFrame(const QByteArray &message)
{
    return nettest::PeerConnection::frame(0x81, message);
}

bool VoskPlatformPeer::sendText(const QByteArray &message) { return sendRaw(textFrame(message)); }

bool VoskPlatformPeer::request(const QByteArray &id, const char *name, const QByteArray &payloadJson)
{
    return sendText("[2,\"" + id + "\",\"" + name + "\"," + payloadJson + "]");
}

bool VoskPlatformPeer::closeLink() { return sendRaw(nettest::PeerConnection::frame(0x88, QByteArray("\x03\xE8", 2))); }

QList<Received> VoskPlatformPeer::messages() const
{
    QMutexLocker lock(&m_lock);
    return m_messages;
}

QList<Received> VoskPlatformPeer::named(const QString &name) const
{
    QList<Received> out;
    for (const Received &r : messages())
        if (r.name == name)
            out << r;
    return out;
}

int VoskPlatformPeer::count(const QString &name) const { return named(name).size(); }

QList<QByteArray> VoskPlatformPeer::handshakes() const
{
    QMutexLocker lock(&m_lock);
    return m_handshakes;
}

bool VoskPlatformPeer::connected() const
{
    QMutexLocker lock(&m_lock);
    return m_conn != nullptr;
}

void VoskPlatformPeer::notify()
{
    {
        std::lock_guard<std::mutex> lock(m_waitLock);
        ++m_generation;
    }
    m_cv.notify_all();
}

bool VoskPlatformPeer::waitFor(const std::function<bool()> &cond, int timeoutMs)
{
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_waitLock);
    for (;;) {
        lock.unlock();
        if (cond())
            return true;
        lock.lock();
        if (std::chrono::steady_clock::now() >= due)
            return false;
        m_cv.wait_for(lock, std::chrono::milliseconds(20));
    }
}

} // namespace vosktest
