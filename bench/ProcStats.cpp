/*
 * Turns the counters of /proc into rates over a stretch of time. Process and machine samples hold
 * running totals, which say little alone; compare subtracts an earlier pair from a later one and
 * divides by the time between. Nothing is kept between calls, so the caller holds the samples and
 * passes them in order of time. A file that cannot be read becomes empty text, which parses to
 * zeros or to a process sample with ok unset.
 */
#include "ProcStats.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <unistd.h>

namespace bench {

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The number after "key:" in a /proc status text.
uint64_t statusValue(const QByteArray &text, const QByteArray &key)
{
    // The key must open the line and be followed by the colon, so voluntary_ctxt_switches does not
    // match the nonvoluntary_ctxt_switches line. A unit is dropped: "VmRSS:   1234 kB" is
    // simplified to "1234 kB", and the first part gives 1234.
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith(key + ':'))
            continue;
        const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
        return parts.isEmpty() ? 0 : parts.first().toULongLong();
    }
    return 0;
}

int64_t monotonicUs()
{
    // The steady clock keeps a change of the wall clock from bending the interval that compare
    // divides by.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ProcessSample sampleProcess(pid_t pid)
{
    ProcessSample s;
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    const QByteArray stat = readAll(base + QStringLiteral("/stat"));
    // The command name may hold blanks: the fields start after its ')'.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return s;
    const QList<QByteArray> f = stat.mid(close + 2).split(' ');
    // Field 14 (utime) and 15 (stime) of the whole line are 11 and 12 here.
    if (f.size() < 13)
        return s;
    s.atUs = monotonicUs();
    s.cpuTicks = f.at(11).toULongLong() + f.at(12).toULongLong();
    const QByteArray status = readAll(base + QStringLiteral("/status"));
    s.rssKb = statusValue(status, "VmRSS");
    s.peakRssKb = statusValue(status, "VmHWM");
    const QStringList tids = QDir(base + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tids) {
        const QString dir = base + QStringLiteral("/task/") + tid;
        const QByteArray ts = readAll(dir + QStringLiteral("/status"));
        // A thread can end between the listing and this read; it is left out rather than entered
        // with zero counts.
        if (ts.isEmpty())
            continue;
        ThreadStats t;
        t.name = QString::fromLocal8Bit(readAll(dir + QStringLiteral("/comm"))).trimmed();
        t.voluntary = statusValue(ts, "voluntary_ctxt_switches");
        t.involuntary = statusValue(ts, "nonvoluntary_ctxt_switches");
        s.threads.insert(tid.toInt(), t);
    }
    s.ok = true;
    return s;
}

MachineSample sampleMachine()
{
    MachineSample m;
    const QByteArray stat = readAll(QStringLiteral("/proc/stat"));
    const QByteArray first = stat.left(stat.indexOf('\n'));
    const QList<QByteArray> f = first.simplified().split(' ');
    // cpu user nice system idle iowait irq softirq steal ...
    for (int i = 1; i < f.size(); ++i) {
        // Columns 4 and 5 are time without work, so they count in total only: "cpu 10 0 5 80 5"
        // gives total 100 and busy 15.
        const uint64_t v = f.at(i).toULongLong();
        m.total += v;
        if (i != 4 && i != 5)
            m.busy += v;
    }
    return m;
}

QString loadAverage()
{
    const QList<QByteArray> f = readAll(QStringLiteral("/proc/loadavg")).simplified().split(' ');
    return f.size() >= 3 ? QString::fromLatin1(f.at(0) + ' ' + f.at(1) + ' ' + f.at(2)) : QString();
}

int cpuCount()
{
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

long ticksPerSecond()
{
    const long t = ::sysconf(_SC_CLK_TCK);
    return t > 0 ? t : 100;
}

Window compare(const ProcessSample &a, const ProcessSample &b, const MachineSample &ma, const MachineSample &mb)
{
    Window w;
    // If b could not be read, its atUs is 0 and the time comes out negative; the rates then stay
    // at zero.
    w.seconds = double(b.atUs - a.atUs) / 1e6;
    if (w.seconds <= 0)
        return w;
    // For example, 50 ticks at 100 per second over 2 s are 0.5 s of CPU, so 25 %. Threads running
    // on several cores can take it above 100.
    w.cpuPercentOfOneCore = 100.0 * double(b.cpuTicks - a.cpuTicks) / double(ticksPerSecond()) / w.seconds;
    QMap<QString, ThreadRate> byName;
    uint64_t voluntary = 0;
    uint64_t involuntary = 0;
    for (auto it = b.threads.constBegin(); it != b.threads.constEnd(); ++it) {
        const auto before = a.threads.constFind(it.key());
        if (before == a.threads.constEnd())
            continue;
        const uint64_t v = it->voluntary - before->voluntary;
        voluntary += v;
        involuntary += it->involuntary - before->involuntary;
        ThreadRate &r = byName[it->name];
        r.name = it->name;
        ++r.threads;
        r.wakeupsPerSec += double(v) / w.seconds;
    }
    w.wakeupsPerSec = double(voluntary) / w.seconds;
    w.involuntaryPerSec = double(involuntary) / w.seconds;
    // When total did not rise, as when /proc/stat could not be read, the percentage stays 0 and
    // nothing is divided by zero.
    if (mb.total > ma.total)
        w.machineBusyPercent = 100.0 * double(mb.busy - ma.busy) / double(mb.total - ma.total);
    w.byName = byName.values();
    std::sort(w.byName.begin(), w.byName.end(),
              [](const ThreadRate &x, const ThreadRate &y) { return x.wakeupsPerSec > y.wakeupsPerSec; });
    return w;
}

} // namespace bench
