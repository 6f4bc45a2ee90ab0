// An operator platform for tests, on 127.0.0.1: accepts the station's
// WebSocket link (again after every close), records every message the
// station sends, answers BootSign and Heartbeats as scripted (or not at all),
// sends the platform's requests and raw bytes, and can close the link.
#pragma once

#include "WsTestPeer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vosktest {

struct Received {
    int kind = 0;
    QByteArray id;
    QString name; // "PONG" for a pong, with its payload in text
    QJsonObject payload;
    QByteArray text; // the message text as received
    QByteArray keys; // payload keys in received order, comma-separated
    int connection = 0; // 1 for the first link
    qint64 at = 0; // station clock when it arrived (ms)
};

class VoskPlatformPeer {
public:
    VoskPlatformPeer();
    ~VoskPlatformPeer();

    int port() const { return m_server.port(); }

    // Scripted answers.
    std::atomic<int> bootResult{1};
    std::atomic<bool> answerBoot{true};
    std::atomic<bool> answerHeartbeat{true};
    // "currentTime" of both answers: this text when set, else what the
    // source gives, else UTC now of the station clock.
    void setPlatformTime(const QByteArray &text);
    void setPlatformTimeSource(std::function<QByteArray()> source);

    // Sends bytes as they stand, in one write.
    bool sendRaw(const QByteArray &bytes);
    // True once the station has read everything sent so far.
    bool readByStation(int timeoutMs = 5000) const;
    // Sends a ping and waits for its pong: every message the station wrote
    // before it answered the ping has been received (and stamped) by then.
    bool pingAnswered(int timeoutMs = 10000);
    // A text frame of the message, or several messages in one write.
    bool sendText(const QByteArray &message);
    // [2,"id","name",payload] as a text frame.
    bool request(const QByteArray &id, const char *name, const QByteArray &payloadJson);
    static QByteArray textFrame(const QByteArray &message);
    // A close frame (status 1000).
    bool closeLink();

    QList<Received> messages() const;
    QList<Received> named(const QString &name) const;
    int count(const QString &name) const;
    QList<QByteArray> handshakes() const;
    int connections() const { return m_connections.load(); }
    bool connected() const;
    // Real-time wait until cond holds (re-checked on every message).
    bool waitFor(const std::function<bool()> &cond, int timeoutMs = 10000);
    bool waitCount(const QString &name, int n, int timeoutMs = 10000)
    {
        return waitFor([&] { return count(name) >= n; }, timeoutMs);
    }

private:
    void serveOne(nettest::PeerConnection &c);
    void onText(const QByteArray &text);
    QByteArray platformTime() const;
    void notify();

    nettest::WsTestPeer m_server;
    std::thread m_loop;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<quint64> m_pings{0};
    std::atomic<quint64> m_pongs{0};

    mutable QMutex m_lock;
    nettest::PeerConnection *m_conn = nullptr;
    QList<Received> m_messages;
    QList<QByteArray> m_handshakes;
    QByteArray m_platformTime;
    std::function<QByteArray()> m_timeSource;

    std::mutex m_waitLock;
    std::condition_variable m_cv;
    uint64_t m_generation = 0;
};

} // namespace vosktest
