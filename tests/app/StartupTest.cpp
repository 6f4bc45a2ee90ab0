#include "startup/Startup.h"

#include "CSocketUtil.h"
#include "FakeClock.h"
#include "RecordingRunner.h"
#include "TempWorkTree.h"

#include <QDir>
#include <QFile>
#include "gun/Charge_RunStopThread.h"

#include <gtest/gtest.h>

TEST(Startup, ClientSelection)
{
    struct Case {
        int platformType, ocppVersion;
        CentralSystemClient client;
    } cases[] = {
        {0, 1, CentralSystemClient::Ocpp16},   {0, 2, CentralSystemClient::Ocpp201},
        {1, 0, CentralSystemClient::Platform}, {1, 7, CentralSystemClient::Platform},
        {0, 3, CentralSystemClient::None},     {0, 0, CentralSystemClient::None},
        {2, 1, CentralSystemClient::None},
    };
    for (const Case &c : cases)
        EXPECT_EQ(selectedClient(c.platformType, c.ocppVersion), c.client) << c.platformType << "/" << c.ocppVersion;
}

TEST(Startup, WebServerScriptIsMovedAsideOnlyWhenPresent)
{
    testsupport::TempWorkTree tree;
    testsupport::RecordingRunner rec;
    closeHttpRemoteCtrl();
    EXPECT_TRUE(rec.lines().isEmpty());
    EXPECT_FALSE(QDir(tree.boardRoot() + QStringLiteral("/etc/init.d/bk")).exists());

    ASSERT_TRUE(tree.writeFile(QStringLiteral("../board/etc/init.d/S50lighttpd"), "#!/bin/sh\n"));
    const QString script = tree.boardRoot() + QStringLiteral("/etc/init.d/S50lighttpd");
    const QString backup = tree.boardRoot() + QStringLiteral("/etc/init.d/bk");
    rec.expect(QStringLiteral("mv"), {script, backup});
    closeHttpRemoteCtrl();
    EXPECT_TRUE(QDir(backup).exists());
    EXPECT_EQ(rec.calls().size(), 1);
}

TEST(Startup, SoftResetClosesTheCentralSystemLinkBeforeTheReboot)
{
    testsupport::TempWorkTree tree;
    testsupport::FakeClock clock;
    testsupport::ScopedClock scoped(clock);
    struct Runner : testsupport::RecordingRunner {
        int closeAtReboot = -1;
        board::CommandResult run(const QString &program, const QStringList &args, int timeoutMs) override
        {
            if (program == QLatin1String("reboot"))
                closeAtReboot = CSocketUtil::Get_close_setNet(0) ? 1 : 0;
            return RecordingRunner::run(program, args, timeoutMs);
        }
    } rec;
    rec.expectAny(QStringLiteral("sync"));
    rec.expectAny(QStringLiteral("rmmod"));
    rec.expectAny(QStringLiteral("reboot"));
    CSocketUtil::Set_close_setNet(0, false);
    installRebootNetCloser();
    {
        Charge_RunStopThread pile(0, 0, QStringLiteral("pile"));
        pile.Set_sys_Rstboot(2);
        pile.cmd_RebootSystem();
    }
    EXPECT_EQ(rec.closeAtReboot, 1);
    setRebootNetCloser(nullptr);
    CSocketUtil::Set_close_setNet(0, false);
}
