// Gun parameter tables: each gun's limits, switches, double-gun mode and
// charging strategy (Gun_PARAM), and its blind-charge presets (GunBlind_Param).
#include "CDb.h"

#include "records/GunRuntime.h"
#include "records/SysPileParam.h"

#include <QSqlQuery>
#include <QVariant>
#include <cstdio>

namespace {

// The columns a single-column save may write; a name is used only when it is one of these.
const char *const kGunParamColumns[] = {"Gun_Max_PW",     "Gun_Max_Cur",    "Gun_Min_Cur",   "Qun_Link_Charging_enable",
                                        "Check_Qun_Mod",  "Gun_Disable",    "two_gun_mod",   "strategyMode",
                                        "strategyValue1", "strategyValue2", "strategyValue3"};

// Returns the pointer from the table, not the caller's text, so the SQL built from it holds only
// spellings listed there. The match is case-sensitive: "gun_disable" gives nullptr.
const char *gunParamColumn(const QString &column)
{
    for (const char *c : kGunParamColumns)
        if (column == QLatin1String(c))
            return c;
    return nullptr;
}

// Flushed line by line, so the text shows at once even when stdout is a pipe or a file.
void debugLine(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// The pile range is tested before pile indexes g_SYS_pileparam; keep that order. Guns count from
// 1: with a Qun_Cnt of 2, guns 1 and 2 pass while 0 and 3 fail.
bool validBlindGun(int pile, int gun)
{
    return gun > 0 && pile >= 0 && pile < PILE_COUNT && gun <= g_SYS_pileparam[pile].Qun_Cnt;
}

} // namespace

bool CDb::isGunParamColumn(const QString &column) { return gunParamColumn(column) != nullptr; }

// Takes the mutex and delegates. The underscore variants here take no lock themselves, so whoever
// calls one directly must already hold Gun_parmar_Locket.
void CDb::loadGun_SYS_PARAM(int gun, int dc_ac_type, _SYS_Qun_PARAM &record)
{
    QMutexLocker lock(&Gun_parmar_Locket);
    _loadGun_SYS_PARAM(gun, dc_ac_type, record);
}

// Fills the record from the gun's row, or from the defaults when there is none, and then creates
// that row. If the database can't be opened or the select fails, the record stays as the caller
// passed it.
void CDb::_loadGun_SYS_PARAM(int gun, int dc_ac_type, _SYS_Qun_PARAM &record)
{
    DbSession s(Gun_ParamDb);
    if (!s.isOpen())
        return;
    const QString sql = QStringLiteral(
        "SELECT Gun_Disable, Check_Qun_Mod, Qun_Link_Charging_enable, Gun_Max_PW, Gun_Max_Cur, Gun_Min_Cur, "
        "two_gun_mod, strategyMode, strategyValue1, strategyValue2, strategyValue3 FROM Gun_PARAM "
        "WHERE Gun_cn = ? AND dc_ac_type = ?");
    debugLine(sql);
    QSqlQuery q(s.db());
    q.prepare(sql);
    q.addBindValue(gun);
    q.addBindValue(dc_ac_type);
    if (!q.exec())
        return;
    // Tells "no row" apart from a row full of zeros; only the former leads to the defaults below.
    bool any = false;
    while (q.next()) {
        any = true;
        record.Gun_Disable = uint8_t(q.value(0).toInt());
        record.Check_Qun_Mod = uint8_t(q.value(1).toInt());
        record.Qun_Link_Charging_enable = uint8_t(q.value(2).toInt());
        record.Gun_Max_PW = q.value(3).toInt();
        record.Gun_Max_Cur = q.value(4).toInt();
        record.Gun_Min_Cur = q.value(5).toInt();
        record.two_gun_mod = uint8_t(q.value(6).toInt());
        // The strategy is checked on the stored value, so an out-of-range mode
        // never turns into a valid one by losing its high bits.
        const uint32_t mode = uint32_t(q.value(7).toInt());
        // A stored 257 would become 1 if narrowed first; compared at full width it gives 0. A
        // negative value turns into a huge unsigned one and gives 0 too.
        record.strategyMode = mode > 3 ? 0 : uint8_t(mode);
        record.strategyValue1 = q.value(8).toInt();
        // The unsigned comparison catches both ends: 6000 becomes 5000, and so does -1.
        if (uint32_t(record.strategyValue1) > 5000)
            record.strategyValue1 = 5000;
        record.strategyValue2 = q.value(9).toInt();
        if (uint32_t(record.strategyValue2) > 100)
            record.strategyValue2 = 100;
        record.strategyValue3 = q.value(10).toInt();
    }
    // Ends the select before the same query object is prepared again for the insert.
    q.finish();
    if (any)
        return;
    // First load of this gun and type: the caller gets the defaults, and the row stored with them
    // is what the later saves, which are plain updates, need to find.
    record.Gun_Max_PW = GUN_DEFAULT_MAX_PW;
    record.Gun_Max_Cur = GUN_DEFAULT_MAX_CUR;
    record.Gun_Min_Cur = GUN_DEFAULT_MIN_CUR;
    record.Qun_Link_Charging_enable = 0;
    record.Check_Qun_Mod = 0;
    record.Gun_Disable = 0;
    record.two_gun_mod = 0;
    const QString insert = QStringLiteral(
        "INSERT INTO Gun_PARAM (Gun_cn, dc_ac_type, Gun_Disable, Check_Qun_Mod, Qun_Link_Charging_enable, "
        "two_gun_mod, Gun_Max_PW, Gun_Max_Cur, Gun_Min_Cur) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    debugLine(insert);
    q.prepare(insert);
    // Bound by position, so the order must follow the insert's column list: the four zeros are
    // Gun_Disable, Check_Qun_Mod, Qun_Link_Charging_enable and two_gun_mod.
    for (int v :
         {gun, dc_ac_type, 0, 0, 0, 0, int(GUN_DEFAULT_MAX_PW), int(GUN_DEFAULT_MAX_CUR), int(GUN_DEFAULT_MIN_CUR)})
        q.addBindValue(v);
    // A failed insert is not reported: the record already holds the defaults, and the next load
    // finds no row and tries again.
    q.exec();
}

void CDb::saveGun_SYS_PARAM(int gun, int dc_ac_type, QString column, int value)
{
    {
        // The inner block ends the lock before wakeGun is called, so the wake-up doesn't happen
        // with the mutex held.
        QMutexLocker lock(&Gun_parmar_Locket);
        _saveGun_SYS_PARAM(gun, dc_ac_type, column, value);
    }
    // The record in memory was changed before it was stored: the gun's
    // thread acts on it now.
    wakeGun(dc_ac_type, gun);
}

// An unlisted column is dropped silently. The update changes nothing when the gun has no row yet;
// _loadGun_SYS_PARAM creates it.
void CDb::_saveGun_SYS_PARAM(int gun, int dc_ac_type, QString column, int value)
{
    const char *name = gunParamColumn(column);
    if (!name)
        return;
    DbSession s(Gun_ParamDb);
    if (!s.isOpen())
        return;
    QSqlQuery q(s.db());
    // SQL can't bind a column name as a parameter, so it is spliced into the text from the
    // constant table; the value and the keys are bound.
    q.prepare(
        QStringLiteral("UPDATE Gun_PARAM SET %1 = ? WHERE Gun_cn = ? AND dc_ac_type = ?").arg(QLatin1String(name)));
    q.addBindValue(value);
    q.addBindValue(gun);
    q.addBindValue(dc_ac_type);
    q.exec();
}

void CDb::saveGun_SYS_PARAM(int gun, int dc_ac_type, const _SYS_Qun_PARAM &record)
{
    {
        QMutexLocker lock(&Gun_parmar_Locket);
        _saveGun_SYS_PARAM(gun, dc_ac_type, record);
    }
    wakeGun(dc_ac_type, gun);
}

// Stores the limits and switches together in one transaction. The strategy columns are not part of
// it and keep their stored values; they are written through the single-column save.
void CDb::_saveGun_SYS_PARAM(int gun, int dc_ac_type, const _SYS_Qun_PARAM &record)
{
    DbSession s(Gun_ParamDb);
    if (!s.isOpen() || !s.begin())
        return;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("UPDATE Gun_PARAM SET Gun_Max_PW = ?, Gun_Max_Cur = ?, Gun_Min_Cur = ?, "
                             "Qun_Link_Charging_enable = ?, Check_Qun_Mod = ?, Gun_Disable = ?, two_gun_mod = ? "
                             "WHERE Gun_cn = ? AND dc_ac_type = ?"));
    // The casts give the braced list a single element type, which the loop needs to compile. The
    // order follows the placeholders, with the two keys last.
    for (int v : {int(record.Gun_Max_PW), int(record.Gun_Max_Cur), int(record.Gun_Min_Cur),
                  int(record.Qun_Link_Charging_enable), int(record.Check_Qun_Mod), int(record.Gun_Disable),
                  int(record.two_gun_mod), gun, dc_ac_type})
        q.addBindValue(v);
    if (q.exec())
        s.commit();
    else
        s.rollback();
}

int CDb::loadGunBlind_SYS_PARAM(int pile, int gun, uint16_t voltage[5], uint16_t current[5], uint16_t period[5])
{
    QMutexLocker lock(&Gun_parmar_Locket);
    return _loadGunBlind_SYS_PARAM(pile, gun, voltage, current, period);
}

// Returns how many presets were read. Entries from that index on keep the caller's contents, and 0
// can mean an invalid gun, a database failure or no presets.
int CDb::_loadGunBlind_SYS_PARAM(int pile, int gun, uint16_t voltage[5], uint16_t current[5], uint16_t period[5])
{
    if (!validBlindGun(pile, gun))
        return 0;
    DbSession s(Gun_ParamDb);
    if (!s.isOpen())
        return 0;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("SELECT setVoltage, setCurrent, setPeriod, connectID, paramNo FROM GunBlind_Param "
                             "WHERE connectID = ? ORDER BY paramNo"));
    q.addBindValue(gun);
    if (!q.exec())
        return 0;
    int n = 0;
    // The count is tested before next(), so the arrays are never written past BLIND_PRESETS, which
    // must not exceed their five entries. Rows are packed: presets stored as 0 and 3 land at
    // indexes 0 and 1, so an index is not a paramNo.
    while (n < BLIND_PRESETS && q.next()) {
        voltage[n] = uint16_t(q.value(0).toInt());
        current[n] = uint16_t(q.value(1).toInt());
        period[n] = uint16_t(q.value(2).toInt());
        ++n;
    }
    return n;
}

bool CDb::saveGunBlind_SYS_PARAM(int pile, int gun, uint16_t paramNo, uint16_t voltage, uint16_t current,
                                 uint16_t period)
{
    QMutexLocker lock(&Gun_parmar_Locket);
    return _saveGunBlind_SYS_PARAM(pile, gun, paramNo, voltage, current, period);
}

// Updates the preset if it exists, otherwise inserts it. The lock the caller holds keeps another
// save through this class from slipping in between the count and the write.
bool CDb::_saveGunBlind_SYS_PARAM(int pile, int gun, uint16_t paramNo, uint16_t voltage, uint16_t current,
                                  uint16_t period)
{
    if (!validBlindGun(pile, gun) || paramNo >= BLIND_PRESETS)
        return false;
    DbSession s(Gun_ParamDb);
    if (!s.isOpen())
        return false;
    const QString count = QStringLiteral("SELECT count(*) FROM GunBlind_Param WHERE connectID = ? AND paramNo = ?");
    debugLine(count);
    QSqlQuery q(s.db());
    q.prepare(count);
    q.addBindValue(gun);
    q.addBindValue(int(paramNo));
    // A failed count must not pass for "no such preset", or the insert could add a second row for
    // the same number.
    if (!q.exec() || !q.next())
        return false;
    const bool exists = q.value(0).toInt() > 0;
    q.finish();
    if (!exists) {
        const QString sql = QStringLiteral("INSERT INTO GunBlind_Param (connectID, paramNo, setVoltage, setCurrent, "
                                           "setPeriod) VALUES (?, ?, ?, ?, ?)");
        debugLine(sql);
        q.prepare(sql);
        for (int v : {gun, int(paramNo), int(voltage), int(current), int(period)})
            q.addBindValue(v);
    } else {
        const QString sql = QStringLiteral("UPDATE GunBlind_Param SET setVoltage = ?, setCurrent = ?, setPeriod = ? "
                                           "WHERE connectID = ? AND paramNo = ?");
        debugLine(sql);
        q.prepare(sql);
        // The keys come last here but first in the insert above, as each list follows its own
        // statement.
        for (int v : {int(voltage), int(current), int(period), gun, int(paramNo)})
            q.addBindValue(v);
    }
    return q.exec();
}

bool CDb::deleteGunBlind_SYS_PARAM(int pile, int gun, uint16_t paramNo)
{
    QMutexLocker lock(&Gun_parmar_Locket);
    return _deleteGunBlind_SYS_PARAM(pile, gun, paramNo);
}

bool CDb::_deleteGunBlind_SYS_PARAM(int pile, int gun, uint16_t paramNo)
{
    if (!validBlindGun(pile, gun))
        return false;
    DbSession s(Gun_ParamDb);
    if (!s.isOpen())
        return false;
    QSqlQuery q(s.db());
    // A number above BLIND_PRESETS stands for the whole set: all presets of the gun are deleted.
    if (paramNo > BLIND_PRESETS) {
        const QString sql = QStringLiteral("DELETE FROM GunBlind_Param WHERE connectID = ?");
        debugLine(sql);
        q.prepare(sql);
        q.addBindValue(gun);
    } else {
        const QString sql = QStringLiteral("DELETE FROM GunBlind_Param WHERE connectID = ? AND paramNo = ?");
        debugLine(sql);
        q.prepare(sql);
        q.addBindValue(gun);
        q.addBindValue(int(paramNo));
    }
    // True means the statement ran; deleting a preset that was not stored succeeds as well.
    return q.exec();
}
