// GetVariables, SetVariables and base reports against the pile's device
// model and a real component file in a temporary working tree.
#include "CDb.h"
#include "CIniRW.h"
#include "COcpp201DeviceModelRequests.h"
#include "COcpp201Monitoring.h"
#include "Ocpp201Components.h"
#include "Ocpp201ReportWalk.h"
#include "Ocpp201VariableRows.h"
#include "Ocpp201VariableTable.h"
#include "TempWorkTree.h"
#include "records/SysPileParam.h"
#include "json/CJsonObject.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using DM = COcpp201DeviceModelRequests;

// Exercises pile 0's variable requests, base reports and monitor checks by calling their static
// functions directly, without a link or threads. Each test prepares the record, sends JSON through
// get() or set(), or queues a report with baseReport() and drains it with takeReport(); it then
// compares the answers, the record and this file. The record, the gun count and the report queue
// are globals, so the fixture resets them around each test. setDefaults() followed by load() plays
// the next start of the pile. The last tests register extra variables at run time and send them
// through the same steps.
const QString kDevice = QStringLiteral("../setting/ocpp_component201_DC.ini");

// Gives each test a fresh working tree and a known state of pile 0 with one gun. Tests that need
// another number of EVSEs change Qun_Cnt themselves before they send a request.
class DeviceModelRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because load() reads the component file from this tree.
        tree = std::make_unique<testsupport::TempWorkTree>();
        g_SYS_pileparam[0].Qun_Cnt = 1;
        g_SYS_pileparam[0].SYS_officetime = 0;
        // Built-in values first, then the file over them: an entry the file does not hold keeps
        // its built-in value. In the reverse order the defaults would wipe out what was loaded.
        dm().setDefaults();
        load();
        DM::clearNotifyReportQueue(0);
    }
    // The globals are put back as well as the tree, since other tests in the same program see the
    // same pile record, gun count and queue.
    void TearDown() override
    {
        DM::clearNotifyReportQueue(0);
        dm().setDefaults();
        g_SYS_pileparam[0].Qun_Cnt = 0;
        tree.reset();
    }
    // A reference to the live record of pile 0, so a test's assignments are what the request
    // functions see, with no copy to write back.
    static _OCPP201_CV_Component_DataType &dm() { return ocpp20_Components[0]; }
    static void load() { CIniRW().IniFileRead(kDevice, QString(), QString(), nullptr); }
    // Reads the file itself and not the record, which is how the tests tell a saved value from one
    // merely held in memory. The part before the slash is the section, and the dots belong to the
    // key: "TxCtrlr/TxCtrlr.TxStartPoint.value" is looked up in section TxCtrlr. A missing key
    // gives an empty string.
    QString fileValue(const QString &key) const
    {
        QSettings s(tree->path(kDevice), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        return s.value(key).toString();
    }
    // Takes one item or several joined with commas. The answer is kept per pile, then encoded and
    // parsed again, so a check on the returned array covers the judging of the items and the
    // encoder together.
    static QJsonArray get(const QByteArray &items)
    {
        DM::answerGetVariables(0, ocpp::CJsonObject("{\"getVariableData\":[" + items.toStdString() + "]}"));
        const QByteArray out = DM::encodeJson28(DM::getVariableResultList(0));
        return QJsonDocument::fromJson(out).object().value("getVariableResult").toArray();
    }
    // The counterpart of get() for writing. Accepted items change the record and the component
    // file, so later calls in the same test build on earlier ones.
    static QJsonArray set(const QByteArray &items)
    {
        DM::answerSetVariables(0, ocpp::CJsonObject("{\"setVariableData\":[" + items.toStdString() + "]}"));
        const QByteArray out = DM::encodeJson57(DM::setVariableResults(0));
        return QJsonDocument::fromJson(out).object().value("setVariableResult").toArray();
    }
    // The requests of the queued report, oldest first, as JSON.
    static std::vector<QJsonObject> takeReport()
    {
        // Takes requests until none is left, which also empties the queue: the next full or
        // configuration report is refused while anything is still in it. Each request is encoded
        // with the gun count of this moment, so the count must stay as it was when the report was
        // queued.
        std::vector<QJsonObject> out;
        while (auto r = DM::takeNotifyReport(0))
            out.push_back(QJsonDocument::fromJson(DM::encodeJson40(*r, g_SYS_pileparam[0].Qun_Cnt)).object());
        return out;
    }
    // Fills in the request directly instead of parsing JSON, so ids and report kinds outside the
    // normal range can be tried too. An accepted report is already in the queue when this returns.
    static uint8_t baseReport(int requestId, int base)
    {
        _OCPP201_CMD17_GetBaseReportRequest r;
        r.requestId = requestId;
        r.reportBase = base;
        return DM::judgeBaseReport(0, r);
    }

    std::unique_ptr<testsupport::TempWorkTree> tree;
};

// Builds one request item. EVSE -1 leaves "evse" out while 0 is sent as id 0, so both forms can be
// tested. An empty instance or attribute is left out, but an empty component or variable name is
// sent as it is.
QByteArray item(const char *component, int evse, const char *variable, const char *instance = "",
                const char *attribute = "")
{
    QJsonObject c{{"name", component}};
    if (evse >= 0)
        c.insert("evse", QJsonObject{{"id", evse}});
    QJsonObject v{{"name", variable}};
    if (*instance)
        v.insert("instance", instance);
    QJsonObject o{{"component", c}, {"variable", v}};
    if (*attribute)
        o.insert("attributeType", attribute);
    // Returned as text, so that several items can be joined with commas inside the array that
    // get() builds.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Extends the item from item() by its value. The value is a byte array so that long ones, such as
// 512 characters, can be made in place; it goes in as UTF-8 even when empty.
QByteArray setItem(const char *component, int evse, const char *variable, const char *instance, const char *attribute,
                   const QByteArray &value)
{
    QJsonObject o = QJsonDocument::fromJson(item(component, evse, variable, instance, attribute)).object();
    o.insert("attributeValue", QString::fromUtf8(value));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// One gun is set, so EVSE 1 exists and EVSE 2 does not. Every case is sent alone, and both the
// judgement and the echo of the names are checked.
TEST_F(DeviceModelRequests, GetVariablesTable)
{
    // The texts differ from one another, so an answer shows which place of the record it came
    // from.
    ocpp201SetText(dm().General.PhaseRotation, "RST");
    ocpp201SetText(dm().SecurityCtrlr.BasicAuthPassword, "Kv8-basicAuthSecret");
    // Instances of NtpServerUri count from 1 in requests while the array counts from 0: instance
    // "1" reads this place.
    ocpp201SetText(dm().ClockCtrlr.NtpServerUri[0], "ntp0.example.org");
    ocpp201SetText(dm().ClockCtrlr.TimeOffset, "+01:00");
    ocpp201SetText(dm().ClockCtrlr.TimeOffset_NextTransition, "+02:00");
    // This array is indexed by the EVSE id itself, so the text is found with EVSE 1 and not with
    // EVSE 0 or without one.
    ocpp201SetText(dm().ISO15118Ctrlr.SeccId[1], "SECC-1");
    // Option number 0 is answered as the text "Available".
    dm().EVSE[1].AvailabilityState.intValue = 0;

    struct Case {
        QByteArray item;
        const char *status;
        const char *value;
        const char *attributeType; // echoed; nullptr: none
    };
    // Names match in any letter case. PhaseRotation is answered even for an unknown component when
    // an EVSE is named, but another variable of that component is UnknownComponent.
    // HeartbeatInterval serves MinSet and not MaxSet. NtpServerUri takes instances 1 to 5, so "0",
    // "6" and "x" are rejected. FieldLength needs a message and a field, as in
    // "<BootNotification>.x". The password is rejected with or without an attribute type, and
    // LimitChangeSignificance is written with three decimals.
    const Case cases[] = {
        {item("evse", 1, "availabilitystate"), "Accepted", "Available", nullptr},
        {item("EVSE", 2, "AvailabilityState"), "Rejected", "", nullptr},
        {item("EVSE", -1, "AvailabilityState"), "Rejected", "", nullptr},
        {item("NoSuchCtrlr", 1, "PhaseRotation"), "Accepted", "RST", nullptr},
        {item("NoSuchCtrlr", 1, "Enabled"), "UnknownComponent", "", nullptr},
        {item("OCPPCommCtrlr", -1, "HeartbeatInterval", "", "MinSet"), "Accepted", "1", "MinSet"},
        {item("OCPPCommCtrlr", -1, "HeartbeatInterval", "", "MaxSet"), "NotSupportedAttributeType", "", "MaxSet"},
        {item("OCPPCommCtrlr", -1, "NoSuchVariable"), "UnknownVariable", "", nullptr},
        {item("SecurityCtrlr", -1, "BasicAuthPassword"), "Rejected", "", nullptr},
        {item("SecurityCtrlr", -1, "BasicAuthPassword", "", "Actual"), "Rejected", "", "Actual"},
        {item("ClockCtrlr", -1, "NtpServerUri", "1"), "Accepted", "ntp0.example.org", nullptr},
        {item("ClockCtrlr", -1, "NtpServerUri", "0"), "Rejected", "", nullptr},
        {item("ClockCtrlr", -1, "NtpServerUri", "6"), "Rejected", "", nullptr},
        {item("ClockCtrlr", -1, "NtpServerUri", "x"), "Rejected", "", nullptr},
        {item("OCPPCommCtrlr", -1, "FieldLength", "<BootNotification>.x"), "Accepted", "-1", nullptr},
        {item("OCPPCommCtrlr", -1, "FieldLength", "<BootNotification>"), "Rejected", "", nullptr},
        {item("OCPPCommCtrlr", -1, "MessageAttemptInterval", "Default"), "Rejected", "", nullptr},
        {item("ClockCtrlr", -1, "TimeOffset", "NextTransition"), "Accepted", "+01:00", nullptr},
        {item("ISO15118Ctrlr", -1, "SeccId"), "Rejected", "", nullptr},
        {item("ISO15118Ctrlr", 0, "SeccId"), "Rejected", "", nullptr},
        {item("ISO15118Ctrlr", 1, "SeccId"), "Accepted", "SECC-1", nullptr},
        {item("ClockCtrlr", -1, "DateTime", "", "Target"), "NotSupportedAttributeType", "", "Target"},
        {item("SmartChargingCtrlr", -1, "LimitChangeSignificance"), "Accepted", "5.000", nullptr},
        // a name a component of the EVSEs lacks: Rejected unless one of the pile's EVSEs is named
        {item("EVSE", 2, "NoSuchVariable"), "Rejected", "", nullptr},
        {item("Connector", -1, "NoSuchVariable"), "Rejected", "", nullptr},
        {item("ChargingStation", 0, "NoSuchVariable"), "Rejected", "", nullptr},
        {item("ChargingStation", 1, "NoSuchVariable"), "UnknownVariable", "", nullptr},
        {item("ChargingStation", 2, "AllowNewSessionsPendingFirmwareUpdate"), "Accepted", "false", nullptr},
        {item("ISO15118Ctrlr", -1, "NoSuchVariable"), "UnknownVariable", "", nullptr},
    };
    for (const Case &c : cases) {
        const QJsonArray results = get(c.item);
        ASSERT_EQ(results.size(), 1) << c.item.constData();
        const QJsonObject r = results.at(0).toObject();
        // The request item is parsed again to serve as the expected echo; names must come back
        // spelled as sent, "evse" and not "EVSE".
        const QJsonObject in = QJsonDocument::fromJson(c.item).object();
        EXPECT_EQ(r.value("attributeStatus").toString(), c.status) << c.item.constData();
        // A missing field reads as an empty string, so "" in the table stands for both an absent
        // and an empty value. The attribute type below is compared in the same way.
        EXPECT_EQ(r.value("attributeValue").toString(), c.value) << c.item.constData();
        EXPECT_EQ(r.value("attributeType").toString(), c.attributeType ? c.attributeType : "") << c.item.constData();
        // names and instance echoed as received
        EXPECT_EQ(r.value("component").toObject().value("name"), in.value("component").toObject().value("name"));
        EXPECT_EQ(r.value("variable").toObject(), in.value("variable").toObject()) << c.item.constData();
        // A missing id becomes -1. Both -1 and 0 expect no "evse" in the answer; only a positive
        // id is echoed, so a request with id 0 comes back without it.
        const int evse = in.value("component").toObject().value("evse").toObject().value("id").toInt(-1);
        EXPECT_EQ(r.value("component").toObject().value("evse").toObject(),
                  (evse > 0 ? QJsonObject{{"id", evse}} : QJsonObject()))
            << c.item.constData();
    }

    // ClockCtrlr DateTime: the current local time, kept in the device model
    const QJsonObject now = get(item("ClockCtrlr", -1, "DateTime")).at(0).toObject();
    EXPECT_EQ(now.value("attributeStatus").toString(), "Accepted");
    // Nineteen characters are a date and a time without fraction or zone, as in
    // 2027-03-28T01:00:00.
    EXPECT_EQ(now.value("attributeValue").toString().size(), 19);
    // Reading DateTime has a side effect: the text that was answered is also stored in the record.
    EXPECT_EQ(ocpp201Text(dm().ClockCtrlr.DateTime), now.value("attributeValue").toString().toUtf8());
}

TEST_F(DeviceModelRequests, GetVariablesAnswersEveryItemUpToTen)
{
    // Two more than the limit. The surplus items get no result at all, not a rejected one, so the
    // sender can tell by the count.
    QByteArrayList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << item("OCPPCommCtrlr", -1, "HeartbeatInterval");
    EXPECT_EQ(get(twelve.join(',')).size(), 10);

    // an item without a variable or a component name is answered, and so are the later ones
    const QJsonArray r = get(item("TxCtrlr", -1, "TxStartPoint") + "," + item("TxCtrlr", -1, "") + ","
                             + item("", -1, "Enabled") + "," + item("TxCtrlr", -1, "StopTxOnInvalidId"));
    // The indexing below depends on this count; it also shows that an item with an empty name
    // neither ends the list nor drops out of it.
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r.at(0).toObject().value("attributeStatus").toString(), "Accepted");
    // An empty name is treated like an unknown one, and each is blamed on the part that is empty:
    // first the variable, then the component.
    EXPECT_EQ(r.at(1).toObject().value("attributeStatus").toString(), "UnknownVariable");
    EXPECT_EQ(r.at(2).toObject().value("attributeStatus").toString(), "UnknownComponent");
    EXPECT_EQ(r.at(3).toObject().value("attributeStatus").toString(), "Accepted");
}

// The cases run from top to bottom on the same record and file, so some prepare others. Moving a
// case can change what a later one should expect.
TEST_F(DeviceModelRequests, SetVariablesTableReadBackFromTheFile)
{
    // EVSE 2 can then be written, while EVSE 3 is beyond the gun count and is rejected.
    g_SYS_pileparam[0].Qun_Cnt = 2;
    // With both limits off, the rejection of the 512-character time zone below cannot come from a
    // configured length.
    dm().ClockCtrlr.TimeZone.maxSetValue = -1; // no length limit set
    dm().ClockCtrlr.TimeZone.minSetValue = -1;
    struct Case {
        QByteArray item;
        const char *status;
        const char *key; // component-file key written; nullptr: none
        const char *file; // its value afterwards; nullptr: as before the request
    };
    // Declared ahead of the table because one case keeps a pointer to these bytes; a temporary
    // would be gone by the time the loop reads it.
    const QByteArray text20(20, 'm');
    // Booleans are accepted in any letter case and saved in lower case, and an empty one counts as
    // false; an empty integer is rejected. Option texts are matched exactly: "FIFO" is saved as
    // its number 2, "lfu" is rejected. MaxSet 20 on the fallback message makes the next case with
    // 21 characters fail and the one with 20 pass. NtpServerUri instance "5" is saved under
    // NtpServerUri_4, one lower as in the array. EVSE 2 has its file entry under ChargingStation,
    // with the number written as 02.
    const Case cases[] = {
        {setItem("AuthCtrlr", -1, "LocalPreAuthorize", "", "", "TRUE"), "Accepted",
         "AuthCtrlr/AuthCtrlr.LocalPreAuthorize.value", "true"},
        {setItem("authctrlr", -1, "localpreauthorize", "", "", "false"), "Accepted",
         "AuthCtrlr/AuthCtrlr.LocalPreAuthorize.value", "false"},
        {setItem("AuthCtrlr", -1, "LocalPreAuthorize", "", "", "True"), "Accepted",
         "AuthCtrlr/AuthCtrlr.LocalPreAuthorize.value", "true"},
        {setItem("AuthCtrlr", -1, "LocalPreAuthorize", "", "", ""), "Accepted",
         "AuthCtrlr/AuthCtrlr.LocalPreAuthorize.value", "false"},
        {setItem("AuthCtrlr", -1, "LocalPreAuthorize", "", "", "yes"), "Rejected",
         "AuthCtrlr/AuthCtrlr.LocalPreAuthorize.value", nullptr},
        {setItem("ClockCtrlr", -1, "TimeZone", "", "", "Europe/Berlin"), "Accepted",
         "ClockCtrlr/ClockCtrlr.TimeZone.value", "Europe/Berlin"},
        {setItem("ClockCtrlr", -1, "TimeZone", "", "", QByteArray(512, 'z')), "Rejected",
         "ClockCtrlr/ClockCtrlr.TimeZone.value", nullptr},
        {setItem("TariffCostCtrlr", -1, "TariffFallbackMessage", "", "MaxSet", "20"), "Accepted", nullptr, nullptr},
        {setItem("TariffCostCtrlr", -1, "TariffFallbackMessage", "", "", text20 + "x"), "Rejected",
         "TariffCostCtrlr/TariffCostCtrlr.TariffFallbackMessage.value", nullptr},
        {setItem("TariffCostCtrlr", -1, "TariffFallbackMessage", "", "", text20), "Accepted",
         "TariffCostCtrlr/TariffCostCtrlr.TariffFallbackMessage.value", text20.constData()},
        {setItem("SmartChargingCtrlr", -1, "LimitChangeSignificance", "", "", "0.5"), "Accepted",
         "SmartChargingCtrlr/SmartChargingCtrlr.LimitChangeSignificance.value", "0.5"},
        {setItem("SmartChargingCtrlr", -1, "LimitChangeSignificance", "", "", "5"), "Rejected",
         "SmartChargingCtrlr/SmartChargingCtrlr.LimitChangeSignificance.value", nullptr},
        {setItem("OCPPCommCtrlr", -1, "OfflineThreshold", "", "", "12ab"), "Rejected",
         "OCPPCommCtrlr/OCPPCommCtrlr.OfflineThreshold.value", nullptr},
        {setItem("OCPPCommCtrlr", -1, "OfflineThreshold", "", "", ""), "Rejected",
         "OCPPCommCtrlr/OCPPCommCtrlr.OfflineThreshold.value", nullptr},
        {setItem("OCPPCommCtrlr", -1, "HeartbeatInterval", "", "MaxSet", "100"), "NotSupportedAttributeType", nullptr,
         nullptr},
        {setItem("ClockCtrlr", -1, "NtpServerUri", "5", "", "ntp5.example.org"), "Accepted",
         "ClockCtrlr/ClockCtrlr.NtpServerUri_4.value", "ntp5.example.org"},
        {setItem("ClockCtrlr", -1, "NtpServerUri", "6", "", "ntp6.example.org"), "Rejected", nullptr, nullptr},
        {setItem("OCPPCommCtrlr", -1, "MessageAttempts", "transactionevent", "", "7"), "Accepted",
         "OCPPCommCtrlr/OCPPCommCtrlr.MessageAttemptsTransactionEvent.value", "7"},
        {setItem("OCPPCommCtrlr", -1, "MessageAttempts", "", "", "8"), "Rejected",
         "OCPPCommCtrlr/OCPPCommCtrlr.MessageAttemptsTransactionEvent.value", nullptr},
        {setItem("AuthCacheCtrlr", -1, "Policy", "", "", "FIFO"), "Accepted",
         "AuthCacheCtrlr/AuthCacheCtrlr.Policy.value", "2"},
        {setItem("AuthCacheCtrlr", -1, "Policy", "", "", "lfu"), "Rejected",
         "AuthCacheCtrlr/AuthCacheCtrlr.Policy.value", nullptr},
        {setItem("ISO15118Ctrlr", -1, "SeccId", "", "", "SECC"), "Rejected", nullptr, nullptr},
        {setItem("ISO15118Ctrlr", 3, "SeccId", "", "", "SECC"), "Rejected", nullptr, nullptr},
        {setItem("ClockCtrlr", -1, "NextTimeOffsetTransitionDateTime", "", "", "2027-03-28T01:00:00.000Z"), "Accepted",
         "ClockCtrlr/ClockCtrlr.NextTimeOffsetTransitionDateTime.value", "2027-03-28T01:00:00.000Z"},
        {setItem("ClockCtrlr", -1, "NextTimeOffsetTransitionDateTime", "", "", "2027-10-31T01:00:00Z"), "Rejected",
         "ClockCtrlr/ClockCtrlr.NextTimeOffsetTransitionDateTime.value", nullptr},
        {setItem("Connector", 1, "AvailabilityState", "", "", "Available"), "UnknownVariable", nullptr, nullptr},
        {setItem("EVSE", 1, "AvailabilityState", "", "", "Available"), "Rejected", nullptr, nullptr},
        {setItem("EVSE", 2, "ISO15118EvseId", "", "", "DE*ABC*E0002"), "Accepted",
         "ChargingStation/ChargingStation.EVSE_02.ISO15118EvseId.value", "DE*ABC*E0002"},
        {setItem("ClockCtrlr", -1, "NtpServerUri", "3", "", "ntp3.example.org"), "Accepted",
         "ClockCtrlr/ClockCtrlr.NtpServerUri_2.value", "ntp3.example.org"},
        {setItem("TxCtrlr", -1, "TxStartPoint", "", "", "EVConnected,Authorized"), "Accepted",
         "TxCtrlr/TxCtrlr.TxStartPoint.value", "EVConnected,Authorized"},
    };
    for (const Case &c : cases) {
        // Read before the request, because a rejected item must leave whatever the file held,
        // including the result of an earlier case.
        const QString before = c.key ? fileValue(c.key) : QString();
        const QJsonArray results = set(c.item);
        ASSERT_EQ(results.size(), 1) << c.item.constData();
        const QJsonObject r = results.at(0).toObject();
        const QJsonObject in = QJsonDocument::fromJson(c.item).object();
        EXPECT_EQ(r.value("attributeStatus").toString(), c.status) << c.item.constData();
        EXPECT_EQ(r.value("component").toObject().value("name"), in.value("component").toObject().value("name"));
        EXPECT_EQ(r.value("variable").toObject(), in.value("variable").toObject()) << c.item.constData();
        if (c.key) {
            // Without an expected text the value must equal the one from before the request. Cases
            // without a key skip this, since they have no single entry to look at.
            EXPECT_EQ(fileValue(c.key), c.file ? QString::fromUtf8(c.file) : before) << c.item.constData();
        }
    }
    // "lfu" came after "FIFO", so the 2 stored by the accepted case must still be there.
    EXPECT_EQ(int(dm().AuthCacheCtrlr.Policy.intValue), 2) << "an unknown option text leaves the number";
    // The case with instance "6" has no key of its own to compare, so the whole file is searched
    // for its text.
    EXPECT_FALSE(tree->readFile(kDevice).contains("ntp6")) << "nothing of a rejected item is saved";

    // the new values are answered, and again after the next start
    for (int pass = 0; pass < 2; ++pass) {
        const QJsonArray r = get(item("EVSE", 2, "ISO15118EvseId") + "," + item("ClockCtrlr", -1, "NtpServerUri", "3")
                                 + "," + item("TxCtrlr", -1, "TxStartPoint") + ","
                                 + item("SmartChargingCtrlr", -1, "LimitChangeSignificance"));
        // The four items of one request are answered in the order they were sent, which the
        // indexes below rely on.
        ASSERT_EQ(r.size(), 4);
        EXPECT_EQ(r.at(0).toObject().value("attributeValue").toString(), "DE*ABC*E0002") << "pass " << pass;
        EXPECT_EQ(r.at(1).toObject().value("attributeValue").toString(), "ntp3.example.org") << "pass " << pass;
        EXPECT_EQ(r.at(2).toObject().value("attributeValue").toString(), "EVConnected,Authorized") << "pass " << pass;
        // The file keeps the text as it was sent, "0.5", while the answer is formatted with three
        // decimals. The number must survive being saved and loaded in between.
        EXPECT_EQ(r.at(3).toObject().value("attributeValue").toString(), "0.500") << "pass " << pass;
        // Ends the first pass by dropping everything in memory and loading again, so the second
        // pass can find the values only if they were saved.
        dm().setDefaults();
        load();
    }
}

TEST_F(DeviceModelRequests, SetVariablesAnswersEveryItemUpToThirty)
{
    // Values 0 to 34 in order, so the number left in the record tells which item was the last to
    // be applied.
    QByteArrayList items;
    for (int i = 0; i < 35; ++i)
        items << setItem("OCPPCommCtrlr", -1, "OfflineThreshold", "", "", QByteArray::number(i));
    // Thirty results for 35 items. The thirtieth item carries 29, because counting starts at 0,
    // and that is what the next check expects to find.
    EXPECT_EQ(set(items.join(',')).size(), 30);
    EXPECT_EQ(int(dm().OCPPCommCtrlr.OfflineThreshold.intValue), 29) << "items after the thirtieth are not applied";

    // The third item has no variable name. It must get its own result, and the fourth must still
    // be carried out.
    const QJsonArray r = set(setItem("TxCtrlr", -1, "EVConnectionTimeOut", "", "", "60") + ","
                             + setItem("TxCtrlr", -1, "MaxEnergyOnInvalidId", "", "", "500") + ","
                             + setItem("TxCtrlr", -1, "", "", "", "1") + ","
                             + setItem("TxCtrlr", -1, "StopTxOnInvalidId", "", "", "true"));
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r.at(2).toObject().value("attributeStatus").toString(), "UnknownVariable");
    EXPECT_EQ(r.at(3).toObject().value("attributeStatus").toString(), "Accepted");
    // Looks in the record, since a status alone would not show that the item after the unusable
    // one had been applied.
    EXPECT_EQ(int(dm().TxCtrlr.StopTxOnInvalidId.boolValue), 1);
}

TEST_F(DeviceModelRequests, BasicAuthPasswordIsKeptSecret)
{
    // Both streams are captured around all three requests, so logging of an accepted, a refused or
    // a read password would show up in the output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const QJsonArray r = set(setItem("SecurityCtrlr", -1, "BasicAuthPassword", "", "", "Kv8-basicAuthSecret"));
    // Three characters, sent after the good password: the refusal must not disturb the stored one,
    // which the reload further down confirms.
    const QJsonArray tooShort = set(setItem("SecurityCtrlr", -1, "BasicAuthPassword", "", "", "Kv8"));
    const QJsonArray asked = get(item("SecurityCtrlr", -1, "BasicAuthPassword"));
    // Ends the captures before any check runs; a failing check prints to the same streams and
    // would otherwise be captured with the rest.
    std::string output = testing::internal::GetCapturedStdout();
    output += testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.at(0).toObject().value("attributeStatus").toString(), "RebootRequired");
    EXPECT_EQ(tooShort.at(0).toObject().value("attributeStatus").toString(), "Rejected") << "shorter than MinSet";
    EXPECT_EQ(asked.at(0).toObject().value("attributeStatus").toString(), "Rejected");
    // The file entry holds an encoded form, recognised by its prefix, in place of the text that
    // was sent.
    EXPECT_TRUE(fileValue("SecurityCtrlr/SecurityCtrlr.BasicAuthPassword.value").startsWith("enc:v1:"));
    EXPECT_EQ(output.find("Kv8"), std::string::npos) << output;
    // Goes through the tree including its subfolders, so that a copy left in some other file, such
    // as a log or a backup, is found as well.
    QDirIterator it(tree->path(".."), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // A file that cannot be opened would read as empty and pass the search without having been
        // looked at.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("Kv8-basicAuthSecret")) << f.fileName().toStdString();
    }
    // After the defaults have replaced the password in memory, it can come only from the file;
    // this shows that the encoded entry is turned back into the original text on loading.
    dm().setDefaults();
    load();
    EXPECT_EQ(ocpp201Text(dm().SecurityCtrlr.BasicAuthPassword), QByteArray("Kv8-basicAuthSecret"));

    // a MaxSet write is a limit, not the password
    EXPECT_EQ(set(setItem("SecurityCtrlr", -1, "BasicAuthPassword", "", "MaxSet", "40"))
                  .at(0)
                  .toObject()
                  .value("attributeStatus")
                  .toString(),
              "Accepted");
}

namespace {

// The walk as the reports lay it down: "C" rows belong to both reports, "N"
// to the full one only; "E" repeats the row for each EVSE, variables then
// instances. ConnectedEV is added by the test (its rows depend on the texts).
const char *const kWalk[] = {
    "C|AlignedDataCtrlr|Enabled,Measurands,Interval,SendDuringIdle,TxEndedMeasurands,TxEndedInterval|",
    "N|AlignedDataCtrlr|Available,SignReadings|",
    "C|AuthCacheCtrlr|Enabled,LifeTime,Policy,DisablePostAuthorize|",
    "N|AuthCacheCtrlr|Available,Storage|",
    // one entry in two pieces
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
    "C|AuthCtrlr|Enabled,OfflineTxForUnknownIdEnabled,LocalAuthorizeOffline,LocalPreAuthorize,MasterPassGroupId,"
    "DisableRemoteAuthorization|",
    "N|AuthCtrlr|AdditionalInfoItemsPerMessage,AuthorizeRemoteStart|",
    "C|ChargingStation|AllowNewSessionsPendingFirmwareUpdate|",
    "CE|EVSE|ISO15118EvseId|",
    "NE|ChargingStation|Available,AvailabilityState,AllowReset,ConnectorType,SupplyPhases,Power|",
    "C|ClockCtrlr|NtpSource|",
    "C|ClockCtrlr|NtpServerUri|0;1;2;3;4",
    "C|ClockCtrlr|TimeOffset,NextTimeOffsetTransitionDateTime|",
    "C|ClockCtrlr|TimeOffset|NextTransition",
    "C|ClockCtrlr|TimeSource,TimeZone,TimeAdjustmentReportingThreshold|",
    "N|ClockCtrlr|DateTime|",
    "ConnectedEV",
    "N|CustomizationCtrlr|CustomImplementationEnabled|",
    "N|DeviceDataCtrlr|ItemsPerMessage|GetReport;GetVariables;SetVariables",
    "N|DeviceDataCtrlr|BytesPerMessage|GetReport;GetVariables;SetVariables",
    "N|DeviceDataCtrlr|ConfigurationValueSize,ReportingValueSize|",
    "C|DisplayMessageCtrlr|Enabled|",
    "N|DisplayMessageCtrlr|Available,DisplayMessages,SupportedFormats,SupportedPriorities|",
    "C|ISO15118Ctrlr|CentralContractValidationAllowed,ContractValidationOffline,V2GCertificateInstallationEnabled,"
    "ContractCertificateInstallationEnabled,RequestMeteringReceipt|",
    "CE|ISO15118Ctrlr|SeccId,CountryName,OrganizationName|",
    "N|ISO15118Ctrlr|PnCEnabled|",
    "C|LocalAuthListCtrlr|Enabled,DisablePostAuthorize|",
    "N|LocalAuthListCtrlr|Entries,Available,ItemsPerMessage,BytesPerMessage,Storage,SupportsExpiryDateTime|",
    "C|MonitoringCtrlr|Enabled,Available,OfflineQueuingSeverity|",
    "N|MonitoringCtrlr|ItemsPerMessage|ClearVariableMonitoring;SetVariableMonitoring",
    "N|MonitoringCtrlr|BytesPerMessage|ClearVariableMonitoring;SetVariableMonitoring",
    "N|MonitoringCtrlr|ActiveMonitoringBase,ActiveMonitoringLevel|",
    "C|OCPPCommCtrlr|HeartbeatInterval,NetworkConfigurationPriority,NetworkProfileConnectionAttempts,OfflineThreshold,"
    "QueueAllMessages|",
    "C|OCPPCommCtrlr|MessageAttempts,MessageAttemptInterval|TransactionEvent",
    "C|OCPPCommCtrlr|WebSocketPingInterval,ResetRetries,PublicKeyWithSignedMeterValue,RetryBackOffRepeatTimes,"
    "RetryBackOffRandomRange,RetryBackOffWaitMinimum|",
    "N|OCPPCommCtrlr|ActiveNetworkProfile|",
    "N|OCPPCommCtrlr|MessageTimeout|Default",
    "N|OCPPCommCtrlr|FileTransferProtocols,UnlockOnEVSideDisconnect|",
    "C|ReservationCtrlr|Enabled,Available|",
    "N|ReservationCtrlr|NonEvseSpecific|",
    "C|SampledDataCtrlr|Enabled,TxEndedMeasurands,TxEndedInterval,TxStartedMeasurands,TxUpdatedMeasurands,"
    "TxUpdatedInterval,RegisterValuesWithoutPhases|",
    "N|SampledDataCtrlr|Available,SignReadings|",
    "C|SecurityCtrlr|Identity,OrganizationName,CertSigningWaitMinimum,CertSigningRepeatTimes|",
    "N|SecurityCtrlr|CertificateEntries,SecurityProfile,AdditionalRootCertificateCheck,MaxCertificateChainSize|",
    "C|SmartChargingCtrlr|Enabled,Available,NotifyChargingLimitWithSchedules,LimitChangeSignificance|",
    "N|SmartChargingCtrlr|ACPhaseSwitchingSupported,ProfileStackLevel,RateUnit,PeriodsPerSchedule,"
    "ExternalControlSignalsEnabled,Phases3to1|",
    "N|SmartChargingCtrlr|Entries|ChargingProfiles",
    "C|TariffCostCtrlr|Enabled|Tariff",
    "C|TariffCostCtrlr|TariffFallbackMessage|",
    "C|TariffCostCtrlr|Enabled|Cost",
    "C|TariffCostCtrlr|TotalCostFallbackMessage,Currency|",
    "N|TariffCostCtrlr|Available|Tariff;Cost",
    "C|TxCtrlr|EVConnectionTimeOut,StopTxOnEVSideDisconnect,TxBeforeAcceptedEnabled,TxStartPoint,TxStopPoint,"
    "MaxEnergyOnInvalidId,StopTxOnInvalidId|",
};

// One line of text per reported variable, such as "ClockCtrlr NtpServerUri [0] @0". An empty
// instance leaves the brackets empty and 0 stands for no EVSE. Expected and reported lists both go
// through here, so they can be compared as plain strings.
QString entry(const QString &component, const QString &variable, const QString &instance, int evse)
{
    return QStringLiteral("%1 %2 [%3] @%4").arg(component, variable, instance).arg(evse);
}

// EVSE 1 lists two protocols, EVSE 2 none.
QStringList goldenWalk(bool full, int guns)
{
    // Expands the table into the expected list. The order of the result matters, because the test
    // compares it position by position.
    QStringList out;
    for (const char *line : kWalk) {
        // Gives four fields: kind, component, variables and instances. The closing bar of a line
        // without instances yields an empty fourth field, so at(3) is valid; the bare ConnectedEV
        // line has one field and must be dealt with before the others are touched.
        const QStringList f = QString::fromLatin1(line).split(QLatin1Char('|'));
        if (f.at(0) == QLatin1String("ConnectedEV")) {
            // Rows of a connected vehicle belong to the full report and are left out of the
            // configuration one.
            if (!full)
                continue;
            // For two guns this gives protocols 0 and 1 and then ProtocolAgreed for EVSE 1,
            // followed by ProtocolAgreed alone for EVSE 2. No guns give no lines.
            for (int k = 1; k <= guns; ++k) {
                if (k == 1)
                    out << entry("ConnectedEV", "ProtocolSupportedByEV", "0", 1)
                        << entry("ConnectedEV", "ProtocolSupportedByEV", "1", 1);
                out << entry("ConnectedEV", "ProtocolAgreed", "", k);
            }
            continue;
        }
        if (!full && f.at(0).startsWith(QLatin1Char('N')))
            continue;
        const bool perEvse = f.at(0).endsWith(QLatin1Char('E'));
        // A line without instances still needs one turn of the inner loop, so an empty instance
        // takes the place of the list.
        const QStringList instances = f.at(3).isEmpty() ? QStringList{QString()} : f.at(3).split(QLatin1Char(';'));
        // A row for each EVSE runs from 1 to the gun count and vanishes with no guns; any other
        // row runs once with 0. The EVSE is the outermost loop: with two guns,
        // "SeccId,CountryName,OrganizationName" gives all three names for EVSE 1 and then all
        // three for EVSE 2.
        for (int k = perEvse ? 1 : 0; k <= (perEvse ? guns : 0); ++k)
            for (const QString &v : f.at(2).split(QLatin1Char(',')))
                for (const QString &i : instances)
                    out << entry(f.at(1), v, i, k);
    }
    return out;
}

// Joins the parts of a report back into one list, without regard to where one request ends and the
// next begins. A missing instance becomes empty and a missing EVSE 0, the same as in the expected
// list.
QStringList entriesOf(const std::vector<QJsonObject> &report)
{
    QStringList out;
    for (const QJsonObject &r : report)
        for (const QJsonValue d : r.value("reportData").toArray()) {
            const QJsonObject c = d.toObject().value("component").toObject();
            const QJsonObject v = d.toObject().value("variable").toObject();
            out << entry(c.value("name").toString(), v.value("name").toString(), v.value("instance").toString(),
                         c.value("evse").toObject().value("id").toInt(0));
        }
    return out;
}

// Returns the first entry with these exact names, or an empty object if there is none. Instance
// and EVSE are not looked at, so it suits variables that appear once in a report.
QJsonObject findEntry(const std::vector<QJsonObject> &report, const QString &component, const QString &variable)
{
    for (const QJsonObject &r : report)
        for (const QJsonValue d : r.value("reportData").toArray())
            if (d.toObject().value("component").toObject().value("name") == component
                && d.toObject().value("variable").toObject().value("name") == variable)
                return d.toObject();
    return QJsonObject();
}

} // namespace

TEST_F(DeviceModelRequests, BaseReportStatusAndQueue)
{
    // Ids below 1 and an unset report kind are refused as not supported, and the check that
    // follows makes sure nothing was queued for them.
    EXPECT_EQ(baseReport(0, REPORT_BASE_FULL), BASE_REPORT_NOT_SUPPORTED);
    EXPECT_EQ(baseReport(-1, REPORT_BASE_CONFIGURATION), BASE_REPORT_NOT_SUPPORTED);
    EXPECT_EQ(baseReport(5, REPORT_BASE_NONE), BASE_REPORT_NOT_SUPPORTED);
    EXPECT_EQ(DM::notifyReportQueueSize(0), 0);

    EXPECT_EQ(baseReport(7, REPORT_BASE_FULL), BASE_REPORT_ACCEPTED);
    const int queued = DM::notifyReportQueueSize(0);
    // More than one request is needed for the checks on numbering and on full parts below to mean
    // anything.
    EXPECT_GT(queued, 1);
    // While a report is waiting, another full or configuration report is rejected and must not add
    // to the queue.
    EXPECT_EQ(baseReport(8, REPORT_BASE_FULL), BASE_REPORT_REJECTED);
    EXPECT_EQ(baseReport(8, REPORT_BASE_CONFIGURATION), BASE_REPORT_REJECTED);
    EXPECT_EQ(DM::notifyReportQueueSize(0), queued);

    // SummaryInventory: only with its switch, and it joins a report still queued
    dm().BaseReportSummary = 0;
    EXPECT_EQ(baseReport(9, REPORT_BASE_SUMMARY), BASE_REPORT_NOT_SUPPORTED);
    dm().BaseReportSummary = 1;
    // Place 0 is the station itself and place 1 is EVSE 1. Live state 1 reads "Occupied"; the
    // stored option is set to 0, so an answer of "Available" for EVSE 1 would betray the wrong
    // source.
    dm().EVSE[0].AvailabilityStateLive.intValue = 0;
    dm().EVSE[1].AvailabilityStateLive.intValue = 1; // the live state, not the stored option
    dm().EVSE[1].AvailabilityState.intValue = 0;
    EXPECT_EQ(baseReport(9, REPORT_BASE_SUMMARY), BASE_REPORT_ACCEPTED);
    // With one gun the summary fits into a single request, added behind those of the first report.
    EXPECT_EQ(DM::notifyReportQueueSize(0), queued + 1);

    // Draining comes before the next request on purpose: the report refused above as id 8 is
    // accepted as soon as the queue is empty.
    const std::vector<QJsonObject> report = takeReport();
    EXPECT_EQ(baseReport(10, REPORT_BASE_FULL), BASE_REPORT_ACCEPTED) << "accepted again once the queue is empty";

    // seqNo counts up; tbc on all but the last of a report
    for (int i = 0; i < queued; ++i) {
        EXPECT_EQ(report[size_t(i)].value("requestId").toInt(), 7);
        EXPECT_EQ(report[size_t(i)].value("seqNo").toInt(), i);
        // Looks only for the key, not its value. The last part of request 7 has it too, since the
        // summary was still queued behind it when it was taken.
        EXPECT_EQ(report[size_t(i)].contains("tbc"), true) << "more follows in the queue";
        // The last part holds what is left over and may be shorter; the parts before it must be
        // filled to ten.
        if (i + 1 < queued) {
            EXPECT_EQ(report[size_t(i)].value("reportData").toArray().size(), 10);
        }
    }
    // one gun: the station and EVSE 1, no second station entry
    const QJsonObject &summary = report.back();
    // The summary keeps its own id and starts its numbering again at 0, although it shares the
    // queue with the first report.
    EXPECT_EQ(summary.value("requestId").toInt(), 9);
    EXPECT_EQ(summary.value("seqNo").toInt(), 0);
    EXPECT_FALSE(summary.contains("tbc"));
    const QJsonArray data = summary.value("reportData").toArray();
    ASSERT_EQ(data.size(), 2);
    EXPECT_FALSE(data.at(0).toObject().value("component").toObject().contains("evse"));
    // The expected object is in parentheses because the preprocessor would otherwise take the
    // comma within the braces as the start of another macro argument.
    EXPECT_EQ(data.at(1).toObject().value("component").toObject().value("evse").toObject(), (QJsonObject{{"id", 1}}));
    // The whole attribute is compared: a summary entry carries the value alone, without mutability
    // or type.
    EXPECT_EQ(data.at(1).toObject().value("variableAttribute").toArray().at(0).toObject(),
              (QJsonObject{{"value", "Occupied"}}));
    EXPECT_EQ(data.at(0).toObject().value("variableAttribute").toArray().at(0).toObject(),
              (QJsonObject{{"value", "Available"}}));
    const QString generatedAt = summary.value("generatedAt").toString();
    // Twenty characters with a Z at the end are UTC time to the second, as in
    // 2027-03-28T01:00:00Z.
    EXPECT_TRUE(generatedAt.endsWith('Z') && generatedAt.size() == 20) << generatedAt.toStdString();
}

TEST_F(DeviceModelRequests, BaseReportWalksInTheirOrder)
{
    // Two guns repeat the rows that belong to each EVSE; none at all must make those rows vanish
    // while the others stay.
    for (int guns : {2, 0}) {
        g_SYS_pileparam[0].Qun_Cnt = uint8_t(guns);
        // Every place is emptied first, so the texts set below are the only protocols the report
        // can find.
        for (Ocpp201Var &p : dm().ConnectedEV[1].ProtocolSupportedByEV)
            ocpp201SetText(p, "");
        for (Ocpp201Var &p : dm().ConnectedEV[2].ProtocolSupportedByEV)
            ocpp201SetText(p, "");
        ocpp201SetText(dm().ConnectedEV[1].ProtocolSupportedByEV[0], "urn:din:70121:2012:MsgDef");
        ocpp201SetText(dm().ConnectedEV[1].ProtocolSupportedByEV[1], "urn:iso:15118:2:2013:MsgDef");
        // Place 2 is empty, so the listing stops there and this text must not appear in the
        // report.
        ocpp201SetText(dm().ConnectedEV[1].ProtocolSupportedByEV[3], "after a gap: not reported");
        for (bool full : {true, false}) {
            ASSERT_EQ(baseReport(3, full ? REPORT_BASE_FULL : REPORT_BASE_CONFIGURATION), BASE_REPORT_ACCEPTED);
            // Taking the report also empties the queue; without that the next turn of the loop
            // would be rejected.
            const std::vector<QJsonObject> report = takeReport();
            const QStringList golden = goldenWalk(full, guns);
            // Compares complete lists, so a missing, an extra or a misplaced entry fails the test.
            EXPECT_EQ(entriesOf(report), golden) << "guns " << guns << (full ? " full" : " configuration");
            // Rounds up to whole requests of ten: 20 entries need 2 and 21 need 3.
            ASSERT_EQ(int(report.size()), (golden.size() + 9) / 10);
            for (size_t i = 0; i < report.size(); ++i) {
                const bool last = i + 1 == report.size();
                EXPECT_EQ(report[i].value("seqNo").toInt(), int(i));
                // A missing "tbc" reads as false here. The next check goes further and requires
                // that the last request leaves the key out altogether, not that it sends false.
                EXPECT_EQ(report[i].value("tbc").toBool(false), !last);
                EXPECT_EQ(report[i].contains("tbc"), !last);
            }
        }
    }
}

// Twenty protocols at most are listed, the last place being spare.
TEST_F(DeviceModelRequests, BaseReportListsTwentyProtocolsOfAnEv)
{
    // Fills every place, the spare one included, so it would show if the spare place were listed
    // as well.
    for (int i = 0; i < OCPP201_PROTOCOLS_BY_EV; ++i)
        ocpp201SetText(dm().ConnectedEV[1].ProtocolSupportedByEV[i], "urn:protocol:" + QByteArray::number(i));
    ASSERT_EQ(baseReport(3, REPORT_BASE_FULL), BASE_REPORT_ACCEPTED);
    // Works on the text lines of the whole report and keeps those that contain the variable's
    // name.
    const QStringList listed = entriesOf(takeReport()).filter(QStringLiteral("ProtocolSupportedByEV"));
    ASSERT_EQ(listed.size(), 20);
    EXPECT_EQ(listed.first(), entry("ConnectedEV", "ProtocolSupportedByEV", "0", 1));
    // Instances count from 0, so the twentieth protocol is "19".
    EXPECT_EQ(listed.last(), entry("ConnectedEV", "ProtocolSupportedByEV", "19", 1));
}

TEST_F(DeviceModelRequests, BaseReportAttributes)
{
    g_SYS_pileparam[0].Qun_Cnt = 2;
    // Sets up one read-only and one writable boolean in the same component, so the two forms of a
    // report entry can be held against each other.
    dm().AlignedDataCtrlr.Available.mutability = MUTABILITY_READONLY;
    dm().AlignedDataCtrlr.Available.boolValue = 1;
    dm().AlignedDataCtrlr.Enabled.mutability = MUTABILITY_READWRITE;
    dm().AlignedDataCtrlr.Enabled.boolValue = 0;
    // A minimum of 1 and a maximum of -1, which means no limit: the report should carry one limit
    // attribute and not two.
    dm().OCPPCommCtrlr.HeartbeatInterval.minSetValue = 1;
    dm().OCPPCommCtrlr.HeartbeatInterval.maxSetValue = -1;
    dm().SmartChargingCtrlr.LimitChangeSignificance.decimalValue = 0.5f;
    ASSERT_EQ(baseReport(4, REPORT_BASE_FULL), BASE_REPORT_ACCEPTED);
    const std::vector<QJsonObject> report = takeReport();

    const QJsonObject readOnly = findEntry(report, "AlignedDataCtrlr", "Available");
    EXPECT_EQ(readOnly.value("variableAttribute").toArray().at(0).toObject().value("value").toString(), "true");
    // A read-only variable gets the short form: its value without mutability, and no
    // characteristics block.
    EXPECT_FALSE(readOnly.value("variableAttribute").toArray().at(0).toObject().contains("mutability"));
    EXPECT_FALSE(readOnly.contains("variableCharacteristics"));

    const QJsonObject readWrite = findEntry(report, "AlignedDataCtrlr", "Enabled");
    const QJsonObject a0 = readWrite.value("variableAttribute").toArray().at(0).toObject();
    EXPECT_EQ(a0.value("value").toString(), "false");
    EXPECT_EQ(a0.value("mutability").toString(), "ReadWrite");
    // The actual value is sent without a type; a type appears on the limit attributes, as in the
    // MinSet check below.
    EXPECT_FALSE(a0.contains("type"));
    EXPECT_EQ(readWrite.value("variableCharacteristics").toObject().value("dataType").toString(), "boolean");
    EXPECT_TRUE(readWrite.value("variableCharacteristics").toObject().contains("supportsMonitoring"));

    const QJsonArray heartbeat =
        findEntry(report, "OCPPCommCtrlr", "HeartbeatInterval").value("variableAttribute").toArray();
    // The actual value and MinSet. A maximum of -1 adds no attribute.
    ASSERT_EQ(heartbeat.size(), 2);
    EXPECT_FALSE(heartbeat.at(0).toObject().contains("type"));
    QJsonObject minSet = heartbeat.at(1).toObject();
    // Taken out so that the comparison of the whole object does not depend on this field;
    // everything else in the attribute must match exactly.
    minSet.remove("persistent");
    EXPECT_EQ(minSet, (QJsonObject{{"type", "MinSet"}, {"value", "1"}, {"constant", true}}));

    EXPECT_EQ(findEntry(report, "SmartChargingCtrlr", "LimitChangeSignificance")
                  .value("variableAttribute")
                  .toArray()
                  .at(0)
                  .toObject()
                  .value("value")
                  .toString(),
              "0.500");
    EXPECT_TRUE(findEntry(report, "SecurityCtrlr", "BasicAuthPassword").isEmpty()) << "never reported";
}

TEST_F(DeviceModelRequests, ReportsSplitIntoRequestsOfTen)
{
    // twenty entries: two full requests, "tbc" only on the first
    {
        // The walk lives in its own block, so it is finished and gone before the queue is read.
        ReportWalk walk(0, 12);
        // Passing true with the twentieth entry marks the end of the report. It falls on a full
        // request, so that very request must go out as the last one, with no empty third one after
        // it.
        for (int i = 0; i < 20; ++i)
            walk.procReportBase_OneData("OCPPCommCtrlr", -1, "OfflineThreshold", QByteArray(), -1,
                                        dm().OCPPCommCtrlr.OfflineThreshold, i == 19);
    }
    std::vector<QJsonObject> report = takeReport();
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0].value("seqNo").toInt(), 0);
    EXPECT_EQ(report[0].value("tbc").toBool(), true);
    EXPECT_EQ(report[1].value("seqNo").toInt(), 1);
    EXPECT_FALSE(report[1].contains("tbc"));
    EXPECT_EQ(report[0].value("reportData").toArray().size(), 10);
    EXPECT_EQ(report[1].value("reportData").toArray().size(), 10);

    // the summary of twelve guns: the station and twelve EVSEs in two requests
    g_SYS_pileparam[0].Qun_Cnt = 12;
    dm().BaseReportSummary = 1;
    // The station and twelve EVSEs make 13 entries: ten in the first request and three in the
    // second.
    ASSERT_EQ(baseReport(13, REPORT_BASE_SUMMARY), BASE_REPORT_ACCEPTED);
    report = takeReport();
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0].value("reportData").toArray().size(), 10);
    EXPECT_EQ(report[1].value("reportData").toArray().size(), 3);
    // With the station at position 0, EVSE n stands at position n. EVSE 12 is therefore the third
    // entry of the second request, index 2 after the first ten.
    EXPECT_EQ(report[1]
                  .value("reportData")
                  .toArray()
                  .at(2)
                  .toObject()
                  .value("component")
                  .toObject()
                  .value("evse")
                  .toObject()
                  .value("id")
                  .toInt(),
              12);
    EXPECT_FALSE(report[1].contains("tbc"));
}

namespace {

// Where a test's added variable lives: one per pile, one for any other record.
Ocpp201Var g_extra[2][PILE_COUNT + 1];

// Finds the added variable that belongs to a record by comparing addresses. A record outside the
// global array, such as a copy, gets the spare place at PILE_COUNT and cannot disturb a pile's
// value. The slot is a template argument because the row holds a plain function pointer, which has
// no room for extra data; each slot makes a function of its own.
template <int Slot>
Ocpp201Var *extraPlace(_OCPP201_CV_Component_DataType &record)
{
    for (int pile = 0; pile < PILE_COUNT; ++pile)
        if (&record == &ocpp20_Components[size_t(pile)])
            return &g_extra[Slot][pile];
    return &g_extra[Slot][PILE_COUNT];
}

// The row's source of built-in values. Assigning a new variable first clears everything a test has
// written, so 7 and the limit 100 come back whatever was set before.
void extraDefaults(Ocpp201Var &v)
{
    v = Ocpp201Var();
    v.dataType = DATA_INTEGER;
    v.mutability = MUTABILITY_READWRITE;
    v.intValue = 7;
    v.maxSetValue = 100;
    v.supportsMonitoring = 1;
}

// Fills in the two names and the monitor type. The variable is fixed to ExtraLimit, so a test
// picks its target through the component.
_OCPP201_SetMonitoringDataType monitorOn(const char *component, int type)
{
    _OCPP201_SetMonitoringDataType m;
    std::strncpy(m.component.name, component, sizeof m.component.name - 1);
    std::strncpy(m.variable.name, "ExtraLimit", sizeof m.variable.name - 1);
    m.type = type;
    return m;
}

} // namespace

// A variable added in one place is read, written, saved, read back at the
// next start, reported and checked for monitors, in a component of the shared rows and in one
// that keeps its own code.
TEST_F(DeviceModelRequests, AddedVariableReachesEveryRequestAndTheFile)
{
    struct Case {
        const char *component;
        Ocpp201Var *(*place)(_OCPP201_CV_Component_DataType &);
    };
    // Each component has its own slot, so the second round does not start from values the first
    // one left behind.
    const Case cases[] = {{"TxCtrlr", extraPlace<0>}, {"ClockCtrlr", extraPlace<1>}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.component);
        const QString component = QString::fromLatin1(k.component);
        // Spells out the file key, for example "TxCtrlr/TxCtrlr.ExtraLimit.value".
        const QString fileKey = component + QLatin1Char('/') + component + QStringLiteral(".ExtraLimit.value");
        const QByteArray getBoth =
            item(k.component, -1, "ExtraLimit") + "," + item(k.component, -1, "ExtraLimit", "", "MaxSet");
        {
            // The row counts for as long as this object lives. The inner block ends its life
            // early, so the checks after the block can show that the variable is gone.
            const Ocpp201VariableRegistration added(Ocpp201VariableDef{
                k.component, "ExtraLimit", "", k.place, Ocpp201Get::Integer, OCPP201_SERVES_MAXSET, Ocpp201Set::Integer,
                Ocpp201Report::Configuration, -1, "ExtraLimit", DATA_INTEGER, Ocpp201Limits::None,
                Ocpp201MonitorSet::Flag, Ocpp201MonitorType::DeltaOnly, extraDefaults});
            // Must come after the registration: only then do the defaults reach the new variable
            // and set its 7.
            dm().setDefaults();
            // The place does not move, so this reference shows each later change by a request, a
            // default or a load.
            const Ocpp201Var &v = *k.place(dm());

            QJsonArray r = get(getBoth);
            ASSERT_EQ(r.size(), 2);
            EXPECT_EQ(r.at(0).toObject().value("attributeStatus").toString(), "Accepted");
            EXPECT_EQ(r.at(0).toObject().value("attributeValue").toString(), "7");
            // The row serves MaxSet, so the limit from extraDefaults is answered next to the
            // value.
            EXPECT_EQ(r.at(1).toObject().value("attributeValue").toString(), "100");

            r = set(setItem(k.component, -1, "ExtraLimit", "", "", "42"));
            ASSERT_EQ(r.size(), 1);
            EXPECT_EQ(r.at(0).toObject().value("attributeStatus").toString(), "Accepted");
            EXPECT_EQ(fileValue(fileKey), "42");

            // the next start: built-in value, then the file's
            dm().setDefaults();
            // Checked between the two steps: without it, a 42 that was never cleared from memory
            // could pass for one read from the file.
            EXPECT_EQ(int(v.intValue), 7);
            load();
            EXPECT_EQ(int(v.intValue), 42);
            EXPECT_EQ(get(getBoth).at(0).toObject().value("attributeValue").toString(), "42");

            ASSERT_EQ(baseReport(5, REPORT_BASE_CONFIGURATION), BASE_REPORT_ACCEPTED);
            const std::vector<QJsonObject> report = takeReport();
            // Exactly once, so an entry that was listed twice would be noticed as well.
            EXPECT_EQ(entriesOf(report).count(entry(component, "ExtraLimit", "", 0)), 1);
            const QJsonObject reported = findEntry(report, component, "ExtraLimit");
            const QJsonObject actual = reported.value("variableAttribute").toArray().at(0).toObject();
            EXPECT_EQ(actual.value("value").toString(), "42");
            EXPECT_EQ(actual.value("mutability").toString(), "ReadWrite");
            EXPECT_FALSE(report.back().contains("tbc"));

            _OCPP201_CV_Component_DataType &record = dm();
            const std::vector<Ocpp201VariablePlace> places = ocpp201VariablePlaces(record);
            // The added variable comes after the built-in ones, which is why back() is expected to
            // be it.
            ASSERT_EQ(places.size(), size_t(OCPP201_VARIABLE_COUNT + 1));
            EXPECT_EQ(places.back().variable, &v);
            EXPECT_STREQ(places.back().name, "ExtraLimit");

            // Accepted because extraDefaults set the monitoring flag, which this row uses to
            // decide whether monitors are allowed.
            EXPECT_EQ(COcpp201Monitoring::checkComponentAndVariableName(0, monitorOn(k.component, MONITOR_DELTA)),
                      SET_MONITORING_ACCEPTED);
            EXPECT_EQ(CDb::checkSetAttributesCompliant(monitorOn(k.component, MONITOR_DELTA)), SET_MONITORING_ACCEPTED);
            // The row permits delta monitors only. The same variable with an upper threshold must
            // fail because of the type, not because of the name.
            EXPECT_EQ(CDb::checkSetAttributesCompliant(monitorOn(k.component, MONITOR_UPPER_THRESHOLD)),
                      SET_MONITORING_UNSUPPORTED_MONITOR_TYPE);
        }
        // gone with its registration
        EXPECT_EQ(get(getBoth).at(0).toObject().value("attributeStatus").toString(), "UnknownVariable");
        // The full report is used this time because it takes in the configuration rows as well, so
        // the variable has nowhere to hide.
        ASSERT_EQ(baseReport(6, REPORT_BASE_FULL), BASE_REPORT_ACCEPTED);
        EXPECT_FALSE(entriesOf(takeReport()).contains(entry(component, "ExtraLimit", "", 0)));
        EXPECT_EQ(ocpp201VariablePlaces(dm()).size(), size_t(OCPP201_VARIABLE_COUNT));
        // Both monitor checks must forget the variable as well; an old entry would let a monitor
        // be set on something that no longer exists.
        EXPECT_EQ(COcpp201Monitoring::checkComponentAndVariableName(0, monitorOn(k.component, MONITOR_DELTA)),
                  SET_MONITORING_UNKNOWN_VARIABLE);
        EXPECT_EQ(CDb::checkSetAttributesCompliant(monitorOn(k.component, MONITOR_DELTA)),
                  SET_MONITORING_UNKNOWN_VARIABLE);
    }
}

namespace {

// A per-EVSE added variable: one place per EVSE block of pile 0, one set for any other record.
Ocpp201Var g_perEvse[2][OCPP201_EVSE_BLOCKS];

// Pile 0's live record uses the first set and any other record the second. The EVSE number is used
// directly as the index, so it must be below OCPP201_EVSE_BLOCKS; block 0 exists as well. The last
// argument is not needed here.
Ocpp201Var *perEvsePlace(_OCPP201_CV_Component_DataType &record, int evse, int)
{
    return &g_perEvse[&record == &ocpp20_Components[0] ? 0 : 1][evse];
}

_OCPP201_SetMonitoringDataType monitorAt(int evse, int type)
{
    _OCPP201_SetMonitoringDataType m = monitorOn("EVSE", type);
    m.component.evse.id = evse;
    return m;
}

} // namespace

// A variable of every EVSE: each request reaches the place of the EVSE it
// names, and only the pile's EVSEs.
TEST_F(DeviceModelRequests, AddedVariableOfEveryEvseKeepsTheEvsesApart)
{
    // Two guns, though there is storage for more blocks: EVSE 3 has a place in memory and must
    // still be refused.
    g_SYS_pileparam[0].Qun_Cnt = 2;
    // The plain place function is left null because this row gives one that takes the EVSE, the
    // last argument. No file key is named, so this test looks at values in memory and not at the
    // file.
    const Ocpp201VariableRegistration added(Ocpp201VariableDef{
        "EVSE", "ExtraLimit", "", nullptr, Ocpp201Get::Integer, OCPP201_SERVES_MAXSET, Ocpp201Set::Integer,
        Ocpp201Report::Configuration, -1, nullptr, DATA_INTEGER, Ocpp201Limits::None, Ocpp201MonitorSet::Flag,
        Ocpp201MonitorType::DeltaOnly, extraDefaults, Ocpp201Evse::Gun, 0, 0, perEvsePlace});
    dm().setDefaults();
    // The defaults reach every block, beyond the two guns and block 0 included.
    for (int e = 0; e < OCPP201_EVSE_BLOCKS; ++e)
        EXPECT_EQ(int(g_perEvse[0][e].intValue), 7) << "built-in value at block " << e;
    // Two different values, so an answer taken from the wrong EVSE shows at once.
    g_perEvse[0][1].intValue = 11;
    g_perEvse[0][2].intValue = 22;

    struct Case {
        int evse;
        const char *status;
        const char *value;
    };
    // EVSE 3 is above the gun count, 0 is not an EVSE of the pile and -1 sends none; a variable
    // kept per EVSE cannot be answered for any of the three.
    const Case reads[] = {
        {1, "Accepted", "11"}, {2, "Accepted", "22"}, {3, "Rejected", ""}, {0, "Rejected", ""}, {-1, "Rejected", ""}};
    for (const Case &c : reads) {
        const QJsonObject r = get(item("EVSE", c.evse, "ExtraLimit")).at(0).toObject();
        EXPECT_EQ(r.value("attributeStatus").toString(), c.status) << "evse " << c.evse;
        EXPECT_EQ(r.value("attributeValue").toString(), c.value) << "evse " << c.evse;
    }

    EXPECT_EQ(set(setItem("EVSE", 2, "ExtraLimit", "", "", "42")).at(0).toObject().value("attributeStatus").toString(),
              "Accepted");
    EXPECT_EQ(set(setItem("EVSE", 3, "ExtraLimit", "", "", "43")).at(0).toObject().value("attributeStatus").toString(),
              "Rejected");
    // The accepted write lands in block 2 alone. Block 3 must still hold its built-in 7, which
    // proves that the rejected 43 was not stored.
    EXPECT_EQ(int(g_perEvse[0][2].intValue), 42);
    EXPECT_EQ(int(g_perEvse[0][1].intValue), 11) << "the other EVSE keeps its value";
    EXPECT_EQ(int(g_perEvse[0][3].intValue), 7);

    // listed once per EVSE, with its EVSE
    ASSERT_EQ(baseReport(5, REPORT_BASE_CONFIGURATION), BASE_REPORT_ACCEPTED);
    const QStringList entries = entriesOf(takeReport());
    EXPECT_EQ(entries.filter(QStringLiteral("ExtraLimit")),
              (QStringList{entry("EVSE", "ExtraLimit", "", 1), entry("EVSE", "ExtraLimit", "", 2)}));

    // monitors: the named EVSE's flag, and none above the gun count
    g_perEvse[0][1].supportsMonitoring = 0;
    EXPECT_EQ(COcpp201Monitoring::checkComponentAndVariableName(0, monitorAt(2, MONITOR_DELTA)),
              SET_MONITORING_ACCEPTED);
    EXPECT_EQ(COcpp201Monitoring::checkComponentAndVariableName(0, monitorAt(1, MONITOR_DELTA)),
              SET_MONITORING_REJECTED);
    EXPECT_EQ(CDb::checkSetAttributesCompliant(monitorAt(2, MONITOR_DELTA)), SET_MONITORING_ACCEPTED);
    EXPECT_EQ(CDb::checkSetAttributesCompliant(monitorAt(3, MONITOR_DELTA)), SET_MONITORING_REJECTED);
}

namespace {

// A list kept outside the record, in the record lists' form: its one line
// gives the member, the built-in value, the row and the file key.
#define EXTRA_TXCTRLR_VARIABLES(V, VN, A, E, X)                                                                        \
    V(ExtraLimit, "", DEF(I, SEC, RW).integer(7).maxSet(100).flag(),                                                   \
      (ROW(1950, g::Int, MAX, s::Int, CFG, -1, L::None, m::No, t::Any)))

// The macro turns each line of the list into a member, so this struct has the one variable
// ExtraLimit. A line added to the list gives another member without a change here.
struct ExtraTxCtrlr {
    OCPP201_MEMBERS(EXTRA_TXCTRLR_VARIABLES)
};

// One part per pile, one for any other record.
ExtraTxCtrlr g_extraTx[PILE_COUNT + 1];

// The same lookup by address as for the single variables, but it returns the whole struct; the
// list's rows then pick their member from it.
ExtraTxCtrlr &extraTxOf(_OCPP201_CV_Component_DataType &record, int)
{
    for (int pile = 0; pile < PILE_COUNT; ++pile)
        if (&record == &ocpp20_Components[size_t(pile)])
            return g_extraTx[pile];
    return g_extraTx[PILE_COUNT];
}

// Ignores the variable it is given and resets all parts, the spare one included. The walk over the
// list collects each member with its built-in value, and setDefault() then writes it, so the 7 and
// the 100 come from the list line and are not repeated here.
void extraTxDefaults(Ocpp201Var &)
{
    for (ExtraTxCtrlr &part : g_extraTx) {
        std::vector<ocpp201rows::BuiltInPlace> places;
        OCPP201_WALK_PLACES(EXTRA_TXCTRLR_VARIABLES, ExtraTxCtrlr, part, "TxCtrlr", -1, places)
        for (const ocpp201rows::BuiltInPlace &p : places)
            p.setDefault();
    }
}

} // namespace

// A variable added as one list line, made into its row by the same code as
// the record's lists, is read, written, saved, read back at the next start,
// reported and walked.
TEST_F(DeviceModelRequests, VariableOfAListLineReachesEveryRequestAndTheFile)
{
    ocpp201rows::RankedRows ranked;
    constexpr auto partOf = &extraTxOf;
    // Turns the list into rows. One line must give exactly one row, and the access to ranked[0]
    // relies on that.
    OCPP201_COLLECT_ROWS(EXTRA_TXCTRLR_VARIABLES, ExtraTxCtrlr, partOf, false, "TxCtrlr", ranked)
    ASSERT_EQ(ranked.size(), size_t(1));
    Ocpp201VariableDef row = ranked[0].second;
    // The list is not part of the record, so the row needs this function for setDefaults() to
    // reach its variable. It is set before the row is registered.
    row.defaults = extraTxDefaults;
    const Ocpp201VariableRegistration added(row);
    dm().setDefaults();
    const Ocpp201Var &v = extraTxOf(dm(), 0).ExtraLimit;
    // The next two checks follow the list line into the variable: integer(7) gives the value and
    // SEC the unit in seconds.
    EXPECT_EQ(int(v.intValue), 7);
    EXPECT_EQ(int(v.unit), UNIT_SECONDS);

    const QByteArray getBoth =
        item("TxCtrlr", -1, "ExtraLimit") + "," + item("TxCtrlr", -1, "ExtraLimit", "", "MaxSet");
    QJsonArray r = get(getBoth);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r.at(0).toObject().value("attributeStatus").toString(), "Accepted");
    EXPECT_EQ(r.at(0).toObject().value("attributeValue").toString(), "7");
    // maxSet(100) in the list line supplies the limit, and MAX in its row lets it be read.
    EXPECT_EQ(r.at(1).toObject().value("attributeValue").toString(), "100");

    r = set(setItem("TxCtrlr", -1, "ExtraLimit", "", "", "42"));
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.at(0).toObject().value("attributeStatus").toString(), "Accepted");
    // The key is made from the component and the member's name, in the same form as for the
    // record's own variables.
    EXPECT_EQ(fileValue(QStringLiteral("TxCtrlr/TxCtrlr.ExtraLimit.value")), "42");

    // the next start: built-in value, then the file's
    dm().setDefaults();
    EXPECT_EQ(int(v.intValue), 7);
    load();
    // The 7 just before shows that memory had been reset, so the 42 must have been read from the
    // file.
    EXPECT_EQ(int(v.intValue), 42);

    ASSERT_EQ(baseReport(7, REPORT_BASE_CONFIGURATION), BASE_REPORT_ACCEPTED);
    const std::vector<QJsonObject> report = takeReport();
    EXPECT_EQ(entriesOf(report).count(entry("TxCtrlr", "ExtraLimit", "", 0)), 1);
    const QJsonObject actual =
        findEntry(report, "TxCtrlr", "ExtraLimit").value("variableAttribute").toArray().at(0).toObject();
    EXPECT_EQ(actual.value("value").toString(), "42");
    EXPECT_EQ(actual.value("mutability").toString(), "ReadWrite");

    const std::vector<Ocpp201VariablePlace> places = ocpp201VariablePlaces(dm());
    ASSERT_EQ(places.size(), size_t(OCPP201_VARIABLE_COUNT + 1));
    // The walk must give the member of the struct itself and not a copy; otherwise a change made
    // through the walk would not reach the variable that requests read.
    EXPECT_EQ(places.back().variable, &v);
}
