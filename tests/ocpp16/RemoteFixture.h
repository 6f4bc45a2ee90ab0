// The client fixture with the remote requests installed, the gun threads of
// pile 0 (not running: the test sets their records), the databases the
// requests reach, and a way to send a CALL of the central system and wait for
// the station's answer.
#pragma once

#include "ClientFixture.h"
#include "OcppChargingGunState.h"

#include <QJsonDocument>

class Charge_RunStopThread;

class RemoteFixture : public ClientFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Boots, logs in, and leaves the station idle and answered.
    void startLoggedIn();
    // Sends a CALL and returns the answer line ("result" or "callFailed").
    QJsonObject call(const QString &action, const QJsonObject &params);
    static QString status(const QJsonObject &answer)
    {
        return answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("status")).toString();
    }
    void setGun(int gun, int workStatus, const QByteArray &batchId = QByteArray());

    OcppChargingGunState gunSource;
    Charge_RunStopThread *gunThreads[3] = {};
    int callTag = 0;
};
