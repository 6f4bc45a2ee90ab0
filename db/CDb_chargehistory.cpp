// Charge history: one row per charge, numbered per pile, mirroring the gun's
// charge record. A save or an update also advances the charge's tariff
// periods; the period rows and the charge row are written in one transaction,
// after the fee sums are refreshed, so a stored row's fees always equal the
// sum of its stored periods. A row that cannot be written (a full disk) is
// held in memory and written once writes succeed again; the reads of the
// history see the held version meanwhile.
#include "CDb.h"

#include "CDb_txevent201.h"
#include "DbWriteHealth.h"

#include "records/GunRuntime.h"
#include "records/SysPileParam.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

namespace {

// Names how a field's bytes turn into a database value. The kind has to match the field's width,
// because valueOf and setValue copy 1, 2 or 4 bytes by kind and do not look at the size for
// numbers.
enum class Kind { U8, U16, U32, Text };

// Describes one field of the record by name, type and place in memory. The SQL texts, the binding
// and the reading all walk the same table of these, so a new field is added there once and the
// column positions stay in step.
struct Column {
    const char *name;
    Kind kind;
    std::size_t offset;
    std::size_t size;
    bool updated; // rewritten by an update
};

// The member's name becomes the column's name through #member, so the two must be spelled alike:
// renaming a member of the record also changes the SQL.
#define REC_COL(member, kind, updated)                                                                                 \
    {                                                                                                                  \
#member, kind, offsetof(Gun_Data_record, member), sizeof(Gun_Data_record::member), updated                     \
    }

// Record columns in table order; dc_ac_type (the pile argument) sits between
// Stop_Code and DblGunFlag.
const Column kColumns[] = {
    REC_COL(id, Kind::U32, false),
    REC_COL(Gun_cn, Kind::U8, true),
    REC_COL(Authentication, Kind::U8, true),
    REC_COL(charger_OffLin_Flag, Kind::U8, true),
    REC_COL(upload, Kind::U8, true),
    REC_COL(upload_times, Kind::U8, true),
    REC_COL(Stop_Type, Kind::U8, true),
    REC_COL(Stop_Why, Kind::U8, true),
    REC_COL(charging_flag, Kind::U8, true),
    REC_COL(discharge, Kind::U8, true),
    REC_COL(Startup, Kind::U8, true),
    REC_COL(reservation_startCharge, Kind::U8, true),
    REC_COL(reservation_ID, Kind::U32, true),
    REC_COL(parentIdTag, Kind::Text, true),
    REC_COL(start_time, Kind::Text, true),
    REC_COL(start_Energe, Kind::U32, true),
    REC_COL(Start_Soc, Kind::U8, true),
    REC_COL(start_Energe_reverse, Kind::U32, true),
    REC_COL(Energe_reverse_NOW, Kind::U32, true),
    REC_COL(USER_ID, Kind::Text, true),
    REC_COL(ChargePloy, Kind::U8, true),
    REC_COL(ChargePloyValue, Kind::U32, true),
    REC_COL(End_Time, Kind::Text, true),
    REC_COL(SOC, Kind::U8, true),
    REC_COL(Energe_NOW, Kind::U32, true),
    REC_COL(used_charging_Energe, Kind::U32, true),
    REC_COL(used_charging_reverse_Energe, Kind::U32, true),
    REC_COL(Charging_service_fee, Kind::U32, true),
    REC_COL(Charging_usage_fee, Kind::U32, true),
    REC_COL(Charging_fee, Kind::U32, true),
    REC_COL(VIN, Kind::Text, true),
    REC_COL(BatchID, Kind::Text, true),
    REC_COL(End_USER_ID, Kind::Text, true),
    REC_COL(Fail_Code, Kind::U16, true),
    REC_COL(Stop_Code, Kind::U16, true),
    REC_COL(DblGunFlag, Kind::U8, false),
    REC_COL(MaxGunTemp, Kind::U16, true),
    REC_COL(MinGunTemp, Kind::U16, true),
    REC_COL(BatchIDLocal, Kind::U32, false),
    REC_COL(EnergyUnknownAfter, Kind::U32, true),
};

#undef REC_COL

// Ids and guns are counted within a pile, so nearly every statement in this code filters by this
// number, and other values are turned away before a database is opened.
bool validPile(int dc_ac_type) { return dc_ac_type == 0 || dc_ac_type == 1; }

// Fields are read through memcpy from their byte offset, which avoids reading a number through a
// pointer of the wrong type or alignment.
QVariant valueOf(const Gun_Data_record &r, const Column &c)
{
    const char *p = reinterpret_cast<const char *>(&r) + c.offset;
    switch (c.kind) {
    case Kind::U8: {
        uint8_t v;
        std::memcpy(&v, p, 1);
        return int(v);
    }
    case Kind::U16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return int(v);
    }
    case Kind::U32: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        // Widened to 64 bits so large values stay positive: 3000000000 does not fit a signed
        // 32-bit int and would otherwise be stored as a negative number.
        return qlonglong(v);
    }
    case Kind::Text:
        // A field may be filled to its width without a terminator (VIN).
        return QString::fromUtf8(p, int(strnlen(p, c.size)));
    }
    return QVariant();
}

// The reverse of valueOf. Numbers are cut to the field's width, so 300 read into a U8 field
// becomes 44, and a NULL column becomes 0 or empty text.
void setValue(Gun_Data_record &r, const Column &c, const QVariant &value)
{
    char *p = reinterpret_cast<char *>(&r) + c.offset;
    switch (c.kind) {
    case Kind::U8: {
        const uint8_t v = uint8_t(value.toLongLong());
        std::memcpy(p, &v, 1);
        break;
    }
    case Kind::U16: {
        const uint16_t v = uint16_t(value.toLongLong());
        std::memcpy(p, &v, 2);
        break;
    }
    case Kind::U32: {
        const uint32_t v = uint32_t(value.toLongLong());
        std::memcpy(p, &v, 4);
        break;
    }
    case Kind::Text: {
        const QByteArray text = value.toString().toUtf8();
        // At most size minus one bytes are copied, which leaves room for the terminator. The cut
        // is made in UTF-8 bytes, not in characters.
        const std::size_t n = qMin<std::size_t>(strnlen(text.constData(), std::size_t(text.size())), c.size - 1);
        std::memcpy(p, text.constData(), n);
        // Zeroing the rest removes what a longer earlier text left behind: "AB" in an 8-byte field
        // is two letters and six zeros.
        std::memset(p + n, 0, c.size - n);
        break;
    }
    }
}

// The record columns of the query's current row, in table order.
void readRecord(const QSqlQuery &q, Gun_Data_record &record)
{
    // Values are taken by position, not by name, so the query must select exactly columnList() and
    // in that order.
    int i = 0;
    for (const Column &c : kColumns)
        setValue(record, c, q.value(i++));
}

QString columnList()
{
    QStringList names;
    for (const Column &c : kColumns)
        names << QLatin1String(c.name);
    return names.join(QStringLiteral(", "));
}

// "[ statement ; values ]" for the database log.
void logStatement(const char *section, const QString &sql, const QVariantList &values)
{
    // The values are listed after the statement in binding order and are not put in place of the
    // question marks.
    QStringList shown;
    for (const QVariant &v : values)
        shown << v.toString();
    CDb::EnqueueLogData(QStringLiteral("Platform"), 0, QLatin1String(section), QStringLiteral("sql"),
                        QStringLiteral("[ %1 ]").arg(sql + QStringLiteral(" ; ") + shown.join(QStringLiteral(", "))));
}

bool run(QSqlQuery &q, const QString &sql, const QVariantList &values, const char *logSection = nullptr)
{
    // Logged before it is executed, so a statement that fails appears in the log as well. Callers
    // that pass no section leave no entry.
    if (logSection)
        logStatement(logSection, sql, values);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

// Holds a sum at 4294967295 instead of letting it wrap: 4294967296 would otherwise be stored as 0.
uint32_t saturate(uint64_t v)
{
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(v);
}

// The record's fees (and, with the operator platform, its energy) are the
// sums of its tariff periods.
void refreshFees(Gun_Data_record &r)
{
    // The sums run in 64 bits, so they can pass the 32-bit limit on the way and are capped just
    // once at the end. All elements of periods are added, so an unused one must hold zeros.
    uint64_t service = 0, electric = 0, total = 0, energy = 0;
    for (const _Gun_48_Period_time_record &e : r.periods) {
        service += e.service_cost;
        electric += e.electric_cost;
        total += e.total_cost;
        energy += e.charge_energy;
    }
    r.Charging_service_fee = saturate(service);
    r.Charging_usage_fee = saturate(electric);
    r.Charging_fee = saturate(total);
    // With another client the energy already in the record is left as it is; the fees are replaced
    // in either case.
    if (selectedClient() == CentralSystemClient::Platform)
        r.used_charging_Energe = saturate(energy);
}

// The row update of a charge: every updated column, by id, pile and gun.
const QString &rewriteSql()
{
    // Built on the first call and kept, since the column table is constant. Columns not marked as
    // updated, such as id and BatchIDLocal, keep the value they got when the row was inserted.
    static const QString sql = [] {
        QStringList sets;
        for (const Column &c : kColumns) {
            if (c.updated)
                sets << QLatin1String(c.name) + QStringLiteral(" = ?");
        }
        return QStringLiteral("UPDATE charging_history SET %1 WHERE id = ? AND dc_ac_type = ? AND Gun_cn = ?")
            .arg(sets.join(QStringLiteral(", ")));
    }();
    return sql;
}

// Rewrites the charge's row; matched tells whether the row still exists.
bool rewriteRow(DbSession &s, const Gun_Data_record &r, int dc_ac_type, bool *matched)
{
    // The binding below must follow the statement: first the updated columns in table order, then
    // id, pile and gun for the WHERE clause.
    QSqlQuery *q = s.prepared(rewriteSql());
    if (!q)
        return false;
    for (const Column &c : kColumns) {
        if (c.updated)
            q->addBindValue(valueOf(r, c));
    }
    q->addBindValue(qlonglong(r.id));
    q->addBindValue(dc_ac_type);
    q->addBindValue(int(r.Gun_cn));
    const bool ok = q->exec();
    // No matching row is not an error, so it is reported apart from the result: true with matched
    // false means the statement ran but the charge is no longer in the table.
    if (matched)
        *matched = ok && q->numRowsAffected() > 0;
    return ok;
}

// Both keys are needed because charges are numbered per pile: number 12 can exist on pile 0 and on
// pile 1, each with its own periods.
bool deletePeriodsOf(QSqlQuery &q, qlonglong chgid, int dc_ac_type)
{
    return run(q, QStringLiteral("DELETE FROM ChargeHist_PeriodEnergy WHERE chgid = ? AND dc_ac_type = ?"),
               {chgid, dc_ac_type});
}

// Keeps the pile under the row limit: the lowest id goes with its periods.
void applyRowLimit(int dc_ac_type)
{
    // Runs in a transaction of its own, before the new charge is saved, so the charge row and its
    // periods go together or not at all.
    DbSession s(CDb::ocppchargingHistoryDb);
    if (!s.isOpen() || !s.begin())
        return;
    QSqlQuery q(s.db());
    if (!run(q, QStringLiteral("SELECT count(*), min(id) FROM charging_history WHERE dc_ac_type = ?"), {dc_ac_type})
        || !q.next())
        return;
    // Reaching the limit is enough. With N rows allowed and N stored, one goes and N - 1 remain,
    // so the insert that follows ends at N again. One call removes one charge at most.
    if (q.value(0).toLongLong() < CDb::CHARGE_HISTORY_MAX_ROWS)
        return;
    const qlonglong lowest = q.value(1).toLongLong();
    if (run(q, QStringLiteral("DELETE FROM charging_history WHERE dc_ac_type = ? AND id = ?"), {dc_ac_type, lowest})
        && deletePeriodsOf(q, lowest, dc_ac_type))
        s.commit();
    else
        s.rollback();
}

// ---- rows that could not be written (under recordDb_Locket) ----------------

struct HeldCharge {
    int pile = 0;
    bool inserted = true; // false: the row itself is still to be made
    // An own copy of the record, so the held version does not change when the caller goes on using
    // or clears its record.
    std::unique_ptr<Gun_Data_record> record;
};

// Guarded by recordDb_Locket and kept in memory only, so what is still here when the process ends
// is gone. New charges join at the back and flushing takes them from the front.
std::deque<HeldCharge> s_heldCharges; // oldest first, one per charge

// Looks up by pile and number together. The pointer is good only while its entry stays in the
// list, so use it before anything is removed.
HeldCharge *findHeld(int pile, uint32_t id)
{
    for (HeldCharge &h : s_heldCharges)
        if (h.pile == pile && h.record->id == id)
            return &h;
    return nullptr;
}

// Keeps the latest version of a charge for a later flush. A charge that is already held keeps its
// place in the queue and its inserted flag: if a save failed and held charge 41 with false, an
// update that passes true replaces the record, but the flush still makes the row first.
void holdCharge(int pile, const Gun_Data_record &record, bool inserted)
{
    if (HeldCharge *h = findHeld(pile, record.id)) {
        *h->record = record; // the newer version; a row not made yet stays to be made
        return;
    }
    // A full list gives up its oldest charge to make room, and the log entry names it before it
    // goes. Replacing the version of a held charge returns earlier and drops nothing.
    if (int(s_heldCharges.size()) >= CDb::CHARGE_RECORDS_HELD_MAX) {
        CDb::EnqueueLogData(QStringLiteral("Platform"), 0, QStringLiteral("ChargeRecord/Store"), QStringLiteral("Held"),
                            QStringLiteral("charge %1 not written and dropped: %2 charges held in memory")
                                .arg(s_heldCharges.front().record->id)
                                .arg(CDb::CHARGE_RECORDS_HELD_MAX));
        s_heldCharges.pop_front();
    }
    HeldCharge h;
    h.pile = pile;
    h.inserted = inserted;
    h.record = std::make_unique<Gun_Data_record>(record);
    s_heldCharges.push_back(std::move(h));
    // the pile thread tries held writes again; it may be asleep with every gun free
    wakeGun(pile, 0);
}

// The row of a charge as it stands, without accounting.
bool insertRow(QSqlQuery &q, const Gun_Data_record &record, int dc_ac_type)
{
    // One mark per table column and one more for the pile, in the order columnList() gives with
    // dc_ac_type appended last. The values are the record's own, its number included, so record.id
    // must be set.
    QStringList marks;
    QVariantList values;
    for (const Column &c : kColumns) {
        marks << QStringLiteral("?");
        values << valueOf(record, c);
    }
    marks << QStringLiteral("?");
    values << dc_ac_type;
    return run(q,
               QStringLiteral("INSERT INTO charging_history (%1, dc_ac_type) VALUES (%2)")
                   .arg(columnList(), marks.join(QStringLiteral(", "))),
               values);
}

} // namespace

// Does the accounting of one charge inside the caller's transaction: store the periods, sum them,
// then write the row. Returns 1 when written, 0 when the row no longer exists and -1 on failure.
// It neither commits nor rolls back, so that remains with the caller.
int CDb::_rewriteCharge(DbSession &s, Gun_Data_record &record, int dc_ac_type, int tmpVersion)
{
    const auto before = std::make_unique<Gun_Data_record>(record);
    const int chgid = int(record.id);
    int closed = -1;
    // Advances the periods in the record and can name two to store: closed, which is written
    // first, and slot. A negative number means there is nothing to store for that one.
    const int slot = Write_PeriodData_Befor_record(record, false, closed);
    bool ok = true;
    if (closed >= 0) {
        const int n = _countPeriods(s, chgid, dc_ac_type);
        ok = n >= 0 && _storePeriod(s, visitPart(record.periods[closed]), chgid, dc_ac_type, n, tmpVersion) >= 0;
    }
    // Counted again because storing the closed period may have added a row, and the next store has
    // to be given the number as it now stands.
    const int n = ok ? _countPeriods(s, chgid, dc_ac_type) : -1;
    ok = ok && n >= 0;
    if (ok && slot >= 0)
        ok = _storePeriod(s, visitPart(record.periods[slot]), chgid, dc_ac_type, n, tmpVersion) >= 0;
    // the count after this store: a row it made counts at once
    const int stored = ok ? _countPeriods(s, chgid, dc_ac_type) : -1;
    ok = ok && stored >= 0;
    if (ok) {
        // The order matters: the periods are stored first, then the sums are put into the record,
        // then the row is written from it. Writing the row earlier would store the fees of the
        // previous update.
        refreshFees(record);
        // Capped to fit one byte: 300 stored periods show as 255, where a plain cast would give
        // 44.
        record.periodCount = uint8_t(qMin(stored, 255));
    }
    bool matched = false;
    ok = ok && rewriteRow(s, record, dc_ac_type, &matched);
    // The periods stored above are still part of the open transaction and the record keeps its new
    // accounting. updataCharge_record and updataCharge_records undo the stored part for this
    // result.
    if (ok && !matched)
        return 0;
    if (!ok) {
        // The record goes back to its state before the accounting, in step with the database once
        // the caller rolls back. Without this a retry would count the same interval twice.
        record = *before;
        return -1;
    }
    return 1;
}

int CDb::heldCharge_records()
{
    QMutexLocker lock(&recordDb_Locket);
    return int(s_heldCharges.size());
}

int CDb::flushCharge_records()
{
    QMutexLocker lock(&recordDb_Locket);
    return _flushCharge_records(currentTemplateVersion());
}

// Writes the held charges oldest first, each in its own transaction, and stops at the first
// failure, so those already written stay written. The result is the number still held, and callers
// take 0 as leave to write directly. recordDb_Locket must be held.
int CDb::_flushCharge_records(int tmpVersion)
{
    while (!s_heldCharges.empty()) {
        HeldCharge &h = s_heldCharges.front();
        DbSession s(ocppchargingHistoryDb);
        if (!s.isOpen() || !s.begin())
            break;
        QSqlQuery q(s.db());
        // A reference into the list, not a copy: the accounting below works on the held record
        // itself, and it is valid until the entry is popped.
        Gun_Data_record &r = *h.record;
        // a row made here starts with the charge's own periods
        bool ok = h.inserted || (deletePeriodsOf(q, r.id, h.pile) && insertRow(q, r, h.pile));
        // A row inserted just now is rewritten at once. The insert stores the record as held, and
        // the rewrite then finds that row and adds the periods and the refreshed fees.
        const int rewritten = ok ? _rewriteCharge(s, r, h.pile, tmpVersion) : -1;
        if (rewritten < 0 || !s.commit()) {
            s.rollback();
            dbhealth::writeFailed(ocppchargingHistoryDb, s.commitError());
            // The entry stays at the front for the next attempt. Going on to the next charge would
            // most likely meet the same fault.
            break;
        }
        // Removed only after the commit, so a failure before it cannot lose the charge.
        s_heldCharges.pop_front();
        dbhealth::writeSucceeded(ocppchargingHistoryDb);
    }
    return int(s_heldCharges.size());
}

// Tries the charges, transaction events and meter values in turn and returns how many remain held
// in all. With 2 charges and 1 event left over and the meter values written, the result is 3.
int CDb::flushHeldWrites()
{
    // one family lock at a time
    const int charges = heldCharge_records() != 0 ? flushCharge_records() : 0;
    const int events = CDbTxEvent201::held() != 0 ? CDbTxEvent201::flush() : 0;
    if (heldOCPP16_MeterValues() == 0)
        return charges + events;
    // Its outcome is not taken from the call: the number still held is read again afterwards for
    // the sum.
    flushOCPP16_MeterValues();
    return charges + events + heldOCPP16_MeterValues();
}

// Drops held charges and events without writing them. The inner block releases the history lock
// before the events are dropped, so that call does not run under it.
void CDb::loseHeldWrites()
{
    {
        QMutexLocker lock(&recordDb_Locket);
        s_heldCharges.clear();
    }
    CDbTxEvent201::loseHeld();
}

// Returns the new charge's number, or 0 when it could not be saved. A number is also returned when
// the row could not be written yet and the charge is held in memory.
unsigned CDb::saveCharge_record(Gun_Data_record &record, int dc_ac_type)
{
    if (!validPile(dc_ac_type)) {
        record.id = 0;
        return 0;
    }
    QMutexLocker lock(&recordDb_Locket);
    const unsigned result = _saveCharge_record(record, dc_ac_type, currentTemplateVersion());
    if (result == 0)
        std::printf("!!!-1-- indexid = %u ---!!!\n", result);
    return result;
}

unsigned CDb::_saveCharge_record(Gun_Data_record &record, int dc_ac_type, int tmpVersion)
{
    // Cleared before anything can fail, so a failed save leaves a record without a number, and the
    // update methods turn such a record away.
    record.id = 0;
    if (!validPile(dc_ac_type))
        return 0;
    // Older held charges go first. If they still cannot be written, no insert is tried for this
    // one, but it does get a number and a place in the list.
    const bool writing = _flushCharge_records(tmpVersion) == 0;
    if (writing)
        applyRowLimit(dc_ac_type);

    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen() || !s.begin())
        return 0;
    QSqlQuery q(s.db());
    if (!run(q, QStringLiteral("SELECT max(id) FROM charging_history WHERE dc_ac_type = ?"), {dc_ac_type}) || !q.next())
        return 0;
    uint32_t newId = q.value(0).isNull() ? 1 : uint32_t(q.value(0).toLongLong() + 1);
    // A held charge whose row was never made has a number the table does not know. With 40 as the
    // largest stored number and charge 41 held, the table alone would give 41 again; the loop
    // raises it to 42. Held charges that have a row are covered by max(id).
    for (const HeldCharge &h : s_heldCharges)
        if (h.pile == dc_ac_type && !h.inserted && h.record->id >= newId)
            newId = h.record->id + 1;

    int closed = -1;
    const int slot = Write_PeriodData_Befor_record(record, true, closed);
    // The sums are refreshed before the values are collected below, so the new row starts with the
    // fees of its first period. Without a period there is nothing new to sum.
    if (slot >= 0)
        refreshFees(record);

    QStringList marks;
    QVariantList values;
    for (const Column &c : kColumns) {
        marks << QStringLiteral("?");
        // The record's own id is still 0 here and is set only once the outcome is known, so the
        // new number is put in for that column.
        values << (c.offset == offsetof(Gun_Data_record, id) ? QVariant(qlonglong(newId)) : valueOf(record, c));
    }
    marks << QStringLiteral("?");
    values << dc_ac_type;
    const QString sql = QStringLiteral("INSERT INTO charging_history (%1, dc_ac_type) VALUES (%2)")
                            .arg(columnList(), marks.join(QStringLiteral(", ")));
    // Periods left by an earlier charge of the same number are not this charge's.
    bool ok = writing && deletePeriodsOf(q, newId, dc_ac_type) && run(q, sql, values, "_saveCharge_record");
    if (ok && slot >= 0)
        ok = _storePeriod(s, record.periods[slot], int(newId), dc_ac_type, 1, tmpVersion) >= 0;
    if (!ok || !s.commit()) {
        // A charge is held in two cases: older held rows already block writing, or the disk failed
        // on this one. Any other failure returns 0 and leaves the record without a number.
        const bool diskFault = !writing || s.diskFault();
        s.rollback();
        if (!diskFault)
            return 0;
        // the charge goes on under its number; its row is made once writes succeed
        if (writing)
            dbhealth::writeFailed(ocppchargingHistoryDb, s.commitError());
        record.id = newId;
        // Passes false because there is no row yet, so the flush has to insert it before it can
        // update it.
        holdCharge(dc_ac_type, record, false);
        return newId;
    }
    // The caller's record gets its number only after the commit, so it does not name a row that
    // was rolled back.
    record.id = newId;
    dbhealth::writeSucceeded(ocppchargingHistoryDb);
    return newId;
}

// Accounts for the running charge and stores it. Returns its number when written and also when its
// row is gone; 0 means not written, which includes the case that it is now held for later.
unsigned CDb::updataCharge_record(Gun_Data_record &record, int dc_ac_type)
{
    if (!validPile(dc_ac_type))
        return 0;
    QMutexLocker lock(&recordDb_Locket);
    const int tmpVersion = currentTemplateVersion();
    if (record.id == 0) {
        std::printf("!!!-2-- indexid = %d ---!!!\n", 0);
        return 0;
    }
    // While held rows cannot be written this one is held too (the newer
    // version of its charge); on failure the record is handed back as it
    // came, so the next update does the same accounting again.
    if (_flushCharge_records(tmpVersion) != 0) {
        // True is passed because an update supposes a row. If the charge is held without one,
        // holdCharge keeps the earlier false.
        holdCharge(dc_ac_type, record, true);
        return 0;
    }
    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen() || !s.begin())
        return 0;
    const int rewritten = _rewriteCharge(s, record, dc_ac_type, tmpVersion);
    if (rewritten == 0) {
        // The charge's row is gone (row limit or clearing): keep no periods for it.
        s.rollback();
        // Reported like a success: there is nothing left to write for this charge, so a retry
        // would not help.
        return record.id;
    }
    if (rewritten < 0 || !s.commit()) {
        const bool diskFault = s.diskFault();
        s.rollback();
        // Only a disk fault puts the charge into memory. After another failure the caller just
        // gets 0.
        if (diskFault) {
            dbhealth::writeFailed(ocppchargingHistoryDb, s.commitError());
            holdCharge(dc_ac_type, record, true);
        }
        return 0;
    }
    dbhealth::writeSucceeded(ocppchargingHistoryDb);
    return record.id;
}

unsigned CDb::updataCharge_record_onlyUpload(Gun_Data_record &record, int dc_ac_type)
{
    if (!validPile(dc_ac_type))
        return 0;
    QMutexLocker lock(&recordDb_Locket);
    return _updataCharge_record(record, dc_ac_type);
}

// Writes every updated column of the record as it stands, not just the upload state. No periods
// are advanced and no fees are summed again, so repeating it does not change the accounting.
unsigned CDb::_updataCharge_record(Gun_Data_record &record, int dc_ac_type)
{
    if (record.id == 0 || !validPile(dc_ac_type))
        return 0;
    if (_flushCharge_records(currentTemplateVersion()) != 0) {
        holdCharge(dc_ac_type, record, true);
        return 0;
    }
    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen() || !s.begin())
        return 0;
    // With nullptr a missing row goes unnoticed: the statement ran and the commit succeeded, so
    // the number is returned as for a written one.
    if (rewriteRow(s, record, dc_ac_type, nullptr) && s.commit()) {
        dbhealth::writeSucceeded(ocppchargingHistoryDb);
        return record.id;
    }
    const bool diskFault = s.diskFault();
    s.rollback();
    if (diskFault) {
        dbhealth::writeFailed(ocppchargingHistoryDb, s.commitError());
        holdCharge(dc_ac_type, record, true);
    }
    return 0;
}

// Updates many charges in one transaction, with the same accounting as a single update. Each entry
// tells its own outcome: result is the charge's number or 0, and held tells whether the charge
// waits in memory.
void CDb::updataCharge_records(std::vector<ChargeUpdate> &batch)
{
    // Pointers into the caller's vector, valid because it is not resized here. Entries without a
    // record, a number or a valid pile are left out and keep result 0.
    std::vector<ChargeUpdate *> todo;
    for (ChargeUpdate &u : batch) {
        u.result = 0;
        u.held = false;
        if (u.record && u.record->id != 0 && validPile(u.pile))
            todo.push_back(&u);
    }
    if (todo.empty())
        return;
    QMutexLocker lock(&recordDb_Locket);
    const int tmpVersion = currentTemplateVersion();
    // When older held charges still cannot be written, the whole batch joins them, which keeps
    // each charge's newest version in one place.
    if (_flushCharge_records(tmpVersion) != 0) {
        for (ChargeUpdate *u : todo) {
            holdCharge(u->pile, *u->record, true);
            u->held = true;
        }
        return;
    }
    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen() || !s.begin())
        return;
    QSqlQuery mark(s.db());
    // Each charge inside a savepoint: one that fails or whose row is gone
    // takes back only its own statements.
    const auto step = [&mark](const char *sql) { return mark.exec(QLatin1String(sql)); };
    std::vector<std::unique_ptr<Gun_Data_record>> asCame;
    bool failed = false;
    for (ChargeUpdate *u : todo) {
        asCame.push_back(std::make_unique<Gun_Data_record>(*u->record));
        if (!step("SAVEPOINT charge")) {
            failed = true;
            break;
        }
        // Say three charges return 1, 0 and -1. The first keeps its statements; the other two are
        // taken back to their savepoints. The results are the first number, the second number and
        // 0.
        const int rewritten = _rewriteCharge(s, *u->record, u->pile, tmpVersion);
        // A disk fault ends the whole batch, as the next charges would fail too. Other errors cost
        // only the charge they occur in.
        if (rewritten < 0 && s.diskFault()) {
            failed = true;
            break;
        }
        if (rewritten <= 0 && !step("ROLLBACK TO charge")) {
            failed = true;
            break;
        }
        // Needed after a rollback to the savepoint as well, because that undoes the statements but
        // leaves the savepoint open.
        if (!step("RELEASE charge")) {
            failed = true;
            break;
        }
        // a charge whose row is gone keeps no periods, as a single update
        u->result = rewritten < 0 ? 0u : u->record->id;
    }
    if (!failed && s.commit()) {
        dbhealth::writeSucceeded(ocppchargingHistoryDb);
        return;
    }
    const bool diskFault = s.diskFault();
    s.rollback();
    // Charges whose savepoint was released are restored too: the rollback has undone their rows,
    // so their accounting has to be done again.
    for (std::size_t i = 0; i < asCame.size(); ++i)
        *todo[i]->record = *asCame[i];
    for (ChargeUpdate *u : todo)
        u->result = 0;
    // Without a disk fault nothing is kept in memory: all entries report 0 and held stays false.
    if (!diskFault)
        return;
    dbhealth::writeFailed(ocppchargingHistoryDb, s.commitError());
    for (ChargeUpdate *u : todo) {
        // The restored records are held, so the flush does the accounting from the state before
        // this batch.
        holdCharge(u->pile, *u->record, true);
        u->held = true;
    }
}

void CDb::GetCharge_record(QList<Data_record_LIST> &list, int dc_ac_type, unsigned char mode, int id, unsigned char gun,
                           Gun_Data_record *record)
{
    QMutexLocker lock(&recordDb_Locket);
    _GetCharge_record(list, dc_ac_type, mode, id, gun, record);
}

// The mode decides what is filled: the list for unreported charges, the record for the single
// look-ups, neither for closing. The record is cleared first, so a cleared record means nothing
// matched. One mode writes, and it alone commits.
void CDb::_GetCharge_record(QList<Data_record_LIST> &list, int dc_ac_type, unsigned char mode, int id,
                            unsigned char gun, Gun_Data_record *record)
{
    if (record)
        record->clear();
    if (!validPile(dc_ac_type))
        return;
    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen() || !s.begin())
        return;
    QSqlQuery q(s.db());
    const char *section = "_GetCharge_record";
    switch (mode) {
    case CHARGE_MODE_UNREPORTED:
        list.clear();
        if (!run(q,
                 QStringLiteral("SELECT id, Gun_cn FROM charging_history WHERE dc_ac_type = ? AND "
                                "charging_flag = 0 AND upload IN (2, 3) ORDER BY id DESC"),
                 {dc_ac_type}, section))
            return;
        while (q.next()) {
            Data_record_LIST item;
            item.id = uint32_t(q.value(0).toLongLong());
            item.Gun_cn = uint8_t(q.value(1).toInt());
            // The stored row of a held charge is out of date, so it is left out here and judged by
            // its held version below. A row with upload 2 whose held version says 1 does not
            // appear.
            if (!findHeld(dc_ac_type, item.id))
                list.append(item);
        }
        // the held versions decide for their charges
        for (const HeldCharge &h : s_heldCharges) {
            const Gun_Data_record &r = *h.record;
            if (h.pile == dc_ac_type && r.charging_flag == 0 && (r.upload == 2 || r.upload == 3))
                list.append(Data_record_LIST{r.id, r.Gun_cn});
        }
        // The held charges were appended behind the rows, so the order by descending number has to
        // be made again.
        std::sort(list.begin(), list.end(),
                  [](const Data_record_LIST &a, const Data_record_LIST &b) { return a.id > b.id; });
        break;
    case CHARGE_MODE_ONE:
    case CHARGE_MODE_ONE_OF_GUN: {
        // A held version settles the question even when it does not match: the method returns
        // without asking the table, whose row may still say something older.
        if (const HeldCharge *h = findHeld(dc_ac_type, uint32_t(id))) {
            if (record && h->record->charging_flag == 0 && (mode == CHARGE_MODE_ONE || h->record->Gun_cn == gun))
                *record = *h->record;
            return;
        }
        QString sql = QStringLiteral("SELECT %1 FROM charging_history WHERE dc_ac_type = ? AND charging_flag = 0 "
                                     "AND id = ?")
                          .arg(columnList());
        QVariantList values = {dc_ac_type, id};
        if (mode == CHARGE_MODE_ONE_OF_GUN) {
            sql += QStringLiteral(" AND Gun_cn = ?");
            values << int(gun);
        }
        if (run(q, sql, values, section) && q.next() && record)
            readRecord(q, *record);
        break;
    }
    case CHARGE_MODE_CLOSE_RUNNING: {
        // Held versions are closed too, otherwise a later flush would write their running flag
        // back over the closed row. Gun 0 stands for all guns of the pile here and in the
        // statement below.
        for (HeldCharge &h : s_heldCharges)
            if (h.pile == dc_ac_type && (gun == 0 || h.record->Gun_cn == gun))
                h.record->charging_flag = 0;
        QString sql = QStringLiteral("UPDATE charging_history SET charging_flag = 0 WHERE dc_ac_type = ? AND "
                                     "charging_flag = 1");
        QVariantList values = {dc_ac_type};
        if (gun != 0) {
            sql += QStringLiteral(" AND Gun_cn = ?");
            values << int(gun);
        }
        if (run(q, sql, values, section))
            s.commit();
        break;
    }
    case CHARGE_MODE_RUNNING_OF_GUN: {
        const QString sql = QStringLiteral("SELECT %1 FROM charging_history WHERE dc_ac_type = ? AND charging_flag = 1 "
                                           "AND Gun_cn = ? ORDER BY id DESC LIMIT 1")
                                .arg(columnList());
        if (run(q, sql, {dc_ac_type, int(gun)}, section) && q.next() && record)
            readRecord(q, *record);
        // a newer version held in memory decides
        for (const HeldCharge &h : s_heldCharges) {
            const Gun_Data_record &r = *h.record;
            // Only held charges at least as new as the one found so far count. Stored charge 20 is
            // running: if 20 is held as ended, the record is cleared; if 21 is held as running, it
            // takes over; if 21 is held as ended, it changes nothing.
            if (record && h.pile == dc_ac_type && r.Gun_cn == gun && r.id >= record->id) {
                if (r.charging_flag == 1)
                    *record = r;
                else if (r.id == record->id)
                    record->clear();
            }
        }
        break;
    }
    case CHARGE_MODE_LAST_ENDED_OF_GUN: {
        const QString sql =
            QStringLiteral(
                "SELECT %1 FROM charging_history WHERE dc_ac_type = ? AND Gun_cn = ? ORDER BY id DESC LIMIT 1")
                .arg(columnList());
        // Collected apart from the caller's record, because the newest charge may still be running
        // and must then not be handed out.
        auto newest = std::make_unique<Gun_Data_record>();
        if (run(q, sql, {dc_ac_type, int(gun)}, section) && q.next())
            readRecord(q, *newest);
        // a newer version held in memory, or a charge whose row is still to be made, decides
        for (const HeldCharge &h : s_heldCharges)
            if (h.pile == dc_ac_type && h.record->Gun_cn == gun && h.record->id >= newest->id)
                *newest = *h.record;
        // The statement does not ask for the flag, so it is tested here. With charge 30 ended and
        // 31 running the record stays cleared instead of showing 30: the gun's newest charge has
        // to be the ended one.
        if (record && newest->id != 0 && newest->charging_flag == 0)
            *record = *newest;
        break;
    }
    default:
        break;
    }
}

void CDb::GetCharge_EligibleData(QList<Data_record_LIST> &list, int dc_ac_type, const QMap<QString, QString> *filter,
                                 Gun_Data_record *record)
{
    QMutexLocker lock(&recordDb_Locket);
    _GetCharge_EligibleData(list, dc_ac_type, filter, record);
}

// Builds the statement piece by piece from the filter, appending each value in the same order as
// its question mark. The list is emptied only after the database is open, so earlier returns leave
// it as it was.
void CDb::_GetCharge_EligibleData(QList<Data_record_LIST> &list, int dc_ac_type, const QMap<QString, QString> *filter,
                                  Gun_Data_record *record)
{
    if (record)
        record->clear();
    if (!validPile(dc_ac_type))
        return;
    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen())
        return;
    list.clear();
    const QMap<QString, QString> none;
    const QMap<QString, QString> &f = filter ? *filter : none;

    QString sql = QStringLiteral("SELECT id, Gun_cn FROM charging_history WHERE charging_flag = 0 AND dc_ac_type = ?");
    QVariantList values = {dc_ac_type};
    const QString gun = f.value(QStringLiteral("iGunIndex"));
    // Only the text "0" lifts the restriction to one gun. A missing key gives empty text, which
    // turns into gun 0, so a caller that wants all guns has to say so.
    if (gun != QLatin1String("0")) {
        sql += QStringLiteral(" AND Gun_cn = ?");
        values << gun.toInt();
    }
    const QString upload = f.value(QStringLiteral("iUploadeIndex"));
    if (upload == QLatin1String("1"))
        sql += QStringLiteral(" AND upload = 1");
    else if (upload == QLatin1String("2"))
        sql += QStringLiteral(" AND upload IN (2, 3)");
    const QString dbl = f.value(QStringLiteral("iBMSSinDou"));
    // The choice is one higher than the stored flag: "1" selects flag 0 and "2" selects flag 1.
    // Any other text leaves both in.
    if (dbl == QLatin1String("1"))
        sql += QStringLiteral(" AND DblGunFlag = 0");
    else if (dbl == QLatin1String("2"))
        sql += QStringLiteral(" AND DblGunFlag = 1");
    const QString user = f.value(QStringLiteral("iUserId"));
    if (!user.isEmpty()) {
        sql += QStringLiteral(" AND USER_ID = ?");
        values << user;
    }
    const QString from = f.value(QStringLiteral("dateStart"));
    const QString to = f.value(QStringLiteral("dateEnd"));
    // The first ten characters are compared as text, so the filter's dates need the form the
    // stored times begin with. Both limits are included, and start and end must both lie within
    // them: a charge that begins on the last day and ends on the next is left out.
    sql += QStringLiteral(" AND substr(start_time, 1, 10) BETWEEN ? AND ? "
                          "AND substr(End_Time, 1, 10) BETWEEN ? AND ? ORDER BY id DESC");
    values << from << to << from << to;

    QSqlQuery q(s.db());
    if (!run(q, sql, values))
        return;
    while (q.next()) {
        Data_record_LIST item;
        item.id = uint32_t(q.value(0).toLongLong());
        item.Gun_cn = uint8_t(q.value(1).toInt());
        list.append(item);
    }
}

void CDb::GetCharge_Maxid(int dc_ac_type, int gun, int &id)
{
    QMutexLocker lock(&recordDb_Locket);
    _GetCharge_Maxid(dc_ac_type, gun, id);
}

// Looks at ended charges only, with gun 0 meaning all of the pile. id becomes 0 when there is
// none, but keeps the caller's value when the pile is invalid, the database does not open or the
// query fails.
void CDb::_GetCharge_Maxid(int dc_ac_type, int gun, int &id)
{
    if (!validPile(dc_ac_type))
        return;
    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen())
        return;
    QString sql = QStringLiteral("SELECT max(id) FROM charging_history WHERE charging_flag = 0 AND dc_ac_type = ?");
    QVariantList values = {dc_ac_type};
    if (gun != 0) {
        sql += QStringLiteral(" AND Gun_cn = ?");
        values << gun;
    }
    QSqlQuery q(s.db());
    if (run(q, sql, values) && q.next())
        id = q.value(0).isNull() ? 0 : q.value(0).toInt();
}

uint32_t CDb::chargeOfTransaction(int dc_ac_type, int gun, const QString &transactionId)
{
    QMutexLocker lock(&recordDb_Locket);
    return _chargeOfTransaction(dc_ac_type, gun, transactionId);
}

// Finds the newest charge of a transaction on one gun, or 0. Held versions are searched first,
// since a transaction id may so far exist only in memory.
uint32_t CDb::_chargeOfTransaction(int dc_ac_type, int gun, const QString &transactionId)
{
    if (!validPile(dc_ac_type) || transactionId.isEmpty())
        return 0;
    uint32_t id = 0;
    for (const HeldCharge &h : s_heldCharges) {
        const Gun_Data_record &r = *h.record;
        if (h.pile == dc_ac_type && r.Gun_cn == gun && r.id > id
            && QString::fromUtf8(r.BatchID, int(strnlen(r.BatchID, sizeof r.BatchID))) == transactionId)
            id = r.id;
    }
    // If the database does not open, the answer found in memory still holds.
    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen())
        return id;
    QSqlQuery q(s.db());
    if (run(q,
            QStringLiteral("SELECT max(id) FROM charging_history WHERE dc_ac_type = ? AND Gun_cn = ? AND BatchID = ?"),
            {dc_ac_type, gun, transactionId})
        && q.next() && !q.value(0).isNull())
        id = qMax(id, uint32_t(q.value(0).toLongLong()));
    return id;
}

// The lock is confined to the inner block so that the meter values are deleted without it. That
// deletion runs whether or not the history could be cleared, and the result speaks for the history
// alone.
int CDb::Clearcharging_history(int dc_ac_type)
{
    if (!validPile(dc_ac_type))
        return false;
    int result = false;
    {
        QMutexLocker lock(&recordDb_Locket);
        result = _Clearcharging_history(dc_ac_type);
    }
    // Taken only after the history lock is released.
    deleteOCPP16_MeterValue();
    return result;
}

int CDb::_Clearcharging_history(int dc_ac_type)
{
    if (!validPile(dc_ac_type))
        return false;
    // The pile's held charges go first, since a later flush could otherwise insert a charge again
    // after the clearing. They stay gone even if the deletion below fails.
    s_heldCharges.erase(std::remove_if(s_heldCharges.begin(), s_heldCharges.end(),
                                       [dc_ac_type](const HeldCharge &h) { return h.pile == dc_ac_type; }),
                        s_heldCharges.end());
    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen() || !s.begin())
        return false;
    const QString sql = QStringLiteral("DELETE FROM charging_history WHERE dc_ac_type = ?");
    std::printf("%s\n", sql.toUtf8().constData());
    QSqlQuery q(s.db());
    // Both tables are emptied in one transaction, so a failure in either one brings back the rows
    // of both.
    if (run(q, sql, {dc_ac_type})
        && run(q, QStringLiteral("DELETE FROM ChargeHist_PeriodEnergy WHERE dc_ac_type = ?"), {dc_ac_type})
        && s.commit())
        return true;
    s.rollback();
    return false;
}
