/*
 * Checks the layer through which the program runs host commands, looks up interface addresses,
 * maps paths and sets the clocks. Commands go to a recorder that answers from expectations
 * registered beforehand, keeps a list of the calls and fails the test on an unexpected one, so a
 * test can check both the result and the exact commands. The interface list and the modem port are
 * replaced through setters whose effect outlasts a test, so the tests that change them put them
 * back.
 */
#include "board/BoardClock.h"
#include "board/BoardPaths.h"
#include "board/CommandRunner.h"
#include "board/NetInterfaces.h"

#include "RecordingRunner.h"
#include "TempWorkTree.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using testsupport::RecordingRunner;

TEST(RecordingRunner, AnswersExpectedCommandsAndRecordsThem)
{
    // Constructing the recorder is enough to route board::run to it; the answers must be
    // registered before the calls.
    RecordingRunner rec;
    rec.expect(QStringLiteral("free"), {QStringLiteral("-m")}, "Mem: 100 50\n");
    rec.failToStart(QStringLiteral("missing-tool"));

    const board::CommandResult r = board::run(QStringLiteral("free"), {QStringLiteral("-m")});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, QByteArray("Mem: 100 50\n"));
    EXPECT_FALSE(board::run(QStringLiteral("missing-tool")).started);
    // A program that fails to start is recorded as well, in call order.
    EXPECT_EQ(rec.lines(), (QStringList{QStringLiteral("free -m"), QStringLiteral("missing-tool")}));
}

TEST(RecordingRunner, FailsTheTestOnAnUnexpectedCommand)
{
    // The macro wants exactly one failure, and the recorder is also destroyed inside the block. So
    // the expected "sync" that never runs must not raise a failure of its own; the clock test
    // below relies on this too.
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingRunner rec;
            rec.expect(QStringLiteral("sync"), {});
            board::run(QStringLiteral("reboot"));
        },
        "unexpected command: reboot");
}

TEST(RecordingRunner, DetachedStartsAreExpectedApart)
{
    RecordingRunner rec;
    rec.expectDetached(QStringLiteral("ec20.sh"));
    rec.expect(QStringLiteral("sync"), {});
    EXPECT_TRUE(board::startDetached(QStringLiteral("ec20.sh")));
    // A blocking run never matches a detached expectation, nor the reverse.
    EXPECT_NONFATAL_FAILURE(board::run(QStringLiteral("ec20.sh")), "unexpected command: ec20.sh");
    EXPECT_NONFATAL_FAILURE(board::startDetached(QStringLiteral("sync")), "unexpected detached start: sync");
    // Arguments are part of the match: the same program with an extra "-x" is unexpected.
    EXPECT_NONFATAL_FAILURE(board::startDetached(QStringLiteral("ec20.sh"), {QStringLiteral("-x")}),
                            "unexpected detached start: ec20.sh -x");
    // From here the detached start that succeeded above reports false.
    rec.failToStart(QStringLiteral("ec20.sh"));
    EXPECT_FALSE(board::startDetached(QStringLiteral("ec20.sh")));
    const QList<testsupport::RecordedCommand> calls = rec.calls();
    // One accepted start, three unexpected calls and one failed start make five, so refused calls
    // are recorded too. ASSERT stops the test before at() could index past a shorter list.
    ASSERT_EQ(calls.size(), 5);
    EXPECT_TRUE(calls.at(0).detached);
    EXPECT_FALSE(calls.at(1).detached);
}

TEST(CommandLineText, HidesTheWifiPassPhrase)
{
    // The argument after "-p" becomes *** when the program's base name is wifi.sh, with or without
    // a folder, and even when the phrase is empty. A trailing "-p" has nothing after it to hide.
    // An argument with a space, such as my net, is put in single quotes.
    struct Case {
        QString program;
        QStringList args;
        QString line;
    } cases[] = {
        {QStringLiteral("wifi.sh"),
         {QStringLiteral("-i"), QStringLiteral("8821"), QStringLiteral("-s"), QStringLiteral("my net"),
          QStringLiteral("-p"), QStringLiteral("pa ss")},
         QStringLiteral("wifi.sh -i 8821 -s 'my net' -p ***")},
        {QStringLiteral("/usr/bin/wifi.sh"),
         {QStringLiteral("-p"), QString()},
         QStringLiteral("/usr/bin/wifi.sh -p ***")},
        {QStringLiteral("wifi.sh"), {QStringLiteral("-p")}, QStringLiteral("wifi.sh -p")},
        // Other programs keep their "-p" arguments.
        {QStringLiteral("ping"), {QStringLiteral("-p"), QStringLiteral("ff")}, QStringLiteral("ping -p ff")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(board::describe(c.program, c.args), c.line);
}

TEST(NetInterfaces, AddressOfAnUpInterfaceFromTheList)
{
    // The fixed list stands in for the host's interfaces: loopback, one that is up with two
    // addresses, one that is down and one that is up without an address.
    board::InterfaceLister previous = board::setInterfaceLister([] {
        return QList<board::NetInterface>{
            {QStringLiteral("lo"), true, true, {QStringLiteral("127.0.0.1")}},
            {QStringLiteral("eth0"), true, false, {QStringLiteral("192.168.1.5"), QStringLiteral("192.168.2.5")}},
            {QStringLiteral("wlan0"), false, false, {QStringLiteral("10.0.0.2")}},
            {QStringLiteral("wwan0"), true, false, {}},
        };
    });
    struct Case {
        const char *name;
        const char *address;
    } cases[] = {{"eth0", "192.168.1.5"}, {"lo", ""}, {"wlan0", ""}, {"wwan0", ""}, {"eth", ""}, {"", ""}};
    // eth0 gives the first of its two addresses. Loopback, down and address-less interfaces give
    // an empty text, and so does "eth", because names must match whole and not by prefix.
    for (const Case &c : cases)
        EXPECT_EQ(board::upInterfaceIpv4(QString::fromLatin1(c.name)), QString::fromLatin1(c.address)) << c.name;
    // Without this, later tests in the same process would still see the fixed list.
    board::setInterfaceLister(previous);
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
    // The tree must exist before the paths are asked for, since it provides the board root they
    // are built on.
    testsupport::TempWorkTree tree;
    EXPECT_EQ(board::root(), tree.boardRoot());
    EXPECT_EQ(board::path(QStringLiteral("/etc/resolv.conf")), tree.boardRoot() + QStringLiteral("/etc/resolv.conf"));
    // An empty port selects the default device, which goes under the board root; a port set
    // explicitly is returned as given, without the root.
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
    // When date fails or cannot start, hwclock must not run, or it would store the old time.
    const QStringList dateOnly{QStringLiteral("date|-s|2024-03-05 14:07:08")};
    const Case cases[] = {
        {"both succeed", 0, true, 0, true, both},
        {"date fails", 1, true, 0, false, dateOnly},
        {"date cannot start", 0, false, 0, false, dateOnly},
        {"hwclock fails", 0, true, 1, false, both},
    };
    // A hwclock failure makes the whole call false although date has already succeeded.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case starts with an empty call list.
        RecordingRunner rec;
        if (c.dateStarts)
            rec.expect(QStringLiteral("date"), {QStringLiteral("-s"), QStringLiteral("2024-03-05 14:07:08")},
                       QByteArray(), c.dateExit);
        else
            rec.failToStart(QStringLiteral("date"));
        // Registered even for the cases where it must not run: a wrong call then shows up as a
        // difference in the list below.
        rec.expect(QStringLiteral("hwclock"), {QStringLiteral("-w")}, QByteArray(), c.hwclockExit);
        EXPECT_EQ(board::setSystemClock(QStringLiteral("2024-03-05 14:07:08")), c.ok);
        // Joining with '|' keeps the argument borders visible: the date and time, which contain a
        // space, must arrive as one argument.
        QStringList ran;
        for (const testsupport::RecordedCommand &r : rec.calls())
            ran << (QStringList{r.program} + r.args).join(QLatin1Char('|'));
        EXPECT_EQ(ran, c.ran);
    }
}

TEST(BoardClock, TextThatIsNoLocalDateTimeRunsNothing)
{
    RecordingRunner rec; // expects nothing: any command fails the test
    // Each text misses the accepted form in its own way: empty, a "T" between date and time, month
    // 13, and extra text after a valid time.
    for (const char *text : {"", "2024-03-05T14:07:08", "2024-13-05 14:07:08", "2024-03-05 14:07:08; reboot"})
        EXPECT_FALSE(board::setSystemClock(QString::fromLatin1(text))) << text;
    EXPECT_TRUE(rec.lines().isEmpty());
}
