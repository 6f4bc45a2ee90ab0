/*
 * Plays the modem's end of a pseudo-terminal. The constructor opens the pair, fills the answer
 * table and starts a thread that gathers bytes into lines; each line is recorded, matched to an
 * answer and either written back at once or, in paced mode, parked until deliverPaced() hands it
 * over. The answer table, the command list and the parked pieces are shared with the test's thread
 * under one mutex, while the mode switches are atomics read without it. The destructor joins the
 * thread before closing the descriptors it uses.
 */
#include "FakeModem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

namespace {
const QByteArray kOk("\r\nOK\r\n");
}

FakeModem::FakeModem()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return;
    char name[128] = {0};
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 || ptsname_r(m_master, name, sizeof name) != 0) {
        ::close(m_master);
        // Back to -1 so that isOpen() reports the failure; no thread has been started, and the
        // destructor finds nothing to join or close.
        m_master = -1;
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    m_slaveHold = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slaveHold >= 0) {
        termios t{};
        if (tcgetattr(m_slaveHold, &t) == 0) {
            // Without raw mode the terminal layer would echo the answers back to the master, where
            // serve() would take them for commands.
            cfmakeraw(&t);
            tcsetattr(m_slaveHold, TCSANOW, &t);
        }
    }

    // Answers of a modem that has finished its start.
    m_answers.insert("AT", {{kOk}, 0});
    m_answers.insert("AT+QINISTAT", {{"\r\n+QINISTAT: 7\r\n\r\nOK\r\n"}, 0});
    m_answers.insert("AT+CIMI", {{"\r\n460001234567890\r\n\r\nOK\r\n"}, 0});
    m_answers.insert("AT+CCID", {{"\r\n+CCID: 89860012345678901234\r\n\r\nOK\r\n"}, 0});
    m_answers.insert("AT+QICSGP=1", {{"\r\n+QICSGP: 1,\"cmnet\",\"\",\"\",0\r\n\r\nOK\r\n"}, 0});
    // The trailing comma makes this a longer prefix than the query above, so setting the values
    // gets a plain OK and asking for them gets the values.
    m_answers.insert("AT+QICSGP=1,", {{kOk}, 0});
    m_answers.insert("AT+QIDEACT", {{kOk}, 0});
    m_answers.insert("AT+QIACT", {{kOk}, 0});
    m_answers.insert("AT+QPOWD", {{"\r\nOK\r\n\r\nPOWERED DOWN\r\n"}, 0});

    m_thread = std::thread([this] { serve(); });
}

FakeModem::~FakeModem()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (!m_linkPath.isEmpty())
        ::unlink(QFile::encodeName(m_linkPath).constData());
    if (m_slaveHold >= 0)
        ::close(m_slaveHold);
    if (m_master >= 0)
        ::close(m_master);
}

bool FakeModem::link(const QString &linkPath)
{
    if (!isOpen())
        return false;
    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    const QByteArray target = QFile::encodeName(m_slavePath);
    const QByteArray at = QFile::encodeName(linkPath);
    ::unlink(at.constData());
    if (::symlink(target.constData(), at.constData()) != 0)
        return false;
    m_linkPath = linkPath;
    return true;
}

void FakeModem::setAnswer(const QByteArray &prefix, const QList<QByteArray> &pieces, int gapMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers.insert(prefix, {pieces, gapMs});
}

QList<QByteArray> FakeModem::commands() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_commands;
}

bool FakeModem::waitForCommands(int count, int timeoutMs) const
{
    // polls: the stand-alone modem tool builds this file without the test helpers
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (commands().size() < count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void FakeModem::serve()
{
    QByteArray line;
    while (!m_stop) {
        pollfd p{m_master, POLLIN, 0};
        // The 50 ms limit lets the loop notice m_stop when no bytes come; the destructor's join
        // depends on it.
        const int ready = ::poll(&p, 1, 50);
        if (ready <= 0 || !(p.revents & POLLIN))
            continue;
        char buf[512];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c == '\r' || c == '\n') {
                // CR LF ends a command once: the CR hands it over and the LF then finds the line
                // empty. A command split over several reads goes on growing until its line end
                // comes.
                if (!line.isEmpty())
                    handle(line);
                line.clear();
            } else {
                line.append(c);
            }
        }
    }
}

FakeModem::Answer FakeModem::answerFor(const QByteArray &command)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The prefix is 12 characters long, so AT+QICSGP=1,1,"net" makes the next query answer
    // +QICSGP: 1,"net". The command itself is still answered by the lookup below.
    if (command.startsWith("AT+QICSGP=1,")) {
        // What is set is what the next query reads back.
        m_answers.insert("AT+QICSGP=1", {{"\r\n+QICSGP: " + command.mid(12) + "\r\n\r\nOK\r\n"}, 0});
    }
    auto exact = m_answers.constFind(command);
    if (exact != m_answers.constEnd())
        return exact.value();
    // Starting at -1 lets even an empty prefix match, as a catch-all; when no prefix fits, ERROR
    // stands.
    int best = -1;
    Answer found{{"\r\nERROR\r\n"}, 0};
    for (auto it = m_answers.constBegin(); it != m_answers.constEnd(); ++it) {
        if (command.startsWith(it.key()) && it.key().size() > best) {
            best = it.key().size();
            found = it.value();
        }
    }
    return found;
}

void FakeModem::handle(const QByteArray &command)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_commands.append(command);
        m_pacedPieces.clear(); // what was not handed over of the last answer is gone
    }
    if (m_silent)
        return;
    // Whatever is still queued from an earlier answer is gone, as on a port
    // that was closed in between.
    if (m_slaveHold >= 0)
        tcflush(m_slaveHold, TCIFLUSH);
    const Answer answer = answerFor(command);
    if (m_paced) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pacedPieces = answer.pieces;
        if (m_echo)
            m_pacedPieces.prepend(command + "\r");
        m_pacedGapMs = answer.gapMs;
        m_pacedReady.notify_all();
        return;
    }
    if (m_echo)
        writeAll(command + "\r");
    // m_stop is checked between pieces, so the destructor does not have to wait for the whole of a
    // long, slow answer.
    for (int i = 0; i < answer.pieces.size() && !m_stop; ++i) {
        // the pieces apart in real time, as a slow modem sends them
        if (i > 0 && answer.gapMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.gapMs));
        writeAll(answer.pieces.at(i));
    }
}

bool FakeModem::waitForPaced(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The condition also covers an answer parked before this call, whose notify nobody was waiting
    // for.
    return m_pacedReady.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return !m_pacedPieces.isEmpty(); });
}

int FakeModem::pacedPieces() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pacedPieces.size();
}

int FakeModem::pacedGapMs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pacedGapMs;
}

bool FakeModem::deliverPaced(int timeoutMs)
{
    QByteArray piece;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_pacedPieces.isEmpty())
            return false;
        piece = m_pacedPieces.takeFirst();
    }
    // Written after the lock is released, so a write that blocks does not keep serve() from
    // recording commands.
    writeAll(piece);
    // The pty passes the bytes on in the kernel's own time; the station reads
    // only in the caller's thread, so readable here means readable there.
    pollfd p{m_slaveHold, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
}

void FakeModem::writeAll(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_master, p, static_cast<size_t>(left));
        // A short write goes on from where it stopped and an interrupted one is tried again; other
        // errors drop the rest of the bytes.
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        p += n;
        left -= n;
    }
}

} // namespace testsupport
