// Replay through the real OCPP 1.6 client against the strict central system:
// the gun threads of pile 0, the client online on demand, charges running
// under known ids, and the stored rows read back from the files.
#pragma once

#include "ClientFixture.h"

#include "Ocpp16ChargingClient.h"

#include <QJsonObject>
#include <QStringList>
#include <QThread>

#include <memory>

class Charge_RunStopThread;

class ReplayFixture : public ClientFixture {
protected:
    explicit ReplayFixture(int guns) : m_guns(guns) {}

    void SetUp() override;
    void TearDown() override;

    Charge_RunStopThread *gun(int g);
    // The central system answers MeterValues and StopTransaction; the
    // station is booted and logged in and its charging client set.
    void online();
    // A charge running on the gun under a known transaction id.
    void charging(int g, uint32_t serial, const char *batchId);
    // Starts a turn of the pile thread (what it does after a login: hands
    // on the charges found unreported, replays the stored samples) on a
    // thread of its own.
    std::unique_ptr<QThread> pileTurn();
    // Waits for the turn to end, letting its pause before the records go out
    // pass on the station clock (the replay's own waits end on posts).
    bool pileTurnEnds(QThread &turn, int timeoutMs = 120000);

    static QJsonObject params(const QJsonObject &call);
    // The register value of a MeterValues call.
    static QString registerValue(const QJsonObject &call);
    // The first column of the first row of sql in ../db/<file>; -1 when none.
    static int scalar(const char *file, const char *sql);
    static int storedSamples();

    std::unique_ptr<Ocpp16ChargingClient> client;

private:
    const int m_guns;
};
