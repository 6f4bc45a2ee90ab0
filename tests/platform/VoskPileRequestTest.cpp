// The platform's pile requests on a live link: what each answers and what it
// changes (pile record, tariff templates, gun parameters, white list, the
// firmware update path), and what it leaves alone.
#include "VoskClientFixture.h"

#include "CDb.h"
#include "VoskFirmwareSeam.h"

#include "records/QunParam.h"
#include "records/SysPileParam.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

using vosktest::Received;

namespace {

int storedTemplateVersion()
{
    _RATE_TEMPLATE t;
    return CDb::getLastOrAssignNetTemplate(t, -1) ? t.version : -1;
}

QByteArray details(const QList<QByteArray> &items)
{
    QByteArray out = "[";
    for (int i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + items[i];
    return out + "]";
}

} // namespace

class VoskPileRequestTest : public VoskClientFixture {
protected:
    void SetUp() override
    {
        VoskClientFixture::SetUp();
        // the gun parameter rows start-up makes
        for (int entry = 0; entry <= 2; ++entry) {
            _SYS_Qun_PARAM row;
            CDb::loadGun_SYS_PARAM(entry, 0, row);
        }
        startAndBoot();
    }

    Received ask(const QByteArray &id, const char *name, const QByteArray &payload)
    {
        EXPECT_TRUE(peer->request(id, name, payload));
        return answerTo(id);
    }
    // No answer for the id within a moment of real time (the writer sends at once when it does).
    bool noAnswer(const QByteArray &id) { return answerTo(id, 400).kind == 0; }
};

TEST_F(VoskPileRequestTest, WorkInfo)
{
    struct Case {
        const char *name;
        int gun2Status;
        QByteArray id;
        QByteArray payload;
        int result;
        bool applied;
        int interval;
        int count;
    };
    const QByteArray longId = "0123456789012345678901234567890123456789";
    const Case cases[] = {
        {"busy gun", 2, "w-1",
         R"({"pileCode":"P001","connectorId":"FF","qrCode":"q{1}{2}{3}","keepLiveInterval":60,"keepLiveNum":3})", 1,
         false, 30, 10},
        {"QR without {3}", 0, "w-2",
         R"({"pileCode":"P001","connectorId":"FF","qrCode":"q{1}{2}","password1":"pw","keepLiveInterval":60,"keepLiveNum":3})",
         2, false, 30, 10},
        {"limits applied", 6, "w-3",
         R"({"pileCode":"P001","connectorId":"FF","qrCode":"x{1}-{2}-{3}","password1":"s3cret","keepLiveInterval":3,"keepLiveNum":25})",
         2, true, 30, 10},
        {"whole interval", 0, longId,
         R"({"pileCode":"P001","connectorId":"FF","keepLiveInterval":300,"keepLiveNum":4})", 2, true, 300, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        guns[2].Work_Status = uint8_t(c.gun2Status);
        setPileText(0, &_SYS_pile_PARAM::qrCode, "https://qr.example/{1}/{2}/{3}");
        setPileText(0, &_SYS_pile_PARAM::password1, "");
        g_SYS_pileparam[0].keepLiveInterval = 30;
        g_SYS_pileparam[0].keepLiveNum = 10;
        const Received a = ask(c.id, "WorkInfo", c.payload);
        ASSERT_EQ(a.name, QStringLiteral("WorkInfo"));
        EXPECT_EQ(a.id, c.id);
        EXPECT_EQ(a.keys, QByteArray("pileCode,connectorId,result"));
        EXPECT_EQ(a.payload.value("result").toInt(), c.result);
        EXPECT_EQ(g_SYS_pileparam[0].keepLiveInterval.load(), c.interval);
        EXPECT_EQ(g_SYS_pileparam[0].keepLiveNum.load(), c.count);
        if (c.applied) {
            EXPECT_EQ(reader()->failLimit(), c.count);
            EXPECT_EQ(writer()->getPeriod(0, 10), c.interval);
        }
        if (c.applied && c.payload.contains("qrCode")) {
            EXPECT_EQ(pileText(0, &_SYS_pile_PARAM::qrCode), QByteArray("x{1}-{2}-{3}"));
            EXPECT_EQ(pileText(0, &_SYS_pile_PARAM::password1), QByteArray("s3cret"));
        } else if (!c.applied) {
            EXPECT_EQ(pileText(0, &_SYS_pile_PARAM::qrCode), QByteArray("https://qr.example/{1}/{2}/{3}"));
            EXPECT_EQ(pileText(0, &_SYS_pile_PARAM::password1), QByteArray());
        }
    }
    // no password reaches the platform log
    QDirIterator it(tree->path(QStringLiteral("../log")), QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("s3cret")) << f.fileName().toStdString();
    }
}

TEST_F(VoskPileRequestTest, FeeTemplate)
{
    const QByteArray twoPeriods =
        R"({"pileCode":"P001","connectorId":"FF","lossRate":1050000,"periods":2,"details":[)"
        R"({"startTime":"0000","price":100,"servicePrice":20},{"startTime":"1200","price":150,"servicePrice":30}]})";
    const int before = storedTemplateVersion();
    Received a = ask("f-1", "FeeTemplate", twoPeriods);
    ASSERT_EQ(a.name, QStringLiteral("FeeTemplate"));
    EXPECT_EQ(a.payload.value("result").toInt(), 1);
    const int stored = storedTemplateVersion();
    EXPECT_GT(stored, before);
    _RATE_TEMPLATE t;
    ASSERT_TRUE(CDb::getLastOrAssignNetTemplate(t, -1));
    EXPECT_EQ(+t.nums, 2);
    EXPECT_EQ(+t.stages[0].start_time, 0x0000);
    EXPECT_EQ(+t.stages[0].end_time, 0x1200);
    EXPECT_EQ(+t.stages[1].start_time, 0x1200);
    EXPECT_EQ(+t.stages[1].end_time, 0x2400);
    EXPECT_EQ(+t.loss_rate, 10500);
    const _RATE_TEMPLATE current = currentRateTemplate(0);
    EXPECT_EQ(+current.version, stored);
    EXPECT_EQ(+current.stages[0].electric_price, 100u);
    EXPECT_EQ(+current.stages[23].electric_price, 100u);
    EXPECT_EQ(+current.stages[24].electric_price, 150u);
    EXPECT_EQ(+current.stages[47].service_price, 30u);

    // the same again: result 2, no new version
    a = ask("f-2", "FeeTemplate", twoPeriods);
    EXPECT_EQ(a.payload.value("result").toInt(), 2);
    EXPECT_EQ(storedTemplateVersion(), stored);

    struct Bad {
        const char *name;
        QByteArray payload;
    };
    QList<QByteArray> eleven;
    for (int i = 0; i < 11; ++i)
        eleven << QByteArray(R"({"startTime":")") + QByteArray::number(i).rightJustified(2, '0')
                      + R"(00","price":1,"servicePrice":1})";
    const Bad bad[] = {
        {"descending",
         R"({"pileCode":"P001","connectorId":"FF","lossRate":1000000,"periods":2,"details":[)"
         R"({"startTime":"1200","price":1,"servicePrice":1},{"startTime":"0000","price":2,"servicePrice":2}]})"},
        {"eleven periods",
         R"({"pileCode":"P001","connectorId":"FF","lossRate":1000000,"periods":11,"details":)" + details(eleven) + "}"},
        {"2500",
         R"({"pileCode":"P001","connectorId":"FF","lossRate":1000000,"periods":2,"details":[)"
         R"({"startTime":"0000","price":1,"servicePrice":1},{"startTime":"2500","price":2,"servicePrice":2}]})"},
        {"fewer details than periods",
         R"({"pileCode":"P001","connectorId":"FF","lossRate":1000000,"periods":2,"details":[)"
         R"({"startTime":"0000","price":1,"servicePrice":1}]})"},
        // a loss rate of 0 would bill every charge at 0
        {"no lossRate", R"({"pileCode":"P001","connectorId":"FF","periods":1,"details":[)"
                        R"({"startTime":"0000","price":7,"servicePrice":7}]})"},
        {"lossRate 0", R"({"pileCode":"P001","connectorId":"FF","lossRate":0,"periods":1,"details":[)"
                       R"({"startTime":"0000","price":7,"servicePrice":7}]})"},
    };
    int n = 3;
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        const QByteArray id = "f-" + QByteArray::number(n++);
        a = ask(id, "FeeTemplate", b.payload);
        EXPECT_EQ(a.payload.value("result").toInt(), 2);
        EXPECT_EQ(storedTemplateVersion(), stored);
        EXPECT_EQ(std::memcmp(&current, &g_SYS_pileparam[0].rateTemplate, sizeof current), 0);
    }
}

TEST_F(VoskPileRequestTest, RemoteUpdate)
{
    struct Case {
        const char *name;
        int gun1Status;
        QByteArray payload;
        int result; // 0: no answer sent
        bool ordered;
    };
    const Case cases[] = {
        {"busy gun", 1,
         R"({"pileCode":"P001","connectorId":"FF","progType":1,"progVer":"2","remoteUrl":"ftp://u:p@h/fw.tar"})", 2,
         false},
        {"http", 0,
         R"({"pileCode":"P001","connectorId":"FF","progType":1,"progVer":"2","remoteUrl":"http://h/fw.tar"})", 3,
         false},
        {"file", 0,
         R"({"pileCode":"P001","connectorId":"FF","progType":1,"progVer":"2","remoteUrl":"file:///etc/passwd"})", 3,
         false},
        {"program type 2", 0,
         R"({"pileCode":"P001","connectorId":"FF","progType":2,"progVer":"2","remoteUrl":"ftps://h/ui.tar"})", 0,
         false},
        {"ftp while idle", 0,
         R"({"pileCode":"P001","connectorId":"FF","progType":1,"progVer":"2","remoteUrl":"ftp://u:p@h/fw.tar"})", 0,
         true},
    };
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        guns[1].Work_Status = uint8_t(c.gun1Status);
        vosk::clearFirmwareOrder();
        const QByteArray id = "u-" + QByteArray::number(n++);
        ASSERT_TRUE(peer->request(id, "RemoteUpdate", c.payload));
        if (c.result) {
            const Received a = answerTo(id);
            ASSERT_EQ(a.name, QStringLiteral("RemoteUpdate"));
            EXPECT_EQ(a.keys, QByteArray("pileCode,connectorId,progType,proVer,result"));
            EXPECT_EQ(a.payload.value("result").toInt(), c.result);
            EXPECT_EQ(a.payload.value("progType").toInt(), 1);
            EXPECT_EQ(a.payload.value("proVer").toString(), QStringLiteral("1"));
        } else {
            EXPECT_TRUE(noAnswer(id));
        }
        if (c.ordered) {
            const vosk::FirmwareOrder o = vosk::lastFirmwareOrder();
            EXPECT_EQ(o.location, QByteArray("ftp://u:p@h/fw.tar"));
            EXPECT_EQ(o.retrieveTime, tcu::nowSecs());
            EXPECT_FALSE(writer()->getDataSignal(0, 12));
            EXPECT_EQ(pileText(0, &_SYS_pile_PARAM::upgradeUrl), QByteArray("ftp://u:p@h/fw.tar"));
        } else {
            EXPECT_TRUE(vosk::lastFirmwareOrder().location.isEmpty());
        }
        if (c.result == 3) {
            EXPECT_FALSE(pileText(0, &_SYS_pile_PARAM::upgradeUrl).startsWith("http"));
        }
    }
    // an update already running: refused at once
    vosk::setFirmwarePath({[] { return 3; }, nullptr});
    const Received a = ask("u-9", "RemoteUpdate",
                           R"({"pileCode":"P001","connectorId":"FF","progType":1,"remoteUrl":"ftp://h/fw.tar"})");
    EXPECT_EQ(a.payload.value("result").toInt(), 3);
}

TEST_F(VoskPileRequestTest, RemoteForbide)
{
    struct Case {
        const char *name;
        int gun2Status;
        int operation;
        int result;
        int disabled; // Gun_Disable of entries 0 to 2 afterwards
    };
    const Case cases[] = {
        {"take out of service", 0, 1, 1, 1},
        {"busy gun", 2, 2, 2, 1},
        {"unknown operation", 0, 7, 2, 1},
        {"put back while out of service", 8, 2, 1, 0},
        {"take out with a finished gun", 3, 1, 1, 1},
        {"starting gun", 1, 2, 2, 1},
        {"put back", 6, 2, 1, 0},
    };
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        guns[2].Work_Status = uint8_t(c.gun2Status);
        const QByteArray id = "r-" + QByteArray::number(n++);
        const Received a =
            ask(id, "RemoteForbide",
                R"({"pileCode":"P001","connectorId":"FF","operation":)" + QByteArray::number(c.operation) + "}");
        EXPECT_EQ(a.keys, QByteArray("pileCode,connectorId,operation,result"));
        EXPECT_EQ(a.payload.value("result").toInt(), c.result);
        EXPECT_EQ(a.payload.value("operation").toInt(), c.operation <= 2 ? c.operation : 0);
        for (int entry = 0; entry <= 2; ++entry) {
            EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, entry)].Gun_Disable, c.disabled) << entry;
            _SYS_Qun_PARAM stored;
            CDb::loadGun_SYS_PARAM(entry, 0, stored);
            EXPECT_EQ(stored.Gun_Disable, c.disabled) << entry;
        }
    }
}

TEST_F(VoskPileRequestTest, WhiteList)
{
    auto entry = [](int op, const char *id, int type, const char *extra) {
        return QByteArray(R"({"operation":)") + QByteArray::number(op) + R"(,"uniqueId":")" + id + R"(","type":)"
               + QByteArray::number(type) + "," + extra
               + R"(,"expireTime":"20301231235959","balanceFlag":1,"balance":5})";
    };
    // two entries, the first with an unknown operation
    Received a = ask("l-1", "WhiteList",
                     R"({"pileCode":"P001","connectorId":"FF","listNum":2,"details":)"
                         + details({entry(5, "e-1", 1, R"("physicalNo":"AA01","logicalNo":"L1")"),
                                    entry(1, "e-2", 4, R"("account":"driver","password":"Clear-Pass-77")")})
                         + "}");
    ASSERT_EQ(a.name, QStringLiteral("WhiteList"));
    EXPECT_EQ(a.keys, QByteArray("pileCode,connectorId,resultNum,results"));
    EXPECT_EQ(a.payload.value("resultNum").toInt(), 2);
    const QJsonArray r = a.payload.value("results").toArray();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].toObject().value("result").toInt(), 1);
    EXPECT_EQ(r[0].toObject().value("uniqueId").toString(), QStringLiteral("e-1"));
    EXPECT_EQ(r[0].toObject().value("operation").toInt(), 5);
    EXPECT_EQ(r[1].toObject().value("uniqueId").toString(), QStringLiteral("e-2"));
    QList<_WHITE_LIST> list;
    CDb::getRafuWhiteList(list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_STREQ(list[0].identifier, "e-2");
    EXPECT_STREQ(list[0].user, "driver");
    EXPECT_EQ(list[0].balance, 500u);
    // the clear password is nowhere in the database files
    // real time for writes still on their way to the files
    QThread::msleep(20);
    QDirIterator it(tree->path(QStringLiteral("../db")), QDir::Files);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("Clear-Pass-77")) << f.fileName().toStdString();
        ++files;
    }
    EXPECT_GT(files, 0);

    // seven entries: five answers
    QList<QByteArray> seven;
    for (int i = 0; i < 7; ++i)
        seven << entry(1, QByteArray("s-" + QByteArray::number(i)).constData(), 3,
                       R"("vinCode":"LSVAB2BR0FN000001XYZ")");
    a = ask("l-2", "WhiteList",
            R"({"pileCode":"P001","connectorId":"FF","listNum":7,"details":)" + details(seven) + "}");
    EXPECT_EQ(a.payload.value("resultNum").toInt(), 5);
    EXPECT_EQ(a.payload.value("results").toArray().size(), 5);
    list.clear();
    CDb::getRafuWhiteList(list);
    EXPECT_EQ(list.size(), 6);
    for (const _WHITE_LIST &w : list) {
        if (w.type == 3) {
            EXPECT_STREQ(w.vin, "LSVAB2BR0FN000001");
        }
    }

    // a list that does not match its count: every entry fails, nothing is stored
    struct Bad {
        const char *name;
        QByteArray payload;
        int answered;
    };
    const QByteArray vin = R"("vinCode":"LSVAB2BR0FN000009")";
    const Bad bad[] = {
        {"count without details", R"({"pileCode":"P001","connectorId":"FF","listNum":1})", 1},
        {"fewer details than the count",
         R"({"pileCode":"P001","connectorId":"FF","listNum":2,"details":)"
             + details({entry(1, "m-1", 3, vin.constData())}) + "}",
         2},
        {"a detail that is no object", R"({"pileCode":"P001","connectorId":"FF","listNum":1,"details":[7]})", 1},
        {"more details than the count",
         R"({"pileCode":"P001","connectorId":"FF","listNum":1,"details":)"
             + details({entry(1, "m-2", 3, vin.constData()), entry(1, "m-3", 3, vin.constData())}) + "}",
         1},
    };
    int n = 3;
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        a = ask("l-" + QByteArray::number(n++), "WhiteList", b.payload);
        ASSERT_EQ(a.name, QStringLiteral("WhiteList"));
        EXPECT_EQ(a.payload.value("resultNum").toInt(), b.answered);
        const QJsonArray results = a.payload.value("results").toArray();
        ASSERT_EQ(results.size(), b.answered);
        for (const QJsonValue &v : results)
            EXPECT_EQ(v.toObject().value("result").toInt(), 2);
        list.clear();
        CDb::getRafuWhiteList(list);
        EXPECT_EQ(list.size(), 6);
    }
}

// A message above the link's limit costs that message only: the next request
// is answered on the same connection.
TEST_F(VoskPileRequestTest, MessageAboveTheLimitIsDroppedAndTheLinkStays)
{
    const int connections = peer->connections();
    ASSERT_TRUE(peer->sendText(R"([2,"big","WhiteList",{"x":")" + QByteArray(70000, 'x') + "\"}]"));
    const Received a = ask("n-1", "RemoteForbide", R"({"pileCode":"P001","connectorId":"FF","operation":7})");
    EXPECT_EQ(a.name, QStringLiteral("RemoteForbide"));
    EXPECT_EQ(a.id, QByteArray("n-1"));
    EXPECT_EQ(peer->connections(), connections);
}
