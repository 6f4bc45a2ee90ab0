// What /proc tells about a running process and the machine: CPU time, the
// context switches of every thread (a voluntary switch is a thread going to
// sleep, so their rate is the rate of wake-ups), resident memory, and how
// busy the machine was meanwhile.
#pragma once

#include <QMap>
#include <QString>
#include <cstdint>
#include <sys/types.h>

namespace bench {

struct ThreadStats {
    QString name;
    uint64_t voluntary = 0;
    uint64_t involuntary = 0;
};

struct ProcessSample {
    bool ok = false;
    int64_t atUs = 0; // monotonic
    uint64_t cpuTicks = 0; // user + system
    uint64_t rssKb = 0; // VmRSS
    uint64_t peakRssKb = 0; // VmHWM
    QMap<int, ThreadStats> threads; // by thread id
};

struct MachineSample {
    uint64_t busy = 0;
    uint64_t total = 0;
};

ProcessSample sampleProcess(pid_t pid);
MachineSample sampleMachine();
// "1.23 0.98 0.75": the load averages of /proc/loadavg.
QString loadAverage();
int cpuCount();
long ticksPerSecond();

struct ThreadRate {
    QString name;
    int threads = 0;
    double wakeupsPerSec = 0;
};

struct Window {
    double seconds = 0;
    double cpuPercentOfOneCore = 0;
    double wakeupsPerSec = 0; // voluntary switches, all threads
    double involuntaryPerSec = 0;
    double machineBusyPercent = 0; // all cores of the machine
    QList<ThreadRate> byName; // threads of the same name summed, busiest first
};

// The figures between two samples; threads are counted when present in both.
Window compare(const ProcessSample &a, const ProcessSample &b, const MachineSample &ma, const MachineSample &mb);

} // namespace bench
