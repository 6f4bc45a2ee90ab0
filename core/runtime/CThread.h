// Base of every worker thread: a QThread that carries a name and the wake
// event it waits on for its work (runtime/WakeEvent.h).
#pragma once

#include "runtime/WakeEvent.h"

#include <QString>
#include <QThread>

#include <functional>

class CThread : public QThread {
    Q_OBJECT
public:
    explicit CThread(const QString &name, QObject *parent = nullptr);
    ~CThread() override;

    QString getName() const;

    // Wakes the thread for work posted to it. A post from the thread itself
    // is ignored: it is awake already, and its next wait must not return at once.
    void wake();
    tcu::WakeEvent &wakeEvent() { return m_wake; }

protected:
    void run() override = 0;

    // Waits on the thread's wake event until the start barrier opens (true)
    // or the thread is asked to stop: interrupted, or stopped() holds (false).
    // Opening the barrier posts every waiting thread, so all start at once.
    bool waitForStartBarrier(const std::function<bool()> &stopped = {});

    tcu::WakeEvent m_wake;

private:
    QString m_name;
};

// The create steps every worker follows: a filled slot is left alone; otherwise
// the worker is built by make(), stored in its slot and started.
template <typename T, typename Make>
void createWorkerOnce(T *&slot, Make make)
{
    if (slot)
        return;
    T *worker = make();
    slot = worker;
    QObject::connect(worker, &QObject::destroyed, worker, &QObject::deleteLater);
    worker->start(QThread::InheritPriority);
}
