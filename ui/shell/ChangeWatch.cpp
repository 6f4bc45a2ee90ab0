/*
 * Collects file system notifications into one flag that the caller polls with takeChange(), and
 * passes each on as a signal for those who would rather wait.
 */
#include "ChangeWatch.h"

#include <QFileInfo>

namespace shell {

ChangeWatch::ChangeWatch(const QStringList &paths, QObject *parent) : QObject(parent), m_paths(paths)
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ChangeWatch::onChange);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ChangeWatch::onChange);
    watchAll();
}

bool ChangeWatch::takeChange()
{
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}

void ChangeWatch::onChange()
{
    // Set before the signal goes out, so a slot that calls takeChange() gets true.
    m_changed = true;
    // A replaced or new file is watched from now on.
    watchAll();
    emit changed();
}

void ChangeWatch::watchAll()
{
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    QStringList add;
    auto want = [&](const QString &path) {
        // Two files in one folder share a parent, so add is checked too and the folder is queued
        // once.
        if (!path.isEmpty() && QFileInfo::exists(path) && !watched.contains(path) && !add.contains(path))
            add << path;
    };
    for (const QString &path : m_paths) {
        want(QFileInfo(path).path());
        want(path);
    }
    if (!add.isEmpty())
        m_watcher.addPaths(add);
}

} // namespace shell
