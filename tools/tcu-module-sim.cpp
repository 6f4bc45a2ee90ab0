// PC stand-in for the charger control module: connects to the station's
// module port, reports the guns several times a second and follows start and
// stop commands (a starting phase through the start-up steps, the vehicle's
// identification, charging with rising energy, stopped, idle), so that a
// charge can be run and every screen seen on a PC. It reports what a
// charging vehicle would (battery data, gun temperatures, insulation) and,
// once a second, the power modules and the AC meter.
//
//   tcu-module-sim --port PORT --guns N [--control] [--starting SECONDS]
//
// --starting: length of the starting phase (default 4, 0 none).
// Prints one line per event on standard output (connection, plug, card,
// start and stop commands, status changes). Without --control every gun is
// plugged in from the start. With --control the guns start unplugged and
// standard input takes one command per line:
//   plug G | unplug G | card G ID
//   value G NAME NUMBER      a gun's reported value (value help lists them)
//   value pile NAME NUMBER   the modules and the AC meter
//   starting SECONDS         the starting phase of the next starts
// The end of standard input ends the simulator, as SIGINT and SIGTERM do.
#include "ModuleModel.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kCardMax = 32; // the card field of the 0x16 report

std::mutex g_outLock;

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...)
{
    std::lock_guard<std::mutex> lock(g_outLock);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const char *statusName(uint8_t status)
{
    switch (status) {
    case testsupport::ModuleModel::Idle:
        return "idle";
    case testsupport::ModuleModel::Starting:
        return "starting";
    case testsupport::ModuleModel::Charging:
        return "charging";
    case testsupport::ModuleModel::Stopped:
        return "stopped";
    default:
        return "unknown";
    }
}

void show(const testsupport::ModuleModel::Event &e)
{
    using Event = testsupport::ModuleModel::Event;
    switch (e.kind) {
    case Event::StartCommand:
        if (e.taken)
            say("gun %d start command received: starting", e.gun);
        else
            say("gun %d start command received: ignored, the gun is %s", e.gun,
                e.status == testsupport::ModuleModel::Idle ? "not plugged" : statusName(e.status));
        break;
    case Event::StopCommand:
        if (e.taken)
            say("gun %d stop command received: stopped", e.gun);
        else
            say("gun %d stop command received: nothing to stop", e.gun);
        break;
    case Event::StatusChanged:
        say("gun %d %s", e.gun, statusName(e.status));
        break;
    }
}

// A gun number 1..guns; 0 when the text is none.
int gunOf(const std::string &text, int guns)
{
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int g = std::atoi(text.c_str());
    return g >= 1 && g <= guns ? g : 0;
}

bool printableToken(const std::string &text)
{
    if (text.empty() || int(text.size()) > kCardMax)
        return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7F)
            return false;
    return true;
}

using GunValues = testsupport::ModuleModel::GunValues;
using PileValues = testsupport::ModuleModel::PileValues;

// A value by name, in the units a person reads (V, A, degC, kOhm, ...), and
// its scale to the frame's units.
template <class Values>
struct Named {
    const char *name;
    const char *unit;
    double scale;
    double low;
    double high;
    std::function<void(Values &, long)> set;
    std::function<long(const Values &)> get;
};

#define TCU_FIELD(Values, field)                                                                                       \
    [](Values &v, long n) { v.field = decltype(v.field)(n); }, [](const Values &v) { return long(v.field); }

const std::vector<Named<GunValues>> &gunNames()
{
    static const std::vector<Named<GunValues>> names = {
        {"soc", "%", 1, 0, 100, TCU_FIELD(GunValues, soc)},
        {"voltage", "V", 10, 0, 1000, TCU_FIELD(GunValues, voltage)},
        {"current", "A", 10, 0, 1000, TCU_FIELD(GunValues, current)},
        {"demand-voltage", "V", 10, 0, 1000, TCU_FIELD(GunValues, demandVoltage)},
        {"demand-current", "A", 10, 0, 1000, TCU_FIELD(GunValues, demandCurrent)},
        {"max-voltage", "V", 10, 0, 1000, TCU_FIELD(GunValues, maxVoltage)},
        {"max-current", "A", 10, 0, 1000, TCU_FIELD(GunValues, maxCurrent)},
        {"vehicle-voltage", "V", 10, 0, 1000, TCU_FIELD(GunValues, vehicleVoltage)},
        {"vehicle-current", "A", 10, 0, 1000, TCU_FIELD(GunValues, vehicleCurrent)},
        {"cell-voltage", "V", 100, 0, 5, TCU_FIELD(GunValues, cellVoltage)},
        {"max-cell-voltage", "V", 100, 0, 5, TCU_FIELD(GunValues, maxCellVoltage)},
        {"capacity", "Ah", 10, 0, 6000, TCU_FIELD(GunValues, capacity)},
        {"battery-type", "", 1, 0, 255, TCU_FIELD(GunValues, batteryType)},
        {"remaining", "min", 1, 0, 6000, TCU_FIELD(GunValues, remainingMinutes)},
        {"temp-plus", "degC", 10, -40, 200, TCU_FIELD(GunValues, tempPlus)},
        {"temp-minus", "degC", 10, -40, 200, TCU_FIELD(GunValues, tempMinus)},
        {"insulation-plus", "kOhm", 1, 0, 65535, TCU_FIELD(GunValues, insulationPlus)},
        {"insulation-minus", "kOhm", 1, 0, 65535, TCU_FIELD(GunValues, insulationMinus)},
    };
    return names;
}

const std::vector<Named<PileValues>> &pileNames()
{
    static const std::vector<Named<PileValues>> names = {
        {"modules", "", 1, 0, 39, TCU_FIELD(PileValues, modules)},
        {"ac-voltage", "V", 10, 0, 500, TCU_FIELD(PileValues, acVoltage)},
        {"cabinet-temp", "degC", 1, -40, 150, TCU_FIELD(PileValues, cabinetTemp)},
        {"meter-fault", "", 1, 0, 1, TCU_FIELD(PileValues, meterFault)},
    };
    return names;
}

#undef TCU_FIELD

// " name=value unit" for each value; without values, " name (unit)".
template <class Values>
std::string listOf(const std::vector<Named<Values>> &names, const Values *v)
{
    std::ostringstream out;
    for (const auto &n : names) {
        out << ' ' << n.name;
        if (v)
            out << '=' << double(n.get(*v)) / n.scale << (*n.unit ? " " : "") << n.unit;
        else if (*n.unit)
            out << " (" << n.unit << ')';
    }
    return out.str();
}

// value G NAME NUMBER, value pile NAME NUMBER, value help
void valueCommand(testsupport::ModuleModel &module, int guns, const std::string &line)
{
    std::istringstream in(line);
    std::string verb, target, name, number, extra;
    in >> verb >> target >> name >> number >> extra;
    if (target == "help" || target.empty()) {
        say("gun values (value G NAME NUMBER):%s", listOf<GunValues>(gunNames(), nullptr).c_str());
        say("pile values (value pile NAME NUMBER):%s", listOf<PileValues>(pileNames(), nullptr).c_str());
        say("value G or value pile alone shows the values reported now");
        return;
    }
    if (name.empty()) {
        const int gun = gunOf(target, guns);
        if (target == "pile") {
            const PileValues v = module.pileValues();
            say("pile:%s", listOf(pileNames(), &v).c_str());
        } else if (gun != 0) {
            const GunValues v = module.gunValues(gun);
            say("gun %d:%s", gun, listOf(gunNames(), &v).c_str());
        } else {
            say("error: value G|pile [NAME NUMBER] takes a gun 1..%d or pile", guns);
        }
        return;
    }
    char *end = nullptr;
    const double x = number.empty() ? 0 : std::strtod(number.c_str(), &end);
    const bool numeric = !number.empty() && end && *end == '\0' && std::isfinite(x);
    auto apply = [&](const auto &names, auto values, auto store, const char *who) {
        for (const auto &n : names) {
            if (name != n.name)
                continue;
            if (!numeric || !extra.empty() || x < n.low || x > n.high) {
                say("error: %s takes a number from %g to %g%s%s", n.name, n.low, n.high, *n.unit ? " " : "", n.unit);
                return;
            }
            n.set(values, std::lround(x * n.scale));
            store(values);
            say("%s %s = %s", who, n.name, number.c_str());
            return;
        }
        say("error: unknown value \"%s\" (value help lists them)", name.c_str());
    };
    if (target == "pile") {
        apply(
            pileNames(), module.pileValues(), [&](const PileValues &v) { module.setPileValues(v); }, "pile");
        return;
    }
    const int gun = gunOf(target, guns);
    if (gun == 0) {
        say("error: value G NAME NUMBER takes a gun 1..%d or pile", guns);
        return;
    }
    const std::string who = "gun " + target;
    apply(
        gunNames(), module.gunValues(gun), [&](const GunValues &v) { module.setGunValues(gun, v); }, who.c_str());
}

void command(testsupport::ModuleModel &module, int guns, const std::string &line)
{
    std::istringstream in(line);
    std::string verb, gunText, card, extra;
    in >> verb >> gunText >> card >> extra;
    if (verb.empty())
        return;
    if (verb == "value") {
        valueCommand(module, guns, line);
        return;
    }
    if (verb == "starting") {
        char *end = nullptr;
        const long seconds = gunText.empty() ? -1 : std::strtol(gunText.c_str(), &end, 10);
        if (!end || *end != '\0' || seconds < 0 || seconds > 120 || !card.empty()) {
            say("error: starting SECONDS takes 0..120");
            return;
        }
        module.setStartingMs(int(seconds * 1000));
        say("starting phase %ld s", seconds);
        return;
    }
    const int gun = gunOf(gunText, guns);
    const bool plugVerb = verb == "plug" || verb == "unplug";
    if ((plugVerb && (gun == 0 || !card.empty()))
        || (verb == "card" && (gun == 0 || !printableToken(card) || !extra.empty()))) {
        say("error: bad command \"%s\" (plug G, unplug G, card G ID; G 1..%d, ID up to %d characters)", line.c_str(),
            guns, kCardMax);
        return;
    }
    if (plugVerb) {
        module.plug(gun, verb == "plug");
        say("gun %d %s", gun, verb == "plug" ? "plugged" : "unplugged");
    } else if (verb == "card") {
        if (module.presentCard(gun, QByteArray::fromStdString(card)))
            say("gun %d card %s presented", gun, card.c_str());
        else
            say("error: card %s not sent, the station is not connected", card.c_str());
    } else {
        say("error: unknown command \"%s\" (plug G, unplug G, card G ID, value G|pile NAME NUMBER, starting SECONDS)",
            line.c_str());
    }
}

// Reads commands until the end of standard input, then asks the process to end.
void readCommands(testsupport::ModuleModel &module, int guns)
{
    std::string pending;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buf, size_t(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            command(module, guns, line);
        }
        if (pending.size() > 4096)
            pending.clear(); // no line that long is a command
    }
    ::kill(::getpid(), SIGTERM);
}

} // namespace

int main(int argc, char **argv)
{
    int port = 15000;
    int guns = 2;
    int startingSeconds = 4;
    bool control = false;
    bool bad = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--port") && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--guns") && i + 1 < argc)
            guns = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--starting") && i + 1 < argc)
            startingSeconds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--control"))
            control = true;
        else
            bad = true;
    }
    if (bad || port <= 0 || port > 65535 || guns < 1 || guns > 12 || startingSeconds < 0 || startingSeconds > 120) {
        std::fprintf(stderr, "usage: tcu-module-sim --port PORT --guns 1..12 [--control] [--starting 0..120]\n");
        return 2;
    }
    // The stop signals are taken by sigwait below only, not by the threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // 2 Wh every 0.2 s: about 36 kW.
    testsupport::ModuleModel module(guns, 2);
    module.setObserver(show);
    module.setStartingMs(startingSeconds * 1000);
    for (int g = 1; g <= guns; ++g)
        module.setGunValues(g, testsupport::ModuleModel::vehicleValues());
    testsupport::ModuleModel::PileValues pile;
    pile.report = true;
    module.setPileValues(pile);
    if (!control)
        for (int g = 1; g <= guns; ++g)
            module.plug(g, true);

    std::mutex lock;
    std::condition_variable wake;
    bool quit = false;
    std::thread link([&] {
        bool wasConnected = false;
        std::unique_lock<std::mutex> l(lock);
        while (!quit) {
            const bool connected = module.connected();
            if (!connected) {
                if (wasConnected)
                    say("connection to the station closed");
                wasConnected = false;
                l.unlock();
                const bool up = module.connectTo(quint16(port), 1000);
                l.lock();
                if (up) {
                    wasConnected = true;
                    say("connected to the station on port %d with %d guns", port, guns);
                    continue;
                }
            }
            // Retry a connection once a second; notice a lost one as soon.
            wake.wait_for(l, std::chrono::seconds(1), [&] { return quit; });
        }
    });
    if (control)
        std::thread([&module, guns] { readCommands(module, guns); }).detach();

    int sig = 0;
    sigwait(&stopSignals, &sig);
    {
        std::lock_guard<std::mutex> l(lock);
        quit = true;
    }
    wake.notify_all();
    link.join();
    module.stop();
    // The command reader may still be blocked on standard input: leave
    // without destroying what it uses.
    std::fflush(stdout);
    std::_Exit(0);
}
