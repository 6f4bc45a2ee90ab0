// Tariff templates: each distinct template is a new version, one row per
// stage. Version number and rows are written in one transaction under the
// family lock, so two stores never share a version and a failed store leaves
// nothing behind.
#include "CDb.h"

#include "runtime/Clock.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>
#include <cstring>

namespace {

// A time word is stored as the integer whose decimal digits are the word's
// hexadecimal digits (08:30 -> 830, 24:00 -> 2400).
int storedTimeWord(uint16_t word) { return QString::number(word, 16).toInt(); }

// Reads the decimal digits back as hexadecimal. The leading zero lost in storage does no harm: 830
// becomes "830" and then 0x0830, 2400 becomes 0x2400.
uint16_t timeWordOfStored(int stored) { return uint16_t(QString::number(stored).toInt(nullptr, 16)); }

QString templateName(const _RATE_TEMPLATE &t)
{
    // The search stops one byte before the end of the array, so a name that fills it without a
    // terminating zero is never read past its end.
    const size_t n = strnlen(t.name, sizeof t.name - 1);
    return QString::fromUtf8(t.name, int(n));
}

constexpr const char *kMaxVersionSql = "SELECT max(version) FROM net_template";

// Largest stored version + 1 from an executed kMaxVersionSql; -1 without a row.
int versionAfter(QSqlQuery &q)
{
    if (!q.next())
        return -1;
    // max() gives one row even for an empty table, holding NULL, so the first version is 1. With
    // versions 1 to 3 stored the result is 4.
    return q.value(0).isNull() ? 1 : q.value(0).toInt() + 1;
}

// Largest stored version + 1 on an open connection; -1 when the query fails.
int nextVersion(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QLatin1String(kMaxVersionSql)) ? versionAfter(q) : -1;
}

// The next version as last read (under NetTemplate_Locket): every charge
// record store asks for it, and it changes only when a template is stored
// or deleted here, or the file is replaced.
struct NextVersion {
    CDbFamily::FileIdentity file;
    // Only a value above 0 counts as known; -1 makes the next request read the table.
    int next = -1;
};
NextVersion s_nextVersion;

void forgetNextVersion() { s_nextVersion = NextVersion(); }

} // namespace

// Runs inside the caller's transaction and neither commits nor rolls back. After false the caller
// must roll back, since some stage rows may already be inserted and t.version may already be set.
bool CDb::_storeNetTemplate(QSqlDatabase db, _RATE_TEMPLATE &t)
{
    if (t.version != -1)
        return false;
    const int version = nextVersion(db);
    if (version < 1)
        return false;
    const QString now =
        QDateTime::fromSecsSinceEpoch(tcu::nowSecs(), Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // A template larger than the record is refused rather than cut.
    if (t.nums == 0 || t.nums > TEMPLATE_MAX_STAGES)
        return false;
    t.version = version;
    const int count = t.nums;
    bool ok = true;
    QSqlQuery q(db);
    // Every row repeats the name, stage count and loss rate beside its own stage: nums 3 gives idx
    // 0, 1 and 2 under one version. The first failed insert ends the loop.
    for (int i = 0; i < count && ok; ++i) {
        const _RATE_STAGE stage = t.stages[i];
        q.prepare(QStringLiteral("INSERT INTO net_template (version, idx, name, nums, stages_code, "
                                 "start_time, end_time, electric_price, service_price, service_rate, "
                                 "loss_rate, modfiy_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        q.addBindValue(version);
        q.addBindValue(i);
        q.addBindValue(templateName(t));
        q.addBindValue(int(t.nums));
        q.addBindValue(int(stage.stages_code));
        q.addBindValue(storedTimeWord(stage.start_time));
        q.addBindValue(storedTimeWord(stage.end_time));
        // Widened to 64 bits, so a price above 2147483647 is not stored as a negative number.
        q.addBindValue(qlonglong(stage.electric_price));
        q.addBindValue(qlonglong(stage.service_price));
        q.addBindValue(qlonglong(stage.service_rate));
        q.addBindValue(int(t.loss_rate));
        q.addBindValue(now);
        ok = q.exec();
    }
    return ok;
}

bool CDb::insertNetTemplate(_RATE_TEMPLATE &t)
{
    // The lock is taken here and not in the underscore method. The mutex is not recursive, so code
    // already holding it must call the underscore methods.
    QMutexLocker lock(&NetTemplate_Locket);
    return _insertNetTemplate(t);
}

bool CDb::_insertNetTemplate(_RATE_TEMPLATE &t)
{
    // Tested before the shared failure path below, which resets the version to -1: a template
    // already stored as version 5 is refused and keeps its 5.
    if (t.version != -1)
        return false;
    DbSession s(NetTemplateDb);
    if (!s.isOpen() || !s.begin())
        return false;
    // The commit is part of the condition, so the remembered number moves on only once the rows
    // are really stored.
    if (_storeNetTemplate(s.db(), t) && s.commit()) {
        s_nextVersion.file = NetTemplateDb.fileIdentity();
        s_nextVersion.next = t.version + 1;
        return true;
    }
    // Nothing was stored: the template keeps "not stored yet".
    s.rollback();
    t.version = -1;
    return false;
}

int CDb::getTemplateNo()
{
    QMutexLocker lock(&NetTemplate_Locket);
    return _getTemplateNo();
}

// Gives the next free version, 0 when the database cannot be opened, or -1 when the query fails.
int CDb::_getTemplateNo()
{
    if (s_nextVersion.next > 0 && s_nextVersion.file == NetTemplateDb.fileIdentity())
        return s_nextVersion.next;
    // Dropped before the read, so a failure leaves no outdated number behind; failures are not
    // remembered and the next call asks the database again.
    forgetNextVersion();
    DbSession s(NetTemplateDb);
    if (!s.isOpen())
        return 0;
    QSqlQuery *q = s.prepared(QLatin1String(kMaxVersionSql));
    const int next = q && q->exec() ? versionAfter(*q) : -1;
    if (next > 0) {
        s_nextVersion.file = NetTemplateDb.fileIdentity();
        s_nextVersion.next = next;
    }
    return next;
}

int CDb::currentTemplateVersion()
{
    const int next = getTemplateNo();
    // The highest stored version is one below the next: 4 gives 3, and an empty table gives 1 - 1
    // = 0. A failed query also counts as 0.
    return next == -1 ? 0 : next - 1;
}

bool CDb::getLastOrAssignNetTemplate(_RATE_TEMPLATE &t, int version)
{
    QMutexLocker lock(&NetTemplate_Locket);
    return _getLastOrAssignNetTemplate(t, version);
}

// Version -1 asks for the highest stored version, any other value for exactly that one. Without a
// matching row it returns false and leaves t untouched.
bool CDb::_getLastOrAssignNetTemplate(_RATE_TEMPLATE &t, int version)
{
    DbSession s(NetTemplateDb);
    if (!s.isOpen())
        return false;
    QSqlQuery q(s.db());
    const QString columns = QStringLiteral("SELECT version, name, stages_code, start_time, end_time, "
                                           "electric_price, service_price, service_rate, loss_rate, nums "
                                           "FROM net_template WHERE version = ");
    if (version == -1) {
        // On an empty table the subquery is NULL, which equals no version, so no row comes back.
        q.prepare(columns + QStringLiteral("(SELECT max(version) FROM net_template) ORDER BY idx"));
    } else {
        q.prepare(columns + QStringLiteral("? ORDER BY idx"));
        q.addBindValue(version);
    }
    if (!q.exec())
        return false;
    int i = 0;
    bool read = false;
    while (q.next()) {
        read = true;
        t.version = q.value(0).toInt();
        copyText(t.name, q.value(1).toString().toUtf8());
        t.loss_rate = uint16_t(q.value(8).toUInt());
        const int nums = q.value(9).toInt();
        t.nums = uint8_t(nums);
        _RATE_STAGE &stage = t.stages[i];
        stage.stages_code = uint8_t(q.value(2).toUInt());
        stage.start_time = timeWordOfStored(q.value(3).toInt());
        stage.end_time = timeWordOfStored(q.value(4).toInt());
        stage.electric_price = uint32_t(q.value(5).toLongLong());
        stage.service_price = uint32_t(q.value(6).toLongLong());
        stage.service_rate = uint32_t(q.value(7).toLongLong());
        // Stops before i could leave the stages array, even if the stored count is larger than it.
        // With nums 3 the loop ends after i = 2.
        if (i + 1 >= nums || i + 1 >= TEMPLATE_MAX_STAGES)
            break;
        ++i;
    }
    return read;
}

bool CDb::CheckNetTemplate(_RATE_TEMPLATE t)
{
    QMutexLocker lock(&NetTemplate_Locket);
    return _CheckNetTemplate(t);
}

// Tells whether t has the same tariff as the latest stored template. Name and version are not
// compared, and the stages may stand in another order.
bool CDb::_CheckNetTemplate(const _RATE_TEMPLATE &t)
{
    _RATE_TEMPLATE stored;
    if (!_getLastOrAssignNetTemplate(stored, -1))
        return false;
    // The limit on stored.nums also keeps the search below inside the stages array, because the
    // loader takes over the count as stored.
    if (t.nums != stored.nums || t.loss_rate != stored.loss_rate || stored.nums > TEMPLATE_MAX_STAGES)
        return false;
    for (int j = 0; j < t.nums && j < TEMPLATE_MAX_STAGES; ++j) {
        const _RATE_STAGE a = t.stages[j];
        int k = 0;
        // Stages are paired by start time, not by position; a start time the stored template lacks
        // means a different tariff.
        while (k < stored.nums && stored.stages[k].start_time != a.start_time)
            ++k;
        if (k >= stored.nums)
            return false;
        const _RATE_STAGE b = stored.stages[k];
        if (a.end_time != b.end_time || a.stages_code != b.stages_code || a.electric_price != b.electric_price
            || a.service_price != b.service_price || a.service_rate != b.service_rate)
            return false;
    }
    return true;
}

bool CDb::deleteNetTemplate(int version)
{
    QMutexLocker lock(&NetTemplate_Locket);
    return _deleteNetTemplate(version);
}

bool CDb::_deleteNetTemplate(int version)
{
    // The highest version may be about to go, so the number must be read anew: deleting 3 out of 1
    // to 3 makes 3 the next version again.
    forgetNextVersion();
    DbSession s(NetTemplateDb);
    if (!s.isOpen())
        return false;
    QSqlQuery q(s.db());
    // Any negative version empties the whole table, unlike the loader, where -1 means the latest.
    // Deleting a version that does not exist still returns true.
    if (version < 0)
        return q.exec(QStringLiteral("DELETE FROM net_template"));
    q.prepare(QStringLiteral("DELETE FROM net_template WHERE version = ?"));
    q.addBindValue(version);
    return q.exec();
}
