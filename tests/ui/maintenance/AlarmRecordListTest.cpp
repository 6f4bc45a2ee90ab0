// The alarm record screen's list: what the query shows, the date entry, the
// pages, and the one-second refresh that brings new alarms to page 1.
#include "AlarmRecordFixture.h"

#include "Taps.h"

namespace {

QWidget *pageButton(QWidget *form, const char *name)
{
    auto *button = form->findChild<QWidget *>(QLatin1String(name));
    EXPECT_TRUE(button) << name;
    return button;
}

class AlarmRecordList : public AlarmRecordTest {
protected:
    // Raised, ended and maintenance rows of three guns over six days around
    // the default range (1 to 5 March 2024); an alarm ends with its gun's
    // next fault row, a maintenance row ends none.
    void storeWeek()
    {
        report(1, 5, "2024-02-29 23:59:59"); // raised the day before the range
        report(1, 8, "2024-03-01 00:00:00"); // another code: raised on the first day
        report(2, 1, "2024-03-02 10:00:00");
        report(2, 0, "2024-03-02 10:05:00"); // its end
        report(1, 0x8000 | 8, "2024-03-03 08:00:00"); // maintenance notice only
        report(3, 6, "2024-03-04 09:00:00"); // a code without a text
        report(2, 250, "2024-03-05 23:59:59"); // the last second of the range
        report(3, 1, "2024-03-06 00:00:00"); // the day after
    }
    // n raised alarms of gun 1 on 2 March from 10:<firstMinute>, a minute
    // apart, codes 1 and 3 in turn (every report a change).
    void storeAlarms(int n, int firstMinute = 0)
    {
        for (int i = 0; i < n; ++i) {
            const QByteArray t =
                QStringLiteral("2024-03-02 10:%1:00").arg(firstMinute + i, 2, 10, QLatin1Char('0')).toLatin1();
            report(1, m_code, t.constData());
            m_code = m_code == 1 ? 3 : 1;
        }
    }
    int m_code = 1;
};

} // namespace

TEST_F(AlarmRecordList, OnlyRaisedFaultsOfTheFilterNewestFirst)
{
    storeWeek();
    AlarmRecordForm *form = openAlarms();
    QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
    ASSERT_EQ(SpecSetting::GetFaultReason(6), QStringLiteral("6 - "));
    ASSERT_TRUE(SpecSetting::GetFaultReason(1).startsWith(QStringLiteral("1 - Emergency stop")));

    struct Case {
        const char *what;
        int gun;
        QStringList start; // year, month, day as typed; empty: unchanged
        QStringList end;
        QList<QStringList> listed;
    } cases[] = {
        {"all guns, default range",
         0,
         {},
         {},
         {line(1, "B", "2024-03-05 23:59:59", 250), line(2, "C", "2024-03-04 09:00:00", 6, "2024-03-06 00:00:00"),
          line(3, "B", "2024-03-02 10:00:00", 1, "2024-03-02 10:05:00"), line(4, "A", "2024-03-01 00:00:00", 8)}},
        {"gun B",
         2,
         {},
         {},
         {line(1, "B", "2024-03-05 23:59:59", 250), line(2, "B", "2024-03-02 10:00:00", 1, "2024-03-02 10:05:00")}},
        {"gun A from 29 February",
         1,
         {"2024", "2", "29"},
         {},
         {line(1, "A", "2024-03-01 00:00:00", 8), line(2, "A", "2024-02-29 23:59:59", 5, "2024-03-01 00:00:00")}},
        {"all guns, one day",
         0,
         {"2024", "3", "4"},
         {"2024", "3", "4"},
         {line(1, "C", "2024-03-04 09:00:00", 6, "2024-03-06 00:00:00")}},
        {"all guns, to 6 March",
         0,
         {"2024", "3", "5"},
         {"2024", "3", "6"},
         {line(1, "C", "2024-03-06 00:00:00", 1), line(2, "B", "2024-03-05 23:59:59", 250)}},
        {"start after end", 0, {"2024", "3", "6"}, {"2024", "3", "5"}, {}},
    };
    const char *const startNames[] = {"vlabYearStart", "vlabMonthStart", "vlabDayStart"};
    const char *const endNames[] = {"vlabYearEnd", "vlabMonthEnd", "vlabDayEnd"};
    for (const Case &c : cases) {
        combo(form, "vcomGunNo")->setCurrentIndex(c.gun);
        // the end first, so that no step makes the range pass through an impossible state
        for (int i = 0; i < c.end.size(); ++i)
            form->ReceiveValueFromKeyBoard(QLatin1String(endNames[i]), c.end[i]);
        for (int i = 0; i < c.start.size(); ++i)
            form->ReceiveValueFromKeyBoard(QLatin1String(startNames[i]), c.start[i]);
        QList<QStringList> shown = rows(form);
        while (!shown.isEmpty() && shown.last() == blank())
            shown.removeLast();
        EXPECT_EQ(shown, c.listed) << c.what;
        EXPECT_EQ(text(form, "vlabAlarmNumValue"), QString::number(c.listed.size())) << c.what;
        EXPECT_EQ(form->records().size(), c.listed.size()) << c.what;
    }
    EXPECT_EQ(messages.count(), 0) << "every range passed, the empty one too";
}

TEST_F(AlarmRecordList, TypedDatesAreCheckedBeforeTheyQuery)
{
    report(1, 3, "2024-02-10 08:00:00");
    report(1, 4, "2024-03-02 08:00:00");
    AlarmRecordForm *form = openAlarms();
    QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
    ASSERT_EQ(form->records().size(), 1);
    const QString invalid = SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vMessage"));

    struct Case {
        const char *field;
        const char *typed;
        const char *shownAfter;
    } rejected[] = {
        {"vlabYearStart", "24", "2024"}, {"vlabMonthStart", "13", "3"}, {"vlabMonthStart", "0", "3"},
        {"vlabDayEnd", "32", "5"},       {"vlabDayEnd", "005", "5"},    {"vlabDayStart", "0", "1"},
    };
    for (const Case &c : rejected) {
        const int before = messages.count();
        form->ReceiveValueFromKeyBoard(QLatin1String(c.field), QLatin1String(c.typed));
        EXPECT_EQ(field(form, c.field)->text(), QLatin1String(c.shownAfter)) << c.field << " " << c.typed;
        ASSERT_EQ(messages.count(), before + 1) << c.field << " " << c.typed;
        EXPECT_EQ(messages.last().at(0).toString(), invalid);
    }

    // 31 February never reaches the query: the day falls back, the list stays
    form->ReceiveValueFromKeyBoard(QStringLiteral("vlabDayStart"), QStringLiteral("31"));
    ASSERT_EQ(form->acceptedDates()[recorddates::StartDay], 31);
    form->ReceiveValueFromKeyBoard(QStringLiteral("vlabMonthStart"), QStringLiteral("2"));
    const auto &d = form->acceptedDates();
    EXPECT_TRUE(QDate(d[0], d[1], d[2]).isValid());
    EXPECT_TRUE(QDate(d[3], d[4], d[5]).isValid());
    EXPECT_EQ(form->records().size(), 0) << "still the range from 31 March to 5 March";
    // 29 February passes in a leap year and reaches back to the February alarm
    form->ReceiveValueFromKeyBoard(QStringLiteral("vlabDayStart"), QStringLiteral("1"));
    form->ReceiveValueFromKeyBoard(QStringLiteral("vlabMonthStart"), QStringLiteral("2"));
    form->ReceiveValueFromKeyBoard(QStringLiteral("vlabDayStart"), QStringLiteral("29"));
    EXPECT_EQ(form->records().size(), 1);
    form->ReceiveValueFromKeyBoard(QStringLiteral("vlabDayStart"), QStringLiteral("10"));
    EXPECT_EQ(form->records().size(), 2);
}

TEST_F(AlarmRecordList, PagesOfThePageSize)
{
    setPageSize(3);
    storeAlarms(3);
    AlarmRecordForm *form = openAlarms();
    EXPECT_EQ(form->recordView()->rowCount(), 3);
    EXPECT_EQ(form->totalPages(), 1);
    EXPECT_EQ(text(form, "vlabTotalPage"), QStringLiteral("1"));
    EXPECT_EQ(row(form, 2)[0], QStringLiteral("3"));
    // no finger moves past the last page: the slot's own guard
    EXPECT_FALSE(pageButton(form, "vlabNextPage")->isEnabled());
    form->on_vlabNextPage_clicked();
    EXPECT_EQ(form->currentPage(), 1);

    // one more: row 4 alone on page 2, blank rows after it
    storeAlarms(1, 10);
    form->GetDataFromDB();
    EXPECT_EQ(form->totalPages(), 2);
    ASSERT_TRUE(uitest::tap(pageButton(form, "vlabNextPage")));
    EXPECT_EQ(form->currentPage(), 2);
    EXPECT_EQ(text(form, "vlabPage"), QStringLiteral("2"));
    EXPECT_EQ(text(form, "vlabTotalPage"), QStringLiteral("2"));
    EXPECT_EQ(rows(form),
              (QList<QStringList>{line(4, "A", "2024-03-02 10:00:00", 1, "2024-03-02 10:01:00"), blank(), blank()}));
    // no finger moves past the last page: the slot's own guard
    EXPECT_FALSE(pageButton(form, "vlabNextPage")->isEnabled());
    form->on_vlabNextPage_clicked();
    EXPECT_EQ(form->currentPage(), 2);
    ASSERT_TRUE(uitest::tap(pageButton(form, "vlabPrevPage")));
    EXPECT_EQ(row(form, 0), line(1, "A", "2024-03-02 10:10:00", 3));
    // no finger moves before the first page: the slot's own guard
    EXPECT_FALSE(pageButton(form, "vlabPrevPage")->isEnabled());
    form->on_vlabPrevPage_clicked();
    EXPECT_EQ(form->currentPage(), 1);
    for (int r = 0; r < form->recordView()->rowCount(); ++r)
        for (int c = 0; c < AlarmRecordForm::kColumns; ++c)
            EXPECT_EQ(form->recordView()->item(r, c)->flags(), Qt::NoItemFlags) << "nothing to select or edit";
}

TEST_F(AlarmRecordList, PageSizeZeroGivesOnePageWithoutRows)
{
    for (const int missingOrZero : {-1, 0}) {
        setPageSize(missingOrZero);
        storeAlarms(2, missingOrZero < 0 ? 0 : 20);
        delete alarms;
        alarms = nullptr;
        AlarmRecordForm *form = openAlarms();
        EXPECT_EQ(form->pageSize(), 0);
        EXPECT_EQ(form->recordView()->rowCount(), 0);
        EXPECT_EQ(form->totalPages(), 1);
        EXPECT_EQ(text(form, "vlabTotalPage"), QStringLiteral("1"));
        EXPECT_EQ(text(form, "vlabAlarmNumValue"), QString::number(form->records().size()));
        // no finger moves past the last page: the slot's own guard
        EXPECT_FALSE(pageButton(form, "vlabNextPage")->isEnabled());
        form->on_vlabNextPage_clicked();
        form->checkDatafromDB();
        EXPECT_EQ(form->currentPage(), 1);
    }
}

TEST_F(AlarmRecordList, NewAlarmComesFirstOnPageOneAfterOneRefresh)
{
    setPageSize(3);
    storeAlarms(7); // pages of 3, 3 and 1
    AlarmRecordForm *form = openAlarms();
    ASSERT_TRUE(uitest::tap(pageButton(form, "vlabNextPage")));
    ASSERT_EQ(form->currentPage(), 2);

    // nothing new: the page stays
    form->checkDatafromDB();
    EXPECT_EQ(form->currentPage(), 2);
    EXPECT_EQ(row(form, 0)[0], QStringLiteral("4"));

    // an alarm after the end date never appears
    report(1, 9, "2024-03-06 00:00:01");
    form->checkDatafromDB();
    EXPECT_EQ(form->currentPage(), 2);
    EXPECT_EQ(form->records().size(), 7);

    // a matching one: first on page 1, numbered 1, by the timer's own tick
    report(2, 11, "2024-03-05 14:07:00");
    form->refreshTimer()->start(1);
    EXPECT_TRUE(QTest::qWaitFor([form] { return form->currentPage() == 1; }, 5000));
    form->refreshTimer()->stop();
    EXPECT_EQ(row(form, 0), line(1, "B", "2024-03-05 14:07:00", 11));
    EXPECT_EQ(form->totalPages(), 3);
    EXPECT_EQ(text(form, "vlabAlarmNumValue"), QStringLiteral("8"));
}

TEST_F(AlarmRecordList, NewAlarmShowsAlsoWhenTheFullHistoryDropsItsOldest)
{
    setPageSize(3);
    // the four oldest rows match; the rest of the full history lies before the range
    insertRows(1, 4, "2024-03-01 08:00:00", 1, 0, 0, 3);
    insertRows(5, CDb::ALARM_HISTORY_MAX_ROWS - 4, "2024-02-01 08:00:00", 2, 0, 0, 4);
    AlarmRecordForm *form = openAlarms();
    ASSERT_EQ(form->records().size(), 4);
    ASSERT_TRUE(uitest::tap(pageButton(form, "vlabNextPage")));
    ASSERT_EQ(form->currentPage(), 2);

    report(3, 1, "2024-03-05 14:00:00");
    ASSERT_EQ(historyRows(), CDb::ALARM_HISTORY_MAX_ROWS) << "the oldest row made room";
    form->checkDatafromDB();
    EXPECT_EQ(form->records().size(), 4) << "as many matching alarms as before";
    EXPECT_EQ(form->currentPage(), 1);
    EXPECT_EQ(row(form, 0), line(1, "C", "2024-03-05 14:00:00", 1));

    // and the next one too
    report(3, 2, "2024-03-05 14:01:00");
    ASSERT_TRUE(uitest::tap(pageButton(form, "vlabNextPage")));
    form->checkDatafromDB();
    EXPECT_EQ(form->currentPage(), 1);
    EXPECT_EQ(row(form, 0), line(1, "C", "2024-03-05 14:01:00", 2));
}

TEST_F(AlarmRecordList, ReopeningShowsAllGunsWithTheLastDates)
{
    report(1, 3, "2024-03-02 08:00:00");
    report(2, 4, "2024-03-03 08:00:00");
    report(2, 5, "2024-04-03 08:00:00");
    AlarmRecordForm *form = openAlarms();
    combo(form, "vcomGunNo")->setCurrentIndex(2);
    form->ReceiveValueFromKeyBoard(QStringLiteral("vlabMonthEnd"), QStringLiteral("4"));
    ASSERT_EQ(form->records().size(), 2);
    // a day typed on the keypad, left without OK
    ASSERT_TRUE(uitest::tap(field(form, "vlabDayStart")));
    field(form, "vlabDayStart")->setText(QStringLiteral("7"));
    auto *keypad = form->findChild<CNumKeyBoardDialog *>();
    ASSERT_TRUE(keypad);
    EXPECT_TRUE(keypad->isVisible());

    QTest::mouseClick(field(form, "cancelLabel"), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->refreshTimer()->isActive());
    EXPECT_FALSE(keypad->isVisible());

    form = openAlarms();
    EXPECT_EQ(combo(form, "vcomGunNo")->currentIndex(), 0);
    EXPECT_EQ(combo(form, "vcomGunNo")->count(), 4) << "all guns and the three of the pile";
    EXPECT_EQ(form->records().size(), 3);
    EXPECT_EQ(field(form, "vlabMonthEnd")->text(), QStringLiteral("4"));
    EXPECT_EQ(field(form, "vlabDayStart")->text(), QStringLiteral("1"));
    EXPECT_TRUE(form->refreshTimer()->isActive());
    EXPECT_EQ(form->refreshTimer()->interval(), 1000);
}
