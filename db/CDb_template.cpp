// Storing tariff templates: each template is a new version, one row per stage.
// Version number and rows are written in one transaction under the family
// lock, so two stores never share a version.
#include "CDb.h"

#include "runtime/Clock.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>
#include <cstring>

namespace {

// A time word is stored as the integer whose decimal digits are the word's
// hexadecimal digits (08:30 -> 830, 24:00 -> 2400).
int storedTimeWord(uint16_t word)
{
    return QString::number(word, 16).toInt();
}

QString templateName(const _RATE_TEMPLATE &t)
{
    const size_t n = strnlen(t.name, sizeof t.name - 1);
    return QString::fromUtf8(t.name, int(n));
}

// Largest stored version + 1 on an open connection; -1 when the query fails.
int nextVersion(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT max(version) FROM net_template")))
        return -1;
    if (!q.next())
        return -1;
    return q.value(0).isNull() ? 1 : q.value(0).toInt() + 1;
}

} // namespace

bool CDb::_storeNetTemplate(QSqlDatabase db, _RATE_TEMPLATE &t)
{
    if (t.version != -1)
        return false;
    const int version = nextVersion(db);
    if (version < 1)
        return false;
    const QString now = QDateTime::fromSecsSinceEpoch(tcu::nowSecs(), Qt::LocalTime)
                            .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    t.version = version;
    const int count = t.nums > 48 ? 48 : t.nums;
    bool ok = count > 0;
    QSqlQuery q(db);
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
    QMutexLocker lock(&NetTemplate_Locket);
    return _insertNetTemplate(t);
}

bool CDb::_insertNetTemplate(_RATE_TEMPLATE &t)
{
    if (t.version != -1)
        return false;
    DbSession s(NetTemplateDb, false);
    if (!s.isOpen() || !s.begin())
        return false;
    if (_storeNetTemplate(s.db(), t) && s.commit())
        return true;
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

int CDb::_getTemplateNo()
{
    DbSession s(NetTemplateDb, false);
    if (!s.isOpen())
        return 0;
    return nextVersion(s.db());
}
