/*
 * Condenses benchmark measurements into statistics and delivers the collected result in two forms,
 * a console table and a JSON file. An array of samples becomes an object with its count, extremes
 * and percentiles, and such an object is later formatted into a single table row. The table is
 * driven by the keys present in the result, so a run that measured only part of the programme
 * still prints what it has. Inside a printed section a missing key falls back to 0, false or empty
 * text. Targets in the right-hand column are fixed text: nothing here compares a value with them.
 */
#include "BenchReport.h"

#include <QFile>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace bench {

namespace {

// Nearest-rank percentile: the result is a measured value, never an interpolated one. The input
// must be sorted in ascending order. With 4 values and p = 0.5 the rank is 2, the lower of the two
// middle values; with 5 values ceil(2.5) gives 3, the middle one. For 12 values and p = 0.9,
// ceil(10.8) is 11, which is index 10.
double rank(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t n = size_t(std::ceil(p * double(sorted.size())));
    // The rank is held between 1 and the size before 1 is taken off, so p = 0 gives the first
    // element and no rank can index past the last.
    return sorted[std::min(sorted.size(), std::max<size_t>(n, 1)) - 1];
}

// The label is padded to 44 characters and the value to 28; longer text is not cut but pushes the
// rest of its line to the right.
void row(const char *what, const QString &value, const char *target = "")
{
    std::printf("  %-44s %-28s %s\n", what, qPrintable(value), target);
}

// Fixed notation keeps large numbers out of exponent form.
QString num(double v, int decimals = 1) { return QString::number(v, 'f', decimals); }

// Expects an object built by summary; an empty one gives 0.0 / 0.0 / 0.0 / 0.0.
QString latency(const QJsonObject &s)
{
    return QStringLiteral("%1 / %2 / %3 / %4")
        .arg(num(s.value(QStringLiteral("min")).toDouble()), num(s.value(QStringLiteral("median")).toDouble()),
             num(s.value(QStringLiteral("p90")).toDouble()), num(s.value(QStringLiteral("max")).toDouble()));
}

} // namespace

// The sorting is done on a copy, so the values entry keeps the order of the input. For 30, 10, 20
// the result is count 3, min 10, median 20, p90 30 and max 30. An element that is not a number
// counts as 0, and an empty array gives zeros for all the statistics.
QJsonObject summary(const QJsonArray &values)
{
    std::vector<double> v;
    for (const QJsonValue &x : values)
        v.push_back(x.toDouble());
    std::sort(v.begin(), v.end());
    return QJsonObject{{QStringLiteral("count"), int(v.size())},
                       {QStringLiteral("min"), v.empty() ? 0.0 : v.front()},
                       {QStringLiteral("median"), rank(v, 0.5)},
                       {QStringLiteral("p90"), rank(v, 0.9)},
                       {QStringLiteral("max"), v.empty() ? 0.0 : v.back()},
                       {QStringLiteral("values"), values}};
}

void printTable(const QJsonObject &r)
{
    // A missing key yields an empty object, and the isEmpty test further down then drops the whole
    // section.
    const QJsonObject idle = r.value(QStringLiteral("idle")).toObject();
    const QJsonObject replay = r.value(QStringLiteral("offlineReplay")).toObject();
    std::printf("\nStation benchmark, %d guns, %s (%d CPUs, load %s at start, %s at end)\n",
                r.value(QStringLiteral("guns")).toInt(), qPrintable(r.value(QStringLiteral("date")).toString()),
                r.value(QStringLiteral("cpus")).toInt(),
                qPrintable(r.value(QStringLiteral("loadAverageAtStart")).toString()),
                qPrintable(r.value(QStringLiteral("loadAverageAtEnd")).toString()));
    if (r.contains(QStringLiteral("moduleReportMs"))) {
        // A positive interval is printed as it is; 0 is shown as the mode in which all guns report
        // together every 200 ms.
        const int ms = r.value(QStringLiteral("moduleReportMs")).toInt();
        row("module reports each gun every (ms)",
            ms > 0 ? QString::number(ms) : QStringLiteral("200, all guns at once"));
    }
    if (!idle.isEmpty()) {
        row("idle window (s)", num(idle.value(QStringLiteral("seconds")).toDouble(), 0));
        row("idle CPU (% of one core)", num(idle.value(QStringLiteral("cpuPercentOfOneCore")).toDouble(), 2), "<= 2");
        row("thread wake-ups per second (all threads)", num(idle.value(QStringLiteral("wakeupsPerSec")).toDouble()),
            "<= 300");
        // The target applies to the first figure, the current RSS; the peak is given for
        // comparison.
        row("RSS / peak RSS (MB)",
            num(idle.value(QStringLiteral("rssMB")).toDouble()) + QStringLiteral(" / ")
                + num(idle.value(QStringLiteral("peakRssMB")).toDouble()),
            "RSS <= 55");
        row("machine busy during the window (% all cores)",
            num(idle.value(QStringLiteral("machineBusyPercent")).toDouble()));
        row("the bench's own CPU, not counted (% of one core)",
            num(idle.value(QStringLiteral("benchCpuPercentOfOneCore")).toDouble(), 2));
        row("station console output (bytes per second)",
            num(idle.value(QStringLiteral("consoleBytesPerSec")).toDouble()));
        QStringList calls;
        const QJsonObject byAction = idle.value(QStringLiteral("stationCalls")).toObject();
        // QJsonObject iterates in key order, so the actions come out sorted by name and two runs
        // are easy to compare.
        for (auto it = byAction.begin(); it != byAction.end(); ++it)
            calls << QStringLiteral("%1 %2").arg(it.key()).arg(it.value().toInt());
        row("station calls in the window / refused",
            (calls.isEmpty() ? QStringLiteral("none") : calls.join(QStringLiteral(", "))) + QStringLiteral(" / ")
                + QString::number(idle.value(QStringLiteral("refusedByCentralSystem")).toInt()));
        for (const auto &t : idle.value(QStringLiteral("wakeupsByThreadName")).toArray()) {
            const QJsonObject o = t.toObject();
            const double rate = o.value(QStringLiteral("wakeupsPerSec")).toDouble();
            // Thread names that wake less than once in two seconds are left out to keep the list
            // short. The total printed above is a value of its own and does not shrink by them.
            if (rate < 0.5)
                continue;
            std::printf("      %-18s x%-3d %8.1f /s\n", qPrintable(o.value(QStringLiteral("name")).toString()),
                        o.value(QStringLiteral("threads")).toInt(), rate);
        }
    }
    if (r.contains(QStringLiteral("bootToAllStatusMs")))
        row("boot accepted -> all StatusNotifications (ms)",
            num(r.value(QStringLiteral("bootToAllStatusMs")).toDouble(), 0), "<= 2000");
    if (r.contains(QStringLiteral("remoteStartToCallResultMs")))
        row("RemoteStart -> CALLRESULT min/med/p90/max ms",
            latency(r.value(QStringLiteral("remoteStartToCallResultMs")).toObject()), "median <= 10");
    if (r.contains(QStringLiteral("remoteStartToModuleStartMs")))
        row("RemoteStart -> 0x09 min/med/p90/max ms",
            latency(r.value(QStringLiteral("remoteStartToModuleStartMs")).toObject()), "median <= 30, p90 <= 60");
    if (!replay.isEmpty()) {
        row("offline replay (samples per second)", num(replay.value(QStringLiteral("samplesPerSec")).toDouble()),
            ">= 20");
        // Samples not yet replayed would look lost, so the loss is given as a number only when the
        // replay is marked complete.
        row("samples of the outage stored / replayed / lost",
            QStringLiteral("%1 / %2 / %3")
                .arg(replay.value(QStringLiteral("storedDuringOutage")).toInt())
                .arg(replay.value(QStringLiteral("replayedOfOutage")).toInt())
                .arg(replay.value(QStringLiteral("complete")).toBool()
                         ? QString::number(replay.value(QStringLiteral("lost")).toInt())
                         : QStringLiteral("n/a, replay unfinished")),
            "lost = 0");
        row("drain time (s)", num(replay.value(QStringLiteral("replaySeconds")).toDouble()));
        row("charges ended in the outage / StopTransactions after the return",
            QStringLiteral("%1 / %2")
                .arg(replay.value(QStringLiteral("endedDuringOutage")).toInt())
                .arg(replay.value(QStringLiteral("stopTransactions")).toInt()));
        // Stored in milliseconds and shown in seconds: 12340 prints as 12.3.
        row("return -> BootNotification (s)",
            num(replay.value(QStringLiteral("returnToBootNotificationMs")).toDouble() / 1000.0));
        row("return -> first / last StopTransaction (s)",
            num(replay.value(QStringLiteral("firstStopAfterReturnMs")).toDouble() / 1000.0) + QStringLiteral(" / ")
                + num(replay.value(QStringLiteral("lastStopAfterReturnMs")).toDouble() / 1000.0),
            "last <= 20");
        row("StatusNotifications during the drain",
            QString::number(replay.value(QStringLiteral("statusNotificationsDuringDrain")).toInt()));
        // Count and delay share one row, and the suffix tells whether the reports came before the
        // replay had finished.
        row("unplugged guns reported / login -> last (ms)",
            QStringLiteral("%1 / %2%3")
                .arg(replay.value(QStringLiteral("unpluggedGunsReported")).toInt())
                .arg(num(replay.value(QStringLiteral("loginToLastUnpluggedStatusMs")).toDouble(), 0))
                .arg(replay.value(QStringLiteral("unpluggedStatusBeforeDrainEnd")).toBool()
                         ? QStringLiteral(" (before the drain's end)")
                         : QStringLiteral(" (not before the drain's end)")),
            "11, <= 2000");
    }
    const QJsonObject lo = r.value(QStringLiteral("longOutage")).toObject();
    if (!lo.isEmpty()) {
        row("long outage (s), wall time (s), samples every (s)",
            QStringLiteral("%1, %2, %3")
                .arg(lo.value(QStringLiteral("outageSeconds")).toInt())
                .arg(num(lo.value(QStringLiteral("outageWallSeconds")).toDouble()))
                .arg(lo.value(QStringLiteral("sampleSeconds")).toInt()));
        // Shown only for an interval above 0, because these samples then add to the expected
        // counts below.
        if (lo.value(QStringLiteral("clockAlignedSeconds")).toInt() > 0)
            row("clock-aligned samples every (s), counted too",
                QString::number(lo.value(QStringLiteral("clockAlignedSeconds")).toInt()));
        for (const auto &g : lo.value(QStringLiteral("perGun")).toArray()) {
            const QJsonObject o = g.toObject();
            std::printf("      gun %2d: expected %5d  stored %5d  replayed %5d  lost %4d  sent twice %4d\n",
                        o.value(QStringLiteral("gun")).toInt(), o.value(QStringLiteral("expected")).toInt(),
                        o.value(QStringLiteral("stored")).toInt(), o.value(QStringLiteral("replayed")).toInt(),
                        o.value(QStringLiteral("lost")).toInt(), o.value(QStringLiteral("sentTwice")).toInt());
        }
        // These totals are read from the result, not added up from the gun lines above, so the two
        // can be checked against each other.
        row("samples expected / stored / replayed / lost / sent twice",
            QStringLiteral("%1 / %2 / %3 / %4 / %5")
                .arg(lo.value(QStringLiteral("expected")).toInt())
                .arg(lo.value(QStringLiteral("stored")).toInt())
                .arg(lo.value(QStringLiteral("replayed")).toInt())
                .arg(lo.value(QStringLiteral("lost")).toInt())
                .arg(lo.value(QStringLiteral("sentTwice")).toInt()),
            "lost = 0");
        row("CPU during the outage (% of one core)",
            num(lo.value(QStringLiteral("outageCpuPercentOfOneCore")).toDouble(), 2), "<= 10");
        // Bytes are divided by 1048576, so 8388608 prints as 8.00, just within the limit. The name
        // of the log file follows the second figure.
        row("peak write-ahead log, outage / all (MB)",
            num(lo.value(QStringLiteral("peakWalBytesOutage")).toDouble() / 1048576.0, 2) + QStringLiteral(" / ")
                + num(lo.value(QStringLiteral("peakWalBytes")).toDouble() / 1048576.0, 2) + QStringLiteral(" ")
                + lo.value(QStringLiteral("peakWalFile")).toString(),
            "<= 8");
        row("drain (samples per second)", num(lo.value(QStringLiteral("drainSamplesPerSec")).toDouble()), ">= 100");
        // The second span starts at the return, so it also covers the wait before the first
        // drained sample.
        row("drain time, first to last / from the return (s)",
            num(lo.value(QStringLiteral("drainSeconds")).toDouble()) + QStringLiteral(" / ")
                + num(lo.value(QStringLiteral("returnToDrainEndSeconds")).toDouble()),
            "<= 90");
        // The suffix matters when runs are compared: a delay measured while samples are being
        // replayed is taken under a different load from one measured afterwards.
        row("StatusNotification after a stop / a start (ms)",
            num(lo.value(QStringLiteral("statusAfterStopMs")).toDouble(), 0) + QStringLiteral(" / ")
                + num(lo.value(QStringLiteral("statusAfterStartMs")).toDouble(), 0)
                + (lo.value(QStringLiteral("gunChangedDuringDrain")).toBool() ? QStringLiteral(" (during the drain)")
                                                                              : QStringLiteral(" (after the drain)")),
            "<= 2000");
    }
    if (r.contains(QStringLiteral("peakRssMBAtEnd")))
        row("peak RSS at the end (MB)", num(r.value(QStringLiteral("peakRssMBAtEnd")).toDouble()));
    // Printed last, so the failure stands below whatever rows the run managed to produce.
    if (r.contains(QStringLiteral("failure")))
        std::printf("  FAILED: %s\n", qPrintable(r.value(QStringLiteral("failure")).toString()));
    // Pushes the table out at once even when stdout is a pipe or a file and therefore fully
    // buffered.
    std::fflush(stdout);
}

// An existing file at the path is replaced. The result is false if the file cannot be opened or if
// write reports an error, which it does with -1; even an empty object gives some text, so a
// successful write has a positive count.
bool writeJson(const QJsonObject &result, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(QJsonDocument(result).toJson(QJsonDocument::Indented)) > 0;
}

} // namespace bench
