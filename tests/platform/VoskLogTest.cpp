// What the platform log keeps of a message: the values of the password
// members and of "account" are blanked wherever they stand, the rest of the
// text is written as received.
#include "FakeClock.h"
#include "TempWorkTree.h"
#include "log/CLog.h"

#include <QDateTime>
#include <gtest/gtest.h>

TEST(VoskLog, SecretsAreBlankedAndNothingElseChanges)
{
    testsupport::FakeClock clock(QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0), Qt::LocalTime).toMSecsSinceEpoch());
    testsupport::ScopedClock scoped(clock);
    testsupport::TempWorkTree tree;

    struct Case {
        const char *received;
        const char *logged;
    };
    const Case cases[] = {
        {R"([2,"1","WorkInfo",{"pileCode":"P001","qrCode":"password=1","password1":"a1","password2":"b\"2",)"
         R"("password3":"","password4":"d4","keepLiveNum":3}])",
         R"([2,"1","WorkInfo",{"pileCode":"P001","qrCode":"password=1","password1":"","password2":"",)"
         R"("password3":"","password4":"","keepLiveNum":3}])"},
        // nested and repeated members, in any letter case
        {R"([2,"9","WhiteList",{"listNum":2,"details":[{"uniqueId":"u1","account":"acc-1","password":"pw-1",)"
         R"("accountNo":"77"},{"uniqueId":"u2","Account" : "acc-2","PASSWORD":"pw 2"}]}])",
         R"([2,"9","WhiteList",{"listNum":2,"details":[{"uniqueId":"u1","account":"","password":"",)"
         R"("accountNo":"77"},{"uniqueId":"u2","Account" : "","PASSWORD":""}]}])"},
        // a password start sends its password as the account
        {R"([2,"5","Authorization",{"connectorNo":1,"startMode":4,"account":"246810","password":"246810",)"
         R"("vinCode":""}])",
         R"([2,"5","Authorization",{"connectorNo":1,"startMode":4,"account":"","password":"",)"
         R"("vinCode":""}])"},
    };
    for (const Case &c : cases) {
        const QByteArray before = tree.readFile("../log/20240305.platform.log");
        CLog::savePlatform(QStringLiteral("2024-03-05 08:00:00 [RECV] %1 ").arg(QString::fromUtf8(c.received)));
        const QByteArray line = tree.readFile("../log/20240305.platform.log").mid(before.size());
        EXPECT_EQ(line, QByteArray("08:00:00 2024-03-05 08:00:00 [RECV] ") + c.logged + " \n");
    }
    const QByteArray log = tree.readFile("../log/20240305.platform.log");
    for (const char *secret : {"a1", "b\\\"2", "d4", "acc-1", "pw-1", "acc-2", "pw 2", "246810"})
        EXPECT_FALSE(log.contains(QByteArray("\"") + secret + "\"")) << secret;
}
