// The energy totals screen on a real energy database: the totals and the day
// table of a gun, the year and month entries, the permission, the clear of
// a gun's history and the meter-replacement entry.
#include "EnergyTotalsFixture.h"

#include "CLogThread.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QComboBox>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

namespace {

// Gun 1 over two years: its first row in November 2023, a zero row in
// January, a missing 3 March, a register that dropped on 5 March and today's
// row (15 March). Gun 2 runs beside it.
struct Reading {
    int y, m, d;
    uint32_t wh;
    int gun;
};
const Reading kHistory[] = {
    {2023, 11, 20, 1000, 1}, {2023, 12, 31, 5000, 1}, {2024, 1, 10, 0, 1},    {2024, 1, 31, 8000, 1},
    {2024, 2, 10, 9000, 1},  {2024, 3, 1, 10000, 1},  {2024, 3, 2, 10500, 1}, {2024, 3, 4, 11000, 1},
    {2024, 3, 4, 50000, 2},  {2024, 3, 5, 10800, 1},  {2024, 3, 5, 60000, 2}, {2024, 3, 6, 11800, 1},
    {2024, 3, 15, 12300, 1},
};

} // namespace

class EnergyTotalsScreen : public EnergyTotalsTest {
protected:
    void addHistory()
    {
        for (const Reading &r : kHistory)
            addReading(at(r.y, r.m, r.d), r.wh, r.gun);
    }
    // The day energies of the month shown, day 1 first ("" for an empty cell).
    QStringList dayCells() const
    {
        QStringList out;
        for (int row = 1; row < 10; row += 2)
            for (int c = 1; c < 8; ++c)
                if (!cell(row - 1, c).isEmpty())
                    out << cell(row, c);
        return out;
    }
    void choose(const char *year, const char *month)
    {
        type("vlabYearSelValue", QLatin1String(year));
        type("vlabMonthSelValue", QLatin1String(month));
    }
};

TEST_F(EnergyTotalsScreen, TotalsAndDaysOfAGunOverTwoYears)
{
    addHistory();
    open(false);
    EXPECT_EQ(form->year(), 2024);
    EXPECT_EQ(form->month(), 3);
    EXPECT_EQ(shown("vlabYearValue"), QLatin1String("7.300 kWh")) << "12300 - last of 2023";
    EXPECT_EQ(shown("vlabMonthValue"), QLatin1String("3.300 kWh")) << "12300 - last of February";
    QStringList march = {"1.000", "0.500", "0.000", "0.500", "0.000", "1.000"};
    for (int d = 7; d <= 14; ++d)
        march << QStringLiteral("0.000");
    march << QStringLiteral("0.500"); // today
    while (march.size() < 31)
        march << QString(); // after today
    EXPECT_EQ(dayCells(), march);

    struct Case {
        const char *year, *month;
        const char *yearTotal, *monthTotal;
        int day;
        const char *dayValue;
    } cases[] = {
        {"2023", "11", "4.000 kWh", "0.000 kWh", 20, "0.000"}, // the gun's very first row
        {"2023", "12", "4.000 kWh", "4.000 kWh", 31, "4.000"},
        {"2024", "1", "7.300 kWh", "3.000 kWh", 10, "0.000"}, // a zero row
        {"2024", "1", "7.300 kWh", "3.000 kWh", 31, "3.000"}, // from the last non-zero row before it
        {"2024", "4", "7.300 kWh", "0.000 kWh", 1, ""}, // a future month
        {"2025", "3", "0.000 kWh", "0.000 kWh", 1, ""},
    };
    for (const Case &c : cases) {
        choose(c.year, c.month);
        EXPECT_EQ(shown("vlabYearValue"), QLatin1String(c.yearTotal)) << c.year << "-" << c.month;
        EXPECT_EQ(shown("vlabMonthValue"), QLatin1String(c.monthTotal)) << c.year << "-" << c.month;
        EXPECT_EQ(dayCells().value(c.day - 1), QLatin1String(c.dayValue)) << c.year << "-" << c.month << "-" << c.day;
    }

    // Gun 2: its own rows only; the table keeps the month chosen.
    choose("2024", "3");
    form->findChild<QComboBox *>(QStringLiteral("vcomGunNo"))->setCurrentIndex(1);
    EXPECT_EQ(form->selectedGun(), 2);
    EXPECT_EQ(shown("vlabMonthValue"), QLatin1String("10.000 kWh"));
    EXPECT_EQ(dayCells().mid(3, 3), (QStringList{"0.000", "10.000", "0.000"}));
}

TEST_F(EnergyTotalsScreen, TheDayTableFollowsItsTheme)
{
    addHistory();
    open(false);
    EXPECT_EQ(form->dayTable()->rowCount(), 10);
    EXPECT_EQ(form->dayTable()->columnCount(), 8);
    EXPECT_EQ(cell(8, 0), QLatin1String("Day"));
    EXPECT_EQ(cell(9, 0), QLatin1String("kWh"));
    EXPECT_EQ(cell(8, 3), QLatin1String("31"));
    for (int c = 4; c < 8; ++c) {
        EXPECT_EQ(cell(8, c), QString()) << c;
        EXPECT_EQ(cell(9, c), QString()) << c;
    }
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(form->dayTable()->item(r, c)->flags(), Qt::NoItemFlags) << r << "," << c;

    // A theme without day columns: the totals still come, the table stays empty.
    host.reset();
    form = nullptr;
    loadThemeWith({{QStringLiteral("iColumnCount=8"), QStringLiteral("iColumnCount=1")}});
    open(false);
    EXPECT_EQ(shown("vlabMonthValue"), QLatin1String("3.300 kWh"));
    EXPECT_EQ(form->dayTable()->columnCount(), 1);
    for (int r = 0; r < form->dayTable()->rowCount(); ++r)
        EXPECT_EQ(form->dayTable()->item(r, 0), nullptr) << r;
}

TEST_F(EnergyTotalsScreen, YearAndMonthEntries)
{
    open(false);
    QSignalSpy messages(TransmitSignals::GetInstance(), &TransmitSignals::sigReForErrorMessage);
    const struct {
        const char *entry;
        const char *text;
        bool accepted;
        int year, month;
    } cases[] = {
        {"vlabYearSelValue", "123", false, 2024, 3},  {"vlabYearSelValue", "20245", false, 2024, 3},
        {"vlabYearSelValue", "0000", false, 2024, 3}, // no such year
        {"vlabYearSelValue", "0999", true, 999, 3},   {"vlabMonthSelValue", "0", false, 2024, 3},
        {"vlabMonthSelValue", "13", false, 2024, 3},  {"vlabMonthSelValue", "012", false, 2024, 3},
        {"vlabMonthSelValue", "7", true, 2024, 7},    {"vlabMonthSelValue", "07", true, 2024, 7},
    };
    for (const auto &c : cases) {
        type("vlabYearSelValue", QStringLiteral("2024"));
        type("vlabMonthSelValue", QStringLiteral("3"));
        messages.clear();
        type(c.entry, QLatin1String(c.text));
        EXPECT_EQ(form->year(), c.year) << c.text;
        EXPECT_EQ(form->month(), c.month) << c.text;
        EXPECT_EQ(messages.count(), c.accepted ? 0 : 1) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(messages.value(0).value(0).toString(),
                      SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vMessage")));
            EXPECT_EQ(shown(c.entry),
                      QString::number(QLatin1String(c.entry) == QLatin1String("vlabYearSelValue") ? 2024 : 3))
                << c.text << ": the entry shows the accepted value again";
        }
    }
}

TEST_F(EnergyTotalsScreen, DebugControlsOnlyWithThePermission)
{
    open(false);
    auto *clear = form->findChild<TouchButton *>(QStringLiteral("vBtnClear"));
    auto *entry = form->findChild<TouchLabel *>(QStringLiteral("vlabReserveValue"));
    auto *caption = form->findChild<QLabel *>(QStringLiteral("vlabReserve"));
    ASSERT_TRUE(clear && entry && caption);
    EXPECT_FALSE(form->debugEnabled()) << "built without it";
    for (QWidget *w : {static_cast<QWidget *>(clear), static_cast<QWidget *>(entry), static_cast<QWidget *>(caption)})
        EXPECT_FALSE(w->isVisible()) << qPrintable(w->objectName());
    open(true);
    for (QWidget *w : {static_cast<QWidget *>(clear), static_cast<QWidget *>(entry), static_cast<QWidget *>(caption)})
        EXPECT_TRUE(w->isVisible()) << qPrintable(w->objectName());
    open(false);
    EXPECT_FALSE(clear->isVisible()) << "withdrawn at the next opening";
}

TEST_F(EnergyTotalsScreen, ClearRestartsTheGunsHistoryOfThisPileOnly)
{
    g_SYS_pileparam[1].Qun_Cnt = 1;
    addHistory();
    addReading(at(2024, 3, 4), 777000, 1, 1); // the AC pile's gun 1
    for (const auto &pileGun : {std::make_pair(0, 1), std::make_pair(0, 2), std::make_pair(1, 1)})
        ASSERT_TRUE(CDb::UpdateDBNewDataDb(uint8_t(pileGun.first), uint8_t(pileGun.second), 4000));
    setRegister(1, 12345);

    open(true);
    QTest::mouseClick(form->findChild<TouchButton *>(QStringLiteral("vBtnClear")), Qt::LeftButton);

    const QString newData = QStringLiteral("SELECT DC_AC, connectID FROM DBNewData ORDER BY DC_AC, connectID");
    EXPECT_EQ(rows(newData), (QList<QVariantList>{{0, 2}, {1, 1}}));
    const QString gunRows =
        QStringLiteral("SELECT Time, DBValue FROM DBData WHERE DC_AC = ? AND Gun_No = ? ORDER BY id");
    EXPECT_EQ(rows(gunRows, {0, 1}), (QList<QVariantList>{{QStringLiteral("2024-03-14 12:00:00"), 12345},
                                                          {QStringLiteral("2024-03-15 12:00:00"), 12345}}));
    EXPECT_EQ(rows(gunRows, {1, 1}).size(), 1) << "the AC pile's row stays";
    EXPECT_EQ(rows(gunRows, {0, 2}).size(), 2);

    // The figures take every pile's rows of a gun number: without the AC
    // pile's row the gun's own totals restart from 0.
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM DBData WHERE DC_AC = 1")));
    form->PutDataToTableView();
    EXPECT_EQ(shown("vlabYearValue"), QLatin1String("0.000 kWh"));
    EXPECT_EQ(shown("vlabMonthValue"), QLatin1String("0.000 kWh"));
    EXPECT_EQ(cell(5, 1), QLatin1String("0.000")) << "today";
}

TEST_F(EnergyTotalsScreen, MeterReplacementOnAnIdleGun)
{
    setRegister(1, 100000);
    baseOf(1) = 20000;
    addHistory();
    open(true);
    EXPECT_EQ(shown("vlabReserveValue"), QLatin1String("20.000"));
    const QString monthBefore = shown("vlabMonthValue");

    type("vlabReserveValue", QStringLiteral("12.5"));
    EXPECT_EQ(registerOf(1), 92500u);
    EXPECT_EQ(baseOf(1), 12500u);
    EXPECT_EQ(replaceKey(1), QLatin1String("12500"));
    EXPECT_FALSE(CUtil::getMeterValue_lock()) << "the reader is let go again";
    EXPECT_EQ(shown("vlabReserveValue"), QLatin1String("12.5"));
    EXPECT_EQ(shown("vlabMonthValue"), monthBefore) << "the figures stay";

    // Gun 2 has its own base.
    baseOf(2) = 3000;
    form->findChild<QComboBox *>(QStringLiteral("vcomGunNo"))->setCurrentIndex(1);
    EXPECT_EQ(shown("vlabReserveValue"), QLatin1String("3.000"));
    // An empty entry stores nothing and refreshes like a date entry.
    type("vlabReserveValue", QString());
    EXPECT_EQ(shown("vlabReserveValue"), QLatin1String("3.000"));
    EXPECT_EQ(replaceKey(2), QString());
}

TEST_F(EnergyTotalsScreen, RefusedReplacementChangesNothing)
{
    ASSERT_TRUE(tree.writeFile("../setting/sys_standard.ini", "[Energy_Replace_Before]\ngun_cn1=20000\n"));
    const struct {
        uint8_t status;
        uint32_t reg;
        const char *text;
        bool permission;
    } cases[] = {
        {WORK_STARTING, 100000, "12.5", true},
        {WORK_CHARGING, 100000, "12.5", true},
        {WORK_FINISHED, 100000, "12.5", true},
        {WORK_UNAVAILABLE, 100000, "12.5", true},
        {WORK_IDLE, 100000, "abc", true},
        {WORK_IDLE, 100000, "-1", true},
        {WORK_IDLE, 100000, "4294967.296", true},
        {WORK_IDLE, 4294967295u, "20.001", true}, // the new register would not fit
        {WORK_IDLE, 100000, "12.5", false},
    };
    for (const auto &c : cases) {
        setRegister(1, c.reg, c.status);
        baseOf(1) = 20000;
        open(c.permission);
        type("vlabReserveValue", QLatin1String(c.text));
        EXPECT_EQ(registerOf(1), c.reg) << c.text << " status " << int(c.status);
        EXPECT_EQ(baseOf(1), 20000u) << c.text << " status " << int(c.status);
        EXPECT_EQ(replaceKey(1), QLatin1String("20000")) << c.text << " status " << int(c.status);
        EXPECT_EQ(shown("vlabReserveValue"), QLatin1String("20.000")) << c.text << ": the stored value again";
        EXPECT_FALSE(CUtil::getMeterValue_lock());
    }
}

TEST_F(EnergyTotalsScreen, ReplacementThatCannotBeStoredTakesNothing)
{
    // A folder where the parameter file belongs: the write fails.
    ASSERT_TRUE(QDir().mkpath(tree.path(QStringLiteral("../setting/sys_standard.ini"))));
    setRegister(1, 100000);
    baseOf(1) = 20000;
    open(true);
    type("vlabReserveValue", QStringLiteral("12.5"));
    EXPECT_EQ(registerOf(1), 100000u);
    EXPECT_EQ(baseOf(1), 20000u) << "a restart would bring the stored base back under the moved register";
    EXPECT_EQ(shown("vlabReserveValue"), QLatin1String("20.000"));
    EXPECT_FALSE(CUtil::getMeterValue_lock());
}

// A new station's first day: the module's first report of the morning left
// the register at 10.000 kWh, the day's row holds 11.394 kWh now. Today's
// cell, the month and the year show the 1.394 kWh charged so far.
TEST_F(EnergyTotalsScreen, TheFirstDayShowsTheEnergyChargedSoFar)
{
    clock.setNowMs(at(2024, 3, 15, 7).toMSecsSinceEpoch());
    ASSERT_TRUE(CDb::UpdateDBNewDataDb(0, 1, 10000));
    clock.setNowMs(noon().toMSecsSinceEpoch());
    addReading(noon(), 11394);
    open(false);
    EXPECT_EQ(dayCells().value(14), QLatin1String("1.394"));
    EXPECT_EQ(shown("vlabMonthValue"), QLatin1String("1.394 kWh"));
    EXPECT_EQ(shown("vlabYearValue"), QLatin1String("1.394 kWh"));
    EXPECT_EQ(dayCells().value(13), QLatin1String("0.000")) << "the day before the station ran";
}

// A new station's first day as the station writes it: the log thread's save
// passes take each gun's register from the gun's live data. The module's
// first report of the morning was of gun 2; gun 1's came before the next
// pass, its register at 250.000 kWh (no module register starts at 0). After
// 1.096 kWh of charges gun 1's day, month and year show 1.096 kWh, not the
// register; gun 2 its 0.500 kWh.
TEST_F(EnergyTotalsScreen, TheFirstDayCountsFromEachGunsFirstReading)
{
    CLogThread log(0, QStringLiteral("energy-log"), nullptr, [](int) { return true; });
    clock.setNowMs(at(2024, 3, 15, 7).toMSecsSinceEpoch());
    setRegister(2, 60000); // gun 1 not reported yet: its register reads 0
    log.TimeDBSave();
    clock.setNowMs(at(2024, 3, 15, 7).addSecs(10).toMSecsSinceEpoch());
    setRegister(1, 250000);
    log.TimeDBSave();
    clock.setNowMs(noon().toMSecsSinceEpoch());
    setRegister(1, 251096);
    setRegister(2, 60500);
    log.TimeDBSave();

    open(false);
    EXPECT_EQ(dayCells().value(14), QLatin1String("1.096"));
    EXPECT_EQ(shown("vlabMonthValue"), QLatin1String("1.096 kWh"));
    EXPECT_EQ(shown("vlabYearValue"), QLatin1String("1.096 kWh"));
    form->findChild<QComboBox *>(QStringLiteral("vcomGunNo"))->setCurrentIndex(1);
    EXPECT_EQ(dayCells().value(14), QLatin1String("0.500"));
    EXPECT_EQ(shown("vlabMonthValue"), QLatin1String("0.500 kWh"));
    EXPECT_EQ(shown("vlabYearValue"), QLatin1String("0.500 kWh"));
}
