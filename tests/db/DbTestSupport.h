// Shared fixture of the database tests: a fresh working tree with its set-up
// run, a fake clock, and direct access to a database file for checks.
#pragma once

#include "CDb.h"
#include "DbWriteHealth.h"
#include "FakeClock.h"
#include "FullDiskVfs.h"
#include "TempWorkTree.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>

namespace dbtest {

// A connection of the test's own to one file of ../db, removed afterwards.
class Direct {
public:
    explicit Direct(const QString &file);
    ~Direct();
    Direct(const Direct &) = delete;
    Direct &operator=(const Direct &) = delete;

    bool exec(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {});
    // Schema of the file: one line per object, sorted.
    QStringList schema();
    QStringList tables();
    QStringList columns(const QString &table);

private:
    QString m_name;
};

// Every database file of the station.
QStringList dbFiles();

class DbTest : public ::testing::Test {
protected:
    testsupport::FakeClock clock{1700000000000LL};
    testsupport::ScopedClock scopedClock{clock};
    testsupport::TempWorkTree tree;

    void SetUp() override;
    // Drains the whole event-log queue (several calls when needed).
    void drainAll();
};

// A disk that fills up on demand (FullDiskVfs) under the family's file:
// each case ends with space again and the family's writes marked healthy,
// so the next case starts with a disk that takes writes.
class DiskFullTest : public DbTest {
protected:
    explicit DiskFullTest(const CDbFamily &family) : m_family(family) {}

    void SetUp() override
    {
        testsupport::FullDiskVfs::install();
        DbTest::SetUp();
    }
    void TearDown() override
    {
        testsupport::FullDiskVfs::setSpace();
        dbhealth::writeSucceeded(m_family);
    }

private:
    const CDbFamily &m_family;
};

} // namespace dbtest
