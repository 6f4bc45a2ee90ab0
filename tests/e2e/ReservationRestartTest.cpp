// A reservation made by the central system outlives a restart of the station
// process: the row stored for it is loaded again by the gun's charging
// thread, the gun is reported Reserved after the new boot, and the
// reservation can still be cancelled.
#include "CentralSystem.h"
#include "ModuleModel.h"
#include "StationProcess.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sys/wait.h>

namespace {

// Takes one reservation through ReserveNow, a stop and second start of the station, and
// CancelReservation, judging the gun by its StatusNotification calls. The central system is
// started once in SetUp and runs on through the restart, while runUntilGunReports starts the
// station both times in the same tree and on the same ports. Each wait begins at a line count
// taken before the step that causes the call.
constexpr int kGuns = 2;
// CancelReservation names the reservation by this number alone, so it must equal the one sent in
// ReserveNow.
constexpr int kReservationId = 77;

class ReservationRestart : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        const quint16 csPort = e2e::freePort();
        const QByteArray port = QByteArray::number(csPort);
        ASSERT_TRUE(station.layOutDefaults()) << "defaults/setting missing";
        ASSERT_TRUE(station.pointAt(port, {{"CanAcceptReservations", "1"}}));
        const QString why = cs.start(csPort);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        moduleDc = e2e::freePort();
        moduleAc = e2e::freePort();
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cout << cs.transcript() << '\n' << station.consoleTail(120) << std::endl;
        // After a full run the test has stopped the station itself; after a failed assertion it
        // may still be running.
        if (station.running())
            station.stop();
        module.stop();
        cs.stop();
    }

    // Starts the station and waits for its boot and its gun 1 reporting `status`.
    void runUntilGunReports(const QString &status)
    {
        // The peer's lines from an earlier run stay in the list. Without this start index the
        // second run would accept the first run's BootNotification.
        const int from = cs.lineCount();
        // A failed ASSERT leaves this helper but not the test that called it, which goes on with
        // its next statement.
        ASSERT_TRUE(station.start(moduleDc, moduleAc));
        ASSERT_TRUE(station.waitForConsole("event loop running", 30000)) << station.consoleTail();
        ASSERT_TRUE(module.connectTo(moduleDc, 20000)) << station.consoleTail();
        ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000, from).isEmpty()) << context();
        ASSERT_FALSE(waitGun1(status, from).isEmpty()) << "gun 1 never reported " << status.toStdString() << "\n"
                                                       << context();
    }

    QJsonObject waitGun1(const QString &status, int from)
    {
        // Reports from the other connector and other states of gun 1 are passed over, so a match
        // does not show that the gun went there directly.
        return cs.waitCall(QStringLiteral("StatusNotification"), 20000, from, [&](const QJsonObject &p) {
            return p.value(QStringLiteral("connectorId")).toInt() == 1
                   && p.value(QStringLiteral("status")).toString() == status;
        });
    }

    std::string context() const { return cs.transcript(40) + "\n" + station.consoleTail(40); }

    e2e::StationProcess station;
    e2e::CentralSystem cs;
    testsupport::ModuleModel module{kGuns};
    quint16 moduleDc = 0;
    quint16 moduleAc = 0;
};

TEST_F(ReservationRestart, StoredReservationIsHeldAgainAfterARestart)
{
    runUntilGunReports(QStringLiteral("Available"));
    // A day ahead, so the reservation cannot expire during the test and free the gun by itself.
    const QString expiry = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate);
    QString why;
    // Taken before the call because the Reserved report may reach the central system before or
    // after the answer to ReserveNow.
    int from = cs.lineCount();
    const QJsonObject reserved = cs.call(QStringLiteral("ReserveNow"),
                                         QJsonObject{{QStringLiteral("connectorId"), 1},
                                                     {QStringLiteral("expiryDate"), expiry},
                                                     {QStringLiteral("idTag"), QStringLiteral("E2E-RESERVED")},
                                                     {QStringLiteral("reservationId"), kReservationId}},
                                         15000, &why);
    ASSERT_EQ(reserved.value(QStringLiteral("status")).toString(), QStringLiteral("Accepted"))
        << why.toStdString() << "\n"
        << context();
    ASSERT_FALSE(waitGun1(QStringLiteral("Reserved"), from).isEmpty()) << context();

    const int status = station.stop();
    // WEXITSTATUS has a meaning only when WIFEXITED holds, which it does not for a process ended
    // by a signal, so that is tested first.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << station.consoleTail();
    // No ReserveNow is sent in this run, so a Reserved report has to come from what the station
    // kept. The helper also connects the module peer to the new process.
    runUntilGunReports(QStringLiteral("Reserved"));

    // Gun 1 was already reported Available in the first run; the new index keeps that report from
    // passing for the one that follows the cancellation.
    from = cs.lineCount();
    const QJsonObject cancelled = cs.call(QStringLiteral("CancelReservation"),
                                          QJsonObject{{QStringLiteral("reservationId"), kReservationId}}, 15000, &why);
    EXPECT_EQ(cancelled.value(QStringLiteral("status")).toString(), QStringLiteral("Accepted"))
        << why.toStdString() << "\n"
        << context();
    EXPECT_FALSE(waitGun1(QStringLiteral("Available"), from).isEmpty()) << context();

    // Covers both station runs, since the central system's lines are kept from its start in SetUp.
    EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join(QLatin1Char('\n')).toStdString();
    const int end = station.stop();
    ASSERT_TRUE(WIFEXITED(end)) << station.consoleTail();
    EXPECT_EQ(WEXITSTATUS(end), 0);
}

} // namespace
