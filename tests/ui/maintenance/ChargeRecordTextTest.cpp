// How the record screen and its export write a record's values.
#include "ChargeRecordFixture.h"

#include "ChargeRecordText.h"

using ChargeRecordText = ChargeRecordTest;

TEST_F(ChargeRecordText, NumbersKeepTheirUnitsAndDigits)
{
    EXPECT_EQ(recordtext::kwh(500), "0.5");
    EXPECT_EQ(recordtext::kwh(750), "0.75");
    EXPECT_EQ(recordtext::chargedKwh(500, 750), "0.25");
    EXPECT_EQ(recordtext::chargedKwh(750, 500), "-0.25") << "a meter that went backwards";
    EXPECT_EQ(recordtext::chargedKwh(1000, 1000), "0");
    EXPECT_EQ(recordtext::chargedKwh(0, 12345670), "12345.7");
    EXPECT_EQ(recordtext::kwh(1234567890), "1.23457e+06");
    EXPECT_EQ(recordtext::kwh(3456789012u), "3.45679e+06");
    EXPECT_EQ(recordtext::temperature(253), "25.3");
    EXPECT_EQ(recordtext::temperature(0), "0.0");
    EXPECT_EQ(recordtext::fee(987), "0.10");
    EXPECT_EQ(recordtext::timeText(QStringLiteral("2024-01-31T08:15:00")), "2024-01-31 08:15:00");
}

TEST_F(ChargeRecordText, FieldsEndAtTheirFirstZeroOrTheirWidth)
{
    char vin[VIN_FIELD_SIZE];
    std::memcpy(vin, "LSVAU2180N2183294XXXXXYYYY", sizeof vin); // fills the field, no terminator
    EXPECT_EQ(recordtext::field(vin), QString::fromLatin1(vin, int(sizeof vin)));
    char user[8] = {'a', 'b', 0, 'c', 'd', 0, 0, 0};
    EXPECT_EQ(recordtext::field(user), "ab");
    const char utf8[] = "\xe5\x85\x85\xe7\x94\xb5"; // two CJK characters in UTF-8
    EXPECT_EQ(recordtext::field(utf8), QString::fromUtf8(utf8));
}

TEST_F(ChargeRecordText, DoubleGunLabelJoinsAnExistingNextGunOnly)
{
    setGuns(2);
    EXPECT_EQ(recordtext::gunLabel(1, false, 2), SpecSetting::GunIndexToCharacter(1));
    EXPECT_EQ(recordtext::gunLabel(1, true, 2),
              SpecSetting::GunIndexToCharacter(1) + "+" + SpecSetting::GunIndexToCharacter(2));
    EXPECT_EQ(recordtext::gunLabel(2, true, 2), SpecSetting::GunIndexToCharacter(2));
}
