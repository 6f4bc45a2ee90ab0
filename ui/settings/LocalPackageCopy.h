// The local software upgrade's copy of the package from the removable
// storage into the download folder, and the hand-over to the firmware
// updater. The copy runs through the board runner on a worker thread of its
// own, so the screen never waits for it; its end comes back as a queued
// signal on the owner's thread.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

namespace localupgrade {

// Where the package lies on the removable storage and where it is copied.
constexpr const char *kStorageRoot = "/run/media/mmcblk1p1";
constexpr const char *kStorageFolder = "/run/media/mmcblk1p1/ZUL";
constexpr const char *kStoragePackage = "/run/media/mmcblk1p1/ZUL/upgrade.tar";
constexpr const char *kDownloadFolder = "../download";
constexpr const char *kPackageFolder = "../download/upgrade";
constexpr const char *kPackage = "../download/upgrade/upgrade.tar";
// A package of a few hundred megabytes on a slow card: far beyond the
// runner's default.
constexpr int kCopyTimeoutMs = 10 * 60 * 1000;

// Hands a copied package to the firmware updater (every gun out of service,
// status Downloading); the network thread installs it once the pile's
// local-upgrade flag is set.
void handOver();
// Tests replace the updater's step; an empty function puts it back.
void setHandOverForTest(std::function<void()> step);

} // namespace localupgrade

class CLocalPackageCopy : public QObject {
    Q_OBJECT
public:
    explicit CLocalPackageCopy(QObject *parent = nullptr);
    ~CLocalPackageCopy() override; // waits for a running copy

    // Makes the download folders and copies the package; false (nothing
    // started) while an earlier copy still runs.
    bool start();
    bool running() const { return m_running.load(); }

signals:
    // started: the copy program could be started; exitCode its exit status.
    void finished(bool started, int exitCode);

private:
    void joinWorker();

    std::thread m_worker;
    std::atomic<bool> m_running{false};
};
