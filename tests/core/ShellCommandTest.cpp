// Board commands go out as program + arguments through the recording runner;
// nothing runs on the host.
#include "runtime/CUtil.h"

#include "FakeClock.h"
#include "RecordingRunner.h"
#include "board/NetInterfaces.h"

#include <gtest/gtest.h>
#include <stdexcept>

using testsupport::RecordingRunner;

// Only the upper end is limited: 300 becomes 255, while -3 goes to the tool as it is.
TEST(ShellCommand, BacklightLevelIsCappedAt255)
{
    RecordingRunner rec;
    rec.expectAny(QStringLiteral("fltest_backlight"));
    for (int level : {300, 255, 20, -3})
        CUtil::setBacklightVal(level);
    // The recorded lines are compared as a whole, so the number of commands and their order count
    // as well as their text.
    EXPECT_EQ(rec.lines(), (QStringList{"fltest_backlight set 255", "fltest_backlight set 255",
                                        "fltest_backlight set 20", "fltest_backlight set -3"}));
}

TEST(ShellCommand, VolumeSetsBothChannelsCappedAt127)
{
    // One level is written for both channels and capped before it is formatted: 200 gives
    // "127,127" and 80 gives "80,80".
    RecordingRunner rec;
    rec.expectAny(QStringLiteral("amixer"));
    CUtil::setAudioVolVal(200);
    CUtil::setAudioVolVal(80);
    EXPECT_EQ(rec.lines(), (QStringList{"amixer sset Headphone 127,127 -c 3", "amixer sset Headphone 80,80 -c 3"}));
}

TEST(ShellCommand, SafeResetUnloadsWifiSyncsThenReboots)
{
    // The reset waits between its steps. The fake clock adds those waits up instead of spending
    // them, so the test does not pause.
    testsupport::FakeClock clock;
    testsupport::ScopedClock scoped(clock);
    RecordingRunner rec;
    rec.expect(QStringLiteral("rmmod"), {QStringLiteral("8821cs.ko")});
    rec.expect(QStringLiteral("sync"), {});
    rec.expect(QStringLiteral("reboot"), {});
    CUtil::SafeModeReset();
    // The order is the point: sync has to come before reboot so that buffered writes reach the
    // disk first.
    EXPECT_EQ(rec.lines(), (QStringList{"rmmod 8821cs.ko", "sync", "reboot"}));
    // The total of all waits in the sequence, in milliseconds; changing any one of them changes
    // this sum.
    EXPECT_EQ(clock.totalSleptMs(), 1005u);
}

TEST(ShellCommand, WifiDriverUnloadFailsOnlyWhenTheCommandCannotStart)
{
    {
        RecordingRunner rec;
        // The tool runs but ends with status 1, and that still counts as success; only a command
        // that cannot be started gives false.
        rec.expect(QStringLiteral("rmmod"), {QStringLiteral("8821cs.ko")}, QByteArray("not loaded\n"), 1);
        EXPECT_TRUE(CUtil::closeWiFiDriver());
    }
    RecordingRunner rec;
    rec.failToStart(QStringLiteral("rmmod"));
    EXPECT_FALSE(CUtil::closeWiFiDriver());
}

TEST(ShellCommand, ExecShellRunsPlainWordsAndThrowsWhenItCannotStart)
{
    RecordingRunner rec;
    rec.expect(QStringLiteral("fltest_backlight"), {QStringLiteral("get")}, QByteArray("a b brightness 7\n"));
    // The run of three spaces separates just two words, so no empty argument is passed on, and the
    // output comes back with its newline.
    EXPECT_EQ(CUtil::exec_shell("fltest_backlight   get"), QStringLiteral("a b brightness 7\n"));
    EXPECT_EQ(rec.lines(), QStringList{"fltest_backlight get"});

    rec.failToStart(QStringLiteral("fltest_backlight"));
    try {
        CUtil::exec_shell("fltest_backlight get");
        // Reached only if no exception was thrown, which would otherwise let the test pass without
        // checking the message.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Popen() failed!!!");
    }

    // Shell syntax never reaches a runner: the command is refused as unstartable.
    rec.clearCalls();
    // Covers a command separator, a substitution, a redirection and a line break, then an empty
    // and a blank command, which name no program to run.
    for (const char *cmd : {"fltest_backlight get; reboot", "fltest_backlight $(reboot)",
                            "fltest_backlight get > /tmp/x", "fltest_backlight get\nreboot", "", "   "})
        EXPECT_THROW(CUtil::exec_shell(cmd), std::runtime_error) << cmd;
    EXPECT_THROW(CUtil::exec_shell(nullptr), std::runtime_error);
    EXPECT_TRUE(rec.calls().isEmpty());
}

TEST(ShellCommand, BacklightReadingFromTheToolOutput)
{
    struct Case {
        QByteArray output;
        int expected;
    };
    // A reading needs "brightness" as the third word, in either case, and a number as the fourth.
    // Anything else gives 999, including "brightness 200" without the two leading words, so 999
    // stands for no reading.
    const Case cases[] = {
        {"current backlight brightness 200\n", 200},  {"current backlight BRIGHTNESS 15\n", 15},
        {"current backlight level 200\n", 999},       {"brightness 200\n", 999},
        {"current backlight brightness high\n", 999}, {"", 999},
    };
    for (const Case &c : cases) {
        RecordingRunner rec;
        rec.expect(QStringLiteral("fltest_backlight"), {QStringLiteral("get")}, c.output);
        EXPECT_EQ(CUtil::getBacklightVal(), c.expected) << c.output.constData();
    }
    RecordingRunner rec;
    rec.failToStart(QStringLiteral("fltest_backlight"));
    EXPECT_EQ(CUtil::getBacklightVal(), 999);
}

TEST(ShellCommand, MemoryFiguresFromFree)
{
    struct Case {
        QByteArray output;
        bool ok;
        double total;
        double used;
    };
    // The figures are the second and third fields of the second line: 1987 and 412. That line
    // needs seven fields, counting "Mem:", so the row with six is refused even though both figures
    // are present.
    const Case cases[] = {
        {"               total        used        free      shared  buff/cache   available\n"
         "Mem:            1987         412         901          12         673        1411\n"
         "Swap:              0           0           0\n",
         true, 1987, 412},
        {"total used free\nMem: 1987 412 901 12 673\n", false, -1, -1}, // 6 fields
        {"header only\n", false, -1, -1},
        {"", false, -1, -1},
        {"h\nMem: lots some 1 2 3 4\n", false, -1, -1},
    };
    for (const Case &c : cases) {
        RecordingRunner rec;
        rec.expect(QStringLiteral("free"), {QStringLiteral("-m")}, c.output);
        // Preset to -1 so that the failing cases show the outputs are left as the caller had them.
        double total = -1;
        double used = -1;
        EXPECT_EQ(CUtil::GetMemUsage(total, used), c.ok) << c.output.constData();
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(used, c.used);
    }
}

TEST(ShellCommand, DiskFiguresOfTheFileSystemHoldingTheDatabases)
{
    const QByteArray heading = "Filesystem     1024-blocks    Used Available Capacity Mounted on\n";
    struct Case {
        QByteArray lines;
        std::uint64_t total0;
        std::uint64_t used0;
        bool ok;
        std::uint64_t total;
        std::uint64_t used;
    };
    // Figures are whole megabytes, and the total is used plus available, not the size column. In
    // the first row 1048576 / 1024 = 1024 and 3840000 / 1024 = 3750 give 4774, though the size
    // column alone would give 5039. Each part is rounded down before adding: 1535 and 2047 KB
    // become 1 + 1 = 2, not 3.
    const Case cases[] = {
        {"/dev/mmcblk0p6   5160576 1048576   3840000  22% /data\n", 0, 0, true, 1024 + 3750, 1024},
        // whatever the device: a small file system that filled up
        {"tmpfs               8192    8192         0 100% /run/tcu/db\n", 0, 0, true, 8, 8},
        {"/dev/root         991512  600000    323000  65% /\n", 0, 0, true, 585 + 315, 585},
        // used and available of 1535 KB and 2047 KB: whole megabytes only
        {"/dev/mmcblk0p6   4000 1535 2047 43% /data\n", 0, 0, true, 2, 1},
        // values passed in are added to
        {"/dev/mmcblk0p6   5160576 1048576 3840000 22% /data\n", 10, 5, true, 10 + 1029 + 3750, 1029},
        {"/dev/mmcblk0p6   5160576 1048576\n", 7, 3, false, 7, 3}, // too few fields
        {"/dev/sda1   5160576 used free 22% /data\n", 7, 3, false, 7, 3}, // not figures
    };
    for (const Case &c : cases) {
        RecordingRunner rec;
        rec.expect(QStringLiteral("df"), {QStringLiteral("-Pk"), QStringLiteral("../db/")}, heading + c.lines);
        // Results are added to what the caller passes in, and the raised used figure goes into the
        // total too: with 10 and 5, used becomes 5 + 1024 = 1029 and total 10 + 1029 + 3750 =
        // 4789. Callers who want plain figures must start both at zero. On failure both keep their
        // values.
        std::uint64_t total = c.total0;
        std::uint64_t used = c.used0;
        EXPECT_EQ(CUtil::GetdiskSpace(total, used), c.ok) << c.lines.constData();
        EXPECT_EQ(total, c.total) << c.lines.constData();
        EXPECT_EQ(used, c.used) << c.lines.constData();
    }
    RecordingRunner rec;
    rec.expect(QStringLiteral("df"), {QStringLiteral("-Pk"), QStringLiteral("../db/")}, QByteArray());
    std::uint64_t total = 0;
    std::uint64_t used = 0;
    EXPECT_FALSE(CUtil::GetdiskSpace(total, used));
}

TEST(ShellCommand, NetConfigNeedsAnUpNonLoopbackInterfaceWithIpv4)
{
    // These three run against the lister already installed: loopback, an unknown name and an empty
    // name are all refused with -1.
    EXPECT_EQ(CUtil::checkNetConfig(QStringLiteral("lo")), -1);
    EXPECT_EQ(CUtil::checkNetConfig(QStringLiteral("no-such-if0")), -1);
    EXPECT_EQ(CUtil::checkNetConfig(QString()), -1);
    // Swaps in a fixed interface list and keeps the old lister, which must be put back below or
    // later tests would see these made-up interfaces.
    board::InterfaceLister previous = board::setInterfaceLister([] {
        return QList<board::NetInterface>{{QStringLiteral("eth0"), true, false, {QStringLiteral("192.168.1.5")}},
                                          {QStringLiteral("wlan0"), false, false, {QStringLiteral("10.0.0.2")}}};
    });
    EXPECT_EQ(CUtil::checkNetConfig(QStringLiteral("eth0")), 0);
    // wlan0 has an address but is not up, so the address alone is not enough.
    EXPECT_EQ(CUtil::checkNetConfig(QStringLiteral("wlan0")), -1);
    board::setInterfaceLister(previous);
}
