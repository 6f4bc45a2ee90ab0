// GetConfiguration, ChangeConfiguration and TriggerMessage against pile 0.
#include "RemoteFixture.h"

#include "CSocketUtil.h"
#include "Ocpp16KeyStore.h"
#include "Ocpp16TriggerMessage.h"

#include <QFile>
#include <QSettings>

namespace {

// Takes the whole answer as call() returns it. A missing or mistyped member on the way becomes an
// empty object or array in Qt, so an answer without a result shows up in the callers as a wrong
// size and not as a crash.
QJsonArray configurationKeys(const QJsonObject &answer)
{
    return answer.value("result").toObject().value("configurationKey").toArray();
}

// The path is relative to whatever peerScript() resolves against, so moving either the defaults or
// the scripts means changing the two steps up.
QString defaultFile(const char *name)
{
    return testsupport::peerScript(QStringLiteral("../../defaults/setting/") + QLatin1String(name));
}

} // namespace

TEST_F(RemoteFixture, GetConfigurationListsKeysAndUnknownNames)
{
    startLoggedIn();
    // Leaving out "key" and sending an empty list must both return the full table.
    for (const QJsonObject &params : {QJsonObject(), QJsonObject{{"key", QJsonArray()}}}) {
        const QJsonArray all = configurationKeys(call("GetConfiguration", params));
        ASSERT_EQ(all.size(), OCPP16_KEY_COUNT);
        int readOnly = 0;
        for (int i = 0; i < all.size(); ++i) {
            const QJsonObject e = all.at(i).toObject();
            // The index i ties the answer to ocpp16KeyTable: keys have to come back in table order
            // and with the table's spelling.
            EXPECT_EQ(e.value("key").toString(), QLatin1String(ocpp16KeyTable[i].name));
            EXPECT_EQ(e.value("readonly").toBool(), ocpp16KeyTable[i].access == OCPP16_ACCESS_R) << i;
            readOnly += e.value("readonly").toBool() ? 1 : 0;
        }
        // A fixed count, so giving a table entry the access OCPP16_ACCESS_R, or taking it away,
        // means changing this number as well.
        EXPECT_EQ(readOnly, 18);
        // This check and the next one address entries by table position; a key inserted ahead of
        // them shifts what they look at.
        EXPECT_EQ(all.at(9).toObject().value("value").toString(), QStringLiteral("300")); // from the boot answer
        EXPECT_EQ(all.at(2).toObject().value("value").toString(), QStringLiteral("true"));
    }

    // Names match in any letter case, and the answer returns the table's spelling in the order
    // asked. Of the three names two are found, and the third goes to unknownKey as it was written.
    const QJsonObject named =
        call("GetConfiguration",
             QJsonObject{{"key", QJsonArray{"heartbeatinterval", "NoSuchKey", "SUPPORTEDFEATUREPROFILES"}}});
    const QJsonArray keys = configurationKeys(named);
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys.at(0).toObject().value("key").toString(), QStringLiteral("HeartbeatInterval"));
    EXPECT_EQ(keys.at(1).toObject().value("key").toString(), QStringLiteral("SupportedFeatureProfiles"));
    EXPECT_EQ(keys.at(1).toObject().value("value").toString(), QStringLiteral("Core"));
    EXPECT_EQ(named.value("result").toObject().value("unknownKey").toArray(), QJsonArray{"NoSuchKey"});

    // With no known name the request still gets a normal result: no keys, and the unknown names in
    // the order asked.
    const QJsonObject none = call("GetConfiguration", QJsonObject{{"key", QJsonArray{"Foo", "Bar"}}});
    EXPECT_TRUE(configurationKeys(none).isEmpty());
    EXPECT_EQ(none.value("result").toObject().value("unknownKey").toArray(), (QJsonArray{"Foo", "Bar"}));
    expectAllValid();
}

TEST_F(RemoteFixture, ChangeConfigurationAppliesStoresAndRefuses)
{
    const QString file = tree->path(QStringLiteral("../setting/ocpp_key_DC.ini"));
    // QFile::copy() does not overwrite, so this also fails if the tree already holds a key file.
    // It runs before the station starts, so the file is there for the changes below.
    ASSERT_TRUE(QFile::copy(defaultFile("ocpp_key_DC.ini"), file));
    startLoggedIn();

    struct Case {
        const char *key;
        const char *value;
        const char *want;
    } cases[] = {
        {"heartbeatInterval", "7", "Accepted"},
        {"MeterValueSampleInterval", "5", "Accepted"},
        {"LocalPreAuthorize", "true", "Accepted"},
        {"HeartbeatInterval", "abc", "Rejected"},
        {"HeartbeatInterval", "-5", "Rejected"},
        {"LocalPreAuthorize", "yes", "Rejected"},
        {"NumberOfConnectors", "4", "Rejected"},
        {"NoSuchKey", "1", "NotSupported"},
        {"authorizationkey", "00112233445566778899aabbccddeeff", "NotSupported"},
    };
    // The cases run in order on one station, and the checks after the loop rely on that:
    // HeartbeatInterval becomes 7 first, then "abc" and "-5" are refused, so 7 has to survive. In
    // the same way "yes" must leave LocalPreAuthorize true, and the refused 4 must leave
    // NumberOfConnectors at 2.
    for (const Case &c : cases)
        EXPECT_EQ(status(call("ChangeConfiguration", QJsonObject{{"key", c.key}, {"value", c.value}})), c.want)
            << c.key << "=" << c.value;
    EXPECT_EQ(ocpp16_keys[0].HeartbeatInterval, 7);
    EXPECT_EQ(ocpp16_keys[0].MeterValueSampleInterval, 5);
    EXPECT_TRUE(ocpp16_keys[0].LocalPreAuthorize);
    EXPECT_EQ(ocpp16_keys[0].NumberOfConnectors, 2);
    {
        // Reads the file through a QSettings of the test's own, which shows that the values were
        // written and not just held in memory. The block ends it before the file is removed below.
        QSettings ini(file, QSettings::IniFormat);
        EXPECT_EQ(ini.value("KEY/HeartbeatInterval").toInt(), 7);
        EXPECT_EQ(ini.value("KEY/MeterValueSampleInterval").toInt(), 5);
    }
    // the heartbeat follows the new period at the next second
    tick();
    EXPECT_EQ(writer->tickPeriod(0, OCPP16_Heartbeat), 7);
    EXPECT_EQ(CSocketUtil::gettNetSignal(0), 1); // no reconnect for plain keys

    // without a key file the change holds and no key is wiped
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_EQ(status(call("ChangeConfiguration", QJsonObject{{"key", "HeartbeatInterval"}, {"value", "9"}})),
              "Accepted");
    EXPECT_EQ(ocpp16_keys[0].HeartbeatInterval, 9);
    // These two keys were not part of the last change. They would show a reload from the absent
    // file, which could put defaults over the running values.
    EXPECT_TRUE(ocpp16_keys[0].AuthorizeRemoteTxRequests);
    EXPECT_EQ(ocpp16_keys[0].MeterValueSampleInterval, 5);
    EXPECT_FALSE(QFile::exists(file));
    expectAllValid();
}

TEST_F(RemoteFixture, TriggeredMessagesFollowTheirAnswer)
{
    startLoggedIn();
    // A negative connector leaves connectorId out of the request, which is a different request
    // from connectorId 0; the refusals below use both.
    auto trigger = [&](const char *message, int connector) {
        QJsonObject p{{"requestedMessage", message}};
        if (connector >= 0)
            p.insert("connectorId", connector);
        return p;
    };
    // An empty connectors list means one triggered call whose connector is not checked; otherwise
    // one call per listed connector is expected, so {1, 2} waits for two.
    struct Case {
        const char *message;
        int connector;
        const char *action;
        QList<int> connectors; // of the triggered calls
    } cases[] = {
        {"Heartbeat", -1, "Heartbeat", {}},
        {"StatusNotification", 2, "StatusNotification", {2}},
        {"StatusNotification", -1, "StatusNotification", {1, 2}},
        {"BootNotification", -1, "BootNotification", {}},
    };
    for (const Case &c : cases) {
        // Taken before the request, so that calls left over from an earlier case are not counted.
        const int from = peer.lineCount();
        const QJsonObject a = call("TriggerMessage", trigger(c.message, c.connector));
        EXPECT_EQ(status(a), "Accepted") << c.message;
        const int expected = c.connectors.isEmpty() ? 1 : c.connectors.size();
        ASSERT_TRUE(waitUntil([&] { return calls(c.action, from).size() == expected; })) << c.message;
        // The order on the wire: the central system's lines of what it took
        // in come in arrival order (its lines of answers and calls may not,
        // when both arrive in one read).
        const auto arrived = [&](const QString &start, const QString &holding) {
            // Gives the index of the first incoming frame that begins with start and contains
            // holding, or -1. An empty holding matches any frame. The comparison is on raw text,
            // so it relies on frames written without spaces, such as "[3,".
            const QList<QByteArray> all = peer.lines();
            for (int i = from; i < all.size(); ++i) {
                const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
                const QString data = o.value("data").toString();
                if (o.value("event").toString() == QLatin1String("in") && data.startsWith(start)
                    && data.contains(holding))
                    return i;
            }
            return -1;
        };
        const int answerAt = arrived(QStringLiteral("[3,"), QString());
        const int firstCall =
            arrived(QStringLiteral("[2,"), QLatin1Char('"') + QLatin1String(c.action) + QLatin1Char('"'));
        ASSERT_GE(answerAt, 0) << c.message;
        // A firstCall of -1 fails here too, since answerAt is at least 0 by now.
        EXPECT_LT(answerAt, firstCall) << c.message << ": the message went out before the answer";
        QList<int> got;
        for (const QJsonObject &o : calls(c.action, from))
            if (!c.connectors.isEmpty())
                got << o.value("params").toObject().value("connectorId").toInt();
        // The order in which the connectors report is left open, so the numbers are sorted before
        // they are compared.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.connectors) << c.message;
        // The next case must not start while a BootNotification is still posted, or its lines
        // would mix with that case's.
        ASSERT_TRUE(waitUntil([&] { return !writer->OCPP16_SendSignal_Get(0, OCPP16_BootNotification); }));
    }
    // The case with the new BootNotification runs last, and the refusals below need a logged-in
    // writer.
    ASSERT_TRUE(waitUntil([&] { return writer->GetloginSignal() == 1; }));

    struct Refused {
        const char *message;
        int connector;
        const char *want;
    } refused[] = {
        {"MeterValues", -1, "Rejected"},
        {"MeterValues", 0, "Rejected"},
        {"StatusNotification", 13, "Rejected"},
    };
    for (const Refused &c : refused) {
        const int from = peer.lineCount();
        EXPECT_EQ(status(call("TriggerMessage", trigger(c.message, c.connector))), c.want) << c.message << c.connector;
        // A refused trigger must not leave a mark behind for the meter-value builder either.
        EXPECT_EQ(ocpp16::mvTriggerFlag(0, 0).load(), 0);
        // real time in which a refused trigger's message would go out
        QThread::msleep(100);
        EXPECT_TRUE(calls("MeterValues", from).isEmpty());
        EXPECT_TRUE(calls("StatusNotification", from).isEmpty());
    }

    // MeterValues of a gun: marked for the meter-value builder and posted
    const QJsonObject mv = call("TriggerMessage", trigger("MeterValues", 1));
    EXPECT_EQ(status(mv), "Accepted");
    // set right after the answer is written: it may land just after the test reads the answer
    EXPECT_TRUE(waitUntil([&] { return ocpp16::mvTriggerFlag(0, 1).exchange(0) == 1; }));
    expectAllValid();
}
