// The station process on OCPP 2.0.1 with its two peers: the module peer with
// two guns and the strict central system ("ocpp2.0.1") on free ports, the
// central system accepting the login. The steps return false (or an error
// text) for the test to assert on.
#pragma once

#include "CentralSystem.h"
#include "ModuleModel.h"
#include "StationProcess.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <string>

namespace e2e {

class Ocpp201Station {
public:
    static constexpr int kGuns = 2;

    Ocpp201Station();

    // Lays out the defaults and points the station at the central system
    // (ocppVersion 2 and the keys of more on top).
    bool prepare(const QMap<QByteArray, QByteArray> &more = {});
    // Starts the central system, which answers BootNotification Accepted
    // with the heartbeat interval (and Authorize Accepted when asked); empty
    // when it runs, else why not.
    QString startCentralSystem(int heartbeatSeconds = 60, bool acceptCards = false);
    // Starts the station executable with a free module port for each pile.
    bool startStation();
    // Waits for the station's event loop and connects the module peer.
    bool connectModule();
    // The last lines of the central system's transcript and of the console.
    std::string context(int csLines, int consoleLines) const;
    // Stops the station (its exit must be clean), the module peer and the
    // central system; on a failure of the test prints what both logged.
    void finish(int consoleLines);

    // The port the central system listens on (another one may take it over).
    quint16 csPort() const { return m_csPort; }

    StationProcess station;
    CentralSystem cs;
    testsupport::ModuleModel module{kGuns};

private:
    quint16 m_csPort;
    quint16 m_moduleDc = 0;
};

} // namespace e2e
