// PC stand-in for the charger control module: connects to the station's
// module port with every gun plugged in, reports the guns several times a
// second and follows start and stop commands (starting with the vehicle's
// identification, charging with rising energy, stopped, idle), so that a
// charge can be run on a PC.
#include "ModuleModel.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

std::atomic<bool> g_quit{false};

void onSignal(int) { g_quit = true; }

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
    std::signal(SIGPIPE, SIG_IGN);

    // 2 Wh every 0.2 s: about 36 kW.
    testsupport::ModuleModel module(guns, 2);
    for (int g = 1; g <= guns; ++g)
        module.plug(g, true);
    while (!g_quit) {
        if (!module.connected()) {
            if (!module.connectTo(quint16(port), 1000)) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                continue;
            }
            std::printf("tcu-module-sim: connected to port %d with %d guns\n", port, guns);
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    module.stop();
    return 0;
}
