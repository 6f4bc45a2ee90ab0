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
