/*
 * Exercises the separate start-up helpers without running a whole station: choosing the central
 * system client, moving the web server script aside, closing the link before a reboot, and
 * creating the client threads. Commands go to a recording runner, so the tests can check which
 * were asked for and when. The pile records, thread slots, link flags and installed hooks are
 * process-wide and there is no shared fixture, so a test has to take out what it installs before
 * it returns.
 */
#include "startup/Startup.h"

#include "CSocketUtil.h"
#include "CVOskPlatFormReadThread.h"
#include "CVOskPlatFormWriteThread.h"
#include "FakeClock.h"
#include "FreePort.h"
#include "RecordingRunner.h"
#include "TempWorkTree.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(Startup, ClientSelection)
{
    // With platform type 0 the version decides: 1 and 2 have a client, 0 and 3 have none. With
    // type 1 the version is ignored, as the row with 7 shows. Type 2 selects nothing even with a
    // valid version.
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

// The station-wide choice is the DC pile's: the other pile's record never
// selects a client, and a changed choice is seen at once.
TEST(Startup, StationChoiceIsTheDcPiles)
{
    _SYS_pile_PARAM &dc = g_SYS_pileparam[PILE_DC];
    _SYS_pile_PARAM &other = g_SYS_pileparam[1];
    // The order of these four values must match the indexes used to put them back at the end.
    const uint8_t keep[] = {dc.PlatformType, dc.ocppVersion, other.PlatformType, other.ocppVersion};
    dc.PlatformType = PLATFORM_OCPP;
    dc.ocppVersion = OCPP_VERSION_201;
    // Set to differ from the DC pile, so a choice taken from the wrong record would come out as
    // Platform and fail the next check.
    other.PlatformType = PLATFORM_OPERATOR;
    EXPECT_EQ(selectedClient(), CentralSystemClient::Ocpp201);
    dc.ocppVersion = OCPP_VERSION_16;
    EXPECT_EQ(selectedClient(), CentralSystemClient::Ocpp16);
    dc.PlatformType = PLATFORM_OPERATOR;
    EXPECT_EQ(selectedClient(), CentralSystemClient::Platform);
    // The overload that takes a record judges that record, whichever pile it belongs to.
    EXPECT_EQ(selectedClient(other), CentralSystemClient::Platform);
    dc.PlatformType = keep[0];
    dc.ocppVersion = keep[1];
    other.PlatformType = keep[2];
    other.ocppVersion = keep[3];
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
    // mv does not create its target directory, so the helper has to; without it, mv would rename
    // the script to "bk" instead of moving it inside.
    EXPECT_TRUE(QDir(backup).exists());
    EXPECT_EQ(rec.calls().size(), 1);
}

TEST(Startup, SoftResetClosesTheCentralSystemLinkBeforeTheReboot)
{
    testsupport::TempWorkTree tree;
    testsupport::FakeClock clock;
    testsupport::ScopedClock scoped(clock);
    // Samples the link's close flag at the moment "reboot" is requested, because checking it
    // afterwards would not prove the order. closeAtReboot stays -1 if no reboot was requested, so
    // the check for 1 fails in that case as well as when the flag was still false. Calls are
    // passed on to the base class so that they are still recorded.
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
    // Starts from false, so a true value seen at the reboot must have been set on the way there.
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

TEST(Startup, OperatorPlatformSelectionCreatesTheVoskPairInPlaceOfTheOcppThreads)
{
    testsupport::TempWorkTree tree;
    testsupport::RecordingRunner runner; // no command is expected
    testsupport::FakeClock fake;
    testsupport::ScopedClock scoped(fake);
    qputenv("OPERATING_ENVIRONMENT", "PC");
    // nothing listens where the link points
    const int port = testsupport::freePort();
    // The port is captured by value, as the link may ask for its configuration at a later time.
    // The pile argument is ignored: each link gets the same address.
    CSocketUtil::setConfigSource([port](int) {
        CSocketUtil::LinkConfig cfg;
        cfg.handshake.serverIP = "127.0.0.1";
        cfg.handshake.serverPort = port;
        cfg.handshake.platformType = 1;
        return cfg;
    });

    // Type 0 with version 0 selects no client, so the slots must stay empty.
    g_SYS_pileparam[0].PlatformType = 0;
    g_SYS_pileparam[0].ocppVersion = 0;
    startCentralSystemClient(0);
    EXPECT_EQ(VOskPlatFormReadThread[0], nullptr);
    EXPECT_EQ(VOskPlatFormWriteThread[0], nullptr);

    g_SYS_pileparam[0].PlatformType = 1;
    // Version 1 would select the OCPP 1.6 client under platform type 0; here it shows that the
    // platform type wins.
    g_SYS_pileparam[0].ocppVersion = 1;
    startCentralSystemClient(0);
    ASSERT_NE(VOskPlatFormReadThread[0], nullptr);
    ASSERT_NE(VOskPlatFormWriteThread[0], nullptr);
    EXPECT_EQ(OCPP16_RThread[0], nullptr);
    EXPECT_EQ(OCPP16_WThread[0], nullptr);
    // Kept to compare with the slots after the second call, which must neither replace nor
    // recreate the threads.
    CVOskPlatFormReadThread *reader = VOskPlatFormReadThread[0];
    CVOskPlatFormWriteThread *writer = VOskPlatFormWriteThread[0];
    startCentralSystemClient(0); // filled slots stay as they are
    EXPECT_EQ(VOskPlatFormReadThread[0], reader);
    EXPECT_EQ(VOskPlatFormWriteThread[0], writer);

    // Both threads are stopped before either is deleted, and the slots are cleared first so they
    // never point to a deleted object. An occupied slot would also keep a later start from
    // creating its thread.
    reader->stop();
    writer->stop();
    VOskPlatFormReadThread[0] = nullptr;
    VOskPlatFormWriteThread[0] = nullptr;
    delete reader;
    delete writer;
    // Comes after the deletes, so the test's source stays in place for as long as the threads
    // exist.
    CSocketUtil::setConfigSource(nullptr);
    CSocketUtil::resetFailCounter(0);
    g_SYS_pileparam[0].PlatformType = 0;
    qunsetenv("OPERATING_ENVIRONMENT");
}
