/*
 * Turns termination signals into an orderly exit on the GUI thread. The handler writes one byte
 * into a socket pair, a socket notifier wakes the event loop, and onSignal runs the shutdown steps
 * before it asks the loop to exit. The application object must exist first, since it becomes the
 * parent of the Shutdown object.
 */
#include "Shutdown.h"

#include "SpecSetting.h"
#include "board/CommandRunner.h"
#include "record/ChargeBatchWriter.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signalNumber)
{
    const char byte = char(signalNumber);
    // Only an async-signal-safe write; the GUI thread does the rest.
    ssize_t written = ::write(g_pipe[1], &byte, 1);
    (void)written;
}

} // namespace

Shutdown::Shutdown(int readFd)
    : QObject(QCoreApplication::instance()), m_notifier(new QSocketNotifier(readFd, QSocketNotifier::Read, this)),
      m_fd(readFd)
{
    connect(m_notifier, &QSocketNotifier::activated, this, &Shutdown::onSignal);
}

bool Shutdown::catchUnixSignals(const QList<int> &signalNumbers)
{
    if (g_pipe[0] < 0) {
        // Non-blocking ends keep the handler's write from stalling and let the read loop in
        // onSignal finish once the pair is drained.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
            return false;
        new Shutdown(g_pipe[0]);
    }
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int sig : signalNumbers)
        ok = ::sigaction(sig, &action, nullptr) == 0 && ok;
    return ok;
}

void Shutdown::onSignal()
{
    char buffer[16];
    while (::read(m_fd, buffer, sizeof buffer) > 0) {
    }
    // Another signal that arrives while the steps run cannot start them a second time.
    m_notifier->setEnabled(false);
    runShutdownSteps();
    QCoreApplication::exit(0);
}

void Shutdown::runShutdownSteps()
{
    // the charging records handed to the writer and not written yet
    ChargeBatchWriter::flush();
    SpecSetting::unloadAllSetting();
    std::printf("!!!---theme and text store unloaded---!!!\n");
    board::run(QStringLiteral("./ec20_rs.sh"));
    board::run(QStringLiteral("rmmod"), {QStringLiteral("8821cs.ko")});
    std::printf("!!!---TCU is being killed---!!!\n");
}
