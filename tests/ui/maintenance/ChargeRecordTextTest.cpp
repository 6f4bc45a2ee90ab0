// How the record screen and its export write a record's values.
#include "ChargeRecordFixture.h"

#include "BillText.h"
#include "ChargeRecordText.h"

using ChargeRecordText = ChargeRecordTest;

// Energies and fees read as the bill wrote them: three decimals for every
// energy (0.100, 0.480 and 0.182 kWh side by side, not 0.1, 0.48 and 0.182),
// from the integers, and the cost rounded half up to cents.
TEST_F(ChargeRecordText, NumbersKeepTheirUnitsAndDigits)
{
    const struct {
        uint32_t start, end;
        const char *startText, *endText, *charged;
    } energies[] = {
        {300000, 300100, "300.000", "300.100", "0.100"},
        {300000, 300480, "300.000", "300.480", "0.480"},
        {300000, 300182, "300.000", "300.182", "0.182"},
        {500, 750, "0.500", "0.750", "0.250"},
        {750, 500, "0.750", "0.500", "-0.250"}, // a meter that went backwards
        {1000, 1000, "1.000", "1.000", "0.000"},
        {0, 12345670, "0.000", "12345.670", "12345.670"},
        {1234567890, 1234592890, "1234567.890", "1234592.890", "25.000"},
        {20000001, 20000051, "20000.001", "20000.051", "0.050"},
    };
    for (const auto &e : energies) {
        SCOPED_TRACE(std::to_string(e.start) + " .. " + std::to_string(e.end));
        EXPECT_EQ(recordtext::kwh(e.start), e.startText);
        EXPECT_EQ(recordtext::kwh(e.end), e.endText);
        EXPECT_EQ(recordtext::chargedKwh(e.start, e.end), e.charged);
        EXPECT_EQ(recordtext::chargedKwh(e.start, e.end), BillText::charged(e.start, e.end));
    }
    const struct {
        uint32_t fee;
        const char *text;
    } fees[] = {{987, "0.10"}, {150, "0.02"}, {149, "0.01"}, {98765, "9.88"}, {4294967295u, "429496.73"}};
    for (const auto &f : fees) {
        EXPECT_EQ(recordtext::fee(f.fee), f.text) << f.fee;
        EXPECT_EQ(recordtext::fee(f.fee), BillText::money(f.fee)) << f.fee;
    }
    EXPECT_EQ(recordtext::temperature(253), "25.3");
    EXPECT_EQ(recordtext::temperature(0), "0.0");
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
