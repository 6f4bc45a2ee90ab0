// The detail frame of the charge record screen, driven by taps: what a
// record shows, stepping through the records across pages with the list
// following, and the tariff chart of the record shown.
#include "ChargeRecordFixture.h"

#include "FeeRateChartsForm.h"
#include "Taps.h"
#include "widgets/TouchButton.h"

#include <QTableView>
#include <QtCharts/QBarCategoryAxis>

namespace {

using ChargeRecordDetails = ChargeRecordTest;

// Gives null when the form holds no TouchButton of that object name; the callers pass the result
// on without a check.
TouchButton *button(ChargeRecordForm *form, const char *name)
{
    return form->findChild<TouchButton *>(QLatin1String(name));
}

} // namespace

// Stores one record per case, opens the screen once and then visits the records by taps, comparing
// label texts. The cases share one start and end time, so finding a case by its row relies on the
// list putting the later stored of two equal times first.
TEST_F(ChargeRecordDetails, RecordFieldsShowWithTheirUnitsAndTexts)
{
    // The fixture resets the pile parameters around each test, so the switch has to be set here.
    // FeeWidgetsHiddenYetFilled leaves it at its default and expects the fee labels hidden.
    g_SYS_pileparam[0].billFEEShow = 1;
    const QString a = SpecSetting::GunIndexToCharacter(1);
    const QString b = SpecSetting::GunIndexToCharacter(2);
    const struct {
        const char *name;
        int gun;
        // storeCharge calls this twice, before the start is saved and again before the closing
        // update, so a fill just assigns fixed values and leaves the same record both times.
        std::function<void(Gun_Data_record &)> fill;
        QList<QPair<const char *, QString>> shown;
    } cases[] = {
        {"energies, temperatures, fee",
         1,
         [](Gun_Data_record &r) {
             // Energies are shown in thousandths with three decimals: 500 reads 0.500, 750 reads
             // 0.750 and the difference of 250 reads 0.250.
             r.start_Energe = 500;
             r.Energe_NOW = 750;
             // Temperatures count in tenths, so 253 reads 25.3, and a 0 is shown as 0.0 rather
             // than left blank.
             r.MaxGunTemp = 253;
             r.MinGunTemp = 0;
             // The fee counts in ten-thousandths and is rounded to two decimals: 987 is 0.0987 and
             // reads 0.10.
             r.Charging_fee = 987;
             r.Start_Soc = 18;
             r.SOC = 96;
         },
         {{"vlabMidText12Value", "0.500"},
          {"vlabMidText13Value", "0.750"},
          {"vlabMidText14Value", "0.250"},
          {"vlabMaxTempValue", "25.3"},
          {"vlabMinTempValue", "0.0"},
          {"vlabChargeFeeValue", "0.10"},
          {"vlabCostValue", "0.10 Yuan"},
          {"vlabMidText10Value", "18"},
          {"vlabMidText11Value", "96"}}},
        {"multi-million register",
         1,
         [](Gun_Data_record &r) {
             // At this size a 32-bit float can only step by 128, so the last digits come out right
             // only if the reading is not squeezed through one. The difference is 25000, shown as
             // 25.000.
             r.start_Energe = 1234567890;
             r.Energe_NOW = 1234592890;
         },
         {{"vlabMidText12Value", "1234567.890"},
          {"vlabMidText13Value", "1234592.890"},
          {"vlabMidText14Value", "25.000"}}},
        {"times, ids, a card shows its last four",
         1,
         [](Gun_Data_record &r) {
             copyText(r.USER_ID, "83416257");
             r.Startup = 1;
             copyText(r.BatchID, "TX-0042");
             copyText(r.VIN, "LSVAU2180N2183294");
         },
         {{"vlabMidText8Value", "2024-03-02 08:00:00"},
          {"vlabMidText9Value", "2024-03-02 09:30:00"},
          {"vlabUserIDValue", "****6257"},
          {"vlabMidText5Value", "TX-0042"},
          {"vlabMidText7Value", "LSVAU2180N2183294"}}},
        {"double gun on gun 1", 1, [](Gun_Data_record &r) { r.DblGunFlag = 1; }, {{"vlabMidText6Value", a + "+" + b}}},
        {"double gun on the last gun", 2, [](Gun_Data_record &r) { r.DblGunFlag = 1; }, {{"vlabMidText6Value", b}}},
        {"start type 0", 1, [](Gun_Data_record &r) { r.Startup = 0; }, {{"vlabMidText15Value", ""}}},
        {"start type 6", 1, [](Gun_Data_record &r) { r.Startup = 6; }, {{"vlabMidText15Value", ""}}},
        {"start type 4: the password shows none of its characters",
         1,
         [](Gun_Data_record &r) {
             // The user id has just four characters here. The last-four rule used for a card would
             // print all of them, so start type 4 must give the bare asterisks.
             r.Startup = 4;
             copyText(r.USER_ID, "1234");
         },
         {{"vlabMidText15Value", SpecSetting::getMsgItem(QStringLiteral("ChargeRecordForm.vlabMidText16Value"), 4)},
          {"vlabUserIDValue", "****"}}},
        {"stop code wins over the failure code",
         1,
         [](Gun_Data_record &r) {
             // Both codes are set, so the expected text shows which one the label prefers.
             r.Stop_Code = 103;
             r.Fail_Code = 3;
         },
         {{"vlabMidText16Value", SpecSetting::GetShutdownReason(103)}}},
        {"stop code 0: the start failure",
         1,
         [](Gun_Data_record &r) { r.Fail_Code = 3; },
         {{"vlabMidText16Value", SpecSetting::GetStartFailureReason(3)}}},
        {"a charge the lost module link ended: after when its energy is unknown",
         1,
         [](Gun_Data_record &r) {
             r.Stop_Code = 103;
             // Built from local time, as the expected text is, so the case does not depend on the
             // time zone of the machine.
             r.EnergyUnknownAfter = uint32_t(QDateTime(QDate(2024, 3, 2), QTime(9, 12, 40)).toSecsSinceEpoch());
         },
         {{"vlabEnergyUnknown", "Energy after 2024-03-02 09:12:40 unknown"}}},
    };
    // There are 11 cases, which is just what one list page holds. One more would move the first
    // case to page 2, and both the row count below and the row arithmetic would fail.
    const int n = int(std::size(cases));
    for (const auto &t : cases)
        storeCharge(t.gun, "2024-03-02T08:00:00", "2024-03-02T09:30:00", t.fill);
    ChargeRecordForm *form = open();
    // tapRow expects a visible list, and a child widget is visible only once its host is shown.
    host->show();
    ASSERT_EQ(form->recordModel()->rowCount(), n);
    for (int i = 0; i < n; ++i) {
        // Case 0 was stored first and sits in row 10; case 10 sits in row 0.
        tapRow(form, n - 1 - i); // newest first
        for (const auto &s : cases[i].shown)
            EXPECT_EQ(text(form, s.first), s.second) << cases[i].name << " / " << s.first;
        EXPECT_EQ(text(form, "vlabMidText3Value"), QString::number(n));
        // only a record whose energy the module could not report says so
        auto *unknown = form->findChild<QLabel *>(QStringLiteral("vlabEnergyUnknown"));
        ASSERT_NE(unknown, nullptr);
        // The case is recognised by the start of its name, so renaming it in the table means
        // changing this text too.
        EXPECT_EQ(!unknown->isHidden(),
                  QLatin1String(cases[i].name).startsWith(QLatin1String("a charge the lost module link")))
            << cases[i].name;
        // the fee above the list is named as the selected record's
        EXPECT_EQ(text(form, "vlabChargeFee"), QStringLiteral("Fee of No. %1").arg(n - i)) << cases[i].name;
        // Back to the list, since the next round taps a row there.
        uitest::tap(button(form, "vlabList"));
    }
    // the list's gun column follows the same rule (cases 3 and 4)
    EXPECT_EQ(column(form, 1).value(n - 1 - 3), a + "+" + b);
    EXPECT_EQ(column(form, 1).value(n - 1 - 4), b);
}

TEST_F(ChargeRecordDetails, FeeWidgetsHiddenYetFilled)
{
    // 12345 ten-thousandths are 1.2345, which reads 1.23 in both labels.
    storeCharge(1, "2024-03-02T08:00:00", "2024-03-02T09:30:00", [](Gun_Data_record &r) { r.Charging_fee = 12345; });
    ChargeRecordForm *form = open();
    for (const char *name : {"vlabChargeFee", "vlabChargeFeeValue", "vlabChargeFeeUnit", "vlabCost", "vlabCostValue"}) {
        auto *label = form->findChild<QLabel *>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_TRUE(label->isHidden()) << name;
    }
    EXPECT_EQ(text(form, "vlabChargeFeeValue"), QStringLiteral("1.23"));
    EXPECT_EQ(text(form, "vlabCostValue"), QStringLiteral("1.23 Yuan"));
}

// The ids come oldest first while the list numbers its rows from the newest, so list number k
// belongs to stored[37 - k]. Number 12 is stored[25] and number 37 is stored[0].
TEST_F(ChargeRecordDetails, SteppingCrossesPagesAndTheListFollows)
{
    const QVector<uint32_t> stored = storeMany(37); // pages of 11, 11, 11 and 4
    ChargeRecordForm *form = open();
    host->show();
    // After a step the form's page and row, the selection in the list view and the page label have
    // to agree.
    auto at = [form](int page, int row) {
        EXPECT_EQ(form->currentPage(), page);
        EXPECT_EQ(form->currentRow(), row);
        EXPECT_EQ(form->recordView()->currentIndex().row(), row) << "the list selection follows";
        EXPECT_EQ(text(form, "vlabPageValue"), QString::number(page));
    };
    // In a list with the newest on top, vlabPrev moves down towards older records and vlabNext
    // moves up towards newer ones.
    TouchButton *older = button(form, "vlabPrev");
    TouchButton *newer = button(form, "vlabNext");
    tapRow(form, 0);
    const int idAtTop = form->currentRecordId();
    uitest::tap(newer); // newest already
    at(1, 0);
    EXPECT_EQ(form->currentRecordId(), idAtTop);

    uitest::tap(button(form, "vlabList"));
    // Row 10 is the last of page 1, so one step to the older record has to turn the page and land
    // on row 0.
    tapRow(form, 10);
    uitest::tap(older);
    at(2, 0);
    EXPECT_EQ(text(form, "vlabMidText2Value"), QStringLiteral("12")) << "the number the list shows";
    EXPECT_EQ(form->currentRecordId(), int(stored[25]));
    uitest::tap(older);
    at(2, 1);
    // The first tap returns to row 0 of page 2, the second crosses back to the last row of page 1,
    // which is number 11.
    uitest::tap(newer);
    uitest::tap(newer);
    at(1, 10);
    EXPECT_EQ(form->currentRecordId(), int(stored[26]));

    uitest::tap(button(form, "vlabList"));
    for (int page = 2; page <= 4; ++page) {
        uitest::tap(button(form, "vlabNextPage"));
        EXPECT_EQ(text(form, "vlabPageValue"), QString::number(page));
    }
    ASSERT_EQ(form->recordModel()->rowCount(), 4);
    // Three full pages hold 33 records, so row 3 of page 4 is number 37 and there is nothing older
    // to step to.
    tapRow(form, 3);
    uitest::tap(older); // the oldest
    at(4, 3);
    EXPECT_EQ(form->currentRecordId(), int(stored[0]));
    EXPECT_EQ(text(form, "vlabMidText2Value"), QStringLiteral("37"));
    uitest::tap(button(form, "vlabList"));
    uitest::tap(button(form, "vlabNextPage"));
    EXPECT_EQ(form->currentPage(), 4) << "no page after the last";
}

TEST_F(ChargeRecordDetails, ChartOpensWithTheRecordShown)
{
    // Opened on an empty history, so no record is current and the chart is asked for id 0.
    ChargeRecordForm *form = open();
    host->show();
    uitest::tap(button(form, "vlabFeeCharts"));
    FeeRateChartsForm *chart = form->chartForm();
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->parentWidget(), form);
    EXPECT_EQ(form->currentRecordId(), 0);
    EXPECT_EQ(chart->categoryAxis()->categories(), QStringList{QString()}) << "the chart of id 0";
    // Looks among the chart's direct children only, so a label of the same name deeper down cannot
    // be picked.
    uitest::tap(chart->findChild<TouchLabel *>(QStringLiteral("cancelLabel"), Qt::FindDirectChildrenOnly));
    EXPECT_FALSE(chart->isVisible());

    const uint32_t id = storeCharge(1, "2024-03-02T08:00:00", "2024-03-02T09:30:00");
    _Gun_48_Period_time_record p{};
    std::snprintf(p.start_time, sizeof p.start_time, "0800");
    std::snprintf(p.end_time, sizeof p.end_time, "0830");
    p.charge_energy = 1500;
    ASSERT_TRUE(CDb::updateCharge_PeriodErengy(&p, int(id), 0, 16, 1));
    // The host is still there, so the same form comes back and the chart pointer taken above stays
    // in use. open() also runs the query again, which makes the new record current without a tap
    // on its row.
    ASSERT_EQ(open(), form) << "the screen opened again reads the new record";
    ASSERT_EQ(form->currentRecordId(), int(id));
    uitest::tap(button(form, "vlabFeeCharts"));
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->categoryAxis()->categories(),
              QStringList{FeeRateChartsForm::getStrTime(p.start_time, p.end_time)});
}
