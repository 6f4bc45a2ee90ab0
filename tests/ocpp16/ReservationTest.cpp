// ReserveNow and CancelReservation from the strict central system, with the
// guns' states coming from the module through the running charging threads,
// and the reservation table in the authorisation database.
#include "StationLinkFixture.h"

#include "gun/Charge_RunStopThread.h"
#include "records/Ocpp16Keys.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"

#include <QJsonDocument>

#include <atomic>
#include <thread>

namespace {

constexpr qint64 kDay = 24 * 3600;

class Reservation : public StationLinkFixture {
protected:
    QJsonObject reserveParams(int connector, int id, const QString &expiry, const QString &idTag,
                              const QString &parent = QString())
    {
        QJsonObject p{{"connectorId", connector}, {"expiryDate", expiry}, {"idTag", idTag}, {"reservationId", id}};
        if (!parent.isNull())
            p.insert("parentIdTag", parent);
        return p;
    }
    QString reserve(int connector, int id, const QString &idTag = QStringLiteral("TAG-1"),
                    const QString &parent = QString())
    {
        return status(call(QStringLiteral("ReserveNow"), reserveParams(connector, id, utcIn(kDay), idTag, parent)));
    }
    QString reserveUntil(int connector, int id, const QString &expiry)
    {
        return status(
            call(QStringLiteral("ReserveNow"), reserveParams(connector, id, expiry, QStringLiteral("TAG-1"))));
    }
    QString cancel(int id)
    {
        return status(call(QStringLiteral("CancelReservation"), QJsonObject{{"reservationId", id}}));
    }
    _RESERVE_DATA held(int slot) { return gunThreads[slot]->gunDataCopy().Reserve; }
    // Connectors with an active reservation in memory and rows in the table.
    QList<int> heldSlots()
    {
        QList<int> out;
        for (int s = 0; s <= 2; ++s)
            if (held(s).status == 1)
                out << s;
        return out;
    }
    QList<int> rowSlots()
    {
        QList<int> out;
        for (const QVariantList &r : reserveRows())
            out << r.at(0).toInt();
        return out;
    }
};

} // namespace

TEST_F(Reservation, AvailableGunIsReservedAndCancelled)
{
    startStation();
    int from = peer.lineCount();
    EXPECT_EQ(reserve(1, 11, "TAG-1"), "Accepted");
    EXPECT_TRUE(waitStatus(1, "Reserved", from)) << statusesOf(1, from).join(',').toStdString();
    EXPECT_EQ(statusesOf(1, from).first(), "Reserved") << "never reported Available on the way";
    ASSERT_TRUE(waitWorkStatus(1, 4)) << "the charging thread shows the reservation";
    _RESERVE_DATA r = held(1);
    EXPECT_EQ(r.connectorId, 1u);
    EXPECT_EQ(r.reservationId, 11u);
    EXPECT_STREQ(r.idTag, "TAG-1");
    EXPECT_STREQ(r.parentIdTag, "0") << "no parentIdTag";
    ASSERT_EQ(reserveRows().size(), 1);
    EXPECT_EQ(reserveRows().first(), (QVariantList{1, 11, "TAG-1", "0", qlonglong(r.expiryDate)}));

    // the same reservation again replaces it; another one finds the gun taken
    const uint32_t firstExpiry = r.expiryDate;
    EXPECT_EQ(status(call(QStringLiteral("ReserveNow"),
                          reserveParams(1, 11, utcIn(2 * kDay), QStringLiteral("TAG-2"), QStringLiteral("PARENT")))),
              "Accepted");
    r = held(1);
    EXPECT_STREQ(r.idTag, "TAG-2");
    EXPECT_STREQ(r.parentIdTag, "PARENT");
    EXPECT_GT(r.expiryDate, firstExpiry + kDay - 600);
    EXPECT_EQ(reserveRows().first(), (QVariantList{1, 11, "TAG-2", "PARENT", qlonglong(r.expiryDate)}));
    EXPECT_EQ(reserve(1, 12), "Occupied");
    EXPECT_EQ(held(1).reservationId, 11u);

    from = peer.lineCount();
    EXPECT_EQ(cancel(12), "Rejected");
    EXPECT_EQ(cancel(11), "Accepted");
    EXPECT_TRUE(reserveRows().isEmpty());
    EXPECT_EQ(held(1).status, 0);
    EXPECT_TRUE(waitStatus(1, "Available", from));
    EXPECT_EQ(cancel(11), "Rejected") << "already cancelled";
    expectAllValid();
}

// The record decides at once: the charging threads do not run here, so the
// work status never shows the reservation.
TEST_F(Reservation, ReservationCountsBeforeTheWorkStatusShowsIt)
{
    startLoggedIn();
    writer->setlogin_Start_Record_Send(0); // the pile step's hand-over after login, done
    int from = peer.lineCount();
    EXPECT_EQ(reserve(1, 11), "Accepted");
    EXPECT_EQ(reserve(1, 12), "Occupied");
    EXPECT_TRUE(waitStatus(1, "Reserved", from)) << statusesOf(1, from).join(',').toStdString();
    EXPECT_EQ(gunThreads[1]->workStatus(), WORK_IDLE);
    from = peer.lineCount();
    EXPECT_EQ(cancel(11), "Accepted");
    EXPECT_TRUE(waitStatus(1, "Available", from));
    EXPECT_EQ(reserve(1, 12), "Accepted");
    expectAllValid();
}

TEST_F(Reservation, AnswerFollowsTheGunState)
{
    startStation();
    struct Case {
        const char *name;
        std::function<void()> bring;
        int workStatus;
        const char *want;
    };
    const Case cases[] = {
        {"plug in, not charging", [&] { report(2, 0, true); }, 0, "Occupied"},
        {"faulted", [&] { report(2, 6, false, 3); }, 6, "Faulted"},
        {"made inoperative",
         [&] {
             report(2, 0, false);
             EXPECT_TRUE(waitWorkStatus(2, 0));
             EXPECT_EQ(status(call(QStringLiteral("ChangeAvailability"),
                                   QJsonObject{{"connectorId", 2}, {"type", "Inoperative"}})),
                       "Accepted");
         },
         8, "Unavailable"},
        {"charging",
         [&] {
             EXPECT_EQ(status(call(QStringLiteral("ChangeAvailability"),
                                   QJsonObject{{"connectorId", 2}, {"type", "Operative"}})),
                       "Accepted");
             report(2, 0, true);
             swipeCard(2, "CARD-9");
         },
         2, "Rejected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.bring();
        ASSERT_TRUE(waitWorkStatus(2, c.workStatus)) << int(gunThreads[2]->workStatus());
        EXPECT_EQ(reserve(2, 20), c.want);
        EXPECT_TRUE(heldSlots().isEmpty());
        EXPECT_TRUE(rowSlots().isEmpty());
    }
    // the other gun stayed free all along
    EXPECT_EQ(reserve(1, 21), "Accepted");
    expectAllValid();
}

TEST_F(Reservation, SwitchExpiryAndParentChecks)
{
    startStation();
    g_SYS_pileparam[0].CanAcceptReservations = 0;
    EXPECT_EQ(reserve(1, 30), "Rejected");
    g_SYS_pileparam[0].CanAcceptReservations = 1;

    // the current second is still in time, the one before is not
    clock.hold(true);
    EXPECT_EQ(reserveUntil(1, 31, utcIn(-1)), "Rejected");
    EXPECT_EQ(reserveUntil(1, 31, utcIn(0)), "Accepted");
    EXPECT_EQ(held(1).expiryDate, uint32_t(clock.nowMs() / 1000));
    EXPECT_EQ(cancel(31), "Accepted");

    // 13:00 UTC: 20:00 at +08:00 has passed, 22:00 at +08:00 has not
    clock.setNowSecs(kStartLocalSecs);
    EXPECT_EQ(reserveUntil(1, 32, QStringLiteral("2024-03-05T20:00:00+08:00")), "Rejected");
    EXPECT_EQ(reserveUntil(1, 32, QStringLiteral("2024-03-05T22:00:00+08:00")), "Accepted");
    EXPECT_EQ(held(1).expiryDate, uint32_t(kStartLocalSecs + 3600)) << "14:00 UTC on the station's clock";

    // an empty parentIdTag is kept as "0"
    EXPECT_EQ(reserve(2, 33, QStringLiteral("TAG-3"), QStringLiteral("")), "Accepted");
    EXPECT_STREQ(held(2).parentIdTag, "0");
    EXPECT_EQ(reserveRows().last().at(3).toString(), QStringLiteral("0"));

    // a reservation the charging thread ended (a minute past its expiry) cannot be cancelled
    clock.advanceSecs(3 * 3600);
    ASSERT_TRUE(waitUntil([&] { return held(1).status == 0; })) << "the charging thread never ended it";
    clock.hold(false);
    // the row goes right after the record
    EXPECT_TRUE(waitUntil([&] { return rowSlots() == QList<int>{2}; })) << rowSlots().size();
    EXPECT_EQ(cancel(32), "Rejected");
    EXPECT_EQ(cancel(33), "Accepted") << "gun 2's reservation is still in time";
    expectAllValid();

    // an expiry that is no date-time reserves nothing (sent raw: the strict
    // central system would not send it, and it complains about the answers)
    EXPECT_EQ(
        rawCalls({R"([2,"x1","ReserveNow",{"connectorId":2,"expiryDate":"tomorrow","idTag":"T","reservationId":34}])",
                  R"([2,"x2","ReserveNow",{"connectorId":2,"expiryDate":"","idTag":"T","reservationId":34}])"}),
        (QStringList{"x1:Rejected", "x2:Rejected"}));
    EXPECT_TRUE(heldSlots().isEmpty());
    EXPECT_TRUE(rowSlots().isEmpty());
}

// A reservation that runs out (a minute's grace after its expiry) frees its
// connector, and the central system hears it: Reserved, then Available, with
// no post but the expiry's own due time to bring the gun's pass.
TEST_F(Reservation, ExpiredReservationIsReportedAvailable)
{
    startStation();
    ocpp16_keys[0].ReserveConnectorZeroSupported = true;
    for (int connector : {1, 0}) {
        SCOPED_TRACE(connector);
        const int from = peer.lineCount();
        clock.hold(true);
        ASSERT_EQ(reserveUntil(connector, 70 + connector, utcIn(30)), "Accepted");
        ASSERT_TRUE(waitStatus(connector, "Reserved", from)) << statusesOf(connector, from).join(',').toStdString();
        ASSERT_TRUE(waitWorkStatus(connector, WORK_RESERVED));
        clock.advanceSecs(30 + 60 + 2);
        ASSERT_TRUE(waitUntil([&] { return held(connector).status == 0; })) << "the reservation never ended";
        clock.hold(false);
        EXPECT_TRUE(waitStatus(connector, "Available", from)) << statusesOf(connector, from).join(',').toStdString();
        EXPECT_TRUE(waitWorkStatus(connector, WORK_IDLE));
        EXPECT_EQ(statusesOf(connector, from), (QStringList{"Reserved", "Available"}));
        EXPECT_TRUE(rowSlots().isEmpty());
    }
    expectAllValid();
}

TEST_F(Reservation, StationReservationOnConnectorZero)
{
    startStation();
    EXPECT_EQ(reserve(0, 40), "Rejected") << "ReserveConnectorZeroSupported is false";
    EXPECT_TRUE(heldSlots().isEmpty());

    ocpp16_keys[0].ReserveConnectorZeroSupported = true;
    report(1, 6, false, 3);
    ASSERT_TRUE(waitWorkStatus(1, 6));
    const int from = peer.lineCount();
    EXPECT_EQ(reserve(0, 40), "Accepted") << "gun 2 is available";
    EXPECT_EQ(heldSlots(), QList<int>{0}) << "held by the pile, not by a gun";
    EXPECT_EQ(held(0).connectorId, 0u);
    EXPECT_EQ(rowSlots(), QList<int>{0});
    EXPECT_TRUE(waitStatus(0, "Reserved", from));
    EXPECT_EQ(reserve(0, 41), "Occupied") << "the station holds another reservation";
    EXPECT_EQ(reserve(0, 40, QStringLiteral("TAG-NEW")), "Accepted");
    EXPECT_STREQ(held(0).idTag, "TAG-NEW");
    EXPECT_EQ(cancel(40), "Accepted");
    EXPECT_TRUE(rowSlots().isEmpty());

    report(2, 6, false, 3);
    ASSERT_TRUE(waitWorkStatus(2, 6));
    EXPECT_EQ(reserve(0, 42), "Faulted") << "every gun faulted";
    report(2, 0, true);
    ASSERT_TRUE(waitUntil([&] { return gunThreads[2]->gunDataCopy().Fault_Code == 0; }));
    EXPECT_EQ(reserve(0, 43), "Occupied") << "no gun available";

    // connectors that do not exist: a constraint violation, nothing touched
    for (int connector : {13, 3, -1}) {
        const QJsonObject a =
            call(QStringLiteral("ReserveNow"), reserveParams(connector, 44, utcIn(kDay), QStringLiteral("TAG-X")));
        EXPECT_EQ(a.value("event").toString(), QStringLiteral("callFailed")) << connector;
        EXPECT_EQ(a.value("code").toString(), QStringLiteral("PropertyConstraintViolation")) << connector;
    }
    EXPECT_TRUE(heldSlots().isEmpty());
    EXPECT_TRUE(rowSlots().isEmpty());
    expectAllValid();
}

// A reservation id names one reservation: the same id on another connector
// moves it there, row and record, and nothing of it stays behind.
TEST_F(Reservation, SameIdOnAnotherConnectorMovesTheReservation)
{
    startLoggedIn();
    writer->setlogin_Start_Record_Send(0);
    ocpp16_keys[0].ReserveConnectorZeroSupported = true;
    ASSERT_EQ(reserve(1, 60), "Accepted");
    const struct {
        int from, to;
    } moves[] = {{1, 2}, {2, 0}, {0, 1}};
    for (const auto &m : moves) {
        SCOPED_TRACE(QStringLiteral("%1 to %2").arg(m.from).arg(m.to).toStdString());
        EXPECT_EQ(reserve(m.to, 60, QStringLiteral("TAG-MOVED")), "Accepted");
        EXPECT_EQ(heldSlots(), QList<int>{m.to});
        EXPECT_EQ(rowSlots(), QList<int>{m.to});
        EXPECT_EQ(held(m.to).reservationId, 60u);
        EXPECT_STREQ(held(m.to).idTag, "TAG-MOVED");
    }
    EXPECT_EQ(reserve(2, 61), "Accepted") << "another id stays where it is";
    EXPECT_EQ(heldSlots(), (QList<int>{1, 2}));
    EXPECT_EQ(cancel(60), "Accepted");
    EXPECT_EQ(cancel(61), "Accepted");
    EXPECT_TRUE(heldSlots().isEmpty());
    EXPECT_TRUE(rowSlots().isEmpty());
    expectAllValid();
}

TEST_F(Reservation, RefusedStoreKeepsWhatWasThere)
{
    startStation();
    refuse(QStringLiteral("INSERT"), QStringLiteral("reserve_tbl"));
    EXPECT_EQ(reserve(1, 50), "Rejected");
    EXPECT_TRUE(heldSlots().isEmpty()) << "nothing active that a restart would lose";
    allow();

    EXPECT_EQ(reserve(1, 51, QStringLiteral("TAG-OLD")), "Accepted");
    const _RESERVE_DATA before = held(1);
    refuse(QStringLiteral("UPDATE"), QStringLiteral("reserve_tbl"));
    EXPECT_EQ(
        status(call(QStringLiteral("ReserveNow"), reserveParams(1, 51, utcIn(3 * kDay), QStringLiteral("TAG-NEW")))),
        "Rejected");
    EXPECT_STREQ(held(1).idTag, "TAG-OLD");
    EXPECT_EQ(held(1).expiryDate, before.expiryDate);
    EXPECT_EQ(reserveRows().first().at(2).toString(), QStringLiteral("TAG-OLD"));

    // a row that cannot be removed keeps the reservation: a cancel that a
    // restart would undo is no cancel
    refuse(QStringLiteral("DELETE"), QStringLiteral("reserve_tbl"));
    EXPECT_EQ(cancel(51), "Rejected");
    EXPECT_EQ(held(1).status, 1);
    allow();
    EXPECT_EQ(cancel(51), "Accepted");
    EXPECT_TRUE(rowSlots().isEmpty());
    EXPECT_TRUE(heldSlots().isEmpty());
    expectAllValid();
}

TEST_F(Reservation, PollingThreadNeverSeesAHalfWrittenReservation)
{
    startStation();
    // Each version of a reservation names its id in its idTag and parent, so
    // a record mixing two versions shows.
    auto tagOf = [](char letter, int id) { return QString(16, QLatin1Char(letter)) + QStringLiteral("-%1").arg(id); };
    auto parentOf = [](char letter, int id) { return QStringLiteral("P%1-%2").arg(QLatin1Char(letter)).arg(id); };
    std::atomic<bool> run{true};
    std::atomic<int> torn{0};
    std::atomic<int> seen[2] = {{0}, {0}};
    std::thread poller([&] {
        while (run.load()) {
            std::this_thread::yield();
            const _RESERVE_DATA r = held(1);
            if (r.status != 1)
                continue;
            const QString tag = QString::fromLatin1(r.idTag);
            const QString parent = QString::fromLatin1(r.parentIdTag);
            const int id = int(r.reservationId);
            if (tag == tagOf('A', id) && parent == parentOf('A', id))
                ++seen[0];
            else if (tag == tagOf('B', id) && parent == parentOf('B', id))
                ++seen[1];
            else
                ++torn;
        }
    });
    // a reservation taken, replaced and cancelled, again and again under new ids
    for (int id = 60; id < 80; ++id) {
        for (char letter : {'A', 'B'})
            EXPECT_EQ(reserve(1, id, tagOf(letter, id), parentOf(letter, id)), "Accepted");
        EXPECT_EQ(cancel(id), "Accepted");
    }
    run.store(false);
    poller.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(seen[0].load(), 0);
    EXPECT_GT(seen[1].load(), 0);
    expectAllValid();
}
