// Fake 4G modem for a station running on a PC: answers the station's AT
// commands on a pseudo-terminal until SIGINT or SIGTERM.
//   tcu-fake-modem [--link PATH]   PATH becomes a link to the pty (the board root's dev/ttyUSB2)
#include "FakeModem.h"

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QString linkPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--link") == 0 && i + 1 < argc) {
            linkPath = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--link PATH]\n", argv[0]);
            return 2;
        }
    }

    // Block the stop signals before the answering thread starts, so that
    // only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    testsupport::FakeModem modem;
    if (!modem.isOpen()) {
        std::fprintf(stderr, "tcu-fake-modem: cannot open a pseudo-terminal\n");
        return 1;
    }
    if (!linkPath.isEmpty() && !modem.link(linkPath)) {
        std::fprintf(stderr, "tcu-fake-modem: cannot link %s\n", qPrintable(linkPath));
        return 1;
    }
    std::printf("tcu-fake-modem: answering on %s%s%s\n", qPrintable(modem.slavePath()),
                linkPath.isEmpty() ? "" : " via ", qPrintable(linkPath));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    return 0;
}
