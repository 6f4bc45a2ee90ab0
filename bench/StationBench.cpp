// Station benchmark: the built station at 12 guns against the module
// simulator and the local OCPP 1.6 central system, all on loopback. It
// measures, after the login and every StatusNotification:
//   - idle cost over a window: CPU of one core, thread wake-ups per second
//     (voluntary context switches of all threads), RSS and peak RSS;
//   - BootNotification accepted -> StatusNotification of every connector;
//   - RemoteStartTransaction -> its CALLRESULT and -> the module's start
//     command 0x09 (at the simulator), guns in turn;
//   - the replay of meter values stored during a central-system outage:
//     samples per second and samples lost; 11 of the guns are unplugged
//     halfway through it: when their StopTransactions come after the return,
//     the StatusNotifications sent while the samples drain, and how soon after
//     the login the unplugged guns are reported.
// With --long-outage it runs the long outage instead: every gun charging
// with 1 s samples through an outage of N s (default 600); per gun the
// samples owed (from the module's charging spans and the interval over the
// outage's wall time, periodic and clock-aligned), stored, replayed, lost
// and sent twice; CPU during the outage; the peak size of the write-ahead logs; the
// drain's rate and time; and the StatusNotification delay of a gun stopped
// and started again in the middle of the drain.
// It prints a table and writes the figures as JSON.
//
// Only the station is measured: the module model and the bench run in this
// process, the central system in its own; the station's figures are read
// from its own /proc entry (its threads, not its children), and this
// process's CPU is shown beside them. The module reports each gun once per
// --module-report-ms (default 1000, as a real module; 0: every gun every
// 0.2 s, all at once).
//
//   tcu-bench [--json FILE] [--idle-seconds N] [--starts N] [--outage-seconds N] [--station EXECUTABLE]
//             [--module-report-ms N]
//   tcu-bench --long-outage [N] [--json FILE] [--station EXECUTABLE] [--module-report-ms N]
#include "BenchReport.h"
#include "CentralSystem.h"
#include "ModuleModel.h"
#include "ProcStats.h"
#include "SampleCount.h"
#include "StationProcess.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <unistd.h>

namespace {

constexpr int kGuns = 12;
constexpr int kChargingWindowMs = 30000; // all guns charging, before the long outage

struct Options {
    QString json = QStringLiteral("bench-result.json");
    QString station; // the station executable; the one built with the bench when empty
    int idleSeconds = 60;
    int starts = 20;
    int outageSeconds = 120;
    int settleSeconds = 10;
    int longOutageSeconds = 0; // the long-outage run instead of the standard one when > 0
    int moduleReportMs = 1000; // each gun's live data once per this time; 0: every gun every tick
};

constexpr int kDefaultLongOutageSeconds = 600;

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
    bool longOutagePhase();
    bool startEveryGun(int from);
    // Bytes of the station's largest write-ahead log now; its file name in *file.
    qint64 largestWal(QString *file = nullptr) const;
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
               QJsonObject{
                   {QStringLiteral("transactionId"), transactionId},
                   {QStringLiteral("idTagInfo"), QJsonObject{{QStringLiteral("status"), QStringLiteral("Accepted")}}}});
    m_cs.reply(QStringLiteral("StopTransaction"),
               QJsonObject{
                   {QStringLiteral("idTagInfo"), QJsonObject{{QStringLiteral("status"), QStringLiteral("Accepted")}}}});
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
        || !m_station.setValues(QStringLiteral("ocpp_key_DC.ini"),
                                {{"MeterValueSampleInterval", m_opt.longOutageSeconds > 0 ? "1" : "2"}}))
        return fail(QStringLiteral("cannot write the setting files"));
    // Samples stored during the outage are to be replayed, not thrown away.
    const QString dcFile = QStringLiteral("../setting/sys_param_DC.ini");
    if (!m_station.tree().writeFile(dcFile,
                                    m_station.tree().readFile(dcFile) + "\n[OCPP16]\nofflineMetervaluesSendEnable=1\n"))
        return fail(QStringLiteral("cannot write the setting files"));
    const QString why = m_cs.start(m_csPort);
    if (!why.isEmpty())
        return fail(why);
    configureAnswers(1000);
    for (int g = 1; g <= kGuns; ++g)
        m_module.plug(g, true);
    m_module.setReportMs(m_opt.moduleReportMs);
    m_result.insert(QStringLiteral("moduleReportMs"), m_opt.moduleReportMs);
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
    say(QStringLiteral("BootNotification accepted -> last first StatusNotification: %1 ms")
            .arg(lastStatusAt - bootAt, 0, 'f', 0));
    return true;
}

bool StationBench::idlePhase()
{
    say(QStringLiteral("settling %1 s, then measuring idle for %2 s").arg(m_opt.settleSeconds).arg(m_opt.idleSeconds));
    QThread::sleep(unsigned(m_opt.settleSeconds));
    const QString loadBefore = bench::loadAverage();
    const int fromLine = m_cs.lineCount();
    const qint64 consoleBefore = m_station.console().size();
    const bench::MachineSample ma = bench::sampleMachine();
    const bench::ProcessSample a = bench::sampleProcess(m_station.pid());
    const bench::ProcessSample selfA = bench::sampleProcess(::getpid());
    QThread::sleep(unsigned(m_opt.idleSeconds));
    const bench::ProcessSample b = bench::sampleProcess(m_station.pid());
    const bench::ProcessSample selfB = bench::sampleProcess(::getpid());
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
    // What could make the station work harder under the bench than outside
    // it: the bench's own cost (not in the station's figure), a console
    // echo, calls the station repeats, answers the central system refused.
    idle.insert(QStringLiteral("benchCpuPercentOfOneCore"), bench::compare(selfA, selfB, ma, mb).cpuPercentOfOneCore);
    idle.insert(QStringLiteral("consoleBytesPerSec"),
                w.seconds > 0 ? double(m_station.console().size() - consoleBefore) / w.seconds : 0.0);
    QJsonObject callsByAction;
    int refused = 0;
    for (const QJsonObject &o : m_cs.events(fromLine)) {
        const QString event = o.value(QStringLiteral("event")).toString();
        if (event == QLatin1String("call")) {
            const QString action = o.value(QStringLiteral("action")).toString();
            callsByAction.insert(action, callsByAction.value(action).toInt() + 1);
        } else if (event == QLatin1String("invalid") || event == QLatin1String("bad")) {
            ++refused;
        }
    }
    idle.insert(QStringLiteral("stationCalls"), callsByAction);
    idle.insert(QStringLiteral("refusedByCentralSystem"), refused);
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
            return fail(
                QStringLiteral("RemoteStartTransaction %1 on gun %2 not accepted: %3").arg(i).arg(gun).arg(why));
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
                .arg(i + 1)
                .arg(gun)
                .arg(answeredAt - sentAt, 0, 'f', 1)
                .arg(double(moduleAtUs) / 1000.0 - sentAt, 0, 'f', 1));

        // Stop it again so the gun is free for its next turn.
        const QJsonObject startTx =
            m_cs.waitCall(QStringLiteral("StartTransaction"), 60000, from, [gun](const QJsonObject &p) {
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
        const QJsonObject free =
            m_cs.waitCall(QStringLiteral("StatusNotification"), 60000, stopFrom, [gun](const QJsonObject &p) {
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

bool StationBench::startEveryGun(int from)
{
    for (int gun = 1; gun <= kGuns; ++gun) {
        configureAnswers(2000 + gun);
        // A gun stopped a moment ago may still be finishing its last charge.
        const bool accepted = eventually(
            [&] {
                const QJsonObject a =
                    m_cs.call(QStringLiteral("RemoteStartTransaction"),
                              QJsonObject{{QStringLiteral("connectorId"), gun},
                                          {QStringLiteral("idTag"), QStringLiteral("OUTAGE-%1").arg(gun)}},
                              20000);
                return a.value(QStringLiteral("status")).toString() == QLatin1String("Accepted");
            },
            30000, 1000);
        if (!accepted)
            return fail(QStringLiteral("outage charge on gun %1 not accepted").arg(gun));
        if (m_cs.waitCall(QStringLiteral("StartTransaction"), 60000, from,
                          [gun](const QJsonObject &p) { return p.value(QStringLiteral("connectorId")).toInt() == gun; })
                .isEmpty())
            return fail(QStringLiteral("no StartTransaction for gun %1").arg(gun));
    }
    return true;
}

qint64 StationBench::largestWal(QString *file) const
{
    qint64 largest = 0;
    const QDir dir(m_station.tree().path(QStringLiteral("../db")));
    for (const QFileInfo &f : dir.entryInfoList({QStringLiteral("*-wal")}, QDir::Files)) {
        if (f.size() > largest) {
            largest = f.size();
            if (file)
                *file = f.fileName();
        }
    }
    return largest;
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
    if (!startEveryGun(from))
        return false;
    // Every gun reports meter values while the central system is there.
    if (!eventually([&] { return m_cs.calls(QStringLiteral("MeterValues"), from).size() >= kGuns; }, 60000))
        return fail(QStringLiteral("no meter values before the outage"));
    eventually([&] { return storedMeterValues() == 0; }, 30000, 200);

    say(QStringLiteral("central system away for %1 s").arg(m_opt.outageSeconds));
    const int storedBefore = storedMeterValues();
    const double awayAt = wallMs();
    m_cs.stop();
    // Halfway through, every gun but the last is unplugged: those charges end
    // while the central system is away, and their samples and stops wait.
    QThread::msleep(unsigned(m_opt.outageSeconds) * 500u);
    for (int gun = 1; gun < kGuns; ++gun)
        m_module.plug(gun, false);
    QThread::msleep(unsigned(m_opt.outageSeconds) * 500u);
    const int storedAtReturn = storedMeterValues();
    const int stored = storedAtReturn - storedBefore;
    const int restartLine = m_cs.lineCount();
    const double backAt = wallMs();
    const QString why = m_cs.start(m_csPort);
    if (!why.isEmpty())
        return fail(why);
    configureAnswers(3000);
    say(QStringLiteral("central system back; %1 samples stored while it was away (%2 before)")
            .arg(stored)
            .arg(storedBefore));
    if (m_cs.waitCall(QStringLiteral("BootNotification"), 120000, restartLine).isEmpty())
        return fail(QStringLiteral("no BootNotification after the outage"));

    // Samples taken before the central system came back, as it received them.
    struct Replay {
        int received = 0;
        std::set<QString> distinct; // all samples taken before the return
        std::set<QString> ofOutage; // those taken while it was away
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
    // The charges ended during the outage: when their StopTransactions came
    // after the return, and the StatusNotifications sent while the samples drained.
    eventually([&] { return int(m_cs.calls(QStringLiteral("StopTransaction"), restartLine).size()) >= kGuns - 1; },
               5 * 60000, 200);
    double firstStopAt = 0;
    double lastStopAt = 0;
    int stops = 0;
    int statusDuringDrain = 0;
    // The guns unplugged while the central system was away owe a status at
    // the return: from the login to the first StatusNotification of each
    // that no longer says Charging, and whether it beat the drain's end.
    double loginAt = 0;
    std::map<int, double> unpluggedReportedAt;
    for (const QJsonObject &o : m_cs.events(restartLine)) {
        if (o.value(QStringLiteral("event")).toString() != QLatin1String("call"))
            continue;
        const QString action = o.value(QStringLiteral("action")).toString();
        const double t = o.value(QStringLiteral("t")).toDouble();
        if (action == QLatin1String("BootNotification") && loginAt == 0) {
            loginAt = t;
        } else if (action == QLatin1String("StopTransaction")) {
            ++stops;
            if (firstStopAt == 0)
                firstStopAt = t;
            lastStopAt = t;
        } else if (action == QLatin1String("StatusNotification")) {
            if (t >= r.firstAt && t <= r.lastAt)
                ++statusDuringDrain;
            const QJsonObject p = o.value(QStringLiteral("params")).toObject();
            const int gun = p.value(QStringLiteral("connectorId")).toInt();
            if (gun >= 1 && gun < kGuns && p.value(QStringLiteral("status")).toString() != QLatin1String("Charging"))
                unpluggedReportedAt.emplace(gun, t);
        }
    }
    double lastUnpluggedReportAt = 0;
    for (const auto &g : unpluggedReportedAt)
        lastUnpluggedReportAt = std::max(lastUnpluggedReportAt, g.second);
    const bool allUnpluggedReported = int(unpluggedReportedAt.size()) == kGuns - 1;
    QJsonObject replay{{QStringLiteral("endedDuringOutage"), kGuns - 1},
                       {QStringLiteral("stopTransactions"), stops},
                       {QStringLiteral("firstStopAfterReturnMs"), firstStopAt > 0 ? firstStopAt - backAt : -1.0},
                       {QStringLiteral("lastStopAfterReturnMs"), lastStopAt > 0 ? lastStopAt - backAt : -1.0},
                       {QStringLiteral("statusNotificationsDuringDrain"), statusDuringDrain},
                       {QStringLiteral("unpluggedGunsReported"), int(unpluggedReportedAt.size())},
                       {QStringLiteral("returnToBootNotificationMs"), loginAt > 0 ? loginAt - backAt : -1.0},
                       {QStringLiteral("loginToLastUnpluggedStatusMs"),
                        allUnpluggedReported && loginAt > 0 ? lastUnpluggedReportAt - loginAt : -1.0},
                       {QStringLiteral("unpluggedStatusBeforeDrainEnd"),
                        allUnpluggedReported && r.lastAt > 0 && lastUnpluggedReportAt <= r.lastAt},
                       {QStringLiteral("outageSeconds"), m_opt.outageSeconds},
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

namespace {

bool isCallOf(const QJsonObject &o, const char *action)
{
    return o.value(QStringLiteral("event")).toString() == QLatin1String("call")
           && o.value(QStringLiteral("action")).toString() == QLatin1String(action);
}

// The first sample of a MeterValues call the central system received.
struct MeterSample {
    int gun = 0;
    QString stamp;
    int64_t takenMs = 0;
    QString context;
};

bool meterSampleOf(const QJsonObject &event, MeterSample *out)
{
    if (!isCallOf(event, "MeterValues"))
        return false;
    const QJsonObject p = event.value(QStringLiteral("params")).toObject();
    const QJsonObject mv = p.value(QStringLiteral("meterValue")).toArray().first().toObject();
    const QString stamp = mv.value(QStringLiteral("timestamp")).toString();
    const QDateTime taken = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    if (!taken.isValid())
        return false;
    out->gun = p.value(QStringLiteral("connectorId")).toInt();
    out->stamp = stamp;
    out->takenMs = taken.toMSecsSinceEpoch();
    out->context = mv.value(QStringLiteral("sampledValue"))
                       .toArray()
                       .first()
                       .toObject()
                       .value(QStringLiteral("context"))
                       .toString();
    return true;
}

// A key's value in a key file's text (quotes kept); empty when missing.
QByteArray keyValue(const QByteArray &ini, const QByteArray &key)
{
    for (const QByteArray &line : ini.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.startsWith(key + '='))
            return l.mid(key.size() + 1).trimmed();
    }
    return QByteArray();
}

// Per connector, the rows of the station's meter-value store (read-only).
std::map<int, int> storedPerGun(const QString &file)
{
    std::map<int, int> out;
    const QString name = QStringLiteral("bench_per_gun");
    {
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT connectorId, count(*) FROM MeterValues_req GROUP BY connectorId")))
                while (q.next())
                    out[q.value(0).toInt()] = q.value(1).toInt();
            q.finish();
            db.close();
        }
    }
    return out;
}

} // namespace

bool StationBench::longOutagePhase()
{
    const int sampleSeconds = 1;
    say(QStringLiteral("long outage: a charge on every gun, samples every %1 s").arg(sampleSeconds));
    const int from = m_cs.lineCount();
    if (!startEveryGun(from))
        return false;
    // Every gun sampling steadily before the outage: what it owes is then
    // one sample per interval all through.
    auto periodicPerGun = [&] {
        std::map<int, int> n;
        for (const QJsonObject &e : m_cs.events(from)) {
            MeterSample m;
            if (meterSampleOf(e, &m) && m.context == QLatin1String("Sample.Periodic"))
                ++n[m.gun];
        }
        int least = INT_MAX;
        for (int gun = 1; gun <= kGuns; ++gun)
            least = qMin(least, n[gun]);
        return least;
    };
    if (!eventually([&] { return periodicPerGun() >= 3; }, 60000, 200))
        return fail(QStringLiteral("no periodic meter values of every gun before the outage"));
    eventually([&] { return storedMeterValues() == 0; }, 30000, 200);
    // Every gun charging with the central system there: the station's cost
    // of the charging passes, the records and the samples.
    const bench::MachineSample ca = bench::sampleMachine();
    const bench::ProcessSample cpa = bench::sampleProcess(m_station.pid());
    QThread::msleep(unsigned(kChargingWindowMs));
    const bench::Window chargingWindow =
        bench::compare(cpa, bench::sampleProcess(m_station.pid()), ca, bench::sampleMachine());
    say(QStringLiteral("%1 guns charging: %2 % of one core, %3 wake-ups/s (%4 per gun)")
            .arg(kGuns)
            .arg(chargingWindow.cpuPercentOfOneCore, 0, 'f', 2)
            .arg(chargingWindow.wakeupsPerSec, 0, 'f', 1)
            .arg(chargingWindow.wakeupsPerSec / kGuns, 0, 'f', 1));
    QJsonObject chargingByName;
    for (const bench::ThreadRate &r : chargingWindow.byName)
        chargingByName.insert(r.name, r.wakeupsPerSec);
    const QString storeFile = m_station.tree().path(QStringLiteral("../db/ocpp16_metervalue.db"));
    const std::map<int, int> before = storedPerGun(storeFile);

    // The outage, timed on the wall clock; the logs' sizes are looked at
    // every second. What each gun owes is counted afterwards from the
    // module's charging spans over the outage's wall time.
    say(QStringLiteral("central system away for %1 s").arg(m_opt.longOutageSeconds));
    m_cs.stop();
    const double awayAt = wallMs();
    const bench::MachineSample ma = bench::sampleMachine();
    const bench::ProcessSample pa = bench::sampleProcess(m_station.pid());
    qint64 peakWal = 0;
    QString peakWalFile;
    auto lookAtWal = [&] {
        QString file;
        const qint64 size = largestWal(&file);
        if (size > peakWal) {
            peakWal = size;
            peakWalFile = file;
        }
    };
    const double outageMs = m_opt.longOutageSeconds * 1000.0;
    for (double left = outageMs; left > 0; left = outageMs - (wallMs() - awayAt)) {
        QThread::msleep(unsigned(qMin(1000.0, left)) + 1);
        lookAtWal();
    }
    const bench::ProcessSample pb = bench::sampleProcess(m_station.pid());
    const bench::MachineSample mb = bench::sampleMachine();
    const bench::Window outageWindow = bench::compare(pa, pb, ma, mb);
    const std::map<int, int> atReturn = storedPerGun(storeFile);
    const qint64 peakWalOutage = peakWal;

    const int restartLine = m_cs.lineCount();
    const double backAt = wallMs();
    const QString why = m_cs.start(m_csPort);
    if (!why.isEmpty())
        return fail(why);
    configureAnswers(3000);
    int storedTotal = 0;
    for (int gun = 1; gun <= kGuns; ++gun) {
        const auto b = before.find(gun);
        const auto r = atReturn.find(gun);
        storedTotal += (r == atReturn.end() ? 0 : r->second) - (b == before.end() ? 0 : b->second);
    }
    say(QStringLiteral("central system back; %1 samples stored").arg(storedTotal));
    if (m_cs.waitCall(QStringLiteral("BootNotification"), 120000, restartLine).isEmpty())
        return fail(QStringLiteral("no BootNotification after the outage"));

    // The drain: samples taken while the central system was away, as it
    // receives them, per gun.
    struct Drain {
        std::map<int, std::set<QString>> perGun;
        int received = 0;
        int total = 0;
        double firstAt = 0;
        double lastAt = 0;
    };
    auto collect = [&] {
        Drain d;
        for (const QJsonObject &o : m_cs.events(restartLine)) {
            MeterSample m;
            if (!meterSampleOf(o, &m) || double(m.takenMs) < awayAt - 1000 || double(m.takenMs) >= backAt)
                continue;
            ++d.received;
            if (d.perGun[m.gun].insert(m.stamp + QLatin1Char('/') + m.context).second)
                ++d.total;
            const double t = o.value(QStringLiteral("t")).toDouble();
            if (d.firstAt == 0)
                d.firstAt = t;
            d.lastAt = t;
        }
        return d;
    };

    // In the middle of the drain gun 12 is stopped and started again: the
    // delay from the module's change to the StatusNotification reporting it.
    const int changedGun = kGuns;
    double stopStatusMs = -1;
    double startStatusMs = -1;
    bool changedDuringDrain = false;
    Drain d;
    eventually(
        [&] {
            d = collect();
            lookAtWal();
            return d.total * 2 >= storedTotal;
        },
        10 * 60000, 200);
    {
        const int stopLine = m_cs.lineCount();
        m_cs.call(QStringLiteral("RemoteStopTransaction"),
                  QJsonObject{{QStringLiteral("transactionId"), 2000 + changedGun}}, 10000);
        double moduleStoppedAt = 0;
        if (eventually([&] { return m_module.status(changedGun) != testsupport::ModuleModel::Charging; }, 30000, 5))
            moduleStoppedAt = wallMs();
        QJsonObject status;
        eventually(
            [&] {
                for (const QJsonObject &o : m_cs.events(stopLine)) {
                    const QJsonObject p = o.value(QStringLiteral("params")).toObject();
                    if (isCallOf(o, "StatusNotification")
                        && p.value(QStringLiteral("connectorId")).toInt() == changedGun
                        && p.value(QStringLiteral("status")).toString() != QLatin1String("Charging")) {
                        status = o;
                        return true;
                    }
                }
                lookAtWal();
                return false;
            },
            60000, 20);
        if (moduleStoppedAt > 0 && !status.isEmpty())
            stopStatusMs = status.value(QStringLiteral("t")).toDouble() - moduleStoppedAt;
        eventually([&] { return m_module.status(changedGun) == testsupport::ModuleModel::Idle; }, 30000, 20);

        configureAnswers(4000);
        const int startLine = m_cs.lineCount();
        const bool accepted = eventually(
            [&] {
                const QJsonObject a = m_cs.call(QStringLiteral("RemoteStartTransaction"),
                                                QJsonObject{{QStringLiteral("connectorId"), changedGun},
                                                            {QStringLiteral("idTag"), QStringLiteral("DRAIN-START")}},
                                                20000);
                return a.value(QStringLiteral("status")).toString() == QLatin1String("Accepted");
            },
            30000, 500);
        double chargingAt = 0;
        if (accepted
            && eventually([&] { return m_module.status(changedGun) == testsupport::ModuleModel::Charging; }, 60000, 5))
            chargingAt = wallMs();
        status = QJsonObject();
        eventually(
            [&] {
                for (const QJsonObject &o : m_cs.events(startLine)) {
                    const QJsonObject p = o.value(QStringLiteral("params")).toObject();
                    if (isCallOf(o, "StatusNotification")
                        && p.value(QStringLiteral("connectorId")).toInt() == changedGun
                        && p.value(QStringLiteral("status")).toString() == QLatin1String("Charging")) {
                        status = o;
                        return true;
                    }
                }
                lookAtWal();
                return false;
            },
            60000, 20);
        if (chargingAt > 0 && !status.isEmpty())
            startStatusMs = status.value(QStringLiteral("t")).toDouble() - chargingAt;
        d = collect();
        changedDuringDrain = d.total < storedTotal;
    }

    // Over when every stored sample arrived, or nothing came for a minute.
    int lastCount = -1;
    double lastProgress = wallMs();
    eventually(
        [&] {
            d = collect();
            lookAtWal();
            if (d.total != lastCount) {
                lastCount = d.total;
                lastProgress = wallMs();
            }
            return d.total >= storedTotal || wallMs() - lastProgress > 60000;
        },
        30 * 60000, 500);
    const int leftInStore = storedMeterValues();
    const double drainSeconds = (d.lastAt - d.firstAt) / 1000.0;

    // Per gun and context, the stamps of the samples the central system
    // received from a line on.
    struct Stamps {
        std::map<int, std::vector<int64_t>> periodic;
        std::map<int, std::vector<int64_t>> clock;
    };
    auto stampsFrom = [&](int line) {
        Stamps st;
        for (const QJsonObject &e : m_cs.events(line)) {
            MeterSample m;
            if (!meterSampleOf(e, &m))
                continue;
            if (m.context == QLatin1String("Sample.Periodic"))
                st.periodic[m.gun].push_back(m.takenMs);
            else if (m.context == QLatin1String("Sample.Clock"))
                st.clock[m.gun].push_back(m.takenMs);
        }
        return st;
    };
    // What the outage owed is checked against every sample received over the
    // whole run, live or replayed, so a sample sent live just before the
    // outage counts; "replayed" are those of the owed ones received after
    // the return.
    Stamps whole = stampsFrom(0);
    Stamps afterReturn = stampsFrom(restartLine);
    // Clock-aligned instants count from the station's local midnight.
    const QByteArray keys = m_station.tree().readFile(QStringLiteral("../setting/ocpp_key_DC.ini"));
    const int alignedSeconds = keyValue(keys, "MeterValuesAlignedData").isEmpty()
                                   ? 0
                                   : qMax(0, keyValue(keys, "ClockAlignedDataInterval").toInt());
    const int64_t midnightMs = QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch();
    const int64_t windowFrom = int64_t(awayAt);
    const int64_t windowTo = int64_t(backAt);
    // The station sees a charge begin up to a report period late and
    // samples on a 1 s timer.
    const int64_t seeLateMs = m_opt.moduleReportMs + 1000;

    QJsonArray perGun;
    bench::SampleTally total;
    int replayedTotal = 0;
    for (int gun = 1; gun <= kGuns; ++gun) {
        std::vector<bench::EnergySpan> spans;
        for (const testsupport::ModuleModel::ChargingSpan &c : m_module.chargingSpans(gun))
            spans.push_back(bench::EnergySpan{c.fromUs / 1000, c.toUs / 1000});
        const std::vector<int64_t> &first = whole.periodic[gun];
        const int64_t anchor = first.empty() ? 0 : *std::min_element(first.begin(), first.end());
        // Periodic and clock-aligned samples of the gun, summed.
        auto tally = [&](Stamps &st) {
            bench::SampleTally t = bench::countSamples(spans, windowFrom, windowTo, sampleSeconds * 1000, anchor,
                                                       sampleSeconds * 1000 + seeLateMs, st.periodic[gun]);
            if (alignedSeconds > 0) {
                const bench::SampleTally c = bench::countSamples(spans, windowFrom, windowTo, alignedSeconds * 1000,
                                                                 midnightMs, seeLateMs, st.clock[gun]);
                t.expected += c.expected;
                t.received += c.received;
                t.distinct += c.distinct;
                t.lost += c.lost;
                t.sentTwice += c.sentTwice;
                t.missingMs.insert(t.missingMs.end(), c.missingMs.begin(), c.missingMs.end());
            }
            return t;
        };
        const bench::SampleTally t = tally(whole);
        const int replayed = tally(afterReturn).distinct;
        // Where the lost ones were: seconds from the start of the outage.
        QJsonArray missing;
        for (int64_t m : t.missingMs)
            missing.append(double(m - windowFrom) / 1000.0);
        const auto b = before.find(gun);
        const auto r = atReturn.find(gun);
        const int stored = (r == atReturn.end() ? 0 : r->second) - (b == before.end() ? 0 : b->second);
        replayedTotal += replayed;
        total.expected += t.expected;
        total.lost += t.lost;
        total.sentTwice += t.sentTwice;
        perGun.append(QJsonObject{{QStringLiteral("gun"), gun},
                                  {QStringLiteral("expected"), t.expected},
                                  {QStringLiteral("stored"), stored},
                                  {QStringLiteral("replayed"), replayed},
                                  {QStringLiteral("received"), t.received},
                                  {QStringLiteral("lost"), t.lost},
                                  {QStringLiteral("sentTwice"), t.sentTwice},
                                  {QStringLiteral("lostAtSeconds"), missing}});
    }
    QJsonObject o{{QStringLiteral("outageSeconds"), m_opt.longOutageSeconds},
                  {QStringLiteral("sampleSeconds"), sampleSeconds},
                  {QStringLiteral("perGun"), perGun},
                  {QStringLiteral("outageWallSeconds"), (backAt - awayAt) / 1000.0},
                  {QStringLiteral("clockAlignedSeconds"), alignedSeconds},
                  {QStringLiteral("expected"), total.expected},
                  {QStringLiteral("stored"), storedTotal},
                  {QStringLiteral("replayed"), replayedTotal},
                  {QStringLiteral("received"), d.received},
                  {QStringLiteral("lost"), total.lost},
                  {QStringLiteral("sentTwice"), total.sentTwice},
                  {QStringLiteral("leftInStore"), leftInStore},
                  {QStringLiteral("chargingCpuPercentOfOneCore"), chargingWindow.cpuPercentOfOneCore},
                  {QStringLiteral("chargingWakeupsPerSec"), chargingWindow.wakeupsPerSec},
                  {QStringLiteral("chargingWakeupsPerSecPerGun"), chargingWindow.wakeupsPerSec / kGuns},
                  {QStringLiteral("chargingWakeupsByThreadName"), chargingByName},
                  {QStringLiteral("chargingMachineBusyPercent"), chargingWindow.machineBusyPercent},
                  {QStringLiteral("outageCpuPercentOfOneCore"), outageWindow.cpuPercentOfOneCore},
                  {QStringLiteral("outageMachineBusyPercent"), outageWindow.machineBusyPercent},
                  {QStringLiteral("peakWalBytesOutage"), double(peakWalOutage)},
                  {QStringLiteral("peakWalBytes"), double(peakWal)},
                  {QStringLiteral("peakWalFile"), peakWalFile},
                  {QStringLiteral("drainSeconds"), drainSeconds},
                  {QStringLiteral("returnToDrainEndSeconds"), d.lastAt > 0 ? (d.lastAt - backAt) / 1000.0 : 0.0},
                  {QStringLiteral("drainSamplesPerSec"), drainSeconds > 0 ? double(d.total) / drainSeconds : 0.0},
                  {QStringLiteral("statusAfterStopMs"), stopStatusMs},
                  {QStringLiteral("statusAfterStartMs"), startStatusMs},
                  {QStringLiteral("gunChangedDuringDrain"), changedDuringDrain}};
    m_result.insert(QStringLiteral("longOutage"), o);
    return true;
}

int StationBench::run()
{
    m_result.insert(QStringLiteral("date"), QDateTime::currentDateTime().toString(Qt::ISODate));
    m_result.insert(QStringLiteral("guns"), kGuns);
    m_result.insert(QStringLiteral("cpus"), bench::cpuCount());
    m_result.insert(QStringLiteral("loadAverageAtStart"), bench::loadAverage());
    const bool ok = m_opt.longOutageSeconds > 0
                        ? startAll() && bootPhase() && longOutagePhase()
                        : startAll() && bootPhase() && idlePhase() && startPhase() && outagePhase();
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
        const QString &a = args.at(i);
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
        } else if (a == QLatin1String("--module-report-ms") && !next.isEmpty() && next.toInt() >= 0) {
            o.moduleReportMs = next.toInt();
            ++i;
        } else if (a == QLatin1String("--long-outage")) {
            o.longOutageSeconds = kDefaultLongOutageSeconds;
            if (next.toInt() > 0) {
                o.longOutageSeconds = next.toInt();
                ++i;
            }
        } else {
            std::fprintf(stderr, "usage: tcu-bench [--json FILE] [--idle-seconds N] [--starts N] [--outage-seconds N] "
                                 "[--station EXECUTABLE] [--module-report-ms N]\n"
                                 "       tcu-bench --long-outage [SECONDS] [--json FILE] [--station EXECUTABLE] "
                                 "[--module-report-ms N]\n");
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
