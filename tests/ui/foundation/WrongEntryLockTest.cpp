// The wrong-entry lock's store: what a restart reads back, and what a store
// that cannot be read or written does to the lock (nothing it holds in
// memory is lost, nothing damaged is taken for a pause).
#include "WrongEntryLock.h"
#include "EntryPauseStore.h"
#include "FakeClock.h"
#include "TempWorkTree.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

constexpr qint64 kStart = 1709280303000LL; // 2024-03-01T08:05:03Z

class WrongEntryLockStore : public ::testing::Test {
protected:
    void pause(WrongEntryLock &lock)
    {
        for (int i = 0; i < WrongEntryLock::WRONG_ENTRIES_MAX; ++i)
            lock.noteWrong();
    }

    testsupport::TempWorkTree tree;
    testsupport::FakeClock clock{kStart};
    testsupport::ScopedClock scoped{clock};
};

} // namespace

TEST_F(WrongEntryLockStore, ARestartReadsBackCountPauseAndGrowth)
{
    struct Case {
        const char *name;
        int wrong; // entries before the restart
        qint64 offMs; // station off this long (negative: the clock set back)
        bool paused; // after the restart
        qint64 leftMs; // until the pause's end
    };
    const Case cases[] = {
        {"four wrong: the count stays", 4, 1000, false, 0},
        {"paused: the pause stays", 5, 1000, true, WrongEntryLock::FIRST_PAUSE_MS - 1000},
        {"paused, off past its end", 5, WrongEntryLock::FIRST_PAUSE_MS, false, 0},
        {"paused, the clock set back a day", 5, -24LL * 3600 * 1000, true, WrongEntryLock::FIRST_PAUSE_MS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clock.setNowMs(kStart);
        {
            WrongEntryLock before(QStringLiteral("lock"));
            before.noteRight();
            for (int i = 0; i < c.wrong; ++i)
                before.noteWrong();
        }
        clock.advanceMs(c.offMs);
        WrongEntryLock after(QStringLiteral("lock"));
        EXPECT_EQ(after.locked(), c.paused);
        if (c.paused) {
            EXPECT_EQ(after.pausedUntilMs(), clock.nowMs() + c.leftMs);
            clock.advanceMs(c.leftMs - 1);
            EXPECT_TRUE(after.locked());
            clock.advanceMs(1);
            EXPECT_FALSE(after.locked());
            // the next pause before a right entry is twice as long
            pause(after);
            EXPECT_EQ(after.pauseMs(), 2 * WrongEntryLock::FIRST_PAUSE_MS);
        } else if (c.wrong == 4) {
            EXPECT_EQ(after.wrongCount(), 4);
            EXPECT_TRUE(after.noteWrong()) << "the fifth pauses";
        } else {
            EXPECT_EQ(after.wrongCount(), 0);
        }
    }
}

TEST_F(WrongEntryLockStore, AnotherHolderDamageOrAStoreThatCannotBeWrittenTakeNothingFromTheLock)
{
    // two locks in one file, each its own
    WrongEntryLock stop(QStringLiteral("stop_password_gun1"), 41);
    WrongEntryLock login(QStringLiteral("settings_login"));
    pause(stop);
    login.noteWrong();
    EXPECT_TRUE(WrongEntryLock(QStringLiteral("stop_password_gun1"), 41).locked());
    EXPECT_EQ(WrongEntryLock(QStringLiteral("settings_login")).wrongCount(), 1);
    // the next charge of the gun: another holder, whose line goes
    EXPECT_FALSE(WrongEntryLock(QStringLiteral("stop_password_gun1"), 42).locked());
    entrypause::Stored stored;
    EXPECT_FALSE(entrypause::load(QStringLiteral("stop_password_gun1"), stored));
    EXPECT_TRUE(entrypause::load(QStringLiteral("settings_login"), stored));

    // lines that cannot be read are no lock, and are dropped at the next write
    ASSERT_TRUE(tree.writeFile(QString::fromLatin1(entrypause::kFile),
                               "settings_login 0 5 1 x 300000\nsettings_login 0\n\xff\xfe garbage\n"));
    WrongEntryLock damaged(QStringLiteral("settings_login"));
    EXPECT_FALSE(damaged.locked());
    EXPECT_EQ(damaged.wrongCount(), 0);
    damaged.noteWrong();
    EXPECT_EQ(tree.readFile(QString::fromLatin1(entrypause::kFile)), QByteArray("settings_login 0 1 0 0 0\n"));

    // a store that cannot be written (a folder where the file belongs): the
    // lock holds in memory all the same
    ASSERT_TRUE(QFile::remove(tree.path(QString::fromLatin1(entrypause::kFile))));
    ASSERT_TRUE(QDir().mkpath(tree.path(QString::fromLatin1(entrypause::kFile))));
    WrongEntryLock unstored(QStringLiteral("settings_login"));
    pause(unstored);
    EXPECT_TRUE(unstored.locked());
    clock.advanceMs(WrongEntryLock::FIRST_PAUSE_MS);
    EXPECT_FALSE(unstored.locked());
    EXPECT_TRUE(QFileInfo(tree.path(QString::fromLatin1(entrypause::kFile))).isDir());
}
