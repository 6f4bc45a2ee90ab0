// Tariff-period accounting of a charge: one entry per half-hour slot in the
// charge record (holding every visit of a charge longer than a day), one
// stored row per visit of a slot that saw energy. Rows belong to their
// charge id and pile, carry the visit's start time, and go with their charge.
// Costs are worked out in 64 bits and saturate at the record's 32-bit width.
#include "CDb.h"

#include "CvoskUtil.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"

#include <QSqlQuery>
#include <QVariant>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr int LAST_SLOT = GUN_PERIODS - 1;
constexpr int END_OF_DAY = 0x2400;

uint32_t saturate(uint64_t v)
{
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(v);
}

// Meter register counted with the tariff's loss rate (10000 = unchanged).
uint32_t scaled(uint32_t reg)
{
    uint16_t lossRate;
    {
        QMutexLocker lock(&g_SYS_rateTemplateLocker);
        lossRate = g_SYS_pileparam[0].rateTemplate.loss_rate;
    }
    return saturate(uint64_t(reg) * lossRate / 10000);
}

void setTimeText(char (&field)[32], int word)
{
    std::memset(field, 0, sizeof field);
    CvoskUtil::convertTimeIntervalToTemplateTime(word, field);
}

void setTimeText(char (&field)[32], int hours, int minutes)
{
    std::memset(field, 0, sizeof field);
    std::snprintf(field, CvoskUtil::TEMPLATE_TIME_SIZE, "%.2d%.2d", hours, minutes);
}

// Energy and costs of an entry from its meters and prices; a register that
// went backwards restarts the slot there instead of wrapping.
void settle(_Gun_48_Period_time_record &e)
{
    if (e.start_meter > e.now_meter)
        e.start_meter = e.now_meter;
    e.charge_energy = e.now_meter - e.start_meter;
    const uint64_t service = uint64_t(e.charge_energy) * e.service_price / 10000;
    const uint64_t electric = uint64_t(e.charge_energy) * e.electric_price / 10000;
    e.service_cost = saturate(service);
    e.electric_cost = saturate(electric);
    e.total_cost = saturate(uint64_t(e.service_cost) + e.electric_cost);
}

// A charge of more than a day enters a slot again: the entry goes on holding
// what the earlier visits measured and cost, beyond its current visit's
// meters.
struct Carried {
    uint64_t energy = 0;
    uint64_t service = 0;
    uint64_t electric = 0;
};

uint64_t beyond(uint32_t whole, uint32_t part) { return whole > part ? uint64_t(whole - part) : 0; }

// What an entry holds beyond its current visit.
Carried carriedBy(const _Gun_48_Period_time_record &e)
{
    const _Gun_48_Period_time_record visit = CDb::visitPart(e);
    Carried c;
    c.energy = beyond(e.charge_energy, visit.charge_energy);
    c.service = beyond(e.service_cost, visit.service_cost);
    c.electric = beyond(e.electric_cost, visit.electric_cost);
    return c;
}

// Settles the current visit and adds what earlier visits left.
void settleWith(_Gun_48_Period_time_record &e, const Carried &c)
{
    settle(e);
    e.charge_energy = saturate(e.charge_energy + c.energy);
    e.service_cost = saturate(e.service_cost + c.service);
    e.electric_cost = saturate(e.electric_cost + c.electric);
    e.total_cost = saturate(uint64_t(e.service_cost) + e.electric_cost);
}

void loadEntry(_Gun_48_Period_time_record &e, const QSqlQuery &q)
{
    e.tmp_version = uint8_t(q.value(0).toInt());
    setTimeText(e.start_time, q.value(1).toInt());
    setTimeText(e.end_time, q.value(2).toInt());
    e.electric_price = uint32_t(q.value(3).toLongLong());
    e.service_price = uint32_t(q.value(4).toLongLong());
    e.charge_energy = uint32_t(q.value(5).toLongLong());
    e.electric_cost = uint32_t(q.value(6).toLongLong());
    e.service_cost = uint32_t(q.value(7).toLongLong());
}

bool selectRows(QSqlQuery &q, int chgid, int dc_ac_type)
{
    q.prepare(QStringLiteral("SELECT tmp_version, start_time, end_time, electric_price, service_price, "
                             "charge_energy, electric_cost, service_cost, periodNum "
                             "FROM ChargeHist_PeriodEnergy WHERE chgid = ? AND dc_ac_type = ? "
                             "ORDER BY periodNum, rowid"));
    q.addBindValue(chgid);
    q.addBindValue(dc_ac_type);
    return q.exec();
}

} // namespace

int CDb::get_PeriodData_Posion(int timeWord)
{
    const int hours = CUtil::bcd2Dec(quint8((timeWord >> 8) & 0xFF));
    const int minutes = CUtil::bcd2Dec(quint8(timeWord & 0xFF));
    return hours * 2 + (minutes >= 30 ? 1 : 0);
}

int CDb::Write_PeriodData_Befor_record(Gun_Data_record &record, bool atStart, int &closedSlot)
{
    closedSlot = -1;
    const char *text = atStart ? record.start_time : record.End_Time;
    char hhmm[5] = "0000";
    if (strnlen(text, sizeof record.start_time) >= 19) {
        hhmm[0] = text[11];
        hhmm[1] = text[12];
        hhmm[2] = text[14];
        hhmm[3] = text[15];
    }
    const int t = CvoskUtil::convertTemplateTimeToTimeInterval(hhmm);
    if (t >= END_OF_DAY)
        return -1;
    const int j = get_PeriodData_Posion(t);
    if (j > LAST_SLOT)
        return -1;
    _Gun_48_Period_time_record &entry = record.periods[j];
    Carried carried;

    if (atStart) {
        // A new charge: no slot has been visited yet.
        std::memset(static_cast<void *>(record.periods), 0, sizeof record.periods);
        record.currentPeriod = j;
        setTimeText(entry.start_time, t);
        entry.start_meter = scaled(record.start_Energe);
    } else {
        const int p = record.currentPeriod;
        if (j != p) {
            // Close the slot the charge was in at the last step, even when
            // whole slots passed without an update; a slot never entered
            // has nothing to close.
            if (p >= 0 && p <= LAST_SLOT && record.periods[p].start_time[0] != 0) {
                _Gun_48_Period_time_record &left = record.periods[p];
                const Carried leftCarried = carriedBy(left);
                setTimeText(left.end_time, p / 2, p % 2 ? 59 : 29);
                left.now_meter = scaled(record.Energe_NOW);
                settleWith(left, leftCarried);
                closedSlot = p;
            }
            // A slot entered again (a day later) keeps its earlier visits whole.
            if (entry.start_time[0] != 0) {
                carried.energy = entry.charge_energy;
                carried.service = entry.service_cost;
                carried.electric = entry.electric_cost;
            }
            setTimeText(entry.start_time, t);
            entry.start_meter = scaled(record.Energe_NOW);
        } else {
            carried = carriedBy(entry);
        }
        record.currentPeriod = j;
    }
    setTimeText(entry.end_time, t);

    _RATE_STAGE stage;
    {
        QMutexLocker lock(&g_SYS_rateTemplateLocker);
        stage = g_SYS_pileparam[0].rateTemplate.stages[j];
    }
    entry.tmp_version = stage.stages_code;
    entry.service_price = stage.service_price;
    entry.electric_price = stage.electric_price;
    entry.now_meter = scaled(record.Energe_NOW);
    settleWith(entry, carried);
    return j;
}

_Gun_48_Period_time_record CDb::visitPart(const _Gun_48_Period_time_record &entry)
{
    _Gun_48_Period_time_record visit = entry;
    settle(visit);
    return visit;
}

int CDb::_countPeriods(DbSession &s, int chgid, int dc_ac_type)
{
    QSqlQuery *q =
        s.prepared(QStringLiteral("SELECT count(*) FROM ChargeHist_PeriodEnergy WHERE chgid = ? AND dc_ac_type = ?"));
    if (!q)
        return -1;
    q->addBindValue(chgid);
    q->addBindValue(dc_ac_type);
    if (!q->exec() || !q->next())
        return -1;
    const int n = q->value(0).toInt();
    q->finish();
    return n;
}

int CDb::_storePeriod(DbSession &s, const _Gun_48_Period_time_record &entry, int chgid, int dc_ac_type, int periodNum,
                      int tmpVersion)
{
    if (periodNum >= PERIOD_ROWS_MAX)
        return 0;
    const int start = CvoskUtil::convertTemplateTimeToTimeInterval(entry.start_time);
    const int end = CvoskUtil::convertTemplateTimeToTimeInterval(entry.end_time);
    // The row of the entry's visit is the charge's newest row, of this slot
    // and not past the visit's time. A visit of the slot a day earlier has a
    // row of its own, even when it began in the same minute.
    QSqlQuery *q = s.prepared(QStringLiteral("SELECT rowid, start_time, end_time FROM ChargeHist_PeriodEnergy "
                                             "WHERE chgid = ? AND dc_ac_type = ? ORDER BY rowid DESC LIMIT 1"));
    if (!q)
        return -1;
    q->addBindValue(chgid);
    q->addBindValue(dc_ac_type);
    if (!q->exec())
        return -1;
    qlonglong rowid = -1;
    if (q->next() && q->value(1).toInt() == start && q->value(2).toInt() <= end)
        rowid = q->value(0).toLongLong();
    q->finish();
    const bool exists = rowid >= 0;
    // A slot without energy gets no row; a stored slot follows its entry
    // down to 0 so the stored rows always add up to the charge's fees.
    if (!exists && int32_t(entry.charge_energy) <= 0)
        return 0;
    if (exists) {
        q = s.prepared(QStringLiteral("UPDATE ChargeHist_PeriodEnergy SET tmp_version = ?, periodNum = ?, "
                                      "end_time = ?, electric_price = ?, service_price = ?, charge_energy = ?, "
                                      "electric_cost = ?, service_cost = ? WHERE rowid = ?"));
    } else {
        q = s.prepared(QStringLiteral("INSERT INTO ChargeHist_PeriodEnergy (tmp_version, periodNum, end_time, "
                                      "electric_price, service_price, charge_energy, electric_cost, service_cost, "
                                      "chgid, dc_ac_type, start_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    }
    if (!q)
        return -1;
    q->addBindValue(tmpVersion);
    q->addBindValue(periodNum);
    q->addBindValue(end);
    q->addBindValue(qlonglong(entry.electric_price));
    q->addBindValue(qlonglong(entry.service_price));
    q->addBindValue(qlonglong(entry.charge_energy));
    q->addBindValue(qlonglong(entry.electric_cost));
    q->addBindValue(qlonglong(entry.service_cost));
    if (exists) {
        q->addBindValue(rowid);
    } else {
        q->addBindValue(chgid);
        q->addBindValue(dc_ac_type);
        q->addBindValue(start);
    }
    return q->exec() ? 1 : -1;
}

int CDb::updateCharge_PeriodErengy(_Gun_48_Period_time_record *entry, int chgid, int dc_ac_type, int periodNum,
                                   int tmpVersion)
{
    QMutexLocker lock(&recordDb_Locket);
    return _updateCharge_PeriodErengy(entry, chgid, dc_ac_type, periodNum, tmpVersion);
}

int CDb::_updateCharge_PeriodErengy(_Gun_48_Period_time_record *entry, int chgid, int dc_ac_type, int periodNum,
                                    int tmpVersion)
{
    if (!entry)
        return false;
    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen())
        return false;
    return _storePeriod(s, *entry, chgid, dc_ac_type, periodNum, tmpVersion) == 1;
}

int CDb::getCharge_PeriodErengy_UI(_Gun_48_Period_time_record *entries, int chgid, int dc_ac_type)
{
    QMutexLocker lock(&recordDb_Locket);
    return _getCharge_PeriodErengy_UI(entries, chgid, dc_ac_type);
}

int CDb::_getCharge_PeriodErengy_UI(_Gun_48_Period_time_record *entries, int chgid, int dc_ac_type)
{
    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen() || !entries)
        return 0;
    const int n = qMax(0, _countPeriods(s, chgid, dc_ac_type));
    if (n >= PERIOD_ROWS_MAX)
        return n;
    QSqlQuery q(s.db());
    if (!selectRows(q, chgid, dc_ac_type))
        return n;
    for (int i = 0; i < n && i < GUN_PERIODS && q.next(); ++i)
        loadEntry(entries[i], q);
    return n;
}

int CDb::getCharge_PeriodErengy(_Gun_48_Period_time_record *entries, int chgid, int dc_ac_type, int &lastSlot)
{
    QMutexLocker lock(&recordDb_Locket);
    return _getCharge_PeriodErengy(entries, chgid, dc_ac_type, false, lastSlot);
}

int CDb::_getCharge_PeriodErengy(_Gun_48_Period_time_record *entries, int chgid, int dc_ac_type, bool countOnly,
                                 int &lastSlot)
{
    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen())
        return 0;
    const int n = qMax(0, _countPeriods(s, chgid, dc_ac_type));
    if (n >= PERIOD_ROWS_MAX || countOnly || !entries)
        return n;
    QSqlQuery q(s.db());
    if (!selectRows(q, chgid, dc_ac_type))
        return n;
    int highest = std::numeric_limits<int>::min();
    for (int read = 0; read < n && q.next(); ++read) {
        const int slot = get_PeriodData_Posion(q.value(1).toInt());
        if (slot > LAST_SLOT)
            break;
        loadEntry(entries[slot], q);
        const int periodNum = q.value(8).toInt();
        if (periodNum >= highest) {
            highest = periodNum;
            lastSlot = slot;
        }
    }
    return n;
}

int CDb::deleteCharge_PeriodErengy(int chgid, int dc_ac_type, bool all)
{
    QMutexLocker lock(&recordDb_Locket);
    return _deleteCharge_PeriodErengy(chgid, dc_ac_type, all);
}

int CDb::_deleteCharge_PeriodErengy(int chgid, int dc_ac_type, bool all)
{
    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen())
        return false;
    QSqlQuery q(s.db());
    if (all)
        return q.exec(QStringLiteral("DELETE FROM ChargeHist_PeriodEnergy"));
    q.prepare(QStringLiteral("DELETE FROM ChargeHist_PeriodEnergy WHERE chgid = ? AND dc_ac_type = ?"));
    q.addBindValue(chgid);
    q.addBindValue(dc_ac_type);
    return q.exec();
}
