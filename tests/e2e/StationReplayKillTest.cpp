// The station killed (SIGKILL, as a power cut) while it replays the meter
// values it stored during a central-system outage: after the restart every
// stored sample reaches the central system, and none it had answered is sent
// again.
#include "CentralSystem.h"
#include "DbReadBack.h"
#include "Eventually.h"
#include "ModuleModel.h"
#include "StationProcess.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <iterator>

namespace {

constexpr int kGuns = 2;
constexpr int kStoredAtLeast = 40; // samples of both guns during the outage
constexpr int kAnswered = 12; // replayed samples answered before the kill

// A sample as the central system and the store both name it. Two samples
// of a gun may share their second and their energy register (the clock-
// aligned one and the periodic one of the same instant), never also their
// reading context.
QString keyOf(int connector, const QString &timestamp, const QString &reg, const QString &context)
{
    // texts read back from fixed-size fields may carry their padding
    const auto text = [](const QString &t) { return t.section(QChar(0), 0, 0); };
    return QString::number(connector) + QLatin1Char('@') + text(timestamp) + QLatin1Char('=') + text(reg)
           + QLatin1Char('/') + context;
}

QString keyOf(const QJsonObject &params)
{
    const QJsonObject mv = params.value("meterValue").toArray().first().toObject();
    const QJsonObject first = mv.value("sampledValue").toArray().first().toObject();
    return keyOf(params.value("connectorId").toInt(), mv.value("timestamp").toString(), first.value("value").toString(),
                 first.value("context").toString());
}

// The reading context as the store numbers it (1 = the first), which is
// part of the stored file's format.
QString storedContext(int n)
{
    static const char *const kContexts[] = {"Interruption.Begin", "Interruption.End", "Other",
                                            "Sample.Clock",       "Sample.Periodic",  "Transaction.Begin",
                                            "Transaction.End",    "Trigger"};
    return n >= 1 && n <= int(std::size(kContexts)) ? QString::fromLatin1(kContexts[n - 1]) : QString();
}

// The samples in the station's meter-value store, read-only; ok false when
// the file could not be read (the station may hold it a moment).
QStringList storedSamples(const QString &file, bool *ok = nullptr)
{
    QStringList out;
    for (const QVariantList &r : e2e::readRows(
             file,
             QStringLiteral("SELECT r.connectorId, r.timestamp, s.sampledValue, s.context FROM MeterValues_req r "
                            "LEFT JOIN MeterValues_sampledValue s ON s.rowid = (SELECT MIN(f.rowid) FROM "
                            "MeterValues_sampledValue f WHERE f.sampledValueId = r.id) ORDER BY r.id"),
             {}, ok))
        out << keyOf(r.at(0).toInt(), r.at(1).toString(), r.at(2).toString(), storedContext(r.at(3).toInt()));
    return out;
}

// The stored samples once a read got through (an empty list read from a
// file that could not be read would pass for an emptied store).
QStringList storedSamplesRead(const QString &file)
{
    QStringList out;
    testsupport::eventually(
        [&] {
            bool ok = false;
            out = storedSamples(file, &ok);
            return ok;
        },
        30000, 100);
    return out;
}

QStringList sentSamples(const e2e::CentralSystem &cs, int from)
{
    QStringList out;
    for (const QJsonObject &c : cs.calls(QStringLiteral("MeterValues"), from))
        out << keyOf(c);
    return out;
}

// The samples of a run split into those the central system answered (all
// before the count was scripted, then the count) and those it left alone.
void splitByAnswer(const e2e::CentralSystem &cs, int from, int count, QStringList &answered, QStringList &unanswered)
{
    bool scripted = false;
    for (const QJsonObject &o : cs.events(from)) {
        const QString event = o.value("event").toString();
        if (event == QLatin1String("ack") && o.value("cmd").toString() == QLatin1String("replycount"))
            scripted = true;
        if (event != QLatin1String("call") || o.value("action").toString() != QLatin1String("MeterValues"))
            continue;
        const QString key = keyOf(o.value("params").toObject());
        if (!scripted || count-- > 0)
            answered << key;
        else
            unanswered << key;
    }
}

class StationReplayKill : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        csPort = e2e::freePort();
        ASSERT_TRUE(station.layOutDefaults()) << "defaults/setting missing";
        ASSERT_TRUE(station.pointAt(QByteArray::number(csPort)));
        ASSERT_TRUE(station.setValues(QStringLiteral("ocpp_key_DC.ini"), {{"MeterValueSampleInterval", "1"}}));
        // samples taken offline are to be sent, not dropped
        const QString dc = QStringLiteral("../setting/sys_param_DC.ini");
        ASSERT_TRUE(
            station.tree().writeFile(dc, station.tree().readFile(dc) + "\n[OCPP16]\nofflineMetervaluesSendEnable=1\n"));
        ASSERT_TRUE(cs.start(csPort).isEmpty());
        moduleDc = e2e::freePort();
        moduleAc = e2e::freePort();
        startStation();
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cout << cs.transcript() << '\n' << station.consoleTail(120) << std::endl;
        if (station.running())
            station.stop();
        module.stop();
        cs.stop();
    }
    void startStation()
    {
        ASSERT_TRUE(station.start(moduleDc, moduleAc));
        ASSERT_TRUE(station.waitForConsole("event loop running", 30000)) << station.consoleTail();
        module.plug(1, true);
        module.plug(2, true);
        ASSERT_TRUE(module.connectTo(moduleDc, 20000)) << station.consoleTail();
    }
    QString store() const { return station.tree().path(QStringLiteral("../db/ocpp16_metervalue.db")); }
    // Waits until cond holds, looking every 100 ms (each look opens the
    // station's database).
    static bool eventually(const std::function<bool()> &cond, int timeoutMs)
    {
        return testsupport::eventually(cond, timeoutMs, 100);
    }

    e2e::StationProcess station;
    e2e::CentralSystem cs;
    testsupport::ModuleModel module{kGuns};
    quint16 csPort = 0;
    quint16 moduleDc = 0;
    quint16 moduleAc = 0;
};

TEST_F(StationReplayKill, KilledDuringTheReplayLosesNothingAndResendsNothingAnswered)
{
    ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << "no BootNotification";
    ASSERT_TRUE(cs.reply(QStringLiteral("StartTransaction"),
                         QJsonObject{{"transactionId", 88}, {"idTagInfo", QJsonObject{{"status", "Accepted"}}}}));
    for (int g = 1; g <= kGuns; ++g) {
        const int before = cs.lineCount();
        ASSERT_EQ(cs.call(QStringLiteral("RemoteStartTransaction"),
                          QJsonObject{{"connectorId", g}, {"idTag", QStringLiteral("KILL-TAG-%1").arg(g)}}, 15000)
                      .value(QStringLiteral("status"))
                      .toString(),
                  QStringLiteral("Accepted"));
        ASSERT_FALSE(cs.waitCall(QStringLiteral("MeterValues"), 60000, before,
                                 [g](const QJsonObject &p) { return p.value("connectorId").toInt() == g; })
                         .isEmpty())
            << "gun " << g << " sends no meter values";
    }

    // The outage: both guns store their samples.
    cs.stop();
    ASSERT_TRUE(eventually([&] { return storedSamples(store()).size() >= kStoredAtLeast; }, 120000))
        << "stored: " << storedSamples(store()).size();

    // The central system returns, answers the first replayed samples and
    // leaves the next one unanswered; the station dies waiting for it.
    // (the peer's lines go on across its restarts)
    const int firstFrom = cs.lineCount();
    ASSERT_TRUE(cs.start(csPort).isEmpty());
    ASSERT_TRUE(cs.replyCount(QStringLiteral("MeterValues"), kAnswered));
    const QStringList storedAtReturn = storedSamplesRead(store());
    QStringList answered;
    QStringList unansweredCalls;
    ASSERT_TRUE(eventually(
        [&] {
            answered.clear();
            unansweredCalls.clear();
            splitByAnswer(cs, firstFrom, kAnswered, answered, unansweredCalls);
            return !unansweredCalls.isEmpty();
        },
        90000))
        << "replayed: " << sentSamples(cs, firstFrom).size();
    station.kill();
    module.stop();
    answered.clear();
    unansweredCalls.clear();
    splitByAnswer(cs, firstFrom, kAnswered, answered, unansweredCalls);
    ASSERT_GE(answered.size(), kAnswered);
    const QString unanswered = unansweredCalls.first();
    const QStringList left = storedSamplesRead(store());
    for (const QString &s : answered)
        EXPECT_FALSE(left.contains(s)) << s.toStdString() << " answered but still stored";
    EXPECT_TRUE(left.contains(unanswered)) << unanswered.toStdString() << " unanswered and gone";

    // After the restart the rest goes out.
    cs.stop();
    const int secondFrom = cs.lineCount();
    ASSERT_TRUE(cs.start(csPort).isEmpty());
    ASSERT_TRUE(
        cs.reply(QStringLiteral("StopTransaction"), QJsonObject{{"idTagInfo", QJsonObject{{"status", "Accepted"}}}}));
    startStation();
    ASSERT_TRUE(eventually(
        [&] {
            bool ok = false;
            return storedSamples(store(), &ok).isEmpty() && ok;
        },
        120000))
        << "still stored: " << storedSamples(store()).join(' ').toStdString();
    // the last samples' lines may still be on their way from the central
    // system, whose answers emptied the store
    ASSERT_TRUE(cs.linesRead());
    const QStringList secondRun = sentSamples(cs, secondFrom);

    for (const QString &s : answered)
        EXPECT_FALSE(secondRun.contains(s)) << s.toStdString() << " answered before the kill, sent again";
    for (const QString &s : left)
        EXPECT_TRUE(secondRun.contains(s)) << s.toStdString() << " stored at the kill, never sent";
    for (const QString &s : storedAtReturn)
        EXPECT_TRUE(answered.contains(s) || secondRun.contains(s)) << s.toStdString() << " lost";
    // (the closing sample of a charge the kill ended repeats its last
    // reading, with its own context)
    QStringList twice;
    for (const QString &s : secondRun)
        if (secondRun.count(s) > 1 && !twice.contains(s))
            twice << s;
    EXPECT_TRUE(twice.isEmpty()) << "sent twice after the restart: " << twice.join(' ').toStdString();
    EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join('\n').toStdString();
}

} // namespace
