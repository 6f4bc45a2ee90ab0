// OCPP-J envelope of the OCPP 1.6 client: texts, classification of received
// messages, answer matching through the unique-id map, ids and log masking.
#include "OcppEnvelope.h"
#include "COcpp16Util.h"
#include "FakeClock.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

TEST(OcppEnvelope, BuildsCallResultAndErrorTexts)
{
    EXPECT_EQ(OcppEnvelope::buildCall("002024-03-05T14:07:09.250", "Heartbeat", "{}"),
              QByteArray("[2,\"002024-03-05T14:07:09.250\",\"Heartbeat\",{}]"));
    EXPECT_EQ(OcppEnvelope::buildCallResult("\"abc\"", "{\"status\":\"Accepted\"}"),
              QByteArray("[3,\"abc\",{\"status\":\"Accepted\"}]"));
    EXPECT_EQ(OcppEnvelope::buildCallError("\"x1\"", "NotImplemented", "Unknown action"),
              QByteArray("[4,\"x1\",\"NotImplemented\",\"Unknown action\",{}]"));
    // an id with a quote stays one JSON string
    const QByteArray call = OcppEnvelope::buildCall("a\"b", "Heartbeat", "{}");
    EXPECT_EQ(OcppEnvelope::parse(call).uniqueId, QByteArray("a\"b"));
}

TEST(OcppEnvelope, ClassifiesReceivedTexts)
{
    struct Case {
        const char *text;
        OcppMessage::Kind kind;
        bool malformedCall;
    };
    const Case cases[] = {
        {"[2,\"1\",\"Reset\",{\"type\":\"Hard\"}]", OcppMessage::Call, false},
        {"[3,\"1\",{}]", OcppMessage::CallResult, false},
        {"[4,\"1\",\"InternalError\",\"\",{}]", OcppMessage::CallError, false},
        {"[4,\"1\",\"InternalError\",\"\"]", OcppMessage::CallError, false},
        {"[2,\"1\",\"Reset\"]", OcppMessage::Invalid, true},
        {"[2,\"1\",5,{}]", OcppMessage::Invalid, true},
        {"[2,1,\"Reset\",{}]", OcppMessage::Invalid, false},
        {"[3,\"1\"]", OcppMessage::Invalid, false},
        {"[5,\"1\",{}]", OcppMessage::Invalid, false},
        {"{\"a\":1}", OcppMessage::Invalid, false},
        {"", OcppMessage::Invalid, false},
        {"[2,\"\",\"Reset\",{}]", OcppMessage::Invalid, false},
        {"[2,\"0123456789012345678901234567890123456\",\"Reset\",{}]", OcppMessage::Invalid, true},
        {"[3,\"0123456789012345678901234567890123456\",{}]", OcppMessage::Invalid, false},
        // a cut CALL whose id can be read is answered
        {"[2,\"1\",\"Reset\",", OcppMessage::Invalid, true},
        {"[3,\"1\",", OcppMessage::Invalid, false},
    };
    for (const Case &c : cases) {
        const OcppMessage m = OcppEnvelope::parse(c.text);
        EXPECT_EQ(m.kind, c.kind) << c.text;
        EXPECT_EQ(m.malformedCall, c.malformedCall) << c.text;
    }
    const OcppMessage m = OcppEnvelope::parse("[2, \"id-7\" ,\"Reset\",{\"type\":\"Hard\"}]");
    EXPECT_EQ(m.uniqueId, QByteArray("id-7"));
    EXPECT_EQ(m.rawId, QByteArray("\"id-7\""));
    EXPECT_EQ(m.action, QByteArray("Reset"));
    EXPECT_TRUE(m.payloadIsObject);
    std::string type;
    EXPECT_TRUE(m.payload.get("type", type));
    EXPECT_EQ(type, "Hard");
}

// A text that could be read two ways (by the schema check and by a handler),
// or not read at all, is refused whole; a CALL among them is still answered,
// with the code of its refusal and the id as it came.
TEST(OcppEnvelope, TextsReadTwoWaysAreRefusedWhole)
{
    const std::string deep = "[2,\"d1\",\"DataTransfer\",{\"vendorId\":\"v\",\"data\":" + std::string(200, '[')
                             + std::string(200, ']') + "}]";
    struct Case {
        std::string text;
        bool answered;
        ocpp::RpcError refusal;
        const char *rawId;
    };
    const Case cases[] = {
        {R"([2,"r1","ChangeAvailability",{"connectorId":4294967298,"connectorId":1,"type":"Inoperative"}])", true,
         ocpp::RpcError::FormationViolation, R"("r1")"},
        {R"([2, "r 2" ,"ChangeAvailability",{"operationalStatus":"Inoperative","evse":{"id":-1,"id":1}}])", true,
         ocpp::RpcError::FormationViolation, R"("r 2")"},
        {R"([2,"r3","ChangeAvailability",{"type":"Bogus","type":"Operative"}])", true,
         ocpp::RpcError::FormationViolation, R"("r3")"},
        {R"([2,"t1","Reset",{"type":"Hard"}][2,"t2","Reset",{"type":"Hard"}])", true,
         ocpp::RpcError::FormationViolation, R"("t1")"},
        {R"([2,"t3","Reset",{"type":"Hard"}]{"password":"x"})", true, ocpp::RpcError::FormationViolation, R"("t3")"},
        {deep, true, ocpp::RpcError::FormationViolation, R"("d1")"},
        {R"([2,"n1","ChangeAvailability",{"connectorId":1e-400,"type":"Inoperative"}])", true,
         ocpp::RpcError::TypeConstraintViolation, R"("n1")"},
        {R"([2,"n2","ChangeAvailability",{"connectorId":123456789012345678901234567890,"type":"Inoperative"}])", true,
         ocpp::RpcError::TypeConstraintViolation, R"("n2")"},
        // answers to the station's CALLs: nothing to answer, nothing used
        {R"([3,"a1",{"status":"Accepted","status":"Rejected"}])", false, ocpp::RpcError::None, ""},
        {R"([3,"a2",{"status":"Accepted"}] )"
         "\n"
         R"([3,"a2",{}])",
         false, ocpp::RpcError::None, ""},
        // no id an answer could carry
        {R"([2,"0123456789012345678901234567890123456","A",{"a":1,"a":1}])", false, ocpp::RpcError::None, ""},
        {R"([2,"",{"a":1,"a":1}])", false, ocpp::RpcError::None, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 100));
        const OcppMessage m = OcppEnvelope::parse(QByteArray::fromStdString(c.text));
        EXPECT_EQ(m.kind, OcppMessage::Invalid);
        EXPECT_EQ(m.malformedCall, c.answered);
        EXPECT_EQ(m.refusal, c.refusal);
        EXPECT_EQ(m.rawId, QByteArray(c.rawId));
        EXPECT_TRUE(m.action.isEmpty());
        EXPECT_TRUE(m.payloadText.isEmpty());
    }
}

// Every CALL gets an answer: a frame whose start reads as a CALL with a
// string id is answered with its id as it came (a byte-order mark before it,
// a NUL in it or the rest cut off change nothing of that), and one whose
// start does not is not.
TEST(OcppEnvelope, FrameStartsThatReadAsACallGiveTheIdToAnswer)
{
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray nul(1, '\0');
    struct Case {
        QByteArray bytes;
        const char *rawId; // nullptr: not readable
    };
    const Case cases[] = {
        {R"([2,"c1","Heartbeat",{}])", R"("c1")"},
        {bom + R"([2,"c2","Heartbeat",{}])", R"("c2")"},
        {R"([2,"c3","Heartbeat",{}])" + nul, R"("c3")"},
        {bom + R"( [2,"c4","Reset",{}])" + nul + "tail", R"("c4")"},
        {R"([2,"c5","DataTransfer",{"vendorId":"V","data":"ddd)", R"("c5")"},
        {" [ 2 ,\n\"c 6\"", R"("c 6")"},
        {R"([ 02 ,"c8","Heartbeat",{}])", R"("c8")"}, // as the envelope reads it
        {R"([2,"\u0063\/7","Heartbeat",{}])", R"("\u0063\/7")"},
        // no id to answer with
        {R"([2.0,"x1","Heartbeat",{}])", nullptr},
        {R"(["2","x2","Heartbeat",{}])", nullptr},
        {R"([20,"x3","Heartbeat",{}])", nullptr},
        {R"([2e0,"x4","Heartbeat",{}])", nullptr},
        {R"([2,7,"Heartbeat",{}])", nullptr},
        {R"([2,"","Heartbeat",{}])", nullptr},
        {R"([2,"x5)", nullptr},
        {"[2,\"" + QByteArray(37, 'x') + "\",\"Heartbeat\",{}]", nullptr},
        {R"([2,"x\u0001","Heartbeat",{}])", nullptr},
        {"[2,\"x" + nul + "6\",\"Heartbeat\",{}]", nullptr},
        {"\xEF\xBB[2,\"x7\",\"Heartbeat\",{}]", nullptr},
        {R"([3,"x8",{}])", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const OcppEnvelope::CallStart start = OcppEnvelope::readCallStart(c.bytes);
        EXPECT_EQ(start.readable, c.rawId != nullptr);
        EXPECT_EQ(start.rawId, QByteArray(c.rawId));
    }
    EXPECT_EQ(OcppEnvelope::readCallStart(R"([2,"\u0063\/7",)").uniqueId, QByteArray("c/7"));

    // a whole message with a mark before it or a NUL after it is refused
    // whole, answered when its start reads as a CALL
    struct Whole {
        QByteArray text;
        bool answered;
        const char *description;
    };
    const Whole wholes[] = {
        {bom + R"([2,"w1","Reset",{"type":"Hard"}])", true, "Byte-order mark before the message"},
        {R"([2,"w2","Reset",{"type":"Hard"}])" + nul, true, "NUL in the message"},
        {R"([2.0,"w3","Reset",{"type":"Hard"}])" + nul, false, ""},
        {bom + R"([2,7,"Reset",{"type":"Hard"}])", false, ""},
    };
    for (const Whole &w : wholes) {
        SCOPED_TRACE(w.text.toStdString());
        const OcppMessage m = OcppEnvelope::parse(w.text);
        EXPECT_EQ(m.kind, OcppMessage::Invalid);
        EXPECT_EQ(m.malformedCall, w.answered);
        EXPECT_EQ(m.refusal, w.answered ? ocpp::RpcError::FormationViolation : ocpp::RpcError::None);
        EXPECT_STREQ(m.refusalText, w.description);
    }
}

TEST(OcppEnvelope, CatalogueNamesMatchWholeNamesOnly)
{
    struct Case {
        const char *text;
        int action;
    };
    const Case cases[] = {
        {"getlog", 55},
        {"\"GetLog\"", 55},
        {"SignedUpdateFirmware", 57},
        {"UpdateFirmware", 20},
        {"LogStatusNotification", 56},
        {"StatusNotification", 14},
        {"RemoteStartTransaction", 10},
        {"ResetAll", 0},
        {"XReset", 0},
        {"Resetx", 0},
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(COcpp16Util::getCmdIndex(c.text), c.action) << c.text;
    EXPECT_EQ(COcpp16Util::getCmdIndex(nullptr), 0);
    EXPECT_STREQ(COcpp16Util::getCmdName(58), "SignedFirmwareStatusNotification");
    EXPECT_STREQ(COcpp16Util::getCmdName(29), "");
    for (int a = 1; a < 100; ++a) {
        const char *name = COcpp16Util::getCmdName(a);
        if (*name) {
            EXPECT_EQ(COcpp16Util::getCmdIndex(name), a) << name;
        }
    }
}

TEST(OcppEnvelope, AnswersAreMatchedThroughTheUniqueIdMap)
{
    COcpp16Util util;
    util.uniqueIdMapInsert("002024-03-05T14:07:09.250", "Heartbeat");
    util.uniqueIdMapInsert("002024-03-05T14:07:09.300", "LogStatusNotification");
    util.uniqueIdMapInsert("012024-03-05T14:07:09.400", "StatusNotification");

    // an error answer leaves the id recorded
    EXPECT_EQ(util.getRecvIndex("[4,\"002024-03-05T14:07:09.250\",\"InternalError\",\"\",{}]"), 0);
    EXPECT_EQ(util.getCmdIndexFromUniqueId("002024-03-05T14:07:09.250"), 8);

    EXPECT_EQ(util.getRecvIndex("[3,\"002024-03-05T14:07:09.250\",{\"currentTime\":\"x\"}]"), 8);
    EXPECT_EQ(util.getRecvIndex("[3,\"002024-03-05T14:07:09.250\",{}]"), 0); // already answered
    EXPECT_EQ(util.getRecvIndex("[3,\" 002024-03-05T14:07:09.300 \",{}]"), 56);
    EXPECT_EQ(util.getRecvIndex("[3,\"012024-03-05T14:07:09.400\",{}]"), 14);
    EXPECT_EQ(util.uniqueIdMapSize(), 0);

    EXPECT_EQ(util.getRecvIndex("[2,\"9\",\"getlog\",{}]"), 55);
    EXPECT_EQ(util.getRecvIndex("[2,\"9\",\"FooBar\",{}]"), 0);
    EXPECT_EQ(util.getRecvIndex("not json"), 0);
    EXPECT_EQ(util.getRecvIndex(""), 0);
}

TEST(OcppEnvelope, SlotOfAnAnswerComesFromItsId)
{
    EXPECT_EQ(COcpp16Util::getConnectorNum("\"0B2024-03-05T14:07:09.250\""), 11);
    EXPECT_EQ(COcpp16Util::getConnectorNum("\"002024-03-05T14:07:09.250\""), 0);
    EXPECT_EQ(COcpp16Util::getConnectorNum("0C2024"), 12);
    EXPECT_EQ(COcpp16Util::getConnectorNum("\"zz"), -1);
    EXPECT_EQ(COcpp16Util::getConnectorNum("\"1"), -1);
}

TEST(OcppEnvelope, UniqueIdsAreDistinctWithinOneMillisecond)
{
    testsupport::FakeClock clock(1709647629250LL, 0);
    testsupport::ScopedClock scoped(clock);
    COcpp16Util util;
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        char id[OCPP16_UNIQUE_ID_LEN + 1] = {};
        util.getUniqueId(id, 10);
        ASSERT_EQ(std::strlen(id), size_t(OCPP16_UNIQUE_ID_LEN));
        EXPECT_EQ(std::string(id, 2), "0A");
        EXPECT_TRUE(seen.insert(id).second) << id;
        util.uniqueIdMapInsert(id, "Authorize");
        clock.setNowMs(1709647629250LL); // back into the same millisecond
    }
}

// Ids made back to back (a replay's CALLs, each answered within a
// millisecond) cost no sleep: each slot's ids still differ and lie at least
// 2 ms apart, the slots keep their own times, and once the clock has passed
// the slot's last id the id is the clock's time again.
TEST(OcppEnvelope, UniqueIdsComeWithoutSleepingAndKeepTheirSpacing)
{
    constexpr qint64 kStart = 1709647629250LL;
    testsupport::FakeClock clock(kStart, 0);
    testsupport::ScopedClock scoped(clock);
    COcpp16Util util;
    const auto idTime = [](const char *id) {
        return QDateTime::fromString(QString::fromLatin1(id + 2), QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"))
            .toMSecsSinceEpoch();
    };
    const auto clockText = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime)
            .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"))
            .toLatin1();
    };
    std::set<std::string> seen;
    qint64 last[2] = {-1, -1};
    for (int i = 0; i < 40; ++i) {
        const int slot = i % 4 == 3 ? 1 : 0;
        char id[OCPP16_UNIQUE_ID_LEN + 1] = {};
        util.getUniqueId(id, slot);
        EXPECT_TRUE(seen.insert(id).second) << id;
        const qint64 at = idTime(id);
        if (last[slot] < 0)
            EXPECT_EQ(QByteArray(id + 2), clockText(kStart)) << "a slot's first id is the clock's time";
        else
            EXPECT_GE(at - last[slot], 2) << id;
        last[slot] = at;
    }
    EXPECT_EQ(clock.totalSleptMs(), 0u) << "making ids slept";
    EXPECT_EQ(clock.nowMs(), kStart);
    clock.advanceMs(1000);
    char later[OCPP16_UNIQUE_ID_LEN + 1] = {};
    util.getUniqueId(later, 0);
    EXPECT_EQ(QByteArray(later + 2), clockText(kStart + 1000)) << "the id kept running ahead of the clock";
}

TEST(OcppEnvelope, UniqueIdMapIsBounded)
{
    COcpp16Util util;
    for (int i = 0; i < 300; ++i)
        util.uniqueIdMapInsert(QByteArray::number(i), "Heartbeat");
    EXPECT_EQ(util.uniqueIdMapSize(), COcpp16Util::kMaxMapEntries);
    EXPECT_EQ(util.getCmdIndexFromUniqueId("299"), 8); // the newest CALLs are still found
    EXPECT_EQ(util.getCmdIndexFromUniqueId("0"), 0); // the oldest went first
}
