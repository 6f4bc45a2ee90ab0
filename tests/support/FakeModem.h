// A 4G modem on a pseudo-terminal. Opens a pty pair, answers the AT commands
// the station sends on the slave side, and lets a test choose the answers,
// split them into pieces sent some milliseconds apart, or stay silent.
// Used by the core tests and by the tcu-fake-modem program of scripts/run.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport {

class FakeModem {
public:
    FakeModem(); // opens the pty and starts answering
    ~FakeModem();
    FakeModem(const FakeModem &) = delete;
    FakeModem &operator=(const FakeModem &) = delete;

    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    // Makes a symbolic link at linkPath to the pty (folders made as needed;
    // an existing link or file there is replaced).
    bool link(const QString &linkPath);

    // Answer to commands that start with prefix (an exact match wins, then the
    // longest prefix); the pieces are written gapMs apart.
    void setAnswer(const QByteArray &prefix, const QList<QByteArray> &pieces, int gapMs = 0);
    void setAnswer(const QByteArray &prefix, const QByteArray &whole) { setAnswer(prefix, QList<QByteArray>{whole}); }
    void setSilent(bool silent) { m_silent = silent; }
    void setEcho(bool echo) { m_echo = echo; } // ATE1: the command comes back first

    // Paced answers wait until the test hands them over piece by piece, so
    // their spacing follows the test's clock rather than the scheduler's.
    void setPaced(bool paced) { m_paced = paced; }
    // Waits (real time, up to timeoutMs) until an answer waits to be handed over.
    bool waitForPaced(int timeoutMs);
    int pacedPieces() const;
    int pacedGapMs() const;
    // Writes the next waiting piece; true once the station's side can read it.
    bool deliverPaced(int timeoutMs);

    QList<QByteArray> commands() const; // received command lines, without line ends
    // Waits (real time, up to timeoutMs) until count commands have arrived.
    bool waitForCommands(int count, int timeoutMs) const;

private:
    struct Answer {
        QList<QByteArray> pieces;
        int gapMs = 0;
    };
    void serve();
    void handle(const QByteArray &command);
    Answer answerFor(const QByteArray &command);
    void writeAll(const QByteArray &bytes);

    int m_master = -1;
    int m_slaveHold = -1; // keeps the pty alive between the station's opens
    QString m_slavePath;
    QString m_linkPath;
    mutable std::mutex m_lock;
    QMap<QByteArray, Answer> m_answers;
    QList<QByteArray> m_commands;
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_echo{false};
    std::atomic<bool> m_paced{false};
    QList<QByteArray> m_pacedPieces;
    int m_pacedGapMs = 0;
    std::condition_variable m_pacedReady;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace testsupport
