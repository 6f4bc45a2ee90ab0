#include "board/BoardClock.h"
#include "board/BoardPaths.h"
#include "board/CommandRunner.h"

#include "RecordingRunner.h"
#include "TempWorkTree.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using testsupport::RecordingRunner;

TEST(RecordingRunner, AnswersExpectedCommandsAndRecordsThem)
{
    RecordingRunner rec;
    rec.expect(QStringLiteral("free"), {QStringLiteral("-m")}, "Mem: 100 50\n");
    rec.failToStart(QStringLiteral("missing-tool"));

    const board::CommandResult r = board::run(QStringLiteral("free"), {QStringLiteral("-m")});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, QByteArray("Mem: 100 50\n"));
    EXPECT_FALSE(board::run(QStringLiteral("missing-tool")).started);
    EXPECT_EQ(rec.lines(), (QStringList{QStringLiteral("free -m"), QStringLiteral("missing-tool")}));
}

TEST(RecordingRunner, FailsTheTestOnAnUnexpectedCommand)
{
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingRunner rec;
            rec.expect(QStringLiteral("sync"), {});
            board::run(QStringLiteral("reboot"));
        },
        "unexpected command: reboot");
}

TEST(RecordingRunner, StrictRunnerIsInstalledForEveryTest)
{
    // The shared test main installs a strict recorder: even without a local
    // one, no command reaches the host.
    EXPECT_NONFATAL_FAILURE(board::run(QStringLiteral("hwclock"), {QStringLiteral("-w")}),
                            "unexpected command: hwclock -w");
}

TEST(BoardPaths, AbsolutePathsGoUnderTheBoardRoot)
{
    testsupport::TempWorkTree tree;
    EXPECT_EQ(board::root(), tree.boardRoot());
    EXPECT_EQ(board::path(QStringLiteral("/etc/resolv.conf")), tree.boardRoot() + QStringLiteral("/etc/resolv.conf"));
    board::setModemPort(QString());
    EXPECT_EQ(board::modemPort(), tree.boardRoot() + QStringLiteral("/dev/ttyUSB2"));
    board::setModemPort(QStringLiteral("/dev/pts/9"));
    EXPECT_EQ(board::modemPort(), QStringLiteral("/dev/pts/9"));
    board::setModemPort(QString());
}

TEST(BoardClock, SucceedsOnlyWhenBothClocksAreSet)
{
    struct Case {
        const char *name;
        int dateExit;
        bool dateStarts;
        int hwclockExit;
        bool ok;
        QStringList ran;
    };
    // program, then the arguments one by one
    const QStringList both{QStringLiteral("date|-s|2024-03-05 14:07:08"), QStringLiteral("hwclock|-w")};
    const QStringList dateOnly{QStringLiteral("date|-s|2024-03-05 14:07:08")};
    const Case cases[] = {
        {"both succeed", 0, true, 0, true, both},
        {"date fails", 1, true, 0, false, dateOnly},
        {"date cannot start", 0, false, 0, false, dateOnly},
        {"hwclock fails", 0, true, 1, false, both},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRunner rec;
        if (c.dateStarts)
            rec.expect(QStringLiteral("date"), {QStringLiteral("-s"), QStringLiteral("2024-03-05 14:07:08")},
                       QByteArray(), c.dateExit);
        else
            rec.failToStart(QStringLiteral("date"));
        rec.expect(QStringLiteral("hwclock"), {QStringLiteral("-w")}, QByteArray(), c.hwclockExit);
        EXPECT_EQ(board::setSystemClock(QStringLiteral("2024-03-05 14:07:08")), c.ok);
        QStringList ran;
        for (const testsupport::RecordedCommand &r : rec.calls())
            ran << (QStringList{r.program} + r.args).join(QLatin1Char('|'));
        EXPECT_EQ(ran, c.ran);
    }
}

TEST(BoardClock, TextThatIsNoLocalDateTimeRunsNothing)
{
    RecordingRunner rec;   // expects nothing: any command fails the test
    for (const char *text : {"", "2024-03-05T14:07:08", "2024-13-05 14:07:08", "2024-03-05 14:07:08; reboot"})
        EXPECT_FALSE(board::setSystemClock(QString::fromLatin1(text))) << text;
    EXPECT_TRUE(rec.lines().isEmpty());
}
