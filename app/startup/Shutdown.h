// Termination signals: the handler only records the signal on a self-pipe;
// the GUI thread then runs the shutdown steps and quits the event loop.
#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

class Shutdown : public QObject {
    Q_OBJECT
public:
    // Installs the handler for each signal of the list, in list order.
    static bool catchUnixSignals(const QList<int> &signalNumbers);
    // The steps the GUI thread runs after a termination signal.
    static void runShutdownSteps();

private:
    explicit Shutdown(int readFd);
    void onSignal();
    QSocketNotifier *m_notifier;
    int m_fd;
};
