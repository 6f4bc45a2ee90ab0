// Tells when one of a few files or folders changed, so that what the screen
// reads of them is read again only then and not on every tick. A file
// replaced by a rename (how the parameter store writes) is watched again
// under its name, and a path that appears later is noticed through its
// parent folder.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

namespace shell {

class ChangeWatch : public QObject {
    Q_OBJECT
public:
    explicit ChangeWatch(const QStringList &paths, QObject *parent = nullptr);

    // True at first and once after each change: the caller reads again.
    bool takeChange();

signals:
    void changed();

private:
    void onChange();
    void watchAll();

    QFileSystemWatcher m_watcher;
    QStringList m_paths;
    bool m_changed = true;
};

} // namespace shell
