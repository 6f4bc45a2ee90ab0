// The alarm record screen over the charge record fixture's working tree (a
// real alarm database, the default theme, the clock on Tuesday 5 March 2024,
// the memory card folder and the strict runner). Alarms are raised through
// the history's own writer at the time given; bulk rows go straight into the
// table.
#pragma once

#include "ChargeRecordFixture.h"

#include "AlarmRecordForm.h"
#include "DbConnection.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "records/GunRecords.h"

#include <QMutexLocker>
#include <QSettings>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>

class AlarmRecordTest : public ChargeRecordTest {
protected:
    void SetUp() override
    {
        ChargeRecordTest::SetUp();
        for (int i = 0; i < 12; ++i) {
            CDb::Alarm_StartTime[i].clear();
            CDb::Maintenance_StartTime[i].clear();
        }
        setGuns(3);
    }

    static QDateTime at(const char *time)
    {
        return QDateTime::fromString(QLatin1String(time), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }

    // The gun reports the alarm word (fault code, bit 15 maintenance) at that
    // local time while idle; the clock comes back to the fixture's now.
    void report(int gun, int word, const char *time)
    {
        const qint64 now = clock.nowMs();
        clock.setNowMs(at(time).toMSecsSinceEpoch());
        EXPECT_EQ(CDb::JudgeAlarmSaveDB(gun, WORK_IDLE, word), 1) << time;
        clock.setNowMs(now);
    }

    // count rows of one kind with ids from firstId on, all at `time`.
    static void insertRows(int firstId, int count, const char *time, int gun, int type, int act, int code)
    {
        QMutexLocker lock(&CDb::AlarmDb_Locket);
        DbSession s(CDb::AlarmRecordDb);
        ASSERT_TRUE(s.isOpen());
        ASSERT_TRUE(s.begin());
        QSqlQuery q(s.db());
        ASSERT_TRUE(
            q.prepare(QStringLiteral("INSERT INTO Alarm_History (id, alarmTime, alarmEndTime, gunID, alarmType, "
                                     "alarmACT, alarmCode) VALUES (?, ?, ?, ?, ?, ?, ?)")));
        for (int id = firstId; id < firstId + count; ++id) {
            q.addBindValue(id);
            q.addBindValue(QLatin1String(time));
            q.addBindValue(QLatin1String(time));
            q.addBindValue(gun);
            q.addBindValue(type);
            q.addBindValue(act);
            q.addBindValue(code);
            ASSERT_TRUE(q.exec());
        }
        ASSERT_TRUE(s.commit());
    }

    static int historyRows()
    {
        QMutexLocker lock(&CDb::AlarmDb_Locket);
        DbSession s(CDb::AlarmRecordDb);
        QSqlQuery q(s.db());
        return s.isOpen() && q.exec(QStringLiteral("SELECT count(*) FROM Alarm_History")) && q.next()
                   ? q.value(0).toInt()
                   : -1;
    }

    // The page size the theme gives; a negative value removes the key.
    static void setPageSize(int rows)
    {
        if (rows < 0)
            SpecSetting::pSettings->remove(QStringLiteral("AlarmRecordForm/iMaxRecord"));
        else
            SpecSetting::pSettings->setValue(QStringLiteral("AlarmRecordForm/iMaxRecord"), rows);
    }

    // Built at the first opening as the settings menu builds it, then its
    // opening steps with the grant given.
    AlarmRecordForm *openAlarms(bool clearGranted = false)
    {
        if (!host)
            host = uitest::makeHost();
        if (!alarms)
            alarms = new AlarmRecordForm(host.get());
        if (!alarms->refreshTimer()->isActive())
            alarms->refreshTimer()->start(1000);
        alarms->setClearEnable(clearGranted);
        alarms->initUIText();
        alarms->GetDataFromDB();
        alarms->show();
        host->show();
        return alarms;
    }

    // Row r of the table as its cells.
    static QStringList row(AlarmRecordForm *form, int r)
    {
        QStringList cells;
        for (int c = 0; c < AlarmRecordForm::kColumns; ++c) {
            const QTableWidgetItem *item = form->recordView()->item(r, c);
            cells << (item ? item->text() : QStringLiteral("<none>"));
        }
        return cells;
    }
    // Every table row, blank ones included.
    static QList<QStringList> rows(AlarmRecordForm *form)
    {
        QList<QStringList> all;
        for (int r = 0; r < form->recordView()->rowCount(); ++r)
            all << row(form, r);
        return all;
    }
    static QStringList blank() { return {QString(), QString(), QString(), QString(), QString()}; }
    // A listed alarm: its number, gun, time raised, time ended (null: it
    // lasts) and fault text.
    static QStringList line(int n, const char *gun, const char *time, int code, const char *ended = nullptr)
    {
        return {QString::number(n), QLatin1String(gun), QLatin1String(time),
                ended ? QLatin1String(ended) : SpecSetting::getMsg(QStringLiteral("AlarmRecordForm.vActive")),
                SpecSetting::GetFaultReason(code)};
    }

    AlarmRecordForm *alarms = nullptr;
};
