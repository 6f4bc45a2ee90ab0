// PC stand-in for the charger control module: connects to the station's
// module port, reports its guns once a second and follows start and stop
// commands, so that a charge can be run on a PC.
#include "CcmModulePeer.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

std::atomic<bool> g_quit{false};

void onSignal(int) { g_quit = true; }

struct Gun {
    uint8_t status = 0;       // 0 idle, 2 charging, 3 stopped
    uint32_t meterWh = 100000;
    int stoppedTicks = 0;
};

} // namespace

int main(int argc, char **argv)
{
    int port = 15000;
    int guns = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--port"))
            port = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--guns"))
            guns = std::atoi(argv[i + 1]);
    }
    if (port <= 0 || port > 65535 || guns < 1 || guns > 12) {
        std::fprintf(stderr, "usage: tcu-module-sim --port PORT --guns 1..12\n");
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    std::mutex lock;
    Gun state[13];
    testsupport::CcmModulePeer peer;
    peer.setCommandHandler([&](const testsupport::CcmModulePeer::Command &c) {
        if (c.code != 0x09 || c.payload.size() < 12)
            return;
        const int gun = uint8_t(c.payload.at(0));
        if (gun < 1 || gun > guns)
            return;
        std::lock_guard<std::mutex> l(lock);
        const bool start = c.payload.at(1) != 0 && c.payload.at(11) == 0;
        state[gun].status = start ? 2 : 3;
        state[gun].stoppedTicks = 0;
    });

    while (!g_quit) {
        if (!peer.isConnected() || peer.peerClosed()) {
            peer.close();
            if (!peer.connectTo(quint16(port), 1000)) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                continue;
            }
            std::printf("tcu-module-sim: connected to port %d with %d guns\n", port, guns);
            std::fflush(stdout);
        }
        for (int g = 1; g <= guns; ++g) {
            testsupport::CcmModulePeer::RealData d;
            {
                std::lock_guard<std::mutex> l(lock);
                Gun &s = state[g];
                if (s.status == 2)
                    s.meterWh += 10;             // about 36 kW
                else if (s.status == 3 && ++s.stoppedTicks > 3)
                    s.status = 0;
                d.gun = uint8_t(g);
                d.status = s.status;
                d.plugged = true;
                d.voltage = s.status == 2 ? 4000 : 0;
                d.current = s.status == 2 ? 900 : 0;
                d.meterWh = s.meterWh;
                d.soc = 50;
            }
            peer.sendReport(0x12, testsupport::CcmModulePeer::realDataPayload(d));
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    peer.close();
    return 0;
}
