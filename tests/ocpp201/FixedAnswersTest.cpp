// DataTransfer, CostUpdated and the display-message requests: fixed answers,
// against the strict OCPP 2.0.1 central system.
#include "StrictLinkFixture.h"

#include "COcpp201Util.h"
#include "Ocpp201FixedAnswerRecords.h"
#include "Ocpp201FixedAnswers.h"
#include "json/CJsonObject.h"

#include <QJsonArray>
#include <QJsonObject>

#include <mutex>

namespace {

QStringList s_console;
std::mutex s_consoleLock;

// Qt may call the handler from whichever thread logs, hence the lock. A line is kept here and not
// passed on to the previous handler.
void keepConsole(QtMsgType, const QMessageLogContext &, const QString &line)
{
    std::lock_guard<std::mutex> lock(s_consoleLock);
    s_console << line;
}

} // namespace

// parseJson13 tells the frames apart by its return value: 1 for a CALL, which fills the request, 2
// for a CALLRESULT, which fills the answer, and 0 for the other texts tried here.
TEST(FixedAnswersCodec, DataTransferTellsRequestFromAnswer)
{
    _OCPP201_CMD13A65_DataTransferRequest req;
    _OCPP201_CMD13A65_DataTransferResponse resp;
    EXPECT_EQ(COcpp201Util::parseJson13(R"([2,"a1","DataTransfer",{"vendorId":"acme","messageId":"m","data":{"k":1}}])",
                                        req, resp),
              1);
    EXPECT_STREQ(req.vendorId, "acme");
    EXPECT_STREQ(req.messageId, "m");
    // Data sent as an object is kept as its JSON text, while the string "x" further down is kept
    // without its quotes.
    EXPECT_STREQ(req.data, R"({"k":1})");
    // The unique id keeps its JSON quotes, so it is four characters long here, unlike the text
    // fields above.
    EXPECT_STREQ(req.head.uniqueId, "\"a1\"");
    EXPECT_EQ(resp.status, -1) << "a request leaves the answer alone";

    _OCPP201_CMD13A65_DataTransferRequest req2;
    EXPECT_EQ(
        COcpp201Util::parseJson13(
            R"([3,"a2",{"status":"UnknownVendorId","data":"x","statusInfo":{"reasonCode":"NoVendor","additionalInfo":"none"}}])",
            req2, resp),
        2);
    EXPECT_EQ(resp.status, 3);
    EXPECT_STREQ(resp.data, "x");
    EXPECT_STREQ(resp.statusInfo.reasonCode, "NoVendor");
    EXPECT_STREQ(resp.statusInfo.additionalInfo, "none");
    EXPECT_STREQ(req2.vendorId, "");

    // In turn: a CALLERROR, text that is not JSON, an object where the array is expected, and no
    // text at all.
    for (const char *other : {R"([4,"a3","NotSupported","",{}])", "not json", R"({"status":"Accepted"})", ""})
        EXPECT_EQ(COcpp201Util::parseJson13(other, req2, resp), 0) << other;

    // the answer: "data" and "statusInfo" only when not empty
    _OCPP201_CMD13A65_DataTransferResponse rejected;
    rejected.status = OCPP201_DATA_TRANSFER_REJECTED;
    EXPECT_EQ(COcpp201Util::encodeJson13(rejected), QByteArray(R"({"status":"Rejected"})"));
}

TEST(FixedAnswersCodec, GetDisplayMessagesReadsKnownTextsOnly)
{
    // An id list is reduced to its first entry, so [7,8] gives 7. An empty list, an absent field
    // and a text outside the known set give -1.
    struct Case {
        const char *payload;
        int id, requestId, priority, state;
    } cases[] = {
        {R"({"requestId":4,"id":[7,8],"priority":"InFront","state":"Unavailable"})", 7, 4, 1, 3},
        {R"({"requestId":5,"id":[],"priority":"Sometimes","state":"Asleep"})", -1, 5, -1, -1},
        {R"({"requestId":6})", -1, 6, -1, -1},
    };
    for (const Case &c : cases) {
        ocpp::CJsonObject payload;
        ASSERT_TRUE(payload.parse(c.payload));
        // A new record for each case, so that a field the parser leaves alone shows its initial
        // value and not one from the case before.
        _OCPP201_CMD21_GetDisplayMessagesRequest r;
        COcpp201Util::parseJson21(payload, r);
        EXPECT_EQ(r.id, c.id) << c.payload;
        EXPECT_EQ(r.requestId, c.requestId) << c.payload;
        EXPECT_EQ(r.priority, c.priority) << c.payload;
        EXPECT_EQ(r.state, c.state) << c.payload;
    }
    ocpp::CJsonObject cost;
    ASSERT_TRUE(cost.parse(R"({"transactionId":"tx-9"})"));
    _OCPP201_CMD11_CostUpdatedRequest c;
    COcpp201Util::parseJson11(cost, c);
    // An absent total reads as -1, which keeps it apart from a real cost of 0.
    EXPECT_EQ(c.totalCost, -1.0);
    EXPECT_STREQ(c.transactionId, "tx-9");
}

class FixedAnswersTest : public StrictLinkFixture {
protected:
    void SetUp() override
    {
        StrictLinkFixture::SetUp();
        ocpp201RegisterFixedAnswers();
    }
    void TearDown() override
    {
        StrictLinkFixture::TearDown();
        // Registration goes through static setters and would outlast this test, so both the
        // handler and the encoder of these actions are taken out again.
        for (int a : {OCPP_201_CMD_DataTransfer, OCPP_201_CMD_CostUpdated, OCPP_201_CMD_ClearDisplayMessage,
                      OCPP_201_CMD_GetDisplayMessages}) {
            COcpp20PlatFormReadThread::setRequestHandler(a, nullptr);
            COcpp20PlatFormWriteThread::setAnswerEncoder(a, nullptr);
        }
    }
    // Whether the station sent a frame starting with prefix from peer line `from` on.
    bool sent(const QString &prefix, int from) const
    {
        // The prefix is compared with the raw frame text, so its spacing has to match what the
        // station writes.
        for (const QJsonObject &e : strict.events(from))
            if (e.value(QStringLiteral("event")).toString() == QLatin1String("in")
                && e.value(QStringLiteral("data")).toString().startsWith(prefix))
                return true;
        return false;
    }
};

TEST_F(FixedAnswersTest, EachRequestGetsItsFixedAnswer)
{
    startStrict();
    QString why;
    // any vendor, also an empty one: Rejected, no data
    for (const QJsonObject &req : {QJsonObject{{"vendorId", "com.acme"}, {"messageId", "Price"}, {"data", "x"}},
                                   QJsonObject{{"vendorId", ""}}}) {
        const QJsonObject a = strict.call(QStringLiteral("DataTransfer"), req, e2e::kCallWaitMs, &why);
        EXPECT_EQ(a, (QJsonObject{{"status", "Rejected"}})) << why.toStdString();
    }

    // Installed for this one call, so that the console line of the CostUpdated handler can be
    // checked. The check does not wait: the line has to be logged before the answer is back.
    const QtMessageHandler previous = qInstallMessageHandler(keepConsole);
    const QJsonObject cost =
        strict.call(QStringLiteral("CostUpdated"), QJsonObject{{"totalCost", 12.5}, {"transactionId", "tx-42"}},
                    e2e::kCallWaitMs, &why);
    qInstallMessageHandler(previous);
    // The expected answer is itself an empty object, so the error text is checked as well to tell
    // it from a failed call.
    EXPECT_TRUE(cost.isEmpty()) << why.toStdString();
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    {
        std::lock_guard<std::mutex> lock(s_consoleLock);
        EXPECT_TRUE(s_console.contains(QStringLiteral("!!!---handleRecvBuf11 -(12.5)-<tx-42>-!!!")))
            << s_console.join(QLatin1Char('\n')).toStdString();
    }

    EXPECT_EQ(strict.call(QStringLiteral("ClearDisplayMessage"), QJsonObject{{"id", 3}}, e2e::kCallWaitMs, &why),
              (QJsonObject{{"status", "Unknown"}}))
        << why.toStdString();
    // Once without a filter and once with id, priority and state: the answer is the same, and no
    // NotifyDisplayMessages follows.
    for (const QJsonObject &req :
         {QJsonObject{{"requestId", 1}},
          QJsonObject{{"requestId", 3}, {"id", QJsonArray{5}}, {"priority", "InFront"}, {"state", "Charging"}}})
        EXPECT_EQ(strict.call(QStringLiteral("GetDisplayMessages"), req, e2e::kCallWaitMs, &why),
                  (QJsonObject{{"status", "Unknown"}}))
            << why.toStdString();
    EXPECT_TRUE(strict.calls(QStringLiteral("NotifyDisplayMessages")).isEmpty());

    // a CostUpdated without its total breaks the schema: refused, not answered "{}"
    int from = strict.lineCount();
    // Sent as raw text because the frame is wrong on purpose. The line count taken before it keeps
    // earlier frames out of the search.
    ASSERT_TRUE(strict.raw(QStringLiteral(R"([2,"raw-cost","CostUpdated",{"transactionId":"tx-42"}])")));
    EXPECT_TRUE(waitUntil(
        [&] { return sent(QStringLiteral(R"([4,"raw-cost","OccurrenceConstraintViolation")"), from); }, 10000))
        << strict.transcript();

    // an empty "id" list breaks the schema too (at least one entry)
    from = strict.lineCount();
    ASSERT_TRUE(strict.raw(QStringLiteral(R"([2,"raw-ids","GetDisplayMessages",{"requestId":2,"id":[]}])")));
    // The prefix ends after the id, so any error code is accepted here.
    EXPECT_TRUE(waitUntil([&] { return sent(QStringLiteral(R"([4,"raw-ids",)"), from); }, 10000))
        << strict.transcript();

    // a DataTransfer answer nobody asked for gets no answer
    from = strict.lineCount();
    ASSERT_TRUE(strict.raw(QStringLiteral(R"([3,"raw-dt",{"status":"Accepted"}])")));
    // This call marks the end of the wait: once it is answered, a reply to the earlier raw frame
    // would have had its chance to show up, so the checks below need no fixed pause.
    EXPECT_EQ(strict.call(QStringLiteral("ClearDisplayMessage"), QJsonObject{{"id", 4}}, e2e::kCallWaitMs, &why),
              (QJsonObject{{"status", "Unknown"}}))
        << why.toStdString();
    EXPECT_FALSE(sent(QStringLiteral(R"([3,"raw-dt")"), from)) << strict.transcript();
    EXPECT_FALSE(sent(QStringLiteral(R"([4,"raw-dt")"), from)) << strict.transcript();

    expectNoComplaints({QStringLiteral("raw-cost"), QStringLiteral("raw-ids"), QStringLiteral("raw-dt")});
}
