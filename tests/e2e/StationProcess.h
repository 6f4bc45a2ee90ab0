// The station executable run as on a PC: in a temporary working tree laid
// out like run/ (default setting files, ports of this test), its console in
// a file, stopped with SIGTERM.
#pragma once

#include "TempWorkTree.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// A loopback port nobody listens on at the moment.
quint16 freePort();

// Sets "key=value" in the text of an INI file (the line is replaced, or
// added at the end of the text when the key is missing).
QByteArray withIniValue(const QByteArray &ini, const QByteArray &key, const QByteArray &value);

class StationProcess {
public:
    StationProcess();
    ~StationProcess();
    StationProcess(const StationProcess &) = delete;
    StationProcess &operator=(const StationProcess &) = delete;

    const testsupport::TempWorkTree &tree() const { return m_tree; }
    // Copies the default setting and theme files of the source tree into ../setting
    // and the built theme pictures into ../UIimage and ../UIsaver;
    // false when there are none.
    bool layOutDefaults();
    // Changes keys of one setting file, e.g. "sys_param_DC.ini".
    bool setValues(const QString &file, const QMap<QByteArray, QByteArray> &values);
    // Points both piles' link at a central system on 127.0.0.1 and that port
    // (the network check's addresses too), with more sys_param keys on top.
    bool pointAt(const QByteArray &port, const QMap<QByteArray, QByteArray> &more = {});

    // Another station executable than the one built with the tests (benchmarks).
    void setProgram(const QString &path) { m_program = path; }
    // An X display to show the window on (e.g. ":42"); offscreen without one.
    void setDisplay(const QString &display) { m_display = display; }
    // One more "NAME=value" for the process's environment.
    void addEnvironment(const std::string &assignment) { m_extraEnv.push_back(assignment); }
    // Starts the executable with the module ports given; false when it cannot.
    bool start(quint16 moduleDcPort, quint16 moduleAcPort);
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Waits for a console text; false on time-out or when the process ended.
    bool waitForConsole(const QByteArray &text, int timeoutMs);
    QByteArray console() const;
    // Last lines of the console, for failure messages.
    std::string consoleTail(int lines = 60) const;
    // SIGTERM and wait; the exit status as waitpid gives it, -1 when it had
    // to be killed.
    int stop(int timeoutMs = 20000);
    // SIGKILL, as a power cut ends the process: nothing of it runs on.
    void kill();

private:
    testsupport::TempWorkTree m_tree;
    QString m_consolePath;
    QString m_program;
    QString m_display;
    std::vector<std::string> m_extraEnv;
    pid_t m_pid = -1;
};

} // namespace e2e
