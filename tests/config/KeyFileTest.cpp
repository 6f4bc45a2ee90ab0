// Group KEY of the OCPP 1.6 key files: all 43 values round-trip, list quoting,
// Qt's boolean conversion, cuts, and built-in values for missing keys.
#include "CIniRW.h"

#include "ConfigTree.h"
#include "KeyRecords.h"

#include <QFile>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The DC file belongs to ocpp16_keys[0] and the AC file to ocpp16_keys[1].
const QString kKeyDc = QStringLiteral(OCPP_KEY_DC_FILE);
const QString kKeyAc = QStringLiteral(OCPP_KEY_AC_FILE);

// Every value moved away from its default: booleans flipped, integers unique
// (negative and large ones included), lists with commas, blanks and quotes.
void setNonDefaults(_OCPP16_KEYS &k)
{
    // The counter runs over all table rows, not per type, so a value loaded into the wrong key
    // differs from the expected one.
    int n = 0;
    for (const Ocpp16KeyInfo &r : ocpp16KeyTable) {
        ++n;
        switch (r.type) {
        case OCPP16_BOOL:
            // Flipping works on the current value, so the record must hold its defaults when this
            // is called; ConfigTree has just reset it.
            ocpp16Bool(k, r) = !ocpp16Bool(k, r);
            break;
        case OCPP16_INT:
            // Row 3 would get -3000 and row 4 would get 400012. With 43 rows the largest possible
            // value is 43 * 100003 = 4300129, well within 32 bits.
            ocpp16Int(k, r) = (n % 3 == 0) ? -n * 1000 : n * 100003;
            break;
        case OCPP16_LIST:
            // Comma, quote, semicolon and equals sign all have a meaning in an INI file, so the
            // text survives only if the writer quotes and escapes it.
            std::snprintf(ocpp16List(k, r), OCPP16_LIST_LEN, "Item%d, Power.Active.Import,\"q\";x=%d", n, n);
            break;
        }
    }
}

} // namespace

// Saves a fully changed record, resets it and loads it again, so each value compared at the end
// must have travelled through the file.
TEST(KeyFile, All43ValuesRoundTrip)
{
    ConfigTree tree;
    // Neither VendorExtra nor the group Other is known to the store; a whole write must merge into
    // the file instead of replacing it.
    tree.writeFile("../setting/ocpp_key_AC.ini", "[KEY]\nVendorExtra=keep me\n[Other]\nx=1\n");
    setNonDefaults(ocpp16_keys[1]);
    // Replaces the generated text with a realistic list, whose start the quoting check below looks
    // for. The blank after the first comma is lost if the list is written unquoted.
    std::snprintf(ocpp16_keys[1].MeterValuesSampledData, OCPP16_LIST_LEN, "%s",
                  "Energy.Active.Import.Interval, Power.Active.Import,Current.Import,Voltage,Temperature,SoC,"
                  "Energy.Active.Import.Register");
    // Copied before the save, because the live record is reset before the load.
    _OCPP16_KEYS expected = ocpp16_keys[1];

    CIniRW rw;
    ASSERT_TRUE(rw.IniFileWrite(kKeyAc, "", "", QVariant()));
    const QByteArray content = tree.readFile("../setting/ocpp_key_AC.ini");
    EXPECT_TRUE(content.contains("MeterValuesSampledData=\"Energy.Active.Import.Interval, Power.Active.Import,"))
        << "a list with commas is quoted";
    EXPECT_TRUE(content.contains("VendorExtra=keep me"));
    // The built-in value is true, so the flipped one must appear as the word false.
    EXPECT_TRUE(content.contains("AuthorizeRemoteTxRequests=false"));
    EXPECT_EQ(tree.raw("../setting/ocpp_key_AC.ini", "Other/x").toInt(), 1);

    ocpp16_keys[1].setDefault();
    ASSERT_TRUE(rw.IniFileRead(kKeyAc, "", "", nullptr));
    for (const Ocpp16KeyInfo &r : ocpp16KeyTable) {
        SCOPED_TRACE(r.name);
        switch (r.type) {
        case OCPP16_BOOL:
            EXPECT_EQ(ocpp16Bool(ocpp16_keys[1], r), ocpp16Bool(expected, r));
            break;
        case OCPP16_INT:
            EXPECT_EQ(ocpp16Int(ocpp16_keys[1], r), ocpp16Int(expected, r));
            break;
        case OCPP16_LIST:
            EXPECT_STREQ(ocpp16List(ocpp16_keys[1], r), ocpp16List(expected, r));
            break;
        }
        EXPECT_EQ(ocpp16Access(ocpp16_keys[1], r), r.access) << "access codes are not in the file";
    }
    // Compares the records once more through the shared helper, which names the keys that differ.
    EXPECT_EQ(testsupport::differingKeys(ocpp16_keys[1], expected), "");
    EXPECT_EQ(ocpp16_keys[0].HeartbeatInterval, 30) << "the AC file fills only the AC record";
}

// Booleans follow QVariant: empty text, 0 and false in any case give false, other text gives true.
// Text that is no number gives 0. QSettings splits an unquoted list at its commas and drops the
// blanks around the items, so "SoC, Voltage" comes back as "SoC,Voltage" unless quoted.
TEST(KeyFile, ValueConversions)
{
    struct Case {
        const char *line;
        const char *key;
        const char *expected;
    } cases[] = {
        {"LocalPreAuthorize=1", "LocalPreAuthorize", "true"},
        {"LocalPreAuthorize=0", "LocalPreAuthorize", "false"},
        {"LocalPreAuthorize=false", "LocalPreAuthorize", "false"},
        {"LocalPreAuthorize=FALSE", "LocalPreAuthorize", "false"},
        {"LocalPreAuthorize=true", "LocalPreAuthorize", "true"},
        {"LocalPreAuthorize=yes", "LocalPreAuthorize", "true"},
        {"AuthorizeRemoteTxRequests=", "AuthorizeRemoteTxRequests", "false"},
        {"HeartbeatInterval=abc", "HeartbeatInterval", "0"},
        {"HeartbeatInterval=-5", "HeartbeatInterval", "-5"},
        {"HeartbeatInterval=", "HeartbeatInterval", "0"},
        {"StopTxnSampledData=", "StopTxnSampledData", ""},
        {"StopTxnSampledData=SoC, Voltage,Current.Import", "StopTxnSampledData", "SoC,Voltage,Current.Import"},
        {"StopTxnSampledData=\"SoC, Voltage\"", "StopTxnSampledData", "SoC, Voltage"},
    };
    for (const Case &c : cases) {
        // A new tree for each row resets the records, so no value carries over. A key present but
        // empty still counts as present: AuthorizeRemoteTxRequests turns false although its
        // built-in value is true.
        ConfigTree tree;
        tree.writeFile("../setting/ocpp_key_DC.ini", QByteArray("[KEY]\n") + c.line + "\n");
        CIniRW rw;
        ASSERT_TRUE(rw.IniFileRead(kKeyDc, "", "", nullptr));
        const _OCPP16_KEYS &k = ocpp16_keys[0];
        for (const Ocpp16KeyInfo &r : ocpp16KeyTable) {
            if (std::strcmp(r.name, c.key) != 0)
                continue;
            // Turns the value into text, so that one expected column serves all three types.
            std::string got = r.type == OCPP16_BOOL  ? (ocpp16Bool(k, r) ? "true" : "false")
                              : r.type == OCPP16_INT ? std::to_string(ocpp16Int(k, r))
                                                     : std::string(ocpp16List(k, r));
            EXPECT_EQ(got, c.expected) << c.line;
        }
    }
}

// A whole read starts from the built-in values, not from what the record held, so a key absent
// from the file loses its earlier change in memory.
TEST(KeyFile, MissingKeysKeepBuiltInValuesAndLongListsAreCut)
{
    ConfigTree tree;
    // 600 bytes exceed the list field, which keeps 511 and the terminating zero.
    const QByteArray longList(600, 'L');
    tree.writeFile("../setting/ocpp_key_DC.ini", "[KEY]\nBlinkRepeat=5\nMeterValuesAlignedData=" + longList + "\n");
    ocpp16_keys[0].HeartbeatInterval = 99; // changed in memory earlier
    std::strcpy(ocpp16_keys[0].ConnectorPhaseRotation, "x");
    CIniRW rw;
    ASSERT_TRUE(rw.IniFileRead(kKeyDc, "", "", nullptr));
    const _OCPP16_KEYS &k = ocpp16_keys[0];
    EXPECT_EQ(k.BlinkRepeat, 5);
    // Neither 99 from memory nor 0 from a failed conversion: a missing key is not the same as an
    // empty one.
    EXPECT_EQ(k.HeartbeatInterval, 30);
    EXPECT_TRUE(k.AuthorizeRemoteTxRequests);
    EXPECT_STREQ(k.ConnectorPhaseRotation, "0.RST");
    EXPECT_EQ(QByteArray(k.MeterValuesAlignedData), longList.left(511));
    EXPECT_EQ(k.MeterValuesAlignedData[511], '\0');

    // The reader writes nothing to the key file.
    EXPECT_EQ(tree.readFile("../setting/ocpp_key_DC.ini"),
              "[KEY]\nBlinkRepeat=5\nMeterValuesAlignedData=" + longList + "\n");
}
