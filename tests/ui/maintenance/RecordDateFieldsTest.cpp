// The date range rule of the record screens, on the accepted values alone.
#include "RecordDateFields.h"

#include <gtest/gtest.h>

using namespace recorddates;

// Feeds six typed texts and the last accepted values to checkRange(), which updates the values in
// place and reports which fields must show their accepted value again.
TEST(RecordDateFields, EachFieldIsCheckedAndOnlyRealDatesAreKept)
{
    // Accepted before every case: 2024-03-31 .. 2024-04-30.
    const Values before = {2024, 3, 31, 2024, 4, 30};
    const struct {
        const char *name;
        // The length counts as well as the number: "02" is taken as month 2, but "003" is refused.
        Texts typed;
        bool ok;
        Values after;
        // Ordered as the texts: start year, month, day, then end year, month, day. Entries left
        // out are false, so {false, true} marks only the start month.
        std::array<bool, FieldCount> shownAgain;
    } cases[] = {
        {"all unchanged", {"2024", "3", "31", "2024", "4", "30"}, true, before, {}},
        {"new range", {"2023", "12", "1", "2024", "02", "29"}, true, {2023, 12, 1, 2024, 2, 29}, {}},
        {"year of 2 characters", {"24", "3", "31", "2024", "4", "30"}, false, before, {true}},
        {"year of 5 characters", {"2024", "3", "31", "20245", "4", "30"}, false, before, {false, false, false, true}},
        {"month 13", {"2024", "13", "31", "2024", "4", "30"}, false, before, {false, true}},
        {"month of 3 characters", {"2024", "003", "31", "2024", "4", "30"}, false, before, {false, true}},
        {"day 0", {"2024", "3", "0", "2024", "4", "30"}, false, before, {false, false, true}},
        {"day 32", {"2024", "3", "31", "2024", "4", "32"}, false, before, {false, false, false, false, false, true}},
        {"not a number", {"2024", "3", "x", "2024", "4", "30"}, false, before, {false, false, true}},
        {"day 31 of a 30-day month",
         {"2024", "3", "31", "2024", "4", "31"},
         false,
         before,
         {false, false, false, false, false, true}},
        {"29 February of a common year", {"2023", "2", "29", "2024", "4", "30"}, false, before, {true, true, true}},
        // The month taken over in this check goes back with its refused day.
        {"refused day after a changed month",
         {"2024", "2", "31", "2024", "4", "30"},
         false,
         before,
         {false, true, true}},
        // The end year is taken over even after an earlier field failed,
        // unless the date it makes does not exist.
        {"end year after a failed start",
         {"2024", "13", "31", "2025", "4", "30"},
         false,
         {2024, 3, 31, 2025, 4, 30},
         {false, true}},
    };
    for (const auto &t : cases) {
        // Each case works on its own copy, so a value taken over in one does not reach the next.
        Values accepted = before;
        const Check check = checkRange(t.typed, accepted);
        EXPECT_EQ(check.ok, t.ok) << t.name;
        EXPECT_EQ(accepted, t.after) << t.name;
        EXPECT_EQ(check.showAccepted, t.shownAgain) << t.name;
        // Holds for refused input too. Typing month 2 with day 31 would make 2024-02-31, so the
        // month goes back to 3 and both fields are shown again.
        EXPECT_TRUE(startDate(accepted).isValid() && endDate(accepted).isValid()) << t.name;
        if (t.ok) {
            EXPECT_EQ(check.start, startDate(accepted)) << t.name;
            EXPECT_EQ(check.end, endDate(accepted)) << t.name;
        }
    }
}

TEST(RecordDateFields, EndYearTakenOverOnAFebruaryTwentyNinthGoesBack)
{
    Values accepted = {2024, 1, 1, 2024, 2, 29};
    // Month 0 fails the start, yet the end year 2023 is still tried. As 2023-02-29 does not exist,
    // the year returns to 2024 and its field is marked.
    const Check check = checkRange({"2024", "0", "1", "2023", "2", "29"}, accepted);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(endDate(accepted), QDate(2024, 2, 29));
    EXPECT_TRUE(check.showAccepted[EndYear]);
}
