// Reservations stored per connector and pile: insert then update, load with
// cut texts, deletion, and the masked statement log.
#include "DbTestSupport.h"

#include <cstring>

using dbtest::Direct;

namespace {

// Stores reservations through CDb::updateReserve, reads them back with loadReserve and removes
// them with DeleteReserve, checking the table itself with direct SQL. The builder fixes the expiry
// time and status, so a test varies just the connector, the reservation id and the two tags. The
// first argument of each CDb call selects the pile, and with the connector it identifies one row.
_RESERVE_DATA reservation(uint32_t connector, uint32_t id, const char *idTag, const char *parent = "")
{
    _RESERVE_DATA r;
    r.connectorId = connector;
    r.expiryDate = 1700003600u;
    r.reservationId = id;
    r.status = 1;
    r.reservedGun = 9; // not stored
    copyText(r.idTag, idTag);
    copyText(r.parentIdTag, parent);
    return r;
}

class Reservation : public dbtest::DbTest {
protected:
    int rowCount()
    {
        Direct d("ocpp_authorization.db");
        return d.scalar("SELECT count(*) FROM reserve_tbl").toInt();
    }
};

} // namespace

TEST_F(Reservation, OneRowPerConnectorAndPile)
{
    ASSERT_TRUE(CDb::updateReserve(0, reservation(2, 10, "FIRST")));
    ASSERT_TRUE(CDb::updateReserve(0, reservation(2, 11, "SECOND", "GROUP")));
    ASSERT_TRUE(CDb::updateReserve(1, reservation(2, 20, "AC")));
    // Three saves leave two rows: id 11 replaced id 10 on pile 0, connector 2, while pile 1 has
    // its own row for the same connector.
    EXPECT_EQ(rowCount(), 2);

    _RESERVE_DATA dc;
    ASSERT_EQ(CDb::loadReserve(0, 2, dc), 1);
    EXPECT_EQ(uint32_t(dc.connectorId), 2u);
    EXPECT_EQ(uint32_t(dc.expiryDate), 1700003600u);
    EXPECT_EQ(uint32_t(dc.reservationId), 11u);
    EXPECT_EQ(dc.status, 1);
    EXPECT_STREQ(dc.idTag, "SECOND");
    EXPECT_STREQ(dc.parentIdTag, "GROUP");
    // The builder put 9 in this field; it comes back as 0 because the table does not carry it.
    EXPECT_EQ(uint32_t(dc.reservedGun), 0u);

    _RESERVE_DATA ac;
    ASSERT_EQ(CDb::loadReserve(1, 2, ac), 1);
    EXPECT_STREQ(ac.idTag, "AC");

    // Status changes are stored too.
    _RESERVE_DATA ended = reservation(2, 11, "SECOND");
    ended.status = 0;
    ASSERT_TRUE(CDb::updateReserve(0, ended));
    ASSERT_EQ(CDb::loadReserve(0, 2, dc), 1);
    EXPECT_EQ(dc.status, 0);
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(Reservation, LongIdTagLoadsCutToThirtySixCharacters)
{
    // Inserted by direct SQL so that 40 characters reach the table whatever the save does, and the
    // cut seen below is the load's own.
    const QByteArray id40(40, 'R');
    Direct d("ocpp_authorization.db");
    ASSERT_TRUE(d.exec("INSERT INTO reserve_tbl (connectorid, expirydate, idtag, parentidtag, reservationid, "
                       "status, dc_ac_type) VALUES (3, 5, ?, ?, 7, 1, 0)",
                       {QString(id40), QString(id40)}));
    _RESERVE_DATA r;
    ASSERT_EQ(CDb::loadReserve(0, 3, r), 1);
    // The comparison reads up to the terminator, so it also shows that one follows the 36th
    // character.
    EXPECT_EQ(QByteArray(r.idTag), id40.left(36));
    EXPECT_EQ(QByteArray(r.parentIdTag), id40.left(36));
}

TEST_F(Reservation, AbsentRowsLoadNothingAndDeleteSilently)
{
    _RESERVE_DATA r = reservation(4, 1, "UNTOUCHED");
    // A miss returns 0 and leaves the caller's record as it was, so callers must look at the
    // result and not at the fields.
    EXPECT_EQ(CDb::loadReserve(0, 4, r), 0);
    EXPECT_STREQ(r.idTag, "UNTOUCHED");
    CDb::DeleteReserve(0, r); // no row: nothing happens
    EXPECT_EQ(rowCount(), 0);

    ASSERT_TRUE(CDb::updateReserve(0, r));
    ASSERT_TRUE(CDb::updateReserve(1, r));
    // The delete goes by pile as well as connector: pile 1 keeps its row.
    CDb::DeleteReserve(0, r);
    EXPECT_EQ(CDb::loadReserve(0, 4, r), 0);
    EXPECT_EQ(CDb::loadReserve(1, 4, r), 1);
}

TEST_F(Reservation, StatementLogShowsIdTagsMasked)
{
    // Entries other tests left in the queue are already in this log.
    const int before = Direct("log.db").scalar("SELECT coalesce(max(id), 0) FROM Platform").toInt();
    ASSERT_TRUE(CDb::updateReserve(0, reservation(1, 5, "CARD123456", "PARENT7890")));
    _RESERVE_DATA r;
    CDb::loadReserve(0, 1, r);
    // Statement log entries wait in a queue; without this the query below would not find them in
    // log.db.
    drainAll();
    Direct log("log.db");
    const auto rows = log.rows("SELECT Section, KeyVal FROM Platform WHERE id > ? ORDER BY id", {before});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toString(), "updateReserve");
    EXPECT_EQ(rows[1][0].toString(), "loadReserve");
    const QString insert = rows[0][1].toString();
    // Ten characters become the first two, six stars and the last two.
    EXPECT_TRUE(insert.contains("'CA******56'")) << insert.toStdString();
    EXPECT_FALSE(insert.contains("CARD123456"));
    EXPECT_FALSE(insert.contains("PARENT7890"));
}
