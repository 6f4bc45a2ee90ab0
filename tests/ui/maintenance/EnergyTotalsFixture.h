// The energy totals screen over the module screens' fixture (default theme,
// two guns with their thread objects, the module link on demand): a real
// energy database, the station clock at noon on Friday 15 March 2024, the
// meter reader of the energy history installed as start-up installs it,
// and the screen opened as the settings menu opens it.
#pragma once

#include "ModuleScreensFixture.h"

#include "FakeClock.h"

#include "AccumulatedPowerForm.h"
#include "CDb.h"
#include "TransmitSignals.h"
#include "records/GunRuntime.h"

#include <QDateTime>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QVariantList>

class EnergyTotalsTest : public MaintenanceScreenTest {
protected:
    static QDateTime at(int y, int m, int d, int h = 12) { return QDateTime(QDate(y, m, d), QTime(h, 0)); }
    static QDateTime noon() { return at(2024, 3, 15); }

    void SetUp() override
    {
        MaintenanceScreenTest::SetUp();
        ASSERT_EQ(CDb::initAllDb(), 1);
        // The guns' records reach the core utilities as start-up registers them.
        for (int g = 1; g <= 2; ++g)
            ASSERT_TRUE(registerGunRuntime(
                0, g,
                GunRuntime{&gun(g)->str_Gun_Data, &gun(g)->Charge_DATA, gun(g)->TransactionId201, &gun(g)->gunLock}));
        CDb::setMeterReader([](int p, int g) -> uint32_t { return CUtil::getCCMGetDBData(uint8_t(p), uint8_t(g)); });
    }
    void TearDown() override
    {
        host.reset();
        CDb::setMeterReader(nullptr);
        g_SYS_pileparam[1] = _SYS_pile_PARAM();
        MaintenanceScreenTest::TearDown();
    }

    // One DBData row as the log thread leaves it (latest register of the day).
    void addReading(const QDateTime &time, uint32_t wh, int gun = 1, int pile = 0)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO DBData (Time, Year, Month, Day, DC_AC, Gun_No, DBValue, tCnt) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, 0)"),
                         {time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), time.date().year(), time.date().month(),
                          time.date().day(), pile, gun, qlonglong(wh)}));
    }
    // Statements and queries of the test's own on the energy database.
    bool exec(const QString &sql, const QVariantList &values = {}) { return run(sql, values, nullptr); }
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {})
    {
        QList<QVariantList> out;
        EXPECT_TRUE(run(sql, values, &out)) << qPrintable(sql);
        return out;
    }

    static void setRegister(int g, uint32_t wh, uint8_t status = WORK_IDLE)
    {
        gun(g)->updateGunData([=](Gun_Data_struct &d) {
            d.R_MeterEnergy = wh;
            d.Work_Status = status;
        });
    }
    static uint32_t registerOf(int g) { return gun(g)->gunDataCopy().R_MeterEnergy; }
    static uint32_t &baseOf(int g) { return g_SYS_QunPARAM[gunIndex(0, g)].Energy_Replace_Before; }

    // The settings menu's opening.
    AccumulatedPowerForm *open(bool debug)
    {
        if (!host)
            host = uitest::makeHost();
        if (!form)
            form = new AccumulatedPowerForm(host.get());
        form->setDebugEnable(debug);
        form->initUIText();
        form->show();
        host->show();
        return form;
    }
    // What the keypad hands back for an entry.
    void type(const char *entry, const QString &value) { form->ReceiveValueFromKeyBoard(QLatin1String(entry), value); }
    QString shown(const char *name) const
    {
        auto *label = form->findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }
    QString cell(int row, int column) const
    {
        QTableWidgetItem *item = form->dayTable()->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    // The key as the file holds it, read from its text.
    QString replaceKey(int g) const
    {
        const QString text = QString::fromUtf8(tree.readFile(QStringLiteral("../setting/sys_standard.ini")));
        const QString key = QStringLiteral("gun_cn%1=").arg(g);
        bool inGroup = false;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1Char('[')))
                inGroup = line.trimmed() == QLatin1String("[Energy_Replace_Before]");
            else if (inGroup && line.startsWith(key))
                return line.mid(key.size()).trimmed();
        }
        return QString();
    }

    testsupport::FakeClock clock{noon().toMSecsSinceEpoch()};
    testsupport::ScopedClock scopedClock{clock};
    std::unique_ptr<QWidget> host;
    AccumulatedPowerForm *form = nullptr;

private:
    bool run(const QString &sql, const QVariantList &values, QList<QVariantList> *out)
    {
        const QString name = QStringLiteral("energy_test");
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(tree.path(QStringLiteral("../db/DBData.db")));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(sql);
                for (const QVariant &v : values)
                    q.addBindValue(v);
                ok = q.exec();
                while (ok && out && q.next()) {
                    QVariantList row;
                    for (int i = 0; i < q.record().count(); ++i)
                        row << q.value(i);
                    *out << row;
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }
};
