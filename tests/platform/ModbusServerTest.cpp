// The Modbus TCP server against a real client (Debian's pymodbus) and raw
// sockets on 127.0.0.1: the register map of gun 1, the write hooks, the
// answers to malformed requests and the life of a connection.
#include "ModbusFixture.h"

#include "ConsoleLines.h"
#include "ManualClock.h"
#include "RecordingRunner.h"

#include <QElapsedTimer>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <memory>
#include <vector>

// Frames print as hexadecimal text in failures.
static void PrintTo(const QByteArray &bytes, std::ostream *os) { *os << bytes.toHex(' ').toStdString(); }

using modbustest::frame;
using modbustest::ModbusServerTest;
using modbustest::RawClient;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Clients the station serves at once: the tests' own number, so that a server
// cut back to fewer places fails them.
constexpr int kPlaces = 4;

QByteArray be16(uint16_t v) { return QByteArray(1, char(v >> 8)) + char(v & 0xFF); }

// A read of register 8200 (the pile's Modbus id) and its answer.
QByteArray pollOf(uint16_t tid) { return frame(tid, 3, hex("20080001")); }
QByteArray answerOf(uint16_t tid)
{
    return frame(tid, 3, QByteArray(1, char(2)) + be16(g_SYS_pileparam[0].qor_PileID));
}

// Reads of the largest answer (125 registers that nothing maps, all 0),
// transaction ids 1..count, back to back; kFlood of them have answers beyond
// what the sockets of a loopback link hold (megabytes).
constexpr int kReadAnswerSize = 6 + 3 + 250;
constexpr int kFlood = 40000;
QByteArray readsOf(int count)
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += frame(uint16_t(i), 3, hex("0064007D"));
    return out;
}
QByteArray readAnswerOf(uint16_t tid) { return frame(tid, 3, QByteArray(1, char(250)) + QByteArray(250, '\0')); }

// Gun 1's stored limits, read by a connection of the test's own.
QVariantList storedLimits()
{
    QVariantList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("modbus_test"));
        db.setDatabaseName(QStringLiteral("../db/Gun_SYS_PARAM.db"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(
                    QStringLiteral("SELECT Gun_Max_PW, Gun_Max_Cur FROM Gun_PARAM WHERE Gun_cn = 1 AND dc_ac_type = 0"))
                && q.next())
                out << q.value(0).toInt() << q.value(1).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("modbus_test"));
    return out;
}

} // namespace

TEST_F(ModbusServerTest, ReadsServeGun1WhileChargingAndZerosWhileIdle)
{
    g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_PW = 90;
    g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_Cur = 2505;
    setGun1([](Gun_Data_struct &d) {
        d.TransactionSerialNo = 0x0001000200030004ULL;
        copyText(d.R_VIN, "01:23:45:67:89:ab");
        d.R_Current = -1234;
        d.R_Voltage = 7501;
        d.ChargingSeconds = 70000;
    });
    startServer();
    startClient();

    idle();
    EXPECT_EQ(holding(8250, 3), (QList<int>{1, 90, 250}));
    EXPECT_EQ(holding(8297, 4), (QList<int>{0, 0, 0, 0}));
    EXPECT_EQ(holding(8289, 3), (QList<int>{0, 0, 0}));
    EXPECT_EQ(holding(8275, 2), (QList<int>{0, 0}));

    charging();
    EXPECT_EQ(holding(8250, 3), (QList<int>{2, 90, 250}));
    EXPECT_EQ(holding(8297, 4), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(holding(8289, 3), (QList<int>{0x0123, 0x4567, 0x89AB}));
    EXPECT_EQ(holding(8275, 2), (QList<int>{uint16_t(int16_t(-123)), 750}));
    EXPECT_EQ(holding(8328, 2), (QList<int>{1, 70000 - 65536}));
    // Function 4 reads the same image (the time words 8254 and 8255 left out).
    EXPECT_EQ(read("read_input", 8256, 76), holding(8256, 76));
    EXPECT_EQ(read("read_input", 0, 10), holding(0, 10));
}

TEST_F(ModbusServerTest, DiscreteInputsAreTheLowBytesOfTheStateWords)
{
    setGun1([](Gun_Data_struct &d) {
        d.Fault_Code = 8; // state bits 1, bit 7
        d.Fail_Code = 2; // state bits 2, bit 2
        d.R_SignalBits = 0x40; // state bits 2, bit 0
    });
    startServer();
    startClient();
    const QList<int> words = holding(1, 2);
    ASSERT_EQ(words, (QList<int>{0x84, 0x05})); // bit 2 of word 1: the block words are below 500
    QList<int> expected;
    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 8; ++b)
            expected << ((words[w] >> b) & 1);
    EXPECT_EQ(read("read_discrete", 8, 16), expected);
    EXPECT_EQ(read("read_discrete", 10, 3), expected.mid(2, 3));
}

TEST_F(ModbusServerTest, TimeWordsHoldTheLocalEpochLessTheOfficeTime)
{
    g_SYS_pileparam[0].SYS_officetime = 480;
    startServer();
    startClient();
    const qint64 before = clock.nowMs() / 1000 - 480 * 60;
    const QList<int> t = holding(8254, 2);
    const qint64 after = clock.nowMs() / 1000 - 480 * 60;
    ASSERT_EQ(t.size(), 2);
    const qint64 value = (qint64(t[0]) << 16) | t[1];
    EXPECT_GE(value, before);
    EXPECT_LE(value, after);
}

TEST_F(ModbusServerTest, LimitWritesUpToTheRatedMaximumSetTheOperatingLimitsOnly)
{
    // Gun 1 rated 120 kW and 200 A by its stored parameters.
    ASSERT_EQ(storedLimits(), (QVariantList{120, 2000}));
    startServer();
    startClient();
    _SYS_smart_Charge_Data &smart = g_SYS_smart_Charge_Data[0];
    const auto inForce = [this] {
        gun(1)->Smart_Limit_Step(uint32_t(tcu::nowSecs()));
        return holding(24601, 2);
    };
    struct Case {
        const char *name;
        QJsonObject request;
        int exception; // 0: accepted
        int power, current; // operating limits after it (kW, A)
    };
    const auto one = [](int address, int value) {
        return QJsonObject{{"op", "write_register"}, {"address", address}, {"value", value}};
    };
    const auto two = [](int power, int current) {
        return QJsonObject{{"op", "write_registers"}, {"address", 24601}, {"values", QJsonArray{power, current}}};
    };
    const Case cases[] = {
        {"both within the rating", two(60, 100), 0, 60, 100},
        {"power far above the rating", one(24601, 65535), 3, 60, 100},
        {"current above the rating", one(24602, 201), 3, 60, 100},
        {"one of two above: neither taken", two(50, 250), 3, 60, 100},
        {"exactly the rating", two(120, 200), 0, 120, 200},
        {"0 pauses the output", two(0, 0), 0, 0, 0},
        {"back from the pause", one(24601, 30), 0, 30, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject a = ask(c.request);
        EXPECT_EQ(a.value("ok").toBool(), c.exception == 0) << QJsonDocument(a).toJson().toStdString();
        if (c.exception != 0) {
            EXPECT_EQ(a.value("exception").toInt(), c.exception);
        }
        EXPECT_EQ(smart.clientPowerLimit[1].load(), _SYS_smart_Charge_Data::clientLimitWord(c.power));
        EXPECT_EQ(smart.clientCurrentLimit[1].load(), _SYS_smart_Charge_Data::clientLimitWord(c.current * 10));
        // Read back as the limits in force; the rating stays as configured, in memory and stored.
        EXPECT_EQ(inForce(), (QList<int>{c.power, c.current}));
        EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_PW, 120);
        EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_Cur, 2000);
        EXPECT_EQ(holding(8251, 2), (QList<int>{120, 200}));
    }
    EXPECT_EQ(storedLimits(), (QVariantList{120, 2000}));
}

TEST_F(ModbusServerTest, WritesOutsideTheControlRegistersOrTheirMeaningsAreRefusedWhole)
{
    testsupport::RecordingRunner runner; // no reboot may be asked for
    startServer();
    startClient();
    idle();
    _SYS_smart_Charge_Data &smart = g_SYS_smart_Charge_Data[0];
    const auto one = [](int address, int value) {
        return QJsonObject{{"op", "write_register"}, {"address", address}, {"value", value}};
    };
    const auto many = [](int address, const QJsonArray &values) {
        return QJsonObject{{"op", "write_registers"}, {"address", address}, {"values", values}};
    };
    struct Case {
        const char *name;
        QJsonObject request;
        int exception;
    };
    const Case cases[] = {
        {"a read-only mapped register", one(8251, 999), 2},
        {"a state word", one(1, 5), 2},
        {"an unmapped register", one(100, 7), 2},
        {"the last register", one(65535, 1), 2},
        {"a block starting before the controls", many(24599, {0, 1}), 2},
        {"a block running past them", many(24603, {0, 1}), 2},
        {"output switch 2", one(24600, 2), 3},
        {"reset 2", one(24603, 2), 3},
        {"reset 65535 with good limits", many(24600, {1, 60, 100, 65535}), 3},
    };
    const QList<int> controls = holding(24600, 4);
    const QList<int> rating = holding(8251, 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject a = ask(c.request);
        EXPECT_FALSE(a.value("ok").toBool()) << QJsonDocument(a).toJson().toStdString();
        EXPECT_EQ(a.value("exception").toInt(), c.exception);
        // nothing of it shows to a reader or reaches the gun
        EXPECT_EQ(holding(100, 1), QList<int>{0});
        EXPECT_EQ(holding(24600, 4), controls);
        EXPECT_EQ(holding(8251, 2), rating);
        EXPECT_EQ(smart.clientPowerLimit[1].load(), 0);
        EXPECT_EQ(smart.clientCurrentLimit[1].load(), 0);
        EXPECT_EQ(gun(0)->gunDataCopy().W_OutputCtrl, 0);
    }
    EXPECT_TRUE(ask(one(24600, 0)).value("ok").toBool());
    EXPECT_EQ(gun(0)->gunDataCopy().W_OutputCtrl, 1);
    EXPECT_TRUE(runner.calls().isEmpty());
}

TEST_F(ModbusServerTest, OutputSwitchReachesTheModuleStatusFrame)
{
    linkWithoutReader();
    startWriter();
    startServer();
    startClient();
    Charge_RunStopThread *pile = gun(0);
    auto outputCtrl = [pile] { return pile->gunDataCopy().W_OutputCtrl; };
    auto write = [this](int value) {
        const QJsonObject a = ask({{"op", "write_register"}, {"address", 24600}, {"value", value}});
        EXPECT_TRUE(a.value("ok").toBool());
        EXPECT_EQ(a.value("value").toInt(), value);
    };

    charging();
    write(0);
    EXPECT_EQ(outputCtrl(), 1);
    const int seen = peer.countCommands(0x11);
    bool disabled = false;
    for (int nth = seen + 1; nth <= seen + 5 && !disabled; ++nth) {
        testsupport::CcmModulePeer::Command status;
        ASSERT_TRUE(peer.waitForCommand(0x11, 5000, &status, nth));
        disabled = uint8_t(status.payload.at(24)) == 1;
    }
    EXPECT_TRUE(disabled) << "no status frame carried the disabled output";

    write(1); // still charging: nothing changes
    EXPECT_EQ(outputCtrl(), 1);
    idle();
    write(1);
    EXPECT_EQ(outputCtrl(), 0);
}

TEST_F(ModbusServerTest, ResetRebootsOnlyAnIdleGun)
{
    testsupport::RecordingRunner runner;
    runner.expectAny(QStringLiteral("rmmod"));
    runner.expect(QStringLiteral("sync"), {});
    runner.expect(QStringLiteral("reboot"), {});
    startServer();
    startClient();

    charging();
    EXPECT_TRUE(ask({{"op", "write_register"}, {"address", 24603}, {"value", 1}}).value("ok").toBool());
    EXPECT_TRUE(runner.calls().isEmpty());

    idle();
    EXPECT_TRUE(ask({{"op", "write_register"}, {"address", 24603}, {"value", 1}}).value("ok").toBool());
    QStringList programs;
    for (const auto &c : runner.calls())
        programs << c.program;
    EXPECT_EQ(programs, (QStringList{"rmmod", "sync", "reboot"}));
}

TEST_F(ModbusServerTest, MalformedRequestsGetExceptionsOrLoseTheConnection)
{
    struct Case {
        const char *name;
        QByteArray request;
        QByteArray answer; // empty: no answer, the station closes the connection
    };
    const Case cases[] = {
        {"function 5", frame(1, 5, hex("0001FF00")), hex("000100000003018501")},
        {"wrong byte count", frame(2, 16, hex("601900020300")), hex("000200000003019003")},
        {"quantity 0", frame(3, 3, hex("203A0000")), hex("000300000003018303")},
        {"quantity 126", frame(4, 3, hex("203A007E")), hex("000400000003018303")},
        {"past the image", frame(5, 3, hex("FFFF0002")), hex("000500000003018302")},
        {"short data", frame(6, 3, hex("203A")), hex("000600000003018301")},
        {"length 0", hex("000700000000"), QByteArray()},
        {"length 300", hex("00080000012C0103203A0001"), QByteArray()},
        {"protocol 1", frame(9, 3, hex("203A0001"), 1), QByteArray()},
    };
    startServer();
    for (const Case &c : cases) {
        RawClient raw;
        ASSERT_TRUE(raw.connectTo(mbPort)) << c.name;
        ASSERT_TRUE(raw.send(c.request)) << c.name;
        const QByteArray got = raw.receive(5000);
        EXPECT_EQ(got.toHex(), c.answer.toHex()) << c.name;
        if (c.answer.isEmpty()) {
            if (!raw.closed())
                raw.receive(5000);
            EXPECT_TRUE(raw.closed()) << c.name << ": connection left open";
        }
        raw.close();
        // Whatever happened, the next client is served.
        ASSERT_TRUE(ccmtest::eventually([] { return !linked(); }, 10000)) << c.name;
        RawClient next;
        ASSERT_TRUE(next.connectTo(mbPort)) << c.name;
        ASSERT_TRUE(next.send(frame(100, 3, hex("00080001")))) << c.name;
        EXPECT_EQ(next.receive(5000).toHex(), hex("0064000000050103020000").toHex()) << c.name;
        next.close();
        ASSERT_TRUE(ccmtest::eventually([] { return !linked(); }, 10000)) << c.name;
    }
}

TEST_F(ModbusServerTest, RequestsAreFramedAcrossAndWithinReceives)
{
    startServer();
    RawClient raw;
    ASSERT_TRUE(raw.connectTo(mbPort));
    const QByteArray request = frame(7, 3, hex("00080001"));
    const QByteArray answer7 = hex("0007000000050103020000");
    ASSERT_TRUE(raw.send(request.left(5)));
    EXPECT_TRUE(raw.receive(300).isEmpty());
    ASSERT_TRUE(raw.send(request.mid(5)));
    EXPECT_EQ(raw.receive(5000).toHex(), answer7.toHex());

    ASSERT_TRUE(raw.send(frame(8, 3, hex("00080001")) + frame(9, 3, hex("203A0001"))));
    QByteArray both = raw.receive(5000);
    if (both.size() < 22)
        both += raw.receive(2000);
    EXPECT_EQ(both.toHex(), (hex("0008000000050103020000") + hex("0009000000050103020001")).toHex());
    EXPECT_FALSE(raw.closed());
}

TEST_F(ModbusServerTest, FourClientsAtOnceAndTheLinkFlagFollowsThem)
{
    EXPECT_FALSE(linked());
    startServer();
    EXPECT_FALSE(linked());
    startClient();
    EXPECT_TRUE(linked());
    EXPECT_EQ(holding(8200, 1), (QList<int>{g_SYS_pileparam[0].qor_PileID}));

    // The other places serve raw clients alongside, each its own answers.
    std::vector<std::unique_ptr<RawClient>> others;
    for (int i = 1; i < kPlaces; ++i) {
        others.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(others.back()->connectTo(mbPort));
    }
    ASSERT_TRUE(ccmtest::eventually([] { return ModbusTcp_Socket::clientCount(0) == kPlaces; }));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < int(others.size()); ++i) {
            SCOPED_TRACE(i);
            const uint16_t tid = uint16_t(10 * round + i);
            ASSERT_TRUE(others[size_t(i)]->send(pollOf(tid)));
            EXPECT_EQ(others[size_t(i)]->receive(5000).toHex(), answerOf(tid).toHex());
        }
        EXPECT_EQ(holding(8200, 1), (QList<int>{g_SYS_pileparam[0].qor_PileID}));
    }
    EXPECT_EQ(ModbusTcp_Socket::clientCount(0), kPlaces);

    // The flag stays while any client is left.
    EXPECT_TRUE(ask({{"op", "close"}}).value("ok").toBool());
    ASSERT_TRUE(ccmtest::eventually([] { return ModbusTcp_Socket::clientCount(0) == kPlaces - 1; }));
    EXPECT_TRUE(linked());
    for (auto &c : others)
        c->close();
    EXPECT_TRUE(ccmtest::eventually([] { return !linked(); }, 10000));
}

// A client that sends requests and never reads the answers holds no one up:
// a client polling once a second is answered every time, and the one that
// does not read is dropped, with one log line, once its answers have stopped
// going out for 10 s.
TEST_F(ModbusServerTest, AClientThatNeverReadsHoldsNoOneUpAndIsDropped)
{
    testsupport::ConsoleLines console;
    startServerOnTestClock();
    startClient(); // the poller
    RawClient stuck;
    stuck.setReceiveBuffer(4096);
    ASSERT_TRUE(stuck.connectTo(mbPort));
    const QByteArray requests = readsOf(kFlood);
    int offset = 0;
    const auto droppedLines = [&] {
        QStringList out;
        for (const QString &l : console.lines())
            if (l.contains(QStringLiteral(" dropped")))
                out << l;
        return out;
    };
    qint64 slowestMs = 0;
    int second = 0;
    for (; second < 60 && droppedLines().isEmpty(); ++second) {
        SCOPED_TRACE(second);
        stuck.sendOn(requests, offset); // as far as its socket takes them
        QElapsedTimer answered;
        answered.start();
        const QJsonObject a = ask({{"op", "read_holding"}, {"address", 8200}, {"count", 1}});
        slowestMs = qMax(slowestMs, answered.elapsed());
        ASSERT_TRUE(a.value("ok").toBool())
            << "the poller went unanswered: " << QJsonDocument(a).toJson().toStdString();
        advance(1000);
    }
    EXPECT_LT(slowestMs, 3000);
    ASSERT_EQ(droppedLines().size(), 1) << droppedLines().join('\n').toStdString();
    EXPECT_TRUE(droppedLines().first().contains(QStringLiteral("answers not read")))
        << droppedLines().first().toStdString();
    // Its answers stopped going out at once; the station's clock says 10 s.
    EXPECT_GE(second, 10);
    EXPECT_LE(second, 12);
    EXPECT_TRUE(ccmtest::eventually([&] { return stuck.closedByStation(); }));

    // The poller kept its one connection and is still served.
    EXPECT_TRUE(ask({{"op", "read_holding"}, {"address", 8200}, {"count", 1}}).value("ok").toBool());
    EXPECT_EQ(console.lines().filter(QStringLiteral("Server_Connec OK")).size(), 2);
    EXPECT_EQ(ModbusTcp_Socket::clientCount(0), 1);
}

// Answers a client did not read at once reach it whole and in order once it
// reads, however the socket cut them: nothing is sent twice.
TEST_F(ModbusServerTest, AnswersHeldForALateReaderArriveWholeAndInOrder)
{
    startServerOnTestClock();
    // The sockets it accepts start with a small send buffer, whatever it sets
    // later: a few hundred answers fill it, not the megabytes a loopback
    // link grows it to.
    const int small = 16384;
    ASSERT_EQ(::setsockopt(ModbusTcp_Socket::listenerFd(0), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    startClient(); // served meanwhile
    RawClient late;
    late.setReceiveBuffer(4096);
    ASSERT_TRUE(late.connectTo(mbPort));
    const QByteArray requests = readsOf(kFlood);
    int offset = 0;
    ASSERT_TRUE(late.sendOn(requests, offset));
    // A few seconds of polls while its answers wait.
    for (int second = 0; second < 3; ++second) {
        EXPECT_TRUE(ask({{"op", "read_holding"}, {"address", 8200}, {"count", 1}}).value("ok").toBool());
        advance(1000);
    }

    // Several times what the sockets hold: each time they are full an answer
    // is cut, and the rest goes once there is room.
    constexpr int count = 2000;
    const QByteArray got = late.receiveBytes(count * kReadAnswerSize, 5000);
    ASSERT_EQ(got.size(), count * kReadAnswerSize);
    for (int i = 0; i < count; ++i) {
        const QByteArray answer = got.mid(i * kReadAnswerSize, kReadAnswerSize);
        const QByteArray expected = readAnswerOf(uint16_t(i + 1));
        if (answer != expected) {
            int at = 0;
            while (answer.at(at) == expected.at(at))
                ++at;
            FAIL() << "answer " << i + 1 << " differs from its byte " << at << ": "
                   << answer.mid(at, 12).toHex(' ').toStdString() << " where "
                   << expected.mid(at, 12).toHex(' ').toStdString();
        }
    }
    EXPECT_FALSE(late.closed());
}

// Four clients that each poll every 20 s, in turn, take every place; a fifth
// (the station's energy manager) is served at once, in the place of the one
// quiet longest; the others keep theirs.
TEST_F(ModbusServerTest, AFifthClientTakesThePlaceOfTheQuietestOfFourSteadyPollers)
{
    testsupport::ConsoleLines console;
    startServerOnTestClock();
    RawClient pollers[kPlaces];
    for (RawClient &p : pollers) {
        ASSERT_TRUE(p.connectTo(mbPort));
        served();
    }
    ASSERT_EQ(ModbusTcp_Socket::clientCount(0), kPlaces);
    // Every 5 s the next one polls: each every 20 s.
    uint16_t tid = 0;
    const auto poll = [&](RawClient &p) {
        ++tid;
        ASSERT_TRUE(p.send(pollOf(tid)));
        EXPECT_EQ(p.receive(5000).toHex(), answerOf(tid).toHex());
    };
    for (int turn = 0; turn < 10; ++turn) {
        poll(pollers[turn % kPlaces]);
        advance(5000);
    }
    // 50 s: the third polled last at 30 s, the others at 35, 40 and 45 s.
    startClient();
    EXPECT_TRUE(ask({{"op", "read_holding"}, {"address", 8200}, {"count", 1}}).value("ok").toBool());
    EXPECT_TRUE(ccmtest::eventually([&] { return pollers[2].closedByStation(); }));
    const QStringList taken = console.lines().filter(QStringLiteral("quiet longest"));
    ASSERT_EQ(taken.size(), 1);
    EXPECT_TRUE(taken.first().contains(QStringLiteral("client 2 dropped"))) << taken.first().toStdString();

    for (int turn = 11; turn < 14; ++turn) {
        advance(5000);
        poll(pollers[turn % kPlaces]);
    }
    EXPECT_TRUE(ask({{"op", "read_holding"}, {"address", 8200}, {"count", 1}}).value("ok").toBool());
    for (int i : {0, 1, 3})
        EXPECT_FALSE(pollers[i].closedByStation()) << i;
    EXPECT_EQ(console.lines().filter(QStringLiteral(" dropped")).size(), 1);
}

// A client that polls steadily keeps its place while new clients keep coming:
// each new one takes the place of the one quiet longest.
TEST_F(ModbusServerTest, ASteadyPollerKeepsItsPlaceAsNewClientsCome)
{
    testsupport::ConsoleLines console;
    startServerOnTestClock();
    RawClient steady;
    ASSERT_TRUE(steady.connectTo(mbPort));
    served();
    RawClient quiet[kPlaces - 1];
    for (RawClient &q : quiet) {
        ASSERT_TRUE(q.connectTo(mbPort));
        served();
    }
    std::vector<std::unique_ptr<RawClient>> newcomers;
    uint16_t tid = 0;
    for (int second = 1; second <= 16; ++second) {
        SCOPED_TRACE(second);
        advance(1000);
        ++tid;
        ASSERT_TRUE(steady.send(pollOf(tid)));
        ASSERT_EQ(steady.receive(5000).toHex(), answerOf(tid).toHex());
        if (second % 2 == 0) {
            newcomers.push_back(std::make_unique<RawClient>());
            ASSERT_TRUE(newcomers.back()->connectTo(mbPort));
            ++tid;
            ASSERT_TRUE(newcomers.back()->send(pollOf(tid)));
            EXPECT_EQ(newcomers.back()->receive(5000).toHex(), answerOf(tid).toHex());
        }
    }
    // The quiet ones went first, then the newcomers in the order they came.
    for (RawClient &q : quiet)
        EXPECT_TRUE(ccmtest::eventually([&] { return q.closedByStation(); }));
    for (size_t i = 0; i < newcomers.size(); ++i) {
        RawClient &n = *newcomers[i];
        if (i + (kPlaces - 1) < newcomers.size())
            EXPECT_TRUE(ccmtest::eventually([&] { return n.closedByStation(); })) << i;
        else
            EXPECT_FALSE(n.closedByStation()) << i;
    }
    EXPECT_FALSE(steady.closedByStation());
    const QStringList taken = console.lines().filter(QStringLiteral("quiet longest"));
    EXPECT_EQ(taken.size(), int(newcomers.size()));
    EXPECT_TRUE(taken.filter(QStringLiteral("client 0 dropped")).isEmpty()) << taken.join('\n').toStdString();
}

// Each client's time-outs count from its own bytes, while another client
// that never reads its answers is held and others poll.
TEST_F(ModbusServerTest, EachClientsTimeOutsCountFromItsOwnLastBytes)
{
    testsupport::ConsoleLines console;
    startServerOnTestClock();
    startClient(); // slot 0: polls every second
    RawClient stuck; // slot 1: never reads
    stuck.setReceiveBuffer(4096);
    ASSERT_TRUE(stuck.connectTo(mbPort));
    served();
    const QByteArray requests = readsOf(kFlood);
    int offset = 0;
    stuck.sendOn(requests, offset);
    RawClient silent; // slot 2: one request, then nothing
    ASSERT_TRUE(silent.connectTo(mbPort));
    ASSERT_TRUE(silent.send(pollOf(1)));
    EXPECT_EQ(silent.receive(5000).toHex(), answerOf(1).toHex());
    RawClient half; // slot 3: half a request at 2 s, one more byte every second
    ASSERT_TRUE(half.connectTo(mbPort));
    served();

    struct Case {
        const char *name;
        int slot;
        const char *reason;
        qint64 fromMs, toMs; // when it is dropped, on the server's clock
        qint64 seenMs = -1;
    };
    Case cases[] = {
        {"never reads", 1, "answers not read", 10000, 10250},
        {"silent after one request", 2, "silent", 30000, 30250},
        {"half a request", 3, "request not completed", 7000, 7250},
    };
    for (qint64 now = 250; now <= 32000; now += 250) {
        advance(250);
        if (now % 1000 == 0) {
            SCOPED_TRACE(now);
            stuck.sendOn(requests, offset);
            ASSERT_TRUE(ask({{"op", "read_holding"}, {"address", 8200}, {"count", 1}}).value("ok").toBool());
            if (now == 2000)
                ASSERT_TRUE(half.send(hex("0007000000FE0103"))); // 252 bytes to come
            else if (now > 2000)
                half.send(hex("00"));
            served();
        }
        for (Case &c : cases) {
            const QString line = QStringLiteral("client %1 dropped").arg(c.slot);
            if (c.seenMs < 0 && console.anyContains(line)) {
                c.seenMs = now;
                EXPECT_FALSE(console.lines().filter(line).filter(QString::fromLatin1(c.reason)).isEmpty()) << c.name;
            }
        }
    }
    for (const Case &c : cases) {
        EXPECT_GE(c.seenMs, c.fromMs) << c.name;
        EXPECT_LE(c.seenMs, c.toMs) << c.name;
    }
    EXPECT_EQ(console.lines().filter(QStringLiteral(" dropped")).size(), 3);
    EXPECT_EQ(ModbusTcp_Socket::clientCount(0), 1);
}

// A client that begins a request and never completes it is dropped after the
// frame time-out, however long its idle time-out; a silent one after the idle
// time-out. Neither keeps the others out.
TEST_F(ModbusServerTest, StalledClientsAreDroppedAndOthersServed)
{
    startServerOnTestClock(); // the station's time-outs: 30 s idle, 5 s for a request
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 1; i < kPlaces; ++i) {
        silent.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(silent.back()->connectTo(mbPort));
    }
    RawClient half;
    ASSERT_TRUE(half.connectTo(mbPort));
    // The length field asks for 254 bytes more.
    ASSERT_TRUE(half.send(hex("0007000000FE0103")));
    served();
    ASSERT_EQ(ModbusTcp_Socket::clientCount(0), kPlaces);

    // The trickle goes on, a byte every half second, and never makes the
    // request whole.
    qint64 now = 0;
    while (!half.closedByStation() && now < 30000) {
        advance(500);
        now += 500;
        half.send(hex("00"));
        served();
    }
    EXPECT_GE(now, 5000);
    EXPECT_LE(now, 5500);
    RawClient next;
    ASSERT_TRUE(next.connectTo(mbPort));
    ASSERT_TRUE(next.send(frame(8, 3, hex("00080001"))));
    EXPECT_EQ(next.receive(10000).toHex(), hex("0008000000050103020000").toHex());
    next.close();

    advance(30000 - 500 - now);
    for (auto &c : silent)
        EXPECT_FALSE(c->closedByStation()) << "before the idle time-out";
    advance(500);
    for (auto &c : silent)
        EXPECT_TRUE(ccmtest::eventually([&] { return c->closedByStation(); }));
    EXPECT_TRUE(ccmtest::eventually([] { return !linked(); }));
}

TEST_F(ModbusServerTest, SilentClientIsDroppedAndMayComeBack)
{
    modbus::Timing t = modbus::timing();
    t.recvTimeoutMs = 3000; // fake clock: well under a second of real time
    modbus::setTiming(t);
    startServer();
    RawClient raw;
    ASSERT_TRUE(raw.connectTo(mbPort));
    ASSERT_TRUE(ccmtest::eventually(linked));
    raw.receive(30000); // returns when the station closes
    EXPECT_TRUE(raw.closed());
    EXPECT_TRUE(ccmtest::eventually([] { return !linked(); }));

    RawClient again;
    ASSERT_TRUE(again.connectTo(mbPort));
    ASSERT_TRUE(again.send(frame(2, 3, hex("00080001"))));
    EXPECT_EQ(again.receive(5000).toHex(), hex("0002000000050103020000").toHex());
}

TEST_F(ModbusServerTest, PortInUseIsRetried)
{
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(mbPort);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    startServer(false);
    const qint64 start = clock.nowMs();
    ASSERT_TRUE(ccmtest::eventually([&] { return clock.nowMs() > start + 5000; }));
    EXPECT_EQ(ModbusTcp_Socket::boundPort(0), 0);
    ::close(blocker);
    EXPECT_TRUE(ccmtest::eventually([] { return ModbusTcp_Socket::boundPort(0) != 0; }, 10000));
    RawClient raw;
    ASSERT_TRUE(raw.connectTo(mbPort));
    ASSERT_TRUE(raw.send(frame(3, 3, hex("00080001"))));
    EXPECT_EQ(raw.receive(5000).toHex(), hex("0003000000050103020000").toHex());
}

TEST_F(ModbusServerTest, NothingIsServedBeforeTheBarrierAndTheWarmUp)
{
    testsupport::ManualClock &manual = heldClocks.make<testsupport::ManualClock>();
    testsupport::ScopedClock scoped(manual);
    CUtil::setThreadSync(false);
    modbus::Timing t = modbus::timing();
    t.warmUpRounds = 3;
    t.pauseMs = 1000;
    modbus::setTiming(t);
    startServer(false);
    // real time for the server thread to look at each step of the clock
    for (int i = 0; i < 100; ++i) {
        manual.advanceMs(100);
        QThread::msleep(2);
    }
    EXPECT_EQ(ModbusTcp_Socket::boundPort(0), 0) << "listening before the barrier opened";

    CUtil::setThreadSync(true);
    qint64 advanced = 0;
    while (ModbusTcp_Socket::boundPort(0) == 0 && advanced < 60000) {
        manual.advanceMs(50);
        advanced += 50;
        QThread::msleep(2); // as above: the server looks at each step
    }
    ASSERT_NE(ModbusTcp_Socket::boundPort(0), 0);
    // The barrier's step, three warm-up refreshes and the pause before the first accept.
    EXPECT_GE(advanced, 3 * 1000 + 1000);
}
