// The codec object's tables: action names, the envelope texts and frames,
// unique ids and the map, time texts and connector status.
#include "COcpp201Util.h"
#include "COcpp20PlatFormWriteThread.h"
#include "FakeClock.h"
#include "Ocpp201ChargingClient.h"
#include "Ocpp201Components.h"
#include "OcppEnvelope.h"
#include "WebSocketFrameCodec.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Midnight UTC of that day is 1709251200 s; 8 h 5 min 3 s add 29103 s, which gives 1709280303 s,
// here in milliseconds.
constexpr qint64 k20240301T080503Z = 1709280303000LL;

struct IndexCase {
    const char *text;
    int action;
};

} // namespace

TEST(Ocpp201Util, ActionNamesAreWholeAndOfAnyLetterCase)
{
    // Several names contain one another, as PublishFirmware and PublishFirmwareStatusNotification
    // do, so a search for part of a name would give wrong numbers. Quotes round the name are
    // dropped and letter case is ignored: "reset" in quotes gives 48. Part of a name, or a name
    // with letters added, gives 0.
    const IndexCase cases[] = {
        {"Authorize", 1},
        {"UnpublishFirmware", 63},
        {"PublishFirmware", 41},
        {"PublishFirmwareStatusNotification", 42},
        {"FirmwareStatusNotification", 15},
        {"NotifyCustomerInformation", 34},
        {"CustomerInformation", 12},
        {"\"reset\"", 48},
        {"UPDATEFIRMWARE", 64},
        {"DataTransfer", 13},
        {"Resets", 0},
        {"Publish", 0},
        {"xResetx", 0},
        {"", 0},
        {"\"\"", 0},
        {nullptr, 0},
    };
    for (const IndexCase &c : cases)
        EXPECT_EQ(COcpp201Util::getCmdIndex(c.text), c.action) << (c.text ? c.text : "(null)");
    // every name maps back to its own number
    for (int a = 1; a <= 64; ++a)
        EXPECT_EQ(COcpp201Util::getCmdIndex(COcpp201Util::getCmdName(a)), a) << a;
    EXPECT_STREQ(COcpp201Util::getCmdName(13), "DataTransfer");
    // 13 and 65 share one name and the lookup by name gives 13, which is why the round trip above
    // stops at 64.
    EXPECT_STREQ(COcpp201Util::getCmdName(65), "DataTransfer");
    // A number without an action name gives an empty text, not null, so callers can print or
    // compare the result directly.
    EXPECT_STREQ(COcpp201Util::getCmdName(66), "");
    EXPECT_STREQ(COcpp201Util::getCmdName(0), "");
    EXPECT_STREQ(COcpp201Util::getCmdName(-1), "");
    EXPECT_STREQ(COcpp201Util::getCmdName(67), "");
}

TEST(Ocpp201Util, EnvelopeTextsAndFrames)
{
    EXPECT_EQ(OcppEnvelope::buildCall("0A2024-03-01T08:05:03.120", "Heartbeat", "{}"),
              "[2,\"0A2024-03-01T08:05:03.120\",\"Heartbeat\",{}]");
    // buildCall was given a bare id and put quotes round it. Here the id comes with its quotes and
    // must go out with one pair, not two.
    EXPECT_EQ(OcppEnvelope::buildCallResult("\"cs-1\"", R"({"status":"Accepted"})"),
              R"([3,"cs-1",{"status":"Accepted"}])");
    _OCPP201_CMD66_CallErrorResponse e;
    // The id carries its own quotes here too, while the error code and the description are bare
    // and gain theirs in the encoder, which also adds the empty details object.
    std::strcpy(e.head.uniqueId, "\"cs-2\"");
    std::strcpy(e.errorCode, "SecurityError");
    std::strcpy(e.errorDescription, "BootNotification is not accepted!!!");
    EXPECT_EQ(COcpp201Util::encodeJson66(e), R"([4,"cs-2","SecurityError","BootNotification is not accepted!!!",{}])");

    // frame headers: 7-bit, 16-bit and 64-bit length forms, masked with a fresh key
    struct FrameCase {
        int length;
        QByteArray header; // without the key
    };
    // The second byte is the mask bit 0x80 plus the length, so 125 gives 0xFD. From 126 on it is
    // 0xFE with two length bytes, high byte first, and 65536 needs 0xFF with eight. The explicit
    // sizes are needed because the headers contain zero bytes, at which a plain text would end.
    const FrameCase frames[] = {
        {0, QByteArray("\x81\x80", 2)},
        {125, QByteArray("\x81\xFD", 2)},
        {126, QByteArray("\x81\xFE\x00\x7E", 4)},
        {65535, QByteArray("\x81\xFE\xFF\xFF", 4)},
        {65536, QByteArray("\x81\xFF\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
    };
    for (const FrameCase &c : frames) {
        const QByteArray text(c.length, 'x');
        const QByteArray frame = ws::WebSocketFrameCodec::encodeMessage(text);
        // The four key bytes stand between the header and the text: for 126 characters the frame
        // has 4 + 4 + 126 = 134 bytes.
        ASSERT_EQ(frame.size(), c.header.size() + 4 + c.length) << c.length;
        EXPECT_EQ(frame.left(c.header.size()), c.header) << c.length;
        quint8 opcode = 0;
        QByteArray payload;
        int used = 0;
        // Decoding proves that the text was masked with the very key sent in the frame; comparing
        // header and size alone would not show it.
        ASSERT_TRUE(ws::WebSocketFrameCodec::unmaskClientFrame(frame, &opcode, &payload, &used)) << c.length;
        EXPECT_EQ(opcode, 1);
        EXPECT_EQ(payload, text);
        EXPECT_EQ(used, frame.size());
    }
    // a new key for every frame
    const QByteArray a = ws::WebSocketFrameCodec::encodeMessage("same text, two frames");
    const QByteArray b = ws::WebSocketFrameCodec::encodeMessage("same text, two frames");
    // The text has 21 characters, so the header is the 2-byte form and the key lies in bytes 2 to
    // 5.
    EXPECT_NE(a.mid(2, 4), b.mid(2, 4));
}

TEST(Ocpp201Util, AnswersFindTheirCallOnceAndLeaveTheMap)
{
    COcpp201Util util;
    util.uniqueIdMapInsert("002024-03-01T08:05:03.120", OCPP_201_CMD_StatusNotification);
    util.uniqueIdMapInsert("002024-03-01T08:05:03.122", OCPP_201_CMD_Heartbeat);
    // Entered by name, DataTransfer stands for the station's own call: its answer below gives
    // OCPP_201_CMD_DataTransferStation, not the 13 that getCmdIndex gives for the same name.
    util.uniqueIdMapInsert("002024-03-01T08:05:03.124", "DataTransfer");
    ASSERT_EQ(util.uniqueIdMapSize(), 3);

    struct Case {
        const char *text;
        int action;
        int mapSizeAfter;
    };
    // The rows share one map and must stay in this order, since each size depends on the rows
    // before. A result (3) or an error (4) with a known id gives the action and removes the entry.
    // A call (2) is identified by its action name and leaves the map alone.
    const Case cases[] = {
        {R"([3,"002024-03-01T08:05:03.120",{}])", OCPP_201_CMD_StatusNotification, 2},
        {R"([3,"002024-03-01T08:05:03.120",{}])", 0, 2}, // a second time: nothing
        {R"([3," 002024-03-01T08:05:03.999",{}])", 0, 2}, // unknown id
        {R"([4,"002024-03-01T08:05:03.122","InternalError","",{}])", OCPP_201_CMD_Heartbeat, 1},
        {R"([4,"002024-03-01T08:05:03.122","InternalError","",{}])", 0, 1},
        {R"([3,"002024-03-01T08:05:03.124",{"status":"Accepted"}])", OCPP_201_CMD_DataTransferStation, 0},
        {R"([2,"x","Heartbeat",{}])", OCPP_201_CMD_Heartbeat, 0},
        {R"([2,"x","reset",{}])", OCPP_201_CMD_Reset, 0},
        {R"({"a":1})", 0, 0},
        {"3", 0, 0},
        {"not json", 0, 0},
        {"", 0, 0},
        {"[5,\"x\",{}]", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(util.getRecvIndex(QByteArray(c.text)), c.action) << c.text;
        EXPECT_EQ(util.uniqueIdMapSize(), c.mapSizeAfter) << c.text;
    }
}

TEST(Ocpp201Util, UniqueIdsNameTheirSlotAndAreDistinctAndTwoMillisecondsApart)
{
    testsupport::FakeClock clock(k20240301T080503Z + 120, 0);
    testsupport::ScopedClock scoped(clock);
    COcpp201Util util;
    // The expected text is built in local time, as the id is, so the test holds in whatever time
    // zone it runs.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(k20240301T080503Z + 120, Qt::LocalTime);
    char first[OCPP201_UNIQUE_ID_SIZE];
    util.getUniqueId(first, 10);
    // Slot 10 is written as the two hex digits 0A, followed by 23 characters of time, which makes
    // the 25 checked next.
    EXPECT_EQ(QByteArray(first), "0A" + local.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")).toLatin1());
    EXPECT_EQ(std::strlen(first), 25u);

    QDateTime previous =
        QDateTime::fromString(QString::fromLatin1(first + 2), QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
    // The time part, after the two slot digits, must move on by at least 2 ms with each id, even
    // though the ids are asked for in a tight loop.
    for (int i = 0; i < 5; ++i) {
        char id[OCPP201_UNIQUE_ID_SIZE];
        util.getUniqueId(id, 10);
        EXPECT_EQ(QByteArray(id).left(2), "0A");
        const QDateTime t =
            QDateTime::fromString(QString::fromLatin1(id + 2), QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
        EXPECT_GE(previous.msecsTo(t), 2) << id;
        previous = t;
    }
    // an id the map still holds is not given again, even when the time comes back to it
    util.uniqueIdMapInsert(first, OCPP_201_CMD_Heartbeat);
    // Puts the clock back to the moment of the first id, so that the same text would come out
    // again if the map were not consulted.
    clock.setNowMs(k20240301T080503Z + 120);
    char again[OCPP201_UNIQUE_ID_SIZE];
    util.getUniqueId(again, 10);
    EXPECT_STRNE(again, first);

    struct SlotCase {
        const char *id;
        int slot;
    };
    // The two digits are read as hex, with or without a quote before them, so 0C is 12. A text
    // without two hex digits gives -1, which cannot be mistaken for slot 0.
    const SlotCase slotCases[] = {
        {"\"002024-03-01T08:05:03.120\"", 0},
        {"\"052024-03-01T08:05:03.120\"", 5},
        {"\"0A2024-03-01T08:05:03.120\"", 10},
        {"0C2024-03-01T08:05:03.120", 12},
        {"\"", -1},
        {"zz", -1},
        {nullptr, -1},
    };
    for (const SlotCase &s : slotCases)
        EXPECT_EQ(COcpp201Util::getConnectorNum(s.id), s.slot) << (s.id ? s.id : "(null)");
}

TEST(Ocpp201Util, TimeTextsApplyReceivedOffsetsAndThePileOffset)
{
    testsupport::FakeClock clock(k20240301T080503Z, 0);
    testsupport::ScopedClock scoped(clock);
    // The fallback rows below expect the present local time, so these texts are formed in the zone
    // of the machine that runs the test.
    const QDateTime nowLocal = QDateTime::fromMSecsSinceEpoch(k20240301T080503Z, Qt::LocalTime);
    const std::string now = nowLocal.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
    const std::string nowPlus480 =
        nowLocal.addSecs(480 * 60).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();

    struct Case {
        const char *text;
        int offset;
        std::string local;
        std::string stored; // empty: not checked
    };
    // The zone in the text is removed first, then the pile's minutes are added: 08:05:03-01:30 is
    // 09:35:03 UTC, and 60 minutes more give 10:35:03. A text without a zone counts as UTC. A date
    // alone falls back to the present local time plus the offset, an impossible date to the
    // present time without it.
    const Case cases[] = {
        {"2024-03-01T08:05:03Z", 480, "2024-03-01 16:05:03", "2024-03-01T16:05:03.000Z"},
        {"2024-03-01T08:05:03.123Z", 0, "2024-03-01 08:05:03", "2024-03-01T08:05:03.123Z"},
        {"2024-03-01T08:05:03+02:00", 0, "2024-03-01 06:05:03", "2024-03-01T06:05:03.000Z"},
        {"2024-03-01T08:05:03-01:30", 60, "2024-03-01 10:35:03", ""},
        {"2024-03-01 08:05:03", 0, "2024-03-01 08:05:03", "2024-03-01T08:05:03.000Z"},
        {"2024-03-01t08:05:03z", 0, "2024-03-01 08:05:03", ""},
        {"2024-03-01", 480, nowPlus480, ""},
        {"", 480, nowPlus480, ""},
        {"2024-13-45T99:00:00", 480, now, ""},
    };
    for (const Case &c : cases) {
        char local[40] = {};
        char stored[40] = {};
        // The result is 1 for the impossible date as well, so a caller cannot learn from it that
        // the fallback was used.
        EXPECT_EQ(COcpp201Util::transUTCtimeToLocaltime(c.text, local, c.offset), 1);
        EXPECT_EQ(COcpp201Util::transUTCtimeToStdtime(c.text, stored, c.offset), 1);
        EXPECT_EQ(std::string(local), c.local) << c.text << " " << c.offset;
        // The stored form ends in Z although it holds the shifted time: 08:05:03Z with 480 minutes
        // is stored as 16:05:03.000Z.
        if (!c.stored.empty()) {
            EXPECT_EQ(std::string(stored), c.stored) << c.text << " " << c.offset;
        }
    }

    struct UtcCase {
        const char *local;
        int offset;
        const char *utc;
    };
    // In this direction the offset is subtracted, even when the text ends in Z. The fraction is
    // cut and not rounded, so 03.999 stays 03. One hour before 00:30 on 1 March 2024 falls on 29
    // February, as 2024 is a leap year.
    const UtcCase utc[] = {
        {"2024-03-01T16:05:03", 480, "2024-03-01T08:05:03Z"},
        {"2024-03-01T16:05:03.999Z", 480, "2024-03-01T08:05:03Z"},
        {"2024-03-01T00:30:00", 60, "2024-02-29T23:30:00Z"},
        {"x", 0, ""},
    };
    for (const UtcCase &c : utc) {
        char out[40] = {};
        EXPECT_EQ(COcpp201Util::transLocalTimeToUTCtime(c.local, out, c.offset), 1);
        EXPECT_STREQ(out, c.utc) << c.local;
    }

    char current[40] = {};
    COcpp201Util::getCurrentTime(current, "20240301080503");
    EXPECT_STREQ(current, "2024-03-01T08:05:03");
    // The buffer still holds the time from the call before, so the empty text shows that a
    // malformed input clears it.
    COcpp201Util::getCurrentTime(current, "2024x");
    EXPECT_STREQ(current, "");
    // Without a text the current clock time is used, in local time and without a fraction.
    COcpp201Util::getCurrentTime(current);
    EXPECT_EQ(std::string(current), nowLocal.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toStdString());
}

TEST(Ocpp201Util, WorkStatusToConnectorStatus)
{
    struct Case {
        int work;
        int plugged;
        uint8_t module;
        int status;
    };
    // Fault and out of service outrank the plug and keep their status either way. Idle, reserved
    // and start failed turn to Occupied once a plug is in. The rows of the last line, the unknown
    // 99 among them, give Occupied too.
    const Case cases[] = {
        {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 3, 1}, // idle: Available, Occupied when plugged or stopped
        {4, 0, 0, 2}, {4, 1, 0, 1}, // reserved
        {5, 0, 0, 0}, {5, 1, 0, 1}, // start failed
        {6, 0, 0, 4}, {6, 1, 0, 4}, // fault
        {8, 0, 0, 3}, {8, 1, 0, 3}, // out of service
        {1, 0, 0, 1}, {2, 1, 0, 1}, {3, 0, 0, 1}, {7, 0, 0, 1}, {99, 0, 0, 1},
    };
    for (const Case &c : cases) {
        // the suspended flags never change it
        for (int suspended : {0, 1}) {
            EXPECT_EQ(COcpp201Util::translateWorkStatusToOcppStatus(c.work, c.plugged, suspended, suspended, c.module),
                      c.status)
                << "work " << c.work << " plugged " << c.plugged << " module " << int(c.module);
        }
    }
    EXPECT_STREQ(COcpp201Util::connectorStatusText(0), "Available");
    EXPECT_STREQ(COcpp201Util::connectorStatusText(4), "Faulted");
    // 5 is one past Faulted, the last status, and gives an empty text rather than null.
    EXPECT_STREQ(COcpp201Util::connectorStatusText(5), "");
}

TEST(Ocpp201ChargingClient, DeviceModelFlagsComeFromThePilesDeviceModel)
{
    COcpp20PlatFormWriteThread writer(0, QStringLiteral("w"), nullptr, false);
    Ocpp201ChargingClient client(writer);
    // A reference into the global device model, so the pointers in the cases aim at the fields the
    // client reads. The defaults are set before and after because other tests share the model.
    _OCPP201_CV_Component_DataType &c = ocpp20_Components[0];
    c.setDefaults();
    struct Case {
        const char *component;
        const char *variable;
        Ocpp201Var *value;
    };
    // The last row is in small letters: component and variable names match whatever their case.
    const Case cases[] = {
        {"TxCtrlr", "StopTxOnInvalidId", &c.TxCtrlr.StopTxOnInvalidId},
        {"TxCtrlr", "StopTxOnEVSideDisconnect", &c.TxCtrlr.StopTxOnEVSideDisconnect},
        {"AuthCtrlr", "Enabled", &c.AuthCtrlr.Enabled},
        {"authctrlr", "authorizeremotestart", &c.AuthCtrlr.AuthorizeRemoteStart},
    };
    for (const Case &k : cases) {
        // Both values are tried, so a flag cannot pass just because its default happens to be the
        // expected one.
        for (int on : {1, 0}) {
            k.value->boolValue = on;
            EXPECT_EQ(client.deviceModelBool(k.component, k.variable), on == 1) << k.component << "." << k.variable;
        }
    }
    // An unknown variable and a null component read as false, so the caller cannot tell them from
    // a flag that is off.
    EXPECT_FALSE(client.deviceModelBool("TxCtrlr", "NoSuchVariable"));
    EXPECT_FALSE(client.deviceModelBool(nullptr, "Enabled"));
    // the parts still to come answer as a missing client would
    EXPECT_EQ(client.connector_PlugOrUnplug(1), 0);
    EXPECT_EQ(client.Get_Offlink_meterValue_Cnt(), 0);
    c.setDefaults();
}
