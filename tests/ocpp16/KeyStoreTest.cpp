// OCPP 1.6 configuration keys: look-ups by name, typed values and changes.
#include "CIniRW.h"
#include "Ocpp16KeyStore.h"
#include "TempWorkTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

// Exercises the look-up and change functions of Ocpp16KeyStore on the global record
// ocpp16_keys[0], which is put back to its defaults around each test so that no test depends on
// what another wrote. Keys are addressed by name. Values are read back as text through valueText,
// or as raw bytes through getKeysTypeValue, and each change is judged by both its result code and
// the value it leaves. Two tests go further: one reads a text key while a second thread rewrites
// it, the other fills the record from a key file.
class KeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ocpp16_keys[0].setDefault(); }
    void TearDown() override { ocpp16_keys[0].setDefault(); }
};

TEST_F(KeyStoreTest, TableDefaultsTypesAndAccess)
{
    struct Case {
        const char *name;
        int number, type, access;
        const char *value;
    };
    // Type 1 goes with true/false values, 2 with integers and 3 with text. Access 6 marks keys
    // that can be changed; NumberOfConnectors and SupportedFeatureProfiles, both 4, are answered
    // NotWritable in ChangesCheckTheValue.
    const Case cases[] = {
        {"AllowOfflineTxForUnknownId", 1, 1, 6, "false"},
        {"AuthorizeRemoteTxRequests", 3, 1, 6, "true"},
        {"ConnectorPhaseRotation", 7, 3, 6, "0.RST"},
        {"ConnectorPhaseRotationMaxLength", 8, 2, 4, "3"},
        {"HeartbeatInterval", 10, 2, 6, "30"},
        {"MaxEnergyOnInvalidId", 14, 2, 6, "300000"},
        {"MeterValuesSampledData", 17, 3, 6,
         "Energy.Active.Import.Interval, Power.Active.Import,Current.Import,Voltage,Temperature,SoC,"
         "Energy.Active.Import.Register"},
        {"NumberOfConnectors", 21, 2, 4, "2"},
        {"SupportedFeatureProfiles", 29, 3, 4, "Core"},
        {"TransactionMessageRetryInterval", 32, 2, 6, "3"},
        {"UnlockConnectorOnEVSideDisconnect", 33, 1, 4, "false"},
        {"LocalAuthListEnabled", 35, 1, 6, "true"},
        {"ChargingScheduleAllowedChargingRateUnit", 40, 3, 4, "Current,Power"},
        {"MaxChargingProfilesInstalled", 43, 2, 4, "0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Ocpp16KeyStore::keyNumber(c.name), c.number) << c.name;
        EXPECT_EQ(Ocpp16KeyStore::getKeysType(c.name), c.type) << c.name;
        EXPECT_EQ(Ocpp16KeyStore::getKeysAccessibility(c.name), c.access) << c.name;
        EXPECT_EQ(Ocpp16KeyStore::valueText(0, c.name), QByteArray(c.value)) << c.name;
    }
    // the stored access codes agree with the look-up for every key
    for (int n = 1; n <= OCPP16_KEY_COUNT; ++n) {
        char name[64];
        Ocpp16KeyStore::Transferkeyname(n, name, sizeof name);
        // Key numbers start at 1 but the table is indexed from 0, so key 1 is ocpp16KeyTable[0].
        EXPECT_EQ(ocpp16Access(ocpp16_keys[0], ocpp16KeyTable[n - 1]), Ocpp16KeyStore::getKeysAccessibility(name));
        // Number to name and back must give the same number; two keys sharing a name would fail
        // here.
        EXPECT_EQ(Ocpp16KeyStore::keyNumber(name), n);
    }
    char name[64];
    // Numbers on either side of the valid range give the text "0", not an empty name.
    for (int n : {0, 44, 47, -1}) {
        Ocpp16KeyStore::Transferkeyname(n, name, sizeof name);
        EXPECT_STREQ(name, "0");
    }
    Ocpp16KeyStore::Transferkeyname(17, name, sizeof name);
    EXPECT_STREQ(name, "MeterValuesSampledData");
}

TEST_F(KeyStoreTest, NamesMatchAsWholeNamesInAnyCase)
{
    EXPECT_EQ(Ocpp16KeyStore::keyNumber("heartbeatinterval"), 10);
    EXPECT_EQ(Ocpp16KeyStore::keyNumber("HEARTBEATINTERVAL"), 10);
    // Covers an extra character in front, one behind, a bare prefix and an empty name. The answer
    // 0 cannot be confused with a key, because numbering starts at 1.
    for (const char *bad : {"xHeartbeatInterval", "HeartbeatIntervalx", "Heartbeat", "", "AuthorizationKey"}) {
        EXPECT_EQ(Ocpp16KeyStore::keyNumber(bad), 0) << bad;
        EXPECT_EQ(Ocpp16KeyStore::getKeysType(bad), 0) << bad;
        EXPECT_EQ(Ocpp16KeyStore::getKeysAccessibility(bad), 0) << bad;
        // An unknown name gets the same result as a read-only key, so this code alone does not
        // tell the two apart.
        EXPECT_EQ(Ocpp16KeyStore::changeKeysTypeValue(0, bad, "1"), Ocpp16KeyStore::NotWritable) << bad;
    }
    char out[OCPP16_LIST_LEN];
    // A marker text, to show below that a look-up with a null name leaves the caller's buffer as
    // it was.
    std::strcpy(out, "untouched");
    EXPECT_EQ(Ocpp16KeyStore::getKeysType(nullptr), 0);
    EXPECT_EQ(Ocpp16KeyStore::getKeysAccessibility(nullptr), 0);
    EXPECT_EQ(Ocpp16KeyStore::getKeysTypeValue(0, nullptr, out), 0);
    EXPECT_EQ(Ocpp16KeyStore::changeKeysTypeValue(0, nullptr, "1"), Ocpp16KeyStore::NotWritable);
    EXPECT_STREQ(out, "untouched");
    // an integer comes back as a word at the start of the buffer
    ASSERT_EQ(Ocpp16KeyStore::getKeysTypeValue(0, "MeterValueSampleInterval", out), 1);
    int32_t v;
    // Copied out rather than read through a cast pointer, since a char array need not be aligned
    // for an int32_t.
    std::memcpy(&v, out, sizeof v);
    EXPECT_EQ(v, 15);
}

TEST_F(KeyStoreTest, ChangesCheckTheValue)
{
    struct Case {
        const char *name;
        const char *text;
        Ocpp16KeyStore::ChangeResult result;
        const char *after;
    };
    // The rows run in order on one record, so each "after" builds on the rows before it: 45
    // survives "abc", "45s" and "-5". 2147483647 is the largest int32_t; one more is refused
    // instead of wrapping to a negative number.
    const Case cases[] = {
        {"LocalPreAuthorize", "True", Ocpp16KeyStore::Changed, "true"},
        {"LocalPreAuthorize", "FALSE", Ocpp16KeyStore::Changed, "false"},
        {"LocalPreAuthorize", "yes", Ocpp16KeyStore::BadValue, "false"},
        {"LocalPreAuthorize", "", Ocpp16KeyStore::BadValue, "false"},
        {"HeartbeatInterval", "45", Ocpp16KeyStore::Changed, "45"},
        {"HeartbeatInterval", "abc", Ocpp16KeyStore::BadValue, "45"},
        {"HeartbeatInterval", "45s", Ocpp16KeyStore::BadValue, "45"},
        {"HeartbeatInterval", "-5", Ocpp16KeyStore::BadValue, "45"},
        {"HeartbeatInterval", "2147483647", Ocpp16KeyStore::Changed, "2147483647"},
        {"HeartbeatInterval", "2147483648", Ocpp16KeyStore::BadValue, "2147483647"},
        {"HeartbeatInterval", "0", Ocpp16KeyStore::Changed, "0"},
        {"NumberOfConnectors", "4", Ocpp16KeyStore::NotWritable, "2"},
        {"SupportedFeatureProfiles", "Core,Reservation", Ocpp16KeyStore::NotWritable, "Core"},
        {"StopTxnSampledData", "Voltage", Ocpp16KeyStore::Changed, "Voltage"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Ocpp16KeyStore::changeKeysTypeValue(0, c.name, c.text), c.result) << c.name << "=" << c.text;
        EXPECT_EQ(Ocpp16KeyStore::valueText(0, c.name), QByteArray(c.after)) << c.name << "=" << c.text;
    }
    const std::string longText(600, 'x');
    EXPECT_EQ(Ocpp16KeyStore::changeKeysTypeValue(0, "MeterValuesAlignedData", longText.c_str()),
              Ocpp16KeyStore::Changed);
    // Of the 600 characters 511 are kept and 89 dropped, yet the result is still Changed: an
    // overlong text is cut, not refused.
    EXPECT_EQ(Ocpp16KeyStore::valueText(0, "MeterValuesAlignedData"), QByteArray(511, 'x'));
}

TEST_F(KeyStoreTest, ListTextsAreNeverSeenHalfWritten)
{
    const std::string a(511, 'a');
    // The lengths differ so that a mix shows: 300 b's followed by the tail of the a's would be 511
    // bytes long and equal neither text.
    const std::string b(300, 'b');
    // Atomic because one thread sets it while the other polls it.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            Ocpp16KeyStore::changeKeysTypeValue(0, "ConnectorPhaseRotation", (i % 2 ? a : b).c_str());
        done = true;
    });
    int reads = 0;
    // Goes on until the writer has finished and at least 100 reads were made, so a fast writer
    // cannot end the test almost unread.
    while (!done || reads < 100) {
        const QByteArray v = Ocpp16KeyStore::valueText(0, "ConnectorPhaseRotation");
        ++reads;
        // The default counts as whole too, as the first read may come before the first write.
        const bool whole =
            v == QByteArray::fromStdString(a) || v == QByteArray::fromStdString(b) || v == QByteArray("0.RST");
        ASSERT_TRUE(whole) << "seen " << v.size() << " bytes: " << v.left(20).constData();
    }
    writer.join();
}

TEST_F(KeyStoreTest, KeyMissingFromTheKeyFileKeepsItsDefault)
{
    testsupport::TempWorkTree tree;
    ASSERT_TRUE(tree.writeFile(QStringLiteral(OCPP_KEY_DC_FILE), "[KEY]\nHeartbeatInterval=77\n"));
    // Set away from its default first, so the "true" expected below can only come from the load
    // putting the default back.
    ocpp16_keys[0].AuthorizeRemoteTxRequests = false;
    CIniRW().IniFileRead(QStringLiteral(OCPP_KEY_DC_FILE), QString(), QString(), nullptr);
    // Shows that the file really was read; without this the next check would say little about
    // missing keys.
    EXPECT_EQ(Ocpp16KeyStore::valueText(0, "HeartbeatInterval"), QByteArray("77"));
    EXPECT_EQ(Ocpp16KeyStore::valueText(0, "AuthorizeRemoteTxRequests"), QByteArray("true"));
}
