// Reading rules of the parsers of received platform messages: the envelope,
// the request id, the short-payload refusal, absent members, field widths,
// and the log line for a text that is no array.
#include "VoskPayloadReader.h"
#include "VoskRecords.h"

#include "FakeClock.h"
#include "TempWorkTree.h"
#include "log/CLog.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class VoskPayloadReaderTest : public ::testing::Test {
protected:
    testsupport::FakeClock clock{QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0), Qt::LocalTime).toMSecsSinceEpoch()};
    testsupport::ScopedClock scoped{clock};
    testsupport::TempWorkTree tree;

    QByteArray platformLog() const { return tree.readFile("../log/20240305.platform.log"); }
};

} // namespace

TEST_F(VoskPayloadReaderTest, RequestIdMembersAndWidths)
{
    const std::string longId(70, 'u');
    const std::string text =
        "[2,\"" + longId + "\",\"WorkInfo\",{\"pileCode\":\"" + std::string(40, 'P')
        + "\",\"connectorId\":\"ff\",\"connectorNum\":2,\"keepLiveInterval\":300,\"keepLiveNum\":\"25\","
          "\"qrCode\":\"https://q.example/{1}{2}{3}\",\"password1\":12345,\"password2\":\"pw2\"}]";
    _VOSK_DATA_0003 r;
    std::memset(&r, 0x5A, sizeof r); // every field must be written
    VoskPayloadReader p;
    ASSERT_TRUE(p.open(text.c_str(), 3, r.uniqueId, sizeof r.uniqueId));
    p.head(r);
    p.integer("connectorNum", r.connectorNum);
    p.integer("keepLiveInterval", r.keepLiveInterval);
    p.integer("keepLiveNum", r.keepLiveNum);
    p.text("qrCode", r.qrCode);
    p.text("password1", r.password1);
    p.text("password2", r.password2);
    p.text("password3", r.password3);

    EXPECT_EQ(std::string(r.uniqueId), std::string(63, 'u')); // cut to the field
    EXPECT_EQ(std::string(r.pileCode), std::string(31, 'P'));
    EXPECT_EQ(r.connectorId, 255);
    EXPECT_EQ(r.connectorNum, 2);
    EXPECT_EQ(r.keepLiveInterval, 300); // whole: the handler applies its limits
    EXPECT_EQ(r.keepLiveNum, 0); // a text is no integer
    EXPECT_STREQ(r.qrCode, "https://q.example/{1}{2}{3}");
    EXPECT_STREQ(r.password1, ""); // a number is no text
    EXPECT_STREQ(r.password2, "pw2");
    EXPECT_STREQ(r.password3, ""); // absent
    EXPECT_TRUE(platformLog().isEmpty());
}

TEST_F(VoskPayloadReaderTest, GunHeadAnswerAndArrays)
{
    const char *text = R"([3,"42","Authorization",{"pileCode":"P001","connectorId":"1","connectorNo":2,)"
                       R"("authResult":1,"balance":-5,"threshold":2.9,"details":[{"a":1},"x",{"b":"c"}]}])";
    _VOSK_DATA_0105 r{};
    VoskPayloadReader p;
    ASSERT_TRUE(p.open(text, 21)); // an answer keeps no id
    p.gunHead(r);
    p.integer("authResult", r.authResult);
    p.integer("balance", r.balance);
    p.integer("threshold", r.threshold);
    p.integer("cardType", r.cardType);
    EXPECT_STREQ(r.uniqueId, "");
    EXPECT_STREQ(r.pileCode, "P001");
    EXPECT_EQ(r.connectorId, '1');
    EXPECT_EQ(r.connectorNo, 2);
    EXPECT_EQ(r.authResult, 1);
    EXPECT_EQ(r.balance, -5);
    EXPECT_EQ(r.threshold, 2);
    EXPECT_EQ(r.cardType, 0);

    EXPECT_EQ(p.arraySize("details"), 3);
    EXPECT_EQ(p.arraySize("pileCode"), 0);
    EXPECT_EQ(p.arraySize("none"), 0);
    VoskPayloadReader e;
    ASSERT_TRUE(p.element("details", 2, e));
    char b[8];
    e.text("b", b);
    EXPECT_STREQ(b, "c");
    EXPECT_FALSE(p.element("details", 1, e)); // a text element is no entry
    EXPECT_FALSE(p.element("details", 3, e));
    EXPECT_FALSE(p.element("pileCode", 0, e));
    e.text("b", b);
    EXPECT_STREQ(b, "");
}

TEST_F(VoskPayloadReaderTest, ShortPayloadsAndTextsThatAreNoArray)
{
    struct Case {
        const char *text;
        int number;
        bool accepted;
        const char *logged; // the log line, or null for none
    };
    const Case cases[] = {
        // the payload's compact text must be longer than 10 characters; a
        // shorter one is refused without a log line
        {R"([2,"1","WorkInfo",{"a":"123"}])", 3, true, nullptr}, // 11
        {R"([2,"1","WorkInfo",{ "a" : "123" }])", 3, true, nullptr}, // compact: 11
        {R"([2,"1","WorkInfo",{"a":"12"}])", 3, false, nullptr}, // 10
        {R"([2,"1","WorkInfo",{"ab":123}])", 3, false, nullptr},
        {R"([2,"1","WorkInfo",{}])", 3, false, nullptr},
        {R"([2,"1","WorkInfo"])", 3, false, nullptr},
        {R"([2,"1","WorkInfo","a long text payload"])", 3, false, nullptr},
        // no array: the line names the station's message of the exchange
        {R"({"result":1,"currentTime":"2024-03-05T08:00:00"})", 1, false,
         R"([Receive a wrong Frame][BootSign][ {"result":1,"currentTime":"2024-03-05T08:00:00"} ])"},
        {R"(not json at all)", 35, false, R"([Receive a wrong Frame][Starting][ not json at all ])"},
        {R"({"account":"u1","password":"secret-pw"})", 21, false,
         R"([Receive a wrong Frame][Authorization][ {"account":"","password":""} ])"},
    };
    for (const Case &c : cases) {
        const QByteArray before = platformLog();
        char id[64] = "unchanged";
        VoskPayloadReader p;
        EXPECT_EQ(p.open(c.text, c.number, id, sizeof id), c.accepted) << c.text;
        const QByteArray added = platformLog().mid(before.size());
        if (c.logged) {
            EXPECT_TRUE(added.contains(c.logged)) << added.constData();
        } else {
            EXPECT_TRUE(added.isEmpty()) << c.text;
        }
        if (c.text[0] == '[') {
            EXPECT_STREQ(id, "1") << c.text;
        }
    }
    EXPECT_FALSE(platformLog().contains("secret-pw"));
}
