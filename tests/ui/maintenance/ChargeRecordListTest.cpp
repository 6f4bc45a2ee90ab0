// The charge record list: the filters as the history answers them, paging,
// the date fields, the openers' clear permission, the clear and the closing.
#include "ChargeRecordFixture.h"

#include "Taps.h"

#include <QFile>

namespace {

// The user id of a charge that would match every record if the filter
// reached the database as statement text.
const char kInjectedUserId[] = "x' OR '1'='1";

// Holds a set of charges placed on both sides of the filter limits, with the ids the filter cases
// expect. The tests drive the form through its combo boxes, its keyboard entry and taps, then read
// the result back as ids, as the loaded page and as cells of the list. Where a clean start matters
// they drop the host, so that open() builds a new screen over the same history.
class ChargeRecordList : public ChargeRecordTest {
protected:
    // A: gun 1, 2 March, uploaded, card "card-a"; B: gun 2, 3 March, double
    // gun; C: gun 1, 4 March, hand-off failed, the quoted user id; D: started
    // the day before the range; E: ended the day after it; F: before 2008;
    // G: in the future.
    void storeFilterSet()
    {
        // storeCharge presets upload to 2, so with the 1 here and the 3 of C all three states are
        // in the set.
        a = storeCharge(1, "2024-03-02T08:00:00", "2024-03-02T09:00:00", [](Gun_Data_record &r) {
            r.upload = 1;
            copyText(r.USER_ID, "card-a");
        });
        // The times are written with a space where the others have a T, so the date filter has to
        // cope with both forms.
        b = storeCharge(2, "2024-03-03 10:00:00", "2024-03-03 11:00:00", [](Gun_Data_record &r) { r.DblGunFlag = 1; });
        c = storeCharge(1, "2024-03-04T12:00:00", "2024-03-04T13:00:00", [](Gun_Data_record &r) {
            r.upload = 3;
            copyText(r.USER_ID, kInjectedUserId);
        });
        // D and E each have one end outside 1 to 5 March, D its start and E its end. Neither is in
        // the default result, so the start is held against the first day and the end against the
        // last.
        d = storeCharge(2, "2024-02-29T23:30:00", "2024-03-01T01:00:00");
        e = storeCharge(1, "2024-03-05T23:30:00", "2024-03-06T01:00:00");
        // These two lie outside even the unfiltered range, so no case expects them and their ids
        // are not kept.
        storeCharge(1, "2007-12-31T10:00:00", "2007-12-31T11:00:00");
        storeCharge(2, "2024-03-06T10:00:00", "2024-03-06T11:00:00");
    }

    // Zero until storeFilterSet() has run, and storeCharge() expects the ids it returns to be
    // other than 0.
    uint32_t a = 0, b = 0, c = 0, d = 0, e = 0;
};

} // namespace

TEST_F(ChargeRecordList, FiltersSelectTheMatchingRecordsNewestFirst)
{
    // Has to come before the table, which copies the ids while it is being built.
    storeFilterSet();
    const struct {
        const char *name;
        std::function<void(ChargeRecordForm *)> set;
        QVector<int> expected;
    } cases[] = {
        {"first of the month to today", [](ChargeRecordForm *) {}, ids({c, b, a})},
        {"gun 1", [](ChargeRecordForm *f) { combo(f, "vComGunNo")->setCurrentIndex(1); }, ids({c, a})},
        {"gun 2", [](ChargeRecordForm *f) { combo(f, "vComGunNo")->setCurrentIndex(2); }, ids({b})},
        {"uploaded", [](ChargeRecordForm *f) { combo(f, "vComUpload")->setCurrentIndex(1); }, ids({a})},
        {"not uploaded (2 or 3)", [](ChargeRecordForm *f) { combo(f, "vComUpload")->setCurrentIndex(2); }, ids({c, b})},
        {"single gun", [](ChargeRecordForm *f) { combo(f, "vComBMSSinDou")->setCurrentIndex(1); }, ids({c, a})},
        {"double gun", [](ChargeRecordForm *f) { combo(f, "vComBMSSinDou")->setCurrentIndex(2); }, ids({b})},
        {"user id with a quote and SQL text, matched literally",
         [](ChargeRecordForm *f) {
             // As a plain value the text equals the user id of C alone. Pasted into the statement,
             // its OR part would be true for all records.
             f->ReceiveValueFromKeyBoard(QStringLiteral("vEdSerialNo"), QLatin1String(kInjectedUserId));
         },
         ids({c})},
        {"both ends inclusive",
         [](ChargeRecordForm *f) {
             // A starts on 2 March and B ends on 3 March, so both limits of the range belong to
             // it.
             f->ReceiveValueFromKeyBoard(QStringLiteral("vlabDayStart"), QStringLiteral("2"));
             f->ReceiveValueFromKeyBoard(QStringLiteral("vlabDayEnd"), QStringLiteral("3"));
         },
         ids({b, a})},
        {"start after end",
         [](ChargeRecordForm *f) {
             // The end goes to 2 March before the start goes to 4 March. Such a range is not
             // refused: it gives an empty result and no message.
             f->ReceiveValueFromKeyBoard(QStringLiteral("vlabDayEnd"), QStringLiteral("2"));
             f->ReceiveValueFromKeyBoard(QStringLiteral("vlabDayStart"), QStringLiteral("4"));
         },
         {}},
        {"unfiltered: 2008-01-01 to today, every gun", [](ChargeRecordForm *f) { f->on_vRadGroup_click(1); },
         ids({d, c, b, a})},
        {"unfiltered after gun 2 was chosen",
         [](ChargeRecordForm *f) {
             // The unfiltered result still holds A, C and D, so the gun in the combo box no longer
             // counts.
             combo(f, "vComGunNo")->setCurrentIndex(2);
             f->on_vRadGroup_click(1);
         },
         ids({d, c, b, a})},
    };
    for (const auto &t : cases) {
        // The form is a child of the host and goes with it, so no filter of one case reaches the
        // next.
        host.reset(); // a new screen for every case
        ChargeRecordForm *form = open();
        // Attached after opening, so it counts just the messages the filter itself causes.
        QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
        t.set(form);
        EXPECT_EQ(form->ids(), t.expected) << t.name;
        EXPECT_EQ(messages.count(), 0) << t.name;
        // every listed record loaded in full
        QVector<int> loaded;
        // The loaded page can stand for the whole result because no case expects more than four
        // records, well within a page of 11.
        for (const auto &entry : form->pageRecords())
            loaded << entry.value(QStringLiteral("indexid")).toInt();
        EXPECT_EQ(loaded, t.expected) << t.name;
    }
}

// The energy column reads as the bills of its charges did: one number of
// decimals, "0.100", "0.480" and "0.182" side by side.
TEST_F(ChargeRecordList, TheEnergyColumnReadsAsTheBills)
{
    // A charge starts at the reading where the one before it ended. The column shows the
    // difference in thousandths with three decimals: 300762 - 300662 = 100 reads 0.100, with its
    // trailing zeros kept.
    const struct {
        uint32_t start, end;
        const char *shown;
    } charges[] = {{300000, 300182, "0.182"}, {300182, 300662, "0.480"}, {300662, 300762, "0.100"}};
    // Gives the charges start times of 08:00, 08:01 and 08:02, which settles their order in the
    // list.
    int minute = 0;
    for (const auto &c : charges) {
        const QByteArray t = QStringLiteral("2024-03-02T08:%1:00").arg(minute++, 2, 10, QLatin1Char('0')).toLatin1();
        storeCharge(1, t.constData(), t.constData(), [&](Gun_Data_record &r) {
            r.start_Energe = c.start;
            r.Energe_NOW = c.end;
        });
    }
    ChargeRecordForm *form = open();
    const QStringList energies = column(form, 6);
    ASSERT_EQ(energies.size(), 3);
    // Charge 0 is the oldest and stands in row 2, charge 2 in row 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(energies[2 - i], QLatin1String(charges[i].shown)) << "newest first";
}

TEST_F(ChargeRecordList, PagesHoldElevenRows)
{
    // An empty history still counts as one page, 11 records just fill it, and the twelfth opens a
    // second.
    const struct {
        int records;
        int pages;
    } cases[] = {{0, 1}, {11, 1}, {12, 2}};
    for (const auto &t : cases) {
        // The history outlives the screen, so the records of the case before would be counted in
        // without this.
        ASSERT_TRUE(CDb::Clearcharging_history(0));
        storeMany(t.records);
        host.reset();
        ChargeRecordForm *form = open();
        host->show();
        EXPECT_EQ(text(form, "vlabPageValue"), QStringLiteral("1")) << t.records;
        EXPECT_EQ(text(form, "vlabTotalPageValue"), QString::number(t.pages)) << t.records;
        EXPECT_EQ(form->recordModel()->rowCount(), std::min(t.records, 11)) << t.records;
        // Already on the first page, so the tap must change nothing.
        ASSERT_TRUE(uitest::tap(form->findChild<QWidget *>(QStringLiteral("vlabPrevPage"))));
        EXPECT_EQ(form->currentPage(), 1) << t.records;
        // Column 0 and the "id" entry hold the position in the result, counted from 1 at the
        // newest. The database id is under "indexid".
        if (t.records > 0) {
            EXPECT_EQ(column(form, 0).first(), QStringLiteral("1")) << "the newest first";
            EXPECT_EQ(form->pageRecords().value(0).value(QStringLiteral("id")), QStringLiteral("1"));
        }
        // With 0 or 11 records this stays on page 1; with 12 it goes to page 2.
        ASSERT_TRUE(uitest::tap(form->findChild<QWidget *>(QStringLiteral("vlabNextPage"))));
        EXPECT_EQ(form->currentPage(), t.pages) << t.records;
        EXPECT_EQ(text(form, "vlabPageValue"), QString::number(t.pages)) << t.records;
        // Page 2 starts after 11 rows, so its one row carries number 12 and the count does not
        // start again.
        if (t.records == 12) {
            EXPECT_EQ(column(form, 0), QStringList{QStringLiteral("12")});
            EXPECT_EQ(form->pageRecords().value(0).value(QStringLiteral("id")), QStringLiteral("12"));
        }
        ASSERT_TRUE(uitest::tap(form->findChild<QWidget *>(QStringLiteral("vlabNextPage"))));
        EXPECT_EQ(form->currentPage(), t.pages) << "no page past the last";
    }
}

// Each case types its steps into a fresh screen; the last step decides.
TEST_F(ChargeRecordList, DateFieldsTakeOnlyRealDates)
{
    // A fresh screen runs from 1 to 5 March 2024, and a refused entry goes back to what was
    // accepted before. In the 30-day case April is accepted first, so its day 31 is refused and
    // the 5 returns. In the leap case February is accepted with day 1, and 29 is then a real date
    // in 2024.
    const struct {
        const char *name;
        QList<QPair<const char *, const char *>> steps;
        const char *field; // the field looked at
        const char *shown;
        bool refused; // message and no query
    } cases[] = {
        {"month of four characters", {{"vlabMonthStart", "2024"}}, "vlabMonthStart", "3", true},
        {"day 0", {{"vlabDayStart", "0"}}, "vlabDayStart", "1", true},
        {"year of two characters", {{"vlabYearEnd", "24"}}, "vlabYearEnd", "2024", true},
        {"day 31 of a 30-day month", {{"vlabMonthEnd", "4"}, {"vlabDayEnd", "31"}}, "vlabDayEnd", "5", true},
        {"empty value re-validates and queries", {{"vlabDayStart", ""}}, "vlabDayStart", "1", false},
        {"day 29 of a leap February", {{"vlabMonthStart", "2"}, {"vlabDayStart", "29"}}, "vlabDayStart", "29", false},
    };
    for (const auto &t : cases) {
        host.reset();
        ChargeRecordForm *form = open();
        // Leaves out the last step; a case with a single step does nothing here.
        for (int i = 0; i + 1 < t.steps.size(); ++i)
            form->ReceiveValueFromKeyBoard(QLatin1String(t.steps[i].first), QLatin1String(t.steps[i].second));
        // A record stored now is listed only when the last step queries.
        const int fresh = int(storeCharge(1, "2024-03-01T10:00:00", "2024-03-01T11:00:00"));
        // Attached after the earlier steps, so the count below belongs to the last step alone.
        QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
        const auto &last = t.steps.last();
        form->ReceiveValueFromKeyBoard(QLatin1String(last.first), QLatin1String(last.second));
        EXPECT_EQ(field(form, t.field)->text(), QLatin1String(t.shown)) << t.name;
        if (t.refused) {
            // Stops the test when no message came, since the next line reads the first one.
            ASSERT_EQ(messages.count(), 1) << t.name;
            EXPECT_EQ(messages.at(0).at(0).toString(),
                      SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vMessage")));
            // The new record is from 1 March, which lies in the range accepted in each case, so
            // its absence means that no query ran and not that the filter left it out.
            EXPECT_FALSE(form->ids().contains(fresh)) << t.name << ": no query";
        } else {
            EXPECT_EQ(messages.count(), 0) << t.name;
            EXPECT_TRUE(form->ids().contains(fresh)) << t.name << ": queried";
        }
        // Holds year, month and day of the start, then of the end. Both must be real dates after a
        // refusal too.
        const auto &v = form->acceptedDates();
        EXPECT_TRUE(QDate(v[0], v[1], v[2]).isValid() && QDate(v[3], v[4], v[5]).isValid()) << t.name;
    }
}

// A month taken over in the same check as a refused day goes back with it,
// so the next query still runs on the real date.
TEST_F(ChargeRecordList, RefusedDayTakesItsNewMonthBack)
{
    storeCharge(1, "2024-03-31T10:00:00", "2024-03-31T11:00:00");
    ChargeRecordForm *form = open();
    // Moves the end to 5 April first, so that the start day 31 that follows gives a range from 31
    // March to 5 April with the stored charge in it.
    form->ReceiveValueFromKeyBoard(QStringLiteral("vlabMonthEnd"), QStringLiteral("4"));
    form->ReceiveValueFromKeyBoard(QStringLiteral("vlabDayStart"), QStringLiteral("31"));
    ASSERT_EQ(form->ids().size(), 1);
    // the operator now types February into the start month: 31 February is refused
    QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
    form->ReceiveValueFromKeyBoard(QStringLiteral("vlabMonthStart"), QStringLiteral("2"));
    EXPECT_EQ(messages.count(), 1);
    const auto &v = form->acceptedDates();
    // The month has to return to March along with the refusal. February kept beside day 31 would
    // leave the next query without a real start date.
    EXPECT_EQ(QDate(v[0], v[1], v[2]), QDate(2024, 3, 31));
    EXPECT_EQ(field(form, "vlabMonthStart")->text(), QStringLiteral("3"));
    EXPECT_EQ(field(form, "vlabDayStart")->text(), QStringLiteral("31"));
    // an empty entry queries again on the real range
    form->ReceiveValueFromKeyBoard(QStringLiteral("vlabDayEnd"), QString());
    // The charge is found again, so the query ran on 31 March and not on a half-changed date.
    EXPECT_EQ(form->ids().size(), 1);
}

TEST_F(ChargeRecordList, OnlyTheSettingsMenuGrantsTheClear)
{
    // Set before the screen opens, so that the gun box has an entry for gun 3.
    setGuns(3);
    const uint32_t gun3 = storeCharge(3, "2024-03-02T08:00:00", "2024-03-02T09:00:00");
    storeCharge(1, "2024-03-03T08:00:00", "2024-03-03T09:00:00");
    storeCharge(2, "2024-03-04T08:00:00", "2024-03-04T09:00:00");

    // the settings menu with its debug switch on
    ChargeRecordForm *form = open(0, true);
    EXPECT_FALSE(form->findChild<QWidget *>(QStringLiteral("vlabClearData"))->isHidden());
    EXPECT_EQ(form->ids().size(), 3);

    // then the in-charge screen of gun 3
    auto charging = uitest::makeHost();
    // There is one form, and asking for it with another parent moves it there. open() is not used
    // from here on because it sets the clear permission itself, which would hide whether the
    // permission lapses on its own.
    ChargeRecordForm *again = ChargeRecordForm::Instance(3, charging.get());
    EXPECT_EQ(again, form);
    EXPECT_EQ(form->parentWidget(), charging.get());
    EXPECT_TRUE(form->isHidden()) << "hidden until its opener shows it";
    form->initUIText();
    // Selects the gun and queries as well: the ids below are right without a call to
    // GetDataFromDB().
    form->selectGun(3);
    form->show();
    EXPECT_EQ(combo(form, "vComGunNo")->currentIndex(), 3);
    EXPECT_EQ(form->ids(), ids({gun3}));
    // Nothing here took the permission back by hand, so the change of opener has to end it.
    EXPECT_FALSE(form->clearEnabled());
    EXPECT_TRUE(form->findChild<QWidget *>(QStringLiteral("vlabClearData"))->isHidden());

    // the home screen: all guns again
    iIsFromMainUI = 1;
    // Both flags are set as if the home screen had opened the form; the tap on cancelLabel below
    // must put them back.
    iswichSetCVDEnable = OVERLAY_PROMPT;
    ChargeRecordForm::Instance(0, host.get());
    form->initUIText();
    form->GetDataFromDB();
    form->show();
    // The choice of gun 3 must not outlast its opener, so the charges of all three guns are listed
    // again.
    EXPECT_EQ(form->ids().size(), 3);
    EXPECT_TRUE(form->findChild<QWidget *>(QStringLiteral("vlabClearData"))->isHidden());
    QTest::mouseClick(field(form, "cancelLabel"), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(iIsFromMainUI, 0);
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
}

TEST_F(ChargeRecordList, ClearEmptiesTheHistoryOrSaysItFailed)
{
    storeMany(3);
    // The clear permission is given here, since without it the button is hidden.
    ChargeRecordForm *form = open(0, true);
    ASSERT_EQ(form->ids().size(), 3);
    QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
    QTest::mouseClick(form->findChild<QWidget *>(QStringLiteral("vlabClearData")), Qt::LeftButton);
    EXPECT_TRUE(form->ids().isEmpty());
    EXPECT_EQ(form->recordModel()->rowCount(), 0);
    EXPECT_EQ(text(form, "vlabPageValue"), QStringLiteral("1"));
    EXPECT_EQ(text(form, "vlabTotalPageValue"), QStringLiteral("1"));
    ASSERT_EQ(messages.count(), 1);
    // Item 0 of this message reports a clear that worked, item 1 one that failed.
    EXPECT_EQ(messages.at(0).at(0).toString(),
              SpecSetting::getMsgItem(QStringLiteral("ChargeRecordForm.vMessage1"), 0));

    // a folder where the history file should be: it cannot be opened
    const QString file = tree.path(QStringLiteral("../db/chargingHistory.db"));
    // SQLite keeps its write-ahead log and shared memory in files beside the database, so they are
    // removed along with it.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
    // Works only when the file of that name is gone. SQLite cannot open a folder as a database, so
    // the next clear has to fail.
    ASSERT_TRUE(QDir().mkpath(file));
    QTest::mouseClick(form->findChild<QWidget *>(QStringLiteral("vlabClearData")), Qt::LeftButton);
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages.at(1).at(0).toString(),
              SpecSetting::getMsgItem(QStringLiteral("ChargeRecordForm.vMessage1"), 1));
}
