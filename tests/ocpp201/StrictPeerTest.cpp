// The client against the strict OCPP 2.0.1 central system (ocpp-rpc checks
// every message both ways against the OCPP 2.0.1 schemas).
#include "CentralSystem.h"
#include "LinkFixture.h"

#include "CSocketUtil.h"
#include "OcppAnswerBlock.h"

#include <QJsonObject>
#include <QTcpServer>

#include <algorithm>

TEST_F(LinkFixture, TheStrictCentralSystemOnOcpp201)
{
    e2e::CentralSystem strict;
    ASSERT_NO_FATAL_FAILURE(startStrictCentralSystem(strict));
    stationEncoder(OCPP_201_CMD_Heartbeat, sendsPayload(OCPP_201_CMD_Heartbeat, "{}", false));
    makeThreads(false, true);
    reader->start();
    ASSERT_TRUE(waitUntil([&] { return CSocketUtil::gettNetSignal(0) == 1; }, 10000)) << strict.transcript();
    loginAccepted();

    // the station's CALL and the central system's answer
    writer->OCPP20_SendSignal_Post(0, OCPP_201_CMD_Heartbeat);
    ASSERT_TRUE(waitUntil([&] { return !writer->OCPP20_SendSignal_Get(0, OCPP_201_CMD_Heartbeat); }, 10000));
    EXPECT_EQ(strict.calls(QStringLiteral("Heartbeat")).size(), 1) << strict.transcript();
    EXPECT_EQ(writer->failureCount(), 0) << "answered";
    EXPECT_EQ(writer->util.uniqueIdMapSize(), 0);

    // a valid request that no part of the station serves yet
    QString failure;
    EXPECT_TRUE(strict.call(QStringLiteral("ClearCache"), QJsonObject(), e2e::kCallWaitMs, &failure).isEmpty());
    EXPECT_TRUE(failure.contains(QLatin1String("NotSupported"))) << failure.toStdString();

    // served: the answer passes the strict check
    requestHandler(OCPP_201_CMD_ClearCache, [](COcpp20PlatFormReadThread &r, const OcppMessage &m) {
        const SignalArgBlock b = ocpp::answerBlock(m.rawId, 0);
        r.OCPP20_SendSignal_Post(0, OCPP_201_CMD_ClearCache, b.bytes);
    });
    answerEncoder(OCPP_201_CMD_ClearCache, [](COcpp20PlatFormWriteThread &w, int slot) {
        SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_ClearCache);
        w.writeCallResult(OCPP_201_CMD_ClearCache, ocpp::blockRawId(b), R"({"status":"Accepted"})");
    });
    const QJsonObject result = strict.call(QStringLiteral("ClearCache"), QJsonObject(), e2e::kCallWaitMs, &failure);
    EXPECT_EQ(result.value(QStringLiteral("status")).toString(), QStringLiteral("Accepted")) << failure.toStdString();

    // a request the schema refuses, sent past the peer's own check
    const int from = strict.lineCount();
    ASSERT_TRUE(strict.raw(QStringLiteral(R"([2,"raw-1","Reset",{"type":"immediate"}])")));
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        for (const QJsonObject &e : strict.events(from))
            refused = refused
                      || (e.value(QStringLiteral("event")).toString() == QLatin1String("in")
                          && e.value(QStringLiteral("data"))
                                 .toString()
                                 .startsWith(QLatin1String(R"([4,"raw-1","PropertyConstraintViolation")")));
        if (!refused)
            waitUntil([] { return false; }, 50);
    }
    EXPECT_TRUE(refused) << strict.transcript();

    // and the next request is served as before
    EXPECT_EQ(strict.call(QStringLiteral("ClearCache"), QJsonObject(), e2e::kCallWaitMs, &failure)
                  .value(QStringLiteral("status"))
                  .toString(),
              QStringLiteral("Accepted"))
        << failure.toStdString();
    // the peer knows nothing of the raw request's id; nothing else is refused
    QStringList complaints = strict.complaints();
    complaints.erase(std::remove_if(complaints.begin(), complaints.end(),
                                    [](const QString &c) { return c.contains(QLatin1String("raw-1")); }),
                     complaints.end());
    EXPECT_TRUE(complaints.isEmpty()) << complaints.join(QLatin1Char('\n')).toStdString();
    reader->requestStop();
    writer->requestStop();
    CSocketUtil::shutdownSocket(0, SHUT_RDWR);
    reader->wait();
    writer->wait();
    strict.stop();
}
