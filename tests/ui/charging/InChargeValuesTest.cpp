// The in-charge screen's values: their formats, the power it computes, the
// operator variant's start time and temperature, the battery panel's values
// and show rule, the insulation warning, and the values of a real-time
// report sent by the module peer through the real reader.
#include "InChargeFixture.h"

#include "BillText.h"
#include "CIniRW.h"
#include "CcmModulePeer.h"
#include "Eventually.h"
#include "FeeRateChartsForm.h"
#include "ModuleLinkUp.h"
#include "records/PileData.h"
#include "records/TextField.h"
#include "widgets/ChargeBattery.h"
#include "widgets/TouchLabel.h"

#include <QFrame>
#include <QTest>
#include <QtCharts/QBarSet>
#include <QtCharts/QStackedBarSeries>
#include <cstddef>
#include <cstring>

namespace {

// The settings file with these SYS lines.
QByteArray sysParams(const char *lines) { return QByteArray("[SYS]\n") + lines; }

} // namespace

class InChargeValues : public InChargeTest {};

// The gun data is filled before the screen opens, so the first checks read what the opening itself
// puts into the labels. The second half changes the same gun and calls updateDispalyText()
// directly, which tests the refresh without waiting for the timer.
TEST_F(InChargeValues, LiveValuesShowInTheirFormats)
{
    charging(1, [](Gun_Data_struct &d) {
        d.Charging_Time[0] = 1;
        d.Charging_Time[1] = 2;
        d.Charging_Time[2] = 3;
        d.used_charging_Energe = 45678;
        // Voltage and current are in tenths, so their product is in hundredths of a watt and
        // dividing by 10000 gives tenths of a kilowatt: 4012 x 2515 = 10090180 becomes 1009 and
        // shows as 100.9.
        d.R_Voltage = 4012;
        d.R_Current = 2515;
        // This would show as 123.4, so a screen that took the record's power instead of computing
        // its own would fail the check on MLabelValue16.
        d.R_Power = 1234; // as the charging loop wrote it
        d.R_SOC = 57;
        d.positiveTemp = -50;
        d.negativeTemp = 253;
        d.InsulationLimit[0] = 812;
        d.InsulationLimit[1] = 790;
        std::memcpy(d.R_VIN, "LSVAU2180N2183294", 17);
    });
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);

    EXPECT_EQ(text(form, "MLabelValue13"), "01:02:03");
    EXPECT_EQ(text(form, "MLabelValue14"), "45.678");
    EXPECT_EQ(form->chargingPower(), 1009);
    EXPECT_EQ(text(form, "MLabelValue16"), "100.9");
    EXPECT_EQ(text(form, "MLabelValue17"), "401.2");
    EXPECT_EQ(text(form, "MLabelValue18"), "251.5");
    EXPECT_EQ(text(form, "MLabelSOC"), "57 %");
    EXPECT_EQ(form->battery()->power(), 57);
    EXPECT_EQ(text(form, "vlabTemp_AValue"), "-5.0");
    EXPECT_EQ(text(form, "vlabTemp_BValue"), "25.3");
    EXPECT_EQ(text(form, "vlabPosResistanceValue"), "812");
    EXPECT_EQ(text(form, "vlabNegResistanceValue"), "790");
    EXPECT_EQ(text(form, "vlabVIN"), "LSVAU2180N2183294");
    EXPECT_EQ(int(gun(1)->gunDataCopy().R_Power), 1234) << "the record's power stays the charging loop's";

    // Negative current, long charges, the raw 0xFFCE temperature.
    charging(1, [](Gun_Data_struct &d) {
        // The sign has to survive the division, and the result is cut towards zero: -10090180 /
        // 10000 gives -1009, not -1010.
        d.R_Current = -2515;
        // Hours beyond 99 are shown in full. Minutes and seconds are still the 2 and 3 set above,
        // since this call changes just the fields it names.
        d.Charging_Time[0] = 105;
        // 0xFFCE is 65486 as an unsigned number but 65486 - 65536 = -50 as a signed 16-bit one, so
        // it has to show as -5.0 and not as 6548.6.
        d.positiveTemp = int16_t(0xFFCE);
    });
    form->updateDispalyText();
    EXPECT_EQ(form->chargingPower(), -1009);
    EXPECT_EQ(text(form, "MLabelValue16"), "-100.9");
    EXPECT_EQ(text(form, "MLabelValue18"), "-251.5");
    EXPECT_EQ(text(form, "MLabelValue13"), "105:02:03");
    EXPECT_EQ(text(form, "vlabTemp_AValue"), "-5.0");
}

TEST_F(InChargeValues, FormatsAtTheirEdges)
{
    struct Case {
        uint16_t volts;
        int16_t amps;
        // 32 bits wide because the result outgrows 16: 12500 x 30000 / 10000 = 37500 is above
        // 32767. The result is cut, not rounded: 9999 x 1 / 10000 gives 0, and 65535 x 32767 =
        // 2147385345 gives 214738 although the rest is .53. Both extreme products still fit a
        // signed 32-bit integer, whose largest value is 2147483647.
        int32_t power;
    } powers[] = {{4012, 2515, 1009},
                  {4012, -2515, -1009},
                  {0, 2515, 0},
                  {10000, 32767, 32767},
                  {10000, -32768, -32768},
                  {9999, 1, 0},
                  // beyond 16 bits of 0.1 kW: a megawatt charger, and the fields' extremes
                  {12500, 30000, 37500},
                  {65535, 32767, 214738},
                  {65535, -32768, -214745}};
    for (const Case &c : powers)
        EXPECT_EQ(chargingtext::chargingPower(c.volts, c.amps), c.power) << c.volts << " x " << c.amps;

    EXPECT_EQ(chargingtext::timeText(0, 0, 0), "00:00:00");
    EXPECT_EQ(chargingtext::timeText(105, 59, 9), "105:59:09");
    EXPECT_EQ(chargingtext::energyText(0), "0.000");
    EXPECT_EQ(chargingtext::energyText(1005), "1.005");
    // The largest unsigned 32-bit count; a signed conversion or a single-precision float would not
    // give all ten digits.
    EXPECT_EQ(chargingtext::energyText(4294967295u), "4294967.295");
    // Whole-number division alone would lose the sign, as -5 / 10 is 0; the text still needs its
    // minus.
    EXPECT_EQ(chargingtext::tenthsText(-5), "-0.5");
    EXPECT_EQ(chargingtext::hundredthsText(372), "3.72");
    EXPECT_EQ(chargingtext::hundredthsText(5), "0.05");

    EXPECT_EQ(chargingtext::startTimeLines("2024-05-01T08:30:00"), "08:30:00\n2024-05-01");
    // Without a T the result is a null string, not a partly filled one. The next test shows the
    // screen's side of this: a garbled start time leaves the label as it was.
    EXPECT_TRUE(chargingtext::startTimeLines("2024-05-01 08:30:00").isNull());
    EXPECT_TRUE(chargingtext::startTimeLines(QString()).isNull());
}

// This variant reuses labels: the negative pole's pair carries the start time, temperature A
// carries the higher of the two readings, and the current moves to the positive pole's place. The
// label names looked up here therefore no longer match their contents.
TEST_F(InChargeValues, OperatorVariantShowsStartTimeAndTheHigherTemperature)
{
    g_SYS_pileparam[0].kyb_ocpp16_addition = 1;
    charging(1, [](Gun_Data_struct &d) {
        d.positiveTemp = 312;
        d.negativeTemp = 455;
        d.R_Current = 1234;
        // Would show as 790 in vlabNegResistanceValue if that label still took the insulation
        // value.
        d.InsulationLimit[1] = 790;
    });
    gun(1)->updateChargeRecord([](Gun_Data_record &r) { copyText(r.start_time, "2024-05-01T08:30:00"); });
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);

    EXPECT_EQ(text(form, "vlabNegResistance"), SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vlabMidText8")));
    EXPECT_EQ(text(form, "vlabNegResistanceValue"), "08:30:00\n2024-05-01");
    EXPECT_EQ(text(form, "vlabTemp_AValue"), "45.5") << "the higher one";
    for (const char *hidden : {"vlabPosResistance", "vlabPosResistanceValue", "vlabTemp_B", "vlabTemp_BValue"})
        EXPECT_FALSE(shown(form, hidden)) << hidden;
    // The current sits where the positive pole would be.
    EXPECT_EQ(label(form, "MLabelValue18")->geometry(),
              SpecSetting::getRect(QStringLiteral("ZulChagringForm/vlabPosResistanceValue")));
    EXPECT_EQ(text(form, "MLabelValue18"), "123.4");

    // The other temperature higher; a start time without "T" keeps the label.
    charging(1, [](Gun_Data_struct &d) { d.negativeTemp = -100; });
    // startTimeLines() finds no T here and returns a null string, so the refresh has to keep the
    // earlier text instead of clearing the label.
    gun(1)->updateChargeRecord([](Gun_Data_record &r) { copyText(r.start_time, "garbled"); });
    form->updateDispalyText();
    EXPECT_EQ(text(form, "vlabTemp_AValue"), "31.2");
    EXPECT_EQ(text(form, "vlabNegResistanceValue"), "08:30:00\n2024-05-01");
}

// The battery fields get values that differ from one another, so a label tied to the wrong field
// fails. The second part calls the static GetBatteryType() directly, with codes and item lists
// that the record does not supply.
TEST_F(InChargeValues, BatteryPanelValuesAndTypes)
{
    charging(1, [](Gun_Data_struct &d) {
        d.R_DemandVoltage = 750;
        d.R_DemandCurrent = 1205;
        d.maxAllowVol = 7500;
        d.maxAllowCur = 2500;
        d.detectVol = 3995;
        d.detectCur = 1198;
        // The two unit voltages are in hundredths, so 372 is 3.72 and 425 is 4.25, whereas the
        // voltages and currents above are in tenths, 7500 being 750.0.
        d.maxUnitVol = 372;
        d.maxUnitAllowVol = 425;
        d.rateCapacity = 1500;
        d.restTime = 45;
        d.batterType = 3;
    });
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);
    const QStringList types = SpecSetting::getMsgList(QStringLiteral("ZulChagringForm.vlabBatteryTypeValue"));
    // Stops the test when the list is short, because at(8) below would go beyond its end.
    ASSERT_EQ(types.size(), 9);
    const struct {
        const char *name;
        QString shows;
    } values[] = {
        {"vlabDemandVolValue", "75.0"},  {"vlabDemandCurValue", "120.5"},       {"vlabPerMaxVolValue", "750.0"},
        {"vlabPerMaxCurValue", "250.0"}, {"vlabMeasureVolValue", "399.5"},      {"vlabMeasureCurValue", "119.8"},
        {"vlabMaxUnitVolValue", "3.72"}, {"vlabMaxPerUnitVolValue", "4.25"},    {"vlabCapaCityRateValue", "150.0"},
        {"vlabRemainTimeValue", "45"},   {"vlabBatteryTypeValue", types.at(2)},
    };
    for (const auto &v : values)
        EXPECT_EQ(text(form, v.name), v.shows) << v.name;

    // Codes count from 1 and items from 0, so code 3 is item 2 and code 8 is item 7. Codes outside
    // 1 to 8 fall to the last item, index 8, which is why 0, 9 and 255 give the same text.
    struct TypeCase {
        quint16 code;
        int item;
    } cases[] = {{1, 0}, {3, 2}, {8, 7}, {0, 8}, {9, 8}, {255, 8}};
    for (const TypeCase &c : cases)
        EXPECT_EQ(ZulChagringForm::GetBatteryType(c.code), types.at(c.item)) << c.code;

    // A list short of items, and one with line feeds in an item.
    m_LanguageMap[QStringLiteral("ZulChagringForm.vlabBatteryTypeValue")] = {QStringLiteral("a,b,c,d,e"),
                                                                             QStringLiteral("a,b,c,d,e")};
    // Code 0 asks for item 8, which a list of five lacks, and the answer is an empty string. Code
    // 5 still reaches item 4, the last one, and code 7 misses again.
    EXPECT_EQ(ZulChagringForm::GetBatteryType(0), QString());
    EXPECT_EQ(ZulChagringForm::GetBatteryType(5), "e");
    EXPECT_EQ(ZulChagringForm::GetBatteryType(7), QString());
    m_LanguageMap[QStringLiteral("ZulChagringForm.vlabBatteryTypeValue")] = {QStringLiteral("Lead\nacid,x"),
                                                                             QStringLiteral("Lead\nacid,x")};
    EXPECT_EQ(ZulChagringForm::GetBatteryType(1), "Leadacid");
}

// Resistance is in kilohms and voltage in tenths of a volt. At 4000, or 400.0 V, 200 kilohms is
// 200000 / 400 = 500 ohms per volt and passes, while 199 gives 497.5 and warns. At 200.0 V the
// same limit lies at 100 kilohms. One pole below it is enough.
TEST_F(InChargeValues, InsulationWarning)
{
    const QString warning = SpecSetting::getMsg(QStringLiteral("ZulChagringForm.AlarmText"));
    // With an empty message, a warning and no warning would look the same and the table below
    // would prove nothing.
    ASSERT_FALSE(warning.isEmpty());
    struct Case {
        uint16_t volts;
        uint16_t positive;
        uint16_t negative;
        bool warns;
    } cases[] = {
        {1999, 0, 0, false}, // below 200 V never
        {4000, 200, 1000, false}, // 500 ohm per volt exactly
        {4000, 199, 1000, true},  {4000, 1000, 199, true}, // the negative pole alone
        {2000, 99, 5000, true},   {2000, 100, 100, false},
    };
    setStandards(1, 0);
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);
    // Whether the line is visible depends on the switch and the standard; a due warning just fills
    // in its text.
    EXPECT_TRUE(shown(form, "vlabAlarmText")) << "warning switch on and an ANSI gun";
    for (const Case &c : cases) {
        charging(1, [&](Gun_Data_struct &d) {
            d.R_Voltage = c.volts;
            d.InsulationLimit[0] = c.positive;
            d.InsulationLimit[1] = c.negative;
        });
        form->updateDispalyText();
        EXPECT_EQ(text(form, "vlabAlarmText"), c.warns ? warning : QString())
            << c.volts << " " << c.positive << " " << c.negative;
    }

    // The line shows only with the switch on and for standards 1 and 2.
    struct LineCase {
        const char *params;
        int standard;
        bool shows;
    } lines[] = {{"insulation_warning_en=1\n", 2, true},
                 {"insulation_warning_en=1\n", 0, false},
                 {"insulation_warning_en=1\n", 3, false},
                 {"insulation_warning_en=0\n", 1, false}};
    for (const LineCase &l : lines) {
        // The file is rewritten before a new host and screen are made, so the opening meets this
        // row's switch and not the one before.
        tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"), sysParams(l.params));
        setStandards(l.standard, 0);
        auto h = uitest::makeHost();
        ZulChagringForm *f = open(h.get(), 1);
        EXPECT_EQ(shown(f, "vlabAlarmText"), l.shows) << l.params << l.standard;
    }
}

// The key is present with an empty value, which counts as missing. Standard 1 would show the line
// with the switch on, so a hidden line comes from the switch alone. The file is then read back to
// prove that the 0 was really written.
TEST_F(InChargeValues, MissingWarningSwitchIsCreatedOff)
{
    tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"), sysParams("insulation_warning_en=\n"));
    setStandards(1, 0);
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);
    EXPECT_FALSE(shown(form, "vlabAlarmText"));
    QVariant stored;
    ASSERT_TRUE(CIniRW().IniFileRead(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"),
                                     QStringLiteral("insulation_warning_en"), &stored));
    EXPECT_EQ(stored.toString(), "0");
}

// The demand values show in each row. Standard 3 hides the other values, standards 1 and 2 hide
// the measured group, and 0 and 4 show both groups. The operator flag takes away temperature B
// where it would show and changes nothing else in this table.
TEST_F(InChargeValues, ShowRuleByGunStandard)
{
    const char *const permissible[] = {"vlabPerMaxVol", "vlabPerMaxCur"};
    const char *const measured[] = {"vlabMeasureVol",   "vlabMeasureCur",  "vlabMaxUnitVol", "vlabMaxPerUnitVol",
                                    "vlabCapaCityRate", "vlabBatteryType", "vlabRemainTime"};
    struct Case {
        int standard;
        bool addition;
        bool permissible, measured, tempA, tempB;
    } cases[] = {
        {3, false, false, false, false, false}, {3, true, false, false, false, false},
        {1, false, true, false, true, true},    {2, false, true, false, true, true},
        {1, true, true, false, true, false},    {0, false, true, true, true, true},
        {4, false, true, true, true, true},     {4, true, true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "standard " << c.standard << " addition " << c.addition);
        g_SYS_pileparam[0].kyb_ocpp16_addition = c.addition ? 1 : 0;
        setStandards(c.standard, 0);
        charging(1);
        auto host = uitest::makeHost();
        ZulChagringForm *form = open(host.get(), 1);
        EXPECT_EQ(form->gunStandard(), c.standard);
        // A label in a hidden parent is not visible in Qt whatever its own state, so the panel has
        // to be open before the rule can be read from its labels.
        form->bmsPanel()->show();
        for (const char *name : {"vlabDemandVol", "vlabDemandCur"}) {
            EXPECT_TRUE(shown(form, name)) << name;
            EXPECT_TRUE(shown(form, (QByteArray(name) + "Value").constData())) << name;
        }
        for (const char *name : permissible) {
            EXPECT_EQ(shown(form, name), c.permissible) << name;
            EXPECT_EQ(shown(form, (QByteArray(name) + "Value").constData()), c.permissible) << name;
        }
        for (const char *name : measured) {
            EXPECT_EQ(shown(form, name), c.measured) << name;
            EXPECT_EQ(shown(form, (QByteArray(name) + "Value").constData()), c.measured) << name;
        }
        EXPECT_EQ(shown(form, "vlabTemp_A"), c.tempA);
        EXPECT_EQ(shown(form, "vlabTemp_AValue"), c.tempA);
        EXPECT_EQ(shown(form, "vlabTemp_B"), c.tempB);
        EXPECT_EQ(shown(form, "vlabTemp_BValue"), c.tempB);
    }
}

TEST_F(InChargeValues, PanelOpensByItsButtonAndFollowsThePairSwitch)
{
    g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 1;
    g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 1;
    setStandards(0, 0);
    // Different demand voltages tell whose values the panel holds: 400.0 for gun 1 and 300.0 for
    // gun 2.
    charging(1, [](Gun_Data_struct &d) { d.R_DemandVoltage = 4000; });
    charging(2, [](Gun_Data_struct &d) { d.R_DemandVoltage = 3000; });
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);
    EXPECT_TRUE(form->bmsPanel()->isHidden());
    QTest::mouseClick(form->findChild<TouchLabel *>(QStringLiteral("vlabDemandBMS")), Qt::LeftButton);
    ASSERT_TRUE(form->bmsPanel()->isVisible());
    EXPECT_EQ(text(form, "vlabDemandVolValue"), "400.0");

    // Switching to the partner keeps the panel with the partner's values.
    QTest::mouseClick(form->findChild<TouchLabel *>(QStringLiteral("labNext")), Qt::LeftButton);
    EXPECT_EQ(form->gunNo(), 2);
    EXPECT_TRUE(form->bmsPanel()->isVisible());
    EXPECT_EQ(text(form, "vlabDemandVolValue"), "300.0");
    // The argument tells a redraw from a new opening: true leaves the panel open, false closes it.
    form->initUIText(true);
    EXPECT_TRUE(form->bmsPanel()->isVisible());
    // A new opening hides it; so does its own close label.
    form->initUIText(false);
    EXPECT_TRUE(form->bmsPanel()->isHidden());
    form->bmsPanel()->show();
    QTest::mouseClick(form->bmsPanel()->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
    EXPECT_TRUE(form->bmsPanel()->isHidden());

    // The operator's customised screen has no panel button but manual charging.
    g_SYS_pileparam[0].kyb_customized = 1;
    form->initUIText(false);
    EXPECT_TRUE(form->findChild<TouchLabel *>(QStringLiteral("vlabDemandBMS"))->isHidden());
    EXPECT_FALSE(form->findChild<TouchLabel *>(QStringLiteral("vlabBlindCharge"))->isHidden());
}

// The chart opened by its button shows the running charge's periods and
// follows them on every sixth refresh of the screen, not before.
TEST_F(InChargeValues, TariffChartOpensByItsButtonAndRedrawsEverySixSeconds)
{
    auto period = [](uint32_t wh) {
        _Gun_48_Period_time_record p{};
        std::strcpy(p.start_time, "0800");
        std::strcpy(p.end_time, "0815");
        p.charge_energy = wh;
        return p;
    };
    charging(1);
    auto setEnergy = [&](uint32_t wh) {
        gun(1)->updateChargeRecord([&](Gun_Data_record &r) {
            // The one period lies in slot 3, so a chart that simply read the first slot would miss
            // it.
            r.periods[3] = period(wh);
            r.periodCount = 1;
            r.currentPeriod = 3;
        });
    };
    setEnergy(1500);
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);
    form->updateTimer()->stop(); // the test gives the seconds
    QTest::mouseClick(form->findChild<TouchLabel *>(QStringLiteral("vlabChart")), Qt::LeftButton);
    auto *chart = form->findChild<FeeRateChartsForm *>();
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(chart->isVisible());
    auto shownEnergy = [chart]() -> qreal {
        // -1 stands for a chart without bars, so that case cannot be taken for a bar of zero
        // energy.
        const auto sets = chart->barSeries()->barSets();
        return sets.isEmpty() || sets.first()->count() == 0 ? -1 : sets.first()->at(0);
    };
    EXPECT_DOUBLE_EQ(shownEnergy(), BillText::energyValue(1500));

    setEnergy(2500);
    // The counters are static and may have moved on before this point; counted from zero, the
    // redraw falls on the sixth tick below.
    ZulChagringForm::resetCounters();
    for (int second = 1; second <= 5; ++second) {
        // Emits the timer's signal by name. The connected code runs before the call returns, so
        // the check on the next line needs no wait.
        QMetaObject::invokeMethod(form->updateTimer(), "timeout");
        EXPECT_DOUBLE_EQ(shownEnergy(), BillText::energyValue(1500)) << "second " << second;
    }
    QMetaObject::invokeMethod(form->updateTimer(), "timeout");
    EXPECT_DOUBLE_EQ(shownEnergy(), BillText::energyValue(2500)) << "the sixth second redraws";
    EXPECT_TRUE(chart->isVisible());
}

// A real-time report sent by the module peer, read by the real reader into
// the gun record, shows in the screen's labels.
TEST_F(InChargeValues, ModuleReportValuesReachTheLabels)
{
    // Declared before the link so that it is destroyed after it, because the link's stop callback
    // holds a reference to the peer.
    testsupport::CcmModulePeer peer;
    testsupport::ModuleLinkUp link;
    link.onStop([&] { peer.close(); });
    ASSERT_TRUE(link.start([&](quint16 port) { return peer.connectTo(port, 5000); }));

    // The battery block at its payload positions (the block starts at 17).
    QByteArray block(90, '\0');
    // Writes a 16-bit value low byte first. Payload position 17 is index 0 of the block, so at(20,
    // 412), with 412 = 0x019C, puts 0x9C at index 3 and 0x01 at index 4.
    auto at = [&block](int payload, uint16_t v) {
        block[payload - 17] = char(v & 0xFF);
        block[payload - 16] = char(v >> 8);
    };
    block[0] = char(64); // state of charge
    at(18, uint16_t(int16_t(-50)));
    at(20, 412);
    at(22, 3);
    at(24, 1500);
    at(28, 425);
    at(30, 2500);
    at(34, 7500);
    at(42, 750);
    at(44, 1205);
    at(46, 3995);
    at(48, 1198);
    at(50, 372);
    at(55, 45);
    // Takes the place of the insulation values from the struct itself, as their distance in bytes
    // from R_BMS_Block, so it moves with the struct. Adding 17 cancels the 17 that at() subtracts,
    // and the second pole follows two bytes later.
    const int insulation = int(offsetof(Gun_Data_struct, InsulationLimit) - offsetof(Gun_Data_struct, R_BMS_Block));
    at(17 + insulation, 812);
    at(17 + insulation + 2, 790);
    testsupport::CcmModulePeer::RealData report;
    report.gun = 1;
    report.plugged = true;
    report.voltage = 4012;
    report.current = 2515;
    report.block = block;
    charging(1);
    auto host = uitest::makeHost();
    ZulChagringForm *form = open(host.get(), 1);
    ASSERT_TRUE(peer.sendReport(0x12, testsupport::CcmModulePeer::realDataPayload(report)));
    // The report arrives in its own time, so each try refreshes the screen and looks again.
    // Waiting for one value from the report's own fields and one from the battery block makes sure
    // that both parts are in before the table is checked.
    ASSERT_TRUE(testsupport::eventually([&] {
        form->updateDispalyText();
        return text(form, "MLabelValue17") == "401.2" && text(form, "vlabDemandVolValue") == "75.0";
    }));
    const QString types2 = SpecSetting::getMsgItem(QStringLiteral("ZulChagringForm.vlabBatteryTypeValue"), 2);
    const struct {
        const char *name;
        QString shows;
    } values[] = {
        {"MLabelValue18", "251.5"},        {"MLabelValue16", "100.9"},         {"MLabelSOC", "64 %"},
        {"vlabTemp_AValue", "-5.0"},       {"vlabTemp_BValue", "41.2"},        {"vlabPosResistanceValue", "812"},
        {"vlabNegResistanceValue", "790"}, {"vlabDemandCurValue", "120.5"},    {"vlabPerMaxVolValue", "750.0"},
        {"vlabPerMaxCurValue", "250.0"},   {"vlabMeasureVolValue", "399.5"},   {"vlabMeasureCurValue", "119.8"},
        {"vlabMaxUnitVolValue", "3.72"},   {"vlabMaxPerUnitVolValue", "4.25"}, {"vlabCapaCityRateValue", "150.0"},
        {"vlabRemainTimeValue", "45"},     {"vlabBatteryTypeValue", types2},
    };
    for (const auto &v : values)
        EXPECT_EQ(text(form, v.name), v.shows) << v.name;
}
