// When the transaction messages given up on a connection are offered again:
// each message's pause doubles from the first to the ceiling, an answer or
// a login starts it at the first again, and the schedule is due at the
// earliest pause of the messages waiting.
#include "ReofferSchedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ocpp::ReofferSchedule;

constexpr qint64 kS = 1000;

TEST(ReofferSchedule, APauseDoublesToTheCeilingAndStartsAgainWhenAnsweredOrAtALogin)
{
    ReofferSchedule schedule;
    EXPECT_EQ(schedule.dueMs(), 0);
    EXPECT_FALSE(schedule.takeDue(1));

    // one message given up again and again, each time its pause after the last offer
    const std::vector<qint64> pauses = {60, 120, 240, 480, 960, 1920, 3600, 3600};
    qint64 now = 5 * kS;
    for (size_t i = 0; i < pauses.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(schedule.givenUp(QStringLiteral("stop 701"), now), pauses[i] * kS);
        EXPECT_EQ(schedule.dueMs(), now + pauses[i] * kS);
        EXPECT_FALSE(schedule.takeDue(now + pauses[i] * kS - 1)) << "early";
        now += pauses[i] * kS;
        EXPECT_TRUE(schedule.takeDue(now));
        EXPECT_FALSE(schedule.takeDue(now)) << "taken once";
        EXPECT_EQ(schedule.dueMs(), 0);
    }
    // answered: its next give-up waits the first pause; so does everything after a login
    schedule.delivered(QStringLiteral("stop 701"));
    EXPECT_EQ(schedule.givenUp(QStringLiteral("stop 701"), now), ReofferSchedule::kFirstPauseMs);
    EXPECT_EQ(schedule.givenUp(QStringLiteral("stop 701"), now), 2 * ReofferSchedule::kFirstPauseMs);
    schedule.clear();
    EXPECT_EQ(schedule.dueMs(), 0);
    EXPECT_EQ(schedule.givenUp(QStringLiteral("stop 701"), now), ReofferSchedule::kFirstPauseMs);
}

TEST(ReofferSchedule, TheEarliestPauseOfTheMessagesWaitingDecides)
{
    ReofferSchedule schedule;
    for (int i = 0; i < 2; ++i)
        schedule.givenUp(QStringLiteral("long refused"), 0); // its next pause: 240 s
    ASSERT_TRUE(schedule.takeDue(120 * kS));
    EXPECT_EQ(schedule.givenUp(QStringLiteral("long refused"), 200 * kS), 240 * kS);
    EXPECT_EQ(schedule.givenUp(QStringLiteral("new"), 210 * kS), 60 * kS);
    EXPECT_EQ(schedule.dueMs(), 270 * kS) << "the new message does not wait for the long pause";
    EXPECT_EQ(schedule.givenUp(QStringLiteral("later"), 220 * kS), 60 * kS);
    EXPECT_EQ(schedule.dueMs(), 270 * kS) << "nor is an earlier due time put off";

    // the kept pauses are bounded: the one given up longest ago starts afresh
    ReofferSchedule many;
    many.givenUp(QStringLiteral("oldest"), 0);
    for (size_t i = 1; i < ReofferSchedule::kMaxKept; ++i)
        many.givenUp(QStringLiteral("m%1").arg(i), qint64(i));
    EXPECT_EQ(many.givenUp(QStringLiteral("m1"), 1000), 2 * ReofferSchedule::kFirstPauseMs) << "kept";
    many.givenUp(QStringLiteral("one more"), 1001);
    EXPECT_EQ(many.givenUp(QStringLiteral("oldest"), 1002), ReofferSchedule::kFirstPauseMs) << "forgotten";
}

} // namespace
