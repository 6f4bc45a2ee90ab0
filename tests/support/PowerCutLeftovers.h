// What a power cut leaves for the restarted station, and the restarted gun
// thread's first step on it: a charge record still marked running, the
// write-ahead log of the charge history beside its file (kept by the killed
// process's connection), and the end of that charge with the register of
// the module's first report. Header only: the suites that include it link
// the databases and the gun threads.
#pragma once

#include "ChargeLeftRunning.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRecords.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace testsupport {

// The restarted gun thread ends the charge left running; the module's first
// report after the restart gives the register `moduleWh`.
inline void restartEndsChargeAt(Charge_RunStopThread &gun, uint32_t moduleWh)
{
    gun.updateGunData([moduleWh](Gun_Data_struct &d) {
        d.R_DataFresh = 1;
        d.R_Energy = moduleWh;
    });
    gun.Work_PowerLossEnd_LC();
}

// The charge history's write-ahead log left beside its file: a connection of
// its own keeps it until release() (the fixture's tear-down, before the
// working tree goes) or the object goes.
class LeftOverWriteAheadLog {
public:
    explicit LeftOverWriteAheadLog(QString connection) : m_connection(std::move(connection)) {}
    ~LeftOverWriteAheadLog() { release(); }
    LeftOverWriteAheadLog(const LeftOverWriteAheadLog &) = delete;
    LeftOverWriteAheadLog &operator=(const LeftOverWriteAheadLog &) = delete;

    ::testing::AssertionResult leave()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(QStringLiteral("../db/chargingHistory.db"));
        if (!db.open())
            return ::testing::AssertionFailure() << "the charge history did not open";
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT count(*) FROM charging_history")) || !q.next())
            return ::testing::AssertionFailure() << "the charge history could not be read";
        return ::testing::AssertionSuccess();
    }
    void release()
    {
        if (!QSqlDatabase::contains(m_connection))
            return;
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }

private:
    QString m_connection;
};

} // namespace testsupport
