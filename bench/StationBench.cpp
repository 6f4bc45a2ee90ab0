// Station benchmark: the built station at 12 guns against the module
// simulator and the local OCPP 1.6 central system, all on loopback. It
// measures, after the login and every StatusNotification:
//   - idle cost over a window: CPU of one core, thread wake-ups per second
//     (voluntary context switches of all threads), RSS and peak RSS;
//   - BootNotification accepted -> StatusNotification of every connector;
//   - RemoteStartTransaction -> its CALLRESULT and -> the module's start
//     command 0x09 (at the simulator), guns in turn;
//   - the replay of meter values stored during a central-system outage:
//     samples per second and samples lost.
// It prints a table and writes the figures as JSON.
//
//   tcu-bench [--json FILE] [--idle-seconds N] [--starts N] [--outage-seconds N] [--station EXECUTABLE]
#include "BenchReport.h"
#include "CentralSystem.h"
#include "ModuleModel.h"
#include "ProcStats.h"
#include "StationProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

namespace {

constexpr int kGuns = 12;

struct Options {
    QString json = QStringLiteral("bench-result.json");
    QString station;   // the station executable; the one built with the bench when empty
    int idleSeconds = 60;
    int starts = 20;
    int outageSeconds = 120;
    int settleSeconds = 10;
};

double wallMs()
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count())
        / 1000.0;
}

bool eventually(const std::function<bool()> &cond, int timeoutMs, int stepMs = 20)
{
    for (int waited = 0; waited < timeoutMs; waited += stepMs) {
        if (cond())
            return true;
        QThread::msleep(unsigned(stepMs));
    }
    return cond();
}

void say(const QString &text)
{
    std::printf("[bench %s] %s\n", qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss"))),
                qPrintable(text));
    std::fflush(stdout);
}

class StationBench {
public:
    explicit StationBench(const Options &o) : m_opt(o) {}
    // 0 when every phase ran; the figures gathered so far are kept either way.
    int run();
    const QJsonObject &result() const { return m_result; }

private:
    bool fail(const QString &why);
    bool startAll();
    bool bootPhase();
    bool idlePhase();
    bool startPhase();
    bool outagePhase();
    void configureAnswers(int transactionId);
    // The wall time ("t") of the first event line from `from` on that the predicate accepts; 0 when none.
    double eventTime(int from, const std::function<bool(const QJsonObject &)> &pred) const;
    int storedMeterValues() const;

    Options m_opt;
    e2e::StationProcess m_station;
    e2e::CentralSystem m_cs;
    testsupport::ModuleModel m_module{kGuns, 2};
    quint16 m_csPort = 0;
    QJsonObject m_result;
};

bool StationBench::fail(const QString &why)
{
    say(QStringLiteral("FAILED: ") + why);
    std::printf("%s\n%s\n", m_cs.transcript(30).c_str(), m_station.consoleTail(40).c_str());
    m_result.insert(QStringLiteral("failure"), why);
    return false;
}

double StationBench::eventTime(int from, const std::function<bool(const QJsonObject &)> &pred) const
{
    for (const QJsonObject &o : m_cs.events(from))
        if (pred(o))
            return o.value(QStringLiteral("t")).toDouble();
    return 0;
}

void StationBench::configureAnswers(int transactionId)
{
    m_cs.reply(QStringLiteral("StartTransaction"),
               QJsonObject{{QStringLiteral("transactionId"), transactionId},
                           {QStringLiteral("idTagInfo"), QJsonObject{{QStringLiteral("status"), QStringLiteral("Accepted")}}}});
    m_cs.reply(QStringLiteral("StopTransaction"),
               QJsonObject{{QStringLiteral("idTagInfo"), QJsonObject{{QStringLiteral("status"), QStringLiteral("Accepted")}}}});
}

bool StationBench::startAll()
{
    m_csPort = e2e::freePort();
    const QByteArray port = QByteArray::number(m_csPort);
    if (!m_station.layOutDefaults())
        return fail(QStringLiteral("defaults/setting missing (set TCU_SOURCE_DIR to the source tree)"));
    const QMap<QByteArray, QByteArray> link{{"serverIP", "127.0.0.1"},
                                            {"serverPort", port},
                                            {"ocppUrl", "ws://127.0.0.1:" + port + "/ocpp/"},
                                            {"CheckNetWorkOnlineAddr1Port", port},
                                            {"CheckNetWorkOnlineAddr2Port", port},
                                            {"CheckNetWorkOnlineAddr3Port", port}};
    QMap<QByteArray, QByteArray> dc = link;
    dc.insert("Qun_Cnt", QByteArray::number(kGuns));
    if (!m_station.setValues(QStringLiteral("sys_param_DC.ini"), dc)
        || !m_station.setValues(QStringLiteral("sys_param_AC.ini"), link)
        || !m_station.setValues(QStringLiteral("ocpp_key_DC.ini"), {{"MeterValueSampleInterval", "2"}}))
        return fail(QStringLiteral("cannot write the setting files"));
    // Samples stored during the outage are to be replayed, not thrown away.
    const QString dcFile = QStringLiteral("../setting/sys_param_DC.ini");
    if (!m_station.tree().writeFile(dcFile, m_station.tree().readFile(dcFile)
                                                 + "\n[OCPP16]\nofflineMetervaluesSendEnable=1\n"))
        return fail(QStringLiteral("cannot write the setting files"));
    const QString why = m_cs.start(m_csPort);
    if (!why.isEmpty())
        return fail(why);
    configureAnswers(1000);
    for (int g = 1; g <= kGuns; ++g)
        m_module.plug(g, true);
    const quint16 moduleDc = e2e::freePort();
    if (!m_opt.station.isEmpty())
        m_station.setProgram(m_opt.station);
    m_result.insert(QStringLiteral("station"), m_opt.station.isEmpty() ? QStringLiteral(TCU_BINARY) : m_opt.station);
    if (!m_station.start(moduleDc, e2e::freePort()))
        return fail(QStringLiteral("cannot start the station (") + QStringLiteral(TCU_BINARY) + QStringLiteral(")"));
    if (!m_station.waitForConsole("event loop running", 60000))
        return fail(QStringLiteral("the station did not reach its event loop"));
    if (!m_module.connectTo(moduleDc, 30000))
        return fail(QStringLiteral("the module simulator could not connect"));
    return true;
}

bool StationBench::bootPhase()
{
    say(QStringLiteral("waiting for the login and the StatusNotifications of connectors 0..%1").arg(kGuns));
    const QJsonObject boot = m_cs.waitCall(QStringLiteral("BootNotification"), 120000);
    if (boot.isEmpty())
        return fail(QStringLiteral("no BootNotification"));
    for (int c = 0; c <= kGuns; ++c) {
        const QJsonObject s = m_cs.waitCall(QStringLiteral("StatusNotification"), 60000, 0, [c](const QJsonObject &p) {
            return p.value(QStringLiteral("connectorId")).toInt(-1) == c;
        });
        if (s.isEmpty())
            return fail(QStringLiteral("no StatusNotification of connector %1").arg(c));
    }
    auto isCall = [](const QJsonObject &o, const char *action) {
        return o.value(QStringLiteral("event")).toString() == QLatin1String("call")
            && o.value(QStringLiteral("action")).toString() == QLatin1String(action);
    };
    double bootAt = 0;
    double lastStatusAt = 0;
    std::set<int> seen;
    for (const QJsonObject &o : m_cs.events()) {
        if (bootAt == 0 && isCall(o, "BootNotification"))
            bootAt = o.value(QStringLiteral("t")).toDouble();
        if (isCall(o, "StatusNotification")) {
            const int c = o.value(QStringLiteral("params")).toObject().value(QStringLiteral("connectorId")).toInt(-1);
            if (seen.insert(c).second)
                lastStatusAt = o.value(QStringLiteral("t")).toDouble();
        }
    }
    m_result.insert(QStringLiteral("bootToAllStatusMs"), lastStatusAt - bootAt);
    say(QStringLiteral("BootNotification accepted -> last first StatusNotification: %1 ms").arg(lastStatusAt - bootAt, 0, 'f', 0));
    return true;
}

bool StationBench::idlePhase()
{
    say(QStringLiteral("settling %1 s, then measuring idle for %2 s").arg(m_opt.settleSeconds).arg(m_opt.idleSeconds));
    QThread::sleep(unsigned(m_opt.settleSeconds));
    const QString loadBefore = bench::loadAverage();
    const bench::MachineSample ma = bench::sampleMachine();
    const bench::ProcessSample a = bench::sampleProcess(m_station.pid());
    QThread::sleep(unsigned(m_opt.idleSeconds));
    const bench::ProcessSample b = bench::sampleProcess(m_station.pid());
    const bench::MachineSample mb = bench::sampleMachine();
    if (!a.ok || !b.ok)
        return fail(QStringLiteral("cannot read /proc of the station"));
    const bench::Window w = bench::compare(a, b, ma, mb);
    QJsonObject idle{{QStringLiteral("seconds"), w.seconds},
                     {QStringLiteral("cpuPercentOfOneCore"), w.cpuPercentOfOneCore},
                     {QStringLiteral("wakeupsPerSec"), w.wakeupsPerSec},
                     {QStringLiteral("involuntarySwitchesPerSec"), w.involuntaryPerSec},
                     {QStringLiteral("rssMB"), double(b.rssKb) / 1024.0},
                     {QStringLiteral("peakRssMB"), double(b.peakRssKb) / 1024.0},
                     {QStringLiteral("threads"), b.threads.size()},
                     {QStringLiteral("machineBusyPercent"), w.machineBusyPercent},
                     {QStringLiteral("loadAverageBefore"), loadBefore},
                     {QStringLiteral("loadAverageAfter"), bench::loadAverage()}};
    QJsonArray byName;
    for (const bench::ThreadRate &r : w.byName)
        byName.append(QJsonObject{{QStringLiteral("name"), r.name},
                                  {QStringLiteral("threads"), r.threads},
                                  {QStringLiteral("wakeupsPerSec"), r.wakeupsPerSec}});
    idle.insert(QStringLiteral("wakeupsByThreadName"), byName);
    m_result.insert(QStringLiteral("idle"), idle);
    return true;
}

bool StationBench::startPhase()
{
    QJsonArray toResult;
    QJsonArray toModule;
    for (int i = 0; i < m_opt.starts; ++i) {
        const int gun = i % kGuns + 1;
        const int tx = 1001 + i;
        configureAnswers(tx);
        const size_t before = m_module.startStops().size();
        const int from = m_cs.lineCount();
        QString why;
        const QJsonObject answer = m_cs.call(QStringLiteral("RemoteStartTransaction"),
                                             QJsonObject{{QStringLiteral("connectorId"), gun},
                                                         {QStringLiteral("idTag"), QStringLiteral("BENCH-%1").arg(i)}},
                                             20000, &why);
        if (answer.value(QStringLiteral("status")).toString() != QLatin1String("Accepted"))
            return fail(QStringLiteral("RemoteStartTransaction %1 on gun %2 not accepted: %3").arg(i).arg(gun).arg(why));
        const QString tag = m_cs.lastCallTag();
        auto tagged = [&tag](const char *event) {
            return [&tag, event](const QJsonObject &o) {
                return o.value(QStringLiteral("tag")).toString() == tag
                    && o.value(QStringLiteral("event")).toString() == QLatin1String(event);
            };
        };
        const double sentAt = eventTime(from, tagged("calling"));
        const double answeredAt = eventTime(from, tagged("result"));
        int64_t moduleAtUs = 0;
        const bool started = eventually(
            [&] {
                const auto all = m_module.startStops();
                for (size_t k = before; k < all.size(); ++k)
                    if (all[k].gun == gun && all[k].startSource != 0) {
                        moduleAtUs = all[k].atUs;
                        return true;
                    }
                return false;
            },
            30000, 1);
        if (!started || sentAt == 0)
            return fail(QStringLiteral("no start command 0x09 for gun %1").arg(gun));
        toResult.append(answeredAt - sentAt);
        toModule.append(double(moduleAtUs) / 1000.0 - sentAt);
        say(QStringLiteral("start %1 gun %2: CALLRESULT %3 ms, 0x09 %4 ms")
                .arg(i + 1).arg(gun).arg(answeredAt - sentAt, 0, 'f', 1).arg(double(moduleAtUs) / 1000.0 - sentAt, 0, 'f', 1));

        // Stop it again so the gun is free for its next turn.
        const QJsonObject startTx = m_cs.waitCall(QStringLiteral("StartTransaction"), 60000, from, [gun](const QJsonObject &p) {
            return p.value(QStringLiteral("connectorId")).toInt() == gun;
        });
        if (startTx.isEmpty())
            return fail(QStringLiteral("no StartTransaction for gun %1").arg(gun));
        const bool stopped = eventually(
            [&] {
                const QJsonObject r = m_cs.call(QStringLiteral("RemoteStopTransaction"),
                                                QJsonObject{{QStringLiteral("transactionId"), tx}}, 10000);
                return r.value(QStringLiteral("status")).toString() == QLatin1String("Accepted");
            },
            30000, 500);
        if (!stopped)
            return fail(QStringLiteral("RemoteStopTransaction %1 never accepted").arg(tx));
        const int stopFrom = m_cs.lineCount();
        if (!eventually([&] { return m_module.status(gun) == testsupport::ModuleModel::Idle; }, 30000))
            return fail(QStringLiteral("gun %1 did not stop at the module").arg(gun));
        const QJsonObject free = m_cs.waitCall(QStringLiteral("StatusNotification"), 60000, stopFrom, [gun](const QJsonObject &p) {
            const QString s = p.value(QStringLiteral("status")).toString();
            return p.value(QStringLiteral("connectorId")).toInt() == gun
                && (s == QLatin1String("Available") || s == QLatin1String("Preparing"));
        });
        if (free.isEmpty())
            return fail(QStringLiteral("gun %1 never reported free after its stop").arg(gun));
    }
    m_result.insert(QStringLiteral("remoteStartToCallResultMs"), bench::summary(toResult));
    m_result.insert(QStringLiteral("remoteStartToModuleStartMs"), bench::summary(toModule));
    return true;
}

int StationBench::storedMeterValues() const
{
    const QString name = QStringLiteral("bench_metervalues");
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_station.tree().path(QStringLiteral("../db/ocpp16_metervalue.db")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM MeterValues_req")) && q.next())
                count = q.value(0).toInt();
            q.finish();
            db.close();
        }
    }
    return count;
}

bool StationBench::outagePhase()
{
    say(QStringLiteral("starting a charge on every gun for the outage"));
    const int from = m_cs.lineCount();
    for (int gun = 1; gun <= kGuns; ++gun) {
        configureAnswers(2000 + gun);
        // A gun stopped a moment ago may still be finishing its last charge.
        const bool accepted = eventually(
            [&] {
                const QJsonObject a = m_cs.call(
                    QStringLiteral("RemoteStartTransaction"),
                    QJsonObject{{QStringLiteral("connectorId"), gun},
                                {QStringLiteral("idTag"), QStringLiteral("OUTAGE-%1").arg(gun)}},
                    20000);
                return a.value(QStringLiteral("status")).toString() == QLatin1String("Accepted");
            },
            30000, 1000);
        if (!accepted)
            return fail(QStringLiteral("outage charge on gun %1 not accepted").arg(gun));
        if (m_cs.waitCall(QStringLiteral("StartTransaction"), 60000, from, [gun](const QJsonObject &p) {
                return p.value(QStringLiteral("connectorId")).toInt() == gun;
            }).isEmpty())
            return fail(QStringLiteral("no StartTransaction for gun %1").arg(gun));
    }
    // Every gun reports meter values while the central system is there.
    if (!eventually([&] { return m_cs.calls(QStringLiteral("MeterValues"), from).size() >= kGuns; }, 60000))
        return fail(QStringLiteral("no meter values before the outage"));
    eventually([&] { return storedMeterValues() == 0; }, 30000, 200);

    say(QStringLiteral("central system away for %1 s").arg(m_opt.outageSeconds));
    const int storedBefore = storedMeterValues();
    const double awayAt = wallMs();
    m_cs.stop();
    QThread::sleep(unsigned(m_opt.outageSeconds));
    const int storedAtReturn = storedMeterValues();
    const int stored = storedAtReturn - storedBefore;
    const int restartLine = m_cs.lineCount();
    const double backAt = wallMs();
    const QString why = m_cs.start(m_csPort);
    if (!why.isEmpty())
        return fail(why);
    configureAnswers(3000);
    say(QStringLiteral("central system back; %1 samples stored while it was away (%2 before)").arg(stored).arg(storedBefore));
    if (m_cs.waitCall(QStringLiteral("BootNotification"), 120000, restartLine).isEmpty())
        return fail(QStringLiteral("no BootNotification after the outage"));

    // Samples taken before the central system came back, as it received them.
    struct Replay {
        int received = 0;
        std::set<QString> distinct;        // all samples taken before the return
        std::set<QString> ofOutage;        // those taken while it was away
        double firstAt = 0;
        double lastAt = 0;
    };
    auto collect = [&] {
        Replay r;
        for (const QJsonObject &o : m_cs.events(restartLine)) {
            if (o.value(QStringLiteral("event")).toString() != QLatin1String("call")
                || o.value(QStringLiteral("action")).toString() != QLatin1String("MeterValues"))
                continue;
            const QJsonObject p = o.value(QStringLiteral("params")).toObject();
            const QJsonArray mv = p.value(QStringLiteral("meterValue")).toArray();
            if (mv.isEmpty())
                continue;
            const QString stamp = mv.first().toObject().value(QStringLiteral("timestamp")).toString();
            const QDateTime taken = QDateTime::fromString(stamp, Qt::ISODateWithMs);
            if (!taken.isValid() || double(taken.toMSecsSinceEpoch()) >= backAt)
                continue;
            // A periodic and a clock-aligned sample may share their second.
            const QString context = mv.first()
                                        .toObject()
                                        .value(QStringLiteral("sampledValue"))
                                        .toArray()
                                        .first()
                                        .toObject()
                                        .value(QStringLiteral("context"))
                                        .toString();
            const QString key = QString::number(p.value(QStringLiteral("connectorId")).toInt()) + QLatin1Char('@')
                                + stamp + QLatin1Char('/') + context;
            ++r.received;
            r.distinct.insert(key);
            if (double(taken.toMSecsSinceEpoch()) >= awayAt - 1000)
                r.ofOutage.insert(key);
            const double t = o.value(QStringLiteral("t")).toDouble();
            if (r.firstAt == 0)
                r.firstAt = t;
            r.lastAt = t;
        }
        return r;
    };
    // Over when every sample of the outage arrived, or nothing came for a minute.
    Replay r;
    int lastCount = -1;
    double lastProgress = wallMs();
    eventually(
        [&] {
            r = collect();
            if (int(r.distinct.size()) != lastCount) {
                lastCount = int(r.distinct.size());
                lastProgress = wallMs();
            }
            return int(r.ofOutage.size()) >= stored || wallMs() - lastProgress > 60000;
        },
        15 * 60000, 500);
    // Finished when every sample arrived or the store is empty; a replay
    // that stopped with samples still stored is unfinished, not lossy.
    const int leftInStore = storedMeterValues();
    const bool finished = int(r.ofOutage.size()) >= stored || leftInStore == 0;
    const double seconds = (r.lastAt - r.firstAt) / 1000.0;
    QJsonObject replay{{QStringLiteral("outageSeconds"), m_opt.outageSeconds},
                       {QStringLiteral("storedBeforeOutage"), storedBefore},
                       {QStringLiteral("storedDuringOutage"), stored},
                       {QStringLiteral("received"), r.received},
                       {QStringLiteral("distinctReplayed"), int(r.distinct.size())},
                       {QStringLiteral("replayedOfOutage"), int(r.ofOutage.size())},
                       // Counted only when the replay ended; -1 while samples still wait.
                       {QStringLiteral("lost"), finished ? qMax(0, stored - int(r.ofOutage.size())) : -1},
                       {QStringLiteral("complete"), finished},
                       {QStringLiteral("leftInStore"), leftInStore},
                       {QStringLiteral("replaySeconds"), seconds},
                       {QStringLiteral("samplesPerSec"), seconds > 0 ? double(r.distinct.size()) / seconds : 0.0},
                       {QStringLiteral("reconnectToFirstReplayMs"), r.firstAt > 0 ? r.firstAt - backAt : 0.0}};
    m_result.insert(QStringLiteral("offlineReplay"), replay);
    if (!finished)
        std::printf("%s\n", m_station.consoleTail(120).c_str());
    return true;
}

int StationBench::run()
{
    m_result.insert(QStringLiteral("date"), QDateTime::currentDateTime().toString(Qt::ISODate));
    m_result.insert(QStringLiteral("guns"), kGuns);
    m_result.insert(QStringLiteral("cpus"), bench::cpuCount());
    m_result.insert(QStringLiteral("loadAverageAtStart"), bench::loadAverage());
    const bool ok = startAll() && bootPhase() && idlePhase() && startPhase() && outagePhase();
    if (m_station.running()) {
        const bench::ProcessSample end = bench::sampleProcess(m_station.pid());
        m_result.insert(QStringLiteral("peakRssMBAtEnd"), double(end.peakRssKb) / 1024.0);
        m_station.stop();
    }
    m_module.stop();
    m_cs.stop();
    m_result.insert(QStringLiteral("loadAverageAtEnd"), bench::loadAverage());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        const QString next = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == QLatin1String("--json") && !next.isEmpty()) {
            o.json = next;
            ++i;
        } else if (a == QLatin1String("--idle-seconds") && next.toInt() > 0) {
            o.idleSeconds = next.toInt();
            ++i;
        } else if (a == QLatin1String("--starts") && next.toInt() > 0) {
            o.starts = next.toInt();
            ++i;
        } else if (a == QLatin1String("--station") && !next.isEmpty()) {
            o.station = QFileInfo(next).absoluteFilePath();
            ++i;
        } else if (a == QLatin1String("--outage-seconds") && next.toInt() > 0) {
            o.outageSeconds = next.toInt();
            ++i;
        } else {
            std::fprintf(stderr, "usage: tcu-bench [--json FILE] [--idle-seconds N] [--starts N] [--outage-seconds N] "
                                 "[--station EXECUTABLE]\n");
            return 2;
        }
    }
    // The station's tree is made in a temporary folder that becomes the
    // working directory: the result file is named from here.
    o.json = QFileInfo(o.json).absoluteFilePath();
    StationBench b(o);
    const int rc = b.run();
    bench::printTable(b.result());
    if (!bench::writeJson(b.result(), o.json))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(o.json));
    else
        std::printf("figures written to %s\n", qPrintable(o.json));
    return rc;
}
