// Collects the Qt console lines (qDebug, qInfo, qWarning) every thread
// writes for the life of the object.
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

namespace testsupport {

class ConsoleLines {
public:
    ConsoleLines()
    {
        // The list is cleared before the handler goes in, so lines kept for an earlier object do
        // not show up in this one.
        QMutexLocker lock(&state().lock);
        state().lines.clear();
        m_previous = qInstallMessageHandler(&ConsoleLines::keep);
    }
    ~ConsoleLines() { qInstallMessageHandler(m_previous); }
    ConsoleLines(const ConsoleLines &) = delete;
    ConsoleLines &operator=(const ConsoleLines &) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&state().lock);
        return state().lines;
    }
    bool anyContains(const QString &text) const
    {
        // lines() hands back a copy made under the lock, so the search runs without holding up
        // threads that log.
        for (const QString &l : lines())
            if (l.contains(text))
                return true;
        return false;
    }

private:
    struct State {
        QMutex lock;
        QStringList lines;
    };
    // One state for the whole process, because a Qt message handler is a plain function and gets
    // no object to write to.
    static State &state()
    {
        static State s;
        return s;
    }
    static void keep(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        QMutexLocker lock(&state().lock);
        state().lines << text;
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace testsupport
