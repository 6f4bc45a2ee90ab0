// The per-gun entries: the rules alone, then through a gun's panel into the
// record, the Gun_PARAM row and sys_standard.ini, refusals keeping the old
// value and sending the refusal text to the header.
#include "UserSettingsFixture.h"

#include "UserEntryRules.h"

// Checks the parsing and ordering rules as plain functions, then the same rules at work in the
// form. In the form tests a text reaches a gun's panel through enter, or through handOver when the
// keys would not let it in, and the result is read back from the label, the gun's record, its
// database column or the ini file. Cases within a table run on one open form, so each starts from
// what the one before it left behind. The last test covers list choices, which are written when
// the form closes.
TEST(UserEntryRules, AddressesAndCurrents)
{
    struct Address {
        const char *entered;
        bool accepted;
        const char *stored;
    };
    const Address addresses[] = {
        {"123", true, "000000000123"},
        {"12ab", true, "0000000012AB"},
        {"0A1B2C3D4E5F", true, "0A1B2C3D4E5F"},
        {"f", true, "00000000000F"},
        {"12G", false, ""},
        {"12345678901234", false, ""},
        {"", false, ""},
        {" 12", false, ""},
        {"-12", false, ""},
    };
    for (const Address &a : addresses) {
        SCOPED_TRACE(a.entered);
        // A marker that no address can equal: after a refusal it must still be there, which proves
        // that the parser leaves its output alone when it returns false.
        QString stored = QStringLiteral("kept");
        EXPECT_EQ(userrules::parseMeterAddress(QLatin1String(a.entered), &stored), a.accepted);
        EXPECT_EQ(stored, a.accepted ? QLatin1String(a.stored) : QLatin1String("kept"));
    }
    // What the label makes of texts stored by hand or by older software.
    EXPECT_EQ(userrules::shownAddress(QStringLiteral("00000000012g")), QStringLiteral("00000000012"));
    // Showing is more lenient than entering: the fourteen digits refused as an entry above are cut
    // here to the first twelve, losing the final "34".
    EXPECT_EQ(userrules::shownAddress(QStringLiteral("12345678901234")), QStringLiteral("123456789012"));

    struct Current {
        const char *entered;
        bool accepted;
        int tenths;
    };
    // Currents are kept as whole tenths of an ampere and further digits are cut off, not rounded:
    // 12.36 gives 123 and 0.55 gives 5. Zero is a valid entry, a negative one is not.
    const Current currents[] = {{"12.36", true, 123}, {"0", true, 0},   {"200", true, 2000}, {"0.55", true, 5},
                                {"-10", false, 0},    {"ab", false, 0}, {"", false, 0},      {"1.2.3", false, 0}};
    for (const Current &c : currents) {
        SCOPED_TRACE(c.entered);
        int tenths = -1;
        EXPECT_EQ(userrules::parseCurrent(QLatin1String(c.entered), &tenths), c.accepted);
        // Unlike the address parser, nothing is demanded of the output after a refusal.
        if (c.accepted) {
            EXPECT_EQ(tenths, c.tenths);
        }
    }
    // The text shown after an entry is rounded, while the stored value is cut: 12.36 is shown as
    // 12.4 but kept as 123 tenths.
    EXPECT_EQ(userrules::enteredCurrentText(QStringLiteral("12.36")), QStringLiteral("12.4"));
    // The minimum comes first and may equal the maximum; one tenth above it is already out of
    // order.
    EXPECT_TRUE(userrules::currentsInOrder(100, 100));
    EXPECT_FALSE(userrules::currentsInOrder(101, 100));
}

TEST_F(UserSettingsTest, LimitEntriesStoreInRecordAndRowOrAreRefusedKeepingTheOldValue)
{
    open(2);
    QStringList *sent = catchMessages();
    const QString refusal = SpecSetting::getMsg(QStringLiteral("AppUserFrame.vMessage"));
    // Power is a plain whole number, while both currents are in tenths: 1500 is 150.0 A and 50 is
    // 5.0 A.
    record(1).Gun_Max_PW.store(60);
    record(1).Gun_Max_Cur.store(1500);
    record(1).Gun_Min_Cur = 50;
    // The form was opened before these values were set, so the row is saved to match the record
    // and initUIText then brings the labels up to date.
    CDb::saveGun_SYS_PARAM(1, 0, record(1));
    form->initUIText();

    struct Case {
        const char *label;
        const char *entered;
        const char *shown; // label text afterwards
        const char *column;
        int expected; // record and column afterwards
        bool refused;
    };
    // The order matters. The first entry lowers the maximum to 123 tenths, which is why 12.4 (124)
    // is later refused as a minimum and 12.3 is accepted as equal. The refused "4" also redraws
    // the maximum from its stored value, so the label goes from 12.4 to 12.3.
    const Case cases[] = {
        {"MaxCurrValueLabel", "12.36", "12.4", "Gun_Max_Cur", 123, false},
        {"MaxPowerValueLabel", "12.5", "60", "Gun_Max_PW", 60, true},
        {"MaxPowerValueLabel", "ab", "60", "Gun_Max_PW", 60, true},
        {"MaxPowerValueLabel", "", "60", "Gun_Max_PW", 60, true},
        {"MaxPowerValueLabel", "0", "0", "Gun_Max_PW", 0, false},
        {"MinCurrValueLabel", "12.4", "5.0", "Gun_Min_Cur", 50, true}, // above the maximum of 12.3 A
        {"MinCurrValueLabel", "-10", "5.0", "Gun_Min_Cur", 50, true},
        {"MaxCurrValueLabel", "4", "12.3", "Gun_Max_Cur", 123, true}, // below the minimum of 5 A
        {"MinCurrValueLabel", "12.3", "12.3", "Gun_Min_Cur", 123, false},
        {"MaxCurrValueLabel", "", "12.3", "Gun_Max_Cur", 123, false}, // empty: nothing happens
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 \"%2\"").arg(QLatin1String(c.label), QLatin1String(c.entered)).toStdString());
        // Messages pile up in one list, so it is emptied to count only those of the current case.
        sent->clear();
        TouchLabel *label = value(1, c.label);
        enter(1, c.label, QLatin1String(c.entered));
        EXPECT_EQ(label->text(), QLatin1String(c.shown));
        const QString col = QLatin1String(c.column);
        const int inRecord = col == QLatin1String("Gun_Max_PW")    ? record(1).Gun_Max_PW.load()
                             : col == QLatin1String("Gun_Max_Cur") ? record(1).Gun_Max_Cur.load()
                                                                   : record(1).Gun_Min_Cur;
        EXPECT_EQ(inRecord, c.expected);
        EXPECT_EQ(column(1, c.column), c.expected);
        EXPECT_EQ(*sent, c.refused ? QStringList{refusal} : QStringList{});
    }
    // Gun 2 kept its own values.
    EXPECT_EQ(record(2).Gun_Max_Cur.load(), GUN_DEFAULT_MAX_CUR);
}

TEST_F(UserSettingsTest, MeterAddressIsStoredPaddedAndUpperCaseOrRefused)
{
    // The extra key and the missing key of gun 2 are there for the last two checks: storing one
    // address must neither drop the one nor create the other.
    tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[EMeterComAddr]\ngun_cn1=0A1B2C3D4E5F\nother=7\n");
    open(2);
    QStringList *sent = catchMessages();
    TouchLabel *label = value(1, "vlabEleAddressValue");
    EXPECT_EQ(label->text(), QStringLiteral("0A1B2C3D4E5F"));

    struct Case {
        const char *entered;
        bool typed; // on the keyboard; else handed over as it stands
        const char *stored; // in the file and on the label afterwards
        bool refused;
    };
    // Refused and empty entries keep the address of the case before, here 0000000012AB. In the
    // last case the keys drop the G, so the panel receives "12", which is valid and is padded to
    // twelve digits.
    const Case cases[] = {
        {"123", true, "000000000123", false},
        {"12ab", true, "0000000012AB", false},
        // the field takes neither a G nor a 13th digit from the keys: the
        // panel's own check of such a text
        {"12G", false, "0000000012AB", true},
        {"12345678901234", false, "0000000012AB", true},
        {"", true, "0000000012AB", false},
        {"12G", true, "000000000012", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.entered) + (c.typed ? " typed" : " handed over"));
        sent->clear();
        if (c.typed)
            enter(1, "vlabEleAddressValue", QLatin1String(c.entered));
        else
            handOver(1, "vlabEleAddressValue", QLatin1String(c.entered));
        EXPECT_EQ(stored("EMeterComAddr/gun_cn1"), QLatin1String(c.stored));
        EXPECT_EQ(label->text(), QLatin1String(c.stored));
        EXPECT_EQ(sent->size(), c.refused ? 1 : 0);
    }
    EXPECT_EQ(stored("EMeterComAddr/other"), QStringLiteral("7"));
    EXPECT_EQ(stored("EMeterComAddr/gun_cn2"), QString());
}

TEST_F(UserSettingsTest, StoredIndexOutsideItsListSelectsNothingAndClosingLeavesItsKey)
{
    // The 9, 7 and 5 lie beyond the ends of their lists, whereas the 3 of gun 2 is a valid
    // standard. Gun 2 has no auxiliary voltage key at all.
    tree.writeFile(QStringLiteral("../setting/sys_standard.ini"),
                   "[SYS]\ngun_cn1=9\ngun_cn2=3\n[EMeterFactory]\ngun_cn1=1\ngun_cn2=7\n[AuxVoltage]\ngun_cn1=5\n");
    open(2);
    EXPECT_EQ(list(1, "vComGunStandard")->currentIndex(), -1);
    EXPECT_EQ(list(2, "vComEleManufacturer")->currentIndex(), -1);
    EXPECT_EQ(list(1, "vComAuxVol")->currentIndex(), -1);
    EXPECT_EQ(list(2, "vComGunStandard")->currentIndex(), 3);
    list(2, "vComGunStandard")->setCurrentIndex(1);
    tap(cancelButton());
    EXPECT_FALSE(form->isVisible());
    // A list without a selection is skipped on closing, so an unknown number survives in the file
    // instead of being overwritten with -1.
    EXPECT_EQ(stored("SYS/gun_cn1"), QStringLiteral("9"));
    EXPECT_EQ(stored("EMeterFactory/gun_cn2"), QStringLiteral("7"));
    EXPECT_EQ(stored("AuxVoltage/gun_cn1"), QStringLiteral("5"));
    // Lists with a selection are written: the changed standard as 1, the untouched maker as the 1
    // it had.
    EXPECT_EQ(stored("SYS/gun_cn2"), QStringLiteral("1"));
    EXPECT_EQ(stored("EMeterFactory/gun_cn1"), QStringLiteral("1"));
    EXPECT_EQ(stored("AuxVoltage/gun_cn2"), QStringLiteral("0")); // missing read as 12 V
}
