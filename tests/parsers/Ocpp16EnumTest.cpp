// OCPP 1.6 enumeration texts, the station-code mappings and the time texts.
#include "COcpp16Util.h"
#include "FakeClock.h"
#include "Ocpp16RequestTexts.h"
#include "clients/ChargingClients.h"
#include "records/GunRecords.h"
#include "records/SysPileParam.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// The buffer starts out holding a marker text, so a converter that writes nothing for a number can
// be told from one that writes an empty text. It holds 31 characters and a terminator, which every
// text asked for through this helper must fit.
std::string text(void (*fn)(int, char *), int n)
{
    char buf[32];
    std::strcpy(buf, "untouched");
    fn(n, buf);
    return buf;
}

} // namespace

// A number outside a converter's table must leave the caller's buffer as it was: 9 is past the
// reading contexts, 11 past the phases, and 0 is no charge point status. Reasons differ, since 0
// has a text of its own there, "Other".
TEST(Ocpp16Enum, TextsByNumber)
{
    EXPECT_EQ(text(COcpp16Util::transReadingContextToString, 4), "Sample.Clock");
    EXPECT_EQ(text(COcpp16Util::transReadingContextToString, 9), "untouched");
    EXPECT_EQ(text(COcpp16Util::transPhaseToString, 10), "L3-L1");
    EXPECT_EQ(text(COcpp16Util::transPhaseToString, 11), "untouched");
    EXPECT_EQ(text(COcpp16Util::transLocationToString, 3), "EV");
    EXPECT_EQ(text(COcpp16Util::transUnitOfMeasureToString, 16), "Percent");
    EXPECT_EQ(text(COcpp16Util::transRemoteStartStopStatusToString, 2), "Rejected");
    EXPECT_EQ(text(COcpp16Util::transCompositeScheduleStatusToString, 1), "Accepted");
    EXPECT_EQ(text(COcpp16Util::transChargePointStatusToString, 9), "Faulted");
    EXPECT_EQ(text(COcpp16Util::transChargePointStatusToString, 0), "untouched");
    EXPECT_EQ(text(COcpp16Util::transReasonToString, 11), "UnlockCommand");
    EXPECT_EQ(text(COcpp16Util::transReasonToString, 0), "Other");
    EXPECT_EQ(text(COcpp16Util::transChargePointErrorCodeToString, 16), "WeakSignal");
    EXPECT_EQ(text(COcpp16Util::transChargePointErrorCodeToString, 21), "PowerLoss");

    // The measurand converter can take a third argument and is therefore called directly instead
    // of through text(). The marker has to be copied in again before number 23, or the "Voltage"
    // of the call before would still be in the buffer.
    char buf[40] = "untouched";
    COcpp16Util::transMeasurandToString(22, buf);
    EXPECT_STREQ(buf, "Voltage");
    std::strcpy(buf, "untouched");
    COcpp16Util::transMeasurandToString(23, buf); // a station addition: only with its option
    EXPECT_STREQ(buf, "untouched");
    COcpp16Util::transMeasurandToString(23, buf, true);
    EXPECT_STREQ(buf, "Current.Requested");

    // The way back ignores case but compares the whole name, so one extra letter gives 0. For
    // error codes 0 means an unknown name and must not be taken for "NoError", which is 7.
    EXPECT_EQ(COcpp16Util::chargePointStatusFromString("suspendedev"), ocpp16status::SUSPENDED_EV);
    EXPECT_EQ(COcpp16Util::chargePointStatusFromString("SuspendedEVX"), 0);
    EXPECT_EQ(COcpp16Util::chargePointErrorCodeFromString("NoError"), 7);
    EXPECT_EQ(COcpp16Util::chargePointErrorCodeFromString("SmokeAlarm"), 0);
}

TEST(Ocpp16Enum, WorkStatusMapping)
{
    struct Case {
        int w, plugged, evse, ev, ccm, status;
    };
    using namespace ocpp16status;
    // Rows that share a work state show which input decides. An idle plugged gun is FINISHING with
    // ccm 3 and PREPARING with 0. While charging, the evse flag wins over the ev flag, so 1/1
    // gives SUSPENDED_EVSE. The state 42 stands for a number without a mapping and falls to
    // PREPARING.
    const Case cases[] = {
        {WORK_IDLE, 1, 0, 0, 3, FINISHING},
        {WORK_IDLE, 1, 0, 0, 0, PREPARING},
        {WORK_IDLE, 0, 0, 0, 0, AVAILABLE},
        {WORK_STARTING, 0, 0, 0, 0, PREPARING},
        {WORK_CHARGING, 1, 0, 0, 0, CHARGING},
        {WORK_CHARGING, 1, 1, 0, 0, SUSPENDED_EVSE},
        {WORK_CHARGING, 1, 1, 1, 0, SUSPENDED_EVSE},
        {WORK_CHARGING, 1, 0, 1, 0, SUSPENDED_EV},
        {WORK_FINISHED, 0, 0, 0, 0, FINISHING},
        {WORK_RESERVED, 1, 0, 0, 0, PREPARING},
        {WORK_RESERVED, 0, 0, 0, 0, RESERVED},
        {WORK_START_FAILED, 1, 0, 0, 0, FINISHING},
        {WORK_START_FAILED, 0, 0, 0, 0, AVAILABLE},
        {WORK_FAULT, 0, 0, 0, 0, FAULTED},
        {WORK_UNAVAILABLE, 0, 0, 0, 0, PREPARING},
        {WORK_OUT_OF_SERVICE, 0, 0, 0, 0, UNAVAILABLE},
        {42, 0, 0, 0, 0, PREPARING},
    };
    for (const Case &c : cases)
        EXPECT_EQ(COcpp16Util::translateWorkStatusToOcppStatus(c.w, c.plugged, c.evse, c.ev, uint8_t(c.ccm)), c.status)
            << c.w << "/" << c.plugged << "/" << c.evse << "/" << c.ev << "/" << c.ccm;
}

TEST(Ocpp16Enum, FaultCodeMappingWithAndWithoutTheKybOption)
{
    struct Case {
        int code, off, on;
    };
    // The columns are the code, the result with the option at 0 and the result with it at 1. Only
    // 1, 13, 21, 40 and 231 differ: they share the general 5 without the option and get 17 to 21
    // with it. Codes may exceed a byte, as 300 gives 8.
    const Case cases[] = {
        {0, 7, 7},     {19, 7, 7},    {1, 5, 17},    {13, 5, 19}, {21, 5, 20},  {40, 5, 18}, {231, 5, 21},
        {3, 5, 5},     {29, 5, 5},    {254, 5, 5},   {4, 11, 11}, {30, 11, 11}, {8, 4, 4},   {243, 9, 9},
        {244, 15, 15}, {246, 15, 15}, {245, 10, 10}, {252, 2, 2}, {2, 8, 8},    {255, 8, 8}, {300, 8, 8},
    };
    // The option lives in a global that other tests in the same process read too, so its value is
    // put back after the loop. The EXPECT macros do not leave the function on a failure, which
    // lets the restore run even then.
    const uint8_t saved = g_SYS_pileparam[0].kyb_ocpp16_addition;
    for (const Case &c : cases) {
        g_SYS_pileparam[0].kyb_ocpp16_addition = 0;
        EXPECT_EQ(COcpp16Util::translateErrorCodeToOcppErrorCode(c.code), c.off) << c.code;
        g_SYS_pileparam[0].kyb_ocpp16_addition = 1;
        EXPECT_EQ(COcpp16Util::translateErrorCodeToOcppErrorCode(c.code), c.on) << c.code;
    }
    g_SYS_pileparam[0].kyb_ocpp16_addition = saved;
}

TEST(Ocpp16Enum, StopReasonMapping)
{
    struct Case {
        uint16_t stop, fail;
        int reason;
    };
    // Fail_Code counts only while Stop_Code is 0: 0/21 gives reason 1, but 1/21 gives 6 because
    // the stop code is already set. Codes 100 and 246 give the same reason through either field.
    const Case cases[] = {
        {0, 13, 3},  {0, 21, 1},   {0, 100, 2}, {0, 246, 7}, {0, 5, 6},   {25, 0, 5}, {34, 0, 5},
        {27, 0, 1},  {232, 0, 1},  {233, 0, 1}, {32, 0, 9},  {35, 0, 3},  {37, 0, 3}, {100, 0, 2},
        {237, 0, 4}, {238, 0, 10}, {246, 0, 7}, {253, 0, 7}, {256, 0, 6}, {1, 21, 6},
    };
    for (const Case &c : cases) {
        Gun_Data_record r;
        // Zeroing the whole record makes the result depend on the two codes set below and not on
        // stack contents.
        std::memset(static_cast<void *>(&r), 0, sizeof r);
        r.Stop_Code = c.stop;
        r.Fail_Code = c.fail;
        EXPECT_EQ(COcpp16Util::translateStopReasonToCocppReason(0, r), c.reason) << c.stop << "/" << c.fail;
    }
}

TEST(Ocpp16Time, ConversionsApplyOffsetsAndZoneSuffixes)
{
    // The fake time is built from local time, so the expected "now" texts below hold in whatever
    // zone the test runs.
    testsupport::FakeClock clock(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::LocalTime).toMSecsSinceEpoch());
    testsupport::ScopedClock scoped(clock);
    char out[32];

    // The offset is in minutes east of UTC and is subtracted here: 14:07:08 less 480 minutes is
    // 06:07:08. A fraction is cut and not rounded, so .999 stays in the same second. A text that
    // is no time gives an empty result.
    COcppTime::transLocalTimeToUTCtime("2024-03-05T14:07:08", out, 480);
    EXPECT_STREQ(out, "2024-03-05T06:07:08Z");
    COcppTime::transLocalTimeToUTCtime("2024-03-05T14:07:08.999", out, 480);
    EXPECT_STREQ(out, "2024-03-05T06:07:08Z");
    COcppTime::transLocalTimeToUTCtime("2024-03-01T01:00:00", out, 120);
    EXPECT_STREQ(out, "2024-02-29T23:00:00Z");
    COcppTime::transLocalTimeToUTCtime("yesterday", out, 0);
    EXPECT_STREQ(out, "");

    struct Case {
        const char *in;
        int offset;
        const char *local;
    };
    // The zone written in the text is applied first and the offset added after it; a text without
    // a zone counts as UTC. For example 01:07:08-05:00 is 06:07:08 UTC, and 480 minutes more make
    // 14:07:08.
    const Case cases[] = {
        {"2024-03-05T06:07:08.250Z", 480, "2024-03-05 14:07:08"},
        {"2024-03-05T06:07:08Z", 480, "2024-03-05 14:07:08"},
        {"2024-03-05 06:07:08", 480, "2024-03-05 14:07:08"},
        {"2024-03-05T14:07:08+08:00", 480, "2024-03-05 14:07:08"},
        {"2024-03-05T01:07:08-05:00", 480, "2024-03-05 14:07:08"},
        {"2024-03-05T23:30:00Z", -60, "2024-03-05 22:30:00"},
        {"2024-12-31T23:30:00Z", 60, "2025-01-01 00:30:00"},
    };
    for (const Case &c : cases) {
        COcppTime::transUTCtimeToLocaltime(c.in, out, c.offset);
        EXPECT_STREQ(out, c.local) << c.in;
    }
    COcppTime::transUTCtimeToStdtime("2024-03-05T06:07:08Z", out, 0);
    EXPECT_STREQ(out, "2024-03-05T06:07:08.000Z");
    COcppTime::transUTCtimeToStdtime("2024-03-05T06:07:08.25+01:00", out, 0);
    EXPECT_STREQ(out, "2024-03-05T05:07:08.250Z");

    // short texts stand for now (plus the offset), other non-times for now
    COcppTime::transUTCtimeToLocaltime("2024-03-05", out, 60);
    EXPECT_STREQ(out, "2024-01-02 04:04:05");
    COcppTime::transUTCtimeToLocaltime("this is no date-time", out, 60);
    EXPECT_STREQ(out, "2024-01-02 03:04:05");

    // Without a second argument the text comes from the clock. With one, its 14 digits are put
    // into the same form instead, and 13 digits give an empty text.
    COcppTime::getCurrentTime(out);
    EXPECT_STREQ(out, "2024-01-02T03:04:05");
    COcppTime::getCurrentTime(out, "20240305140708");
    EXPECT_STREQ(out, "2024-03-05T14:07:08");
    COcppTime::getCurrentTime(out, "2024030514070");
    EXPECT_STREQ(out, "");

    int64_t utc = 0;
    EXPECT_FALSE(COcppTime::parseReceivedTime("2024-02-30T00:00:00Z", utc));
    EXPECT_TRUE(COcppTime::parseReceivedTime("2024-03-05T06:07:08.1234Z", utc));
    // The parsed result is in whole seconds since the epoch, so the .1234 of the text above leaves
    // no trace in it.
    const int64_t at = QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC).toSecsSinceEpoch();
    EXPECT_EQ(utc, at);
    // zone offsets reach +-14:00; a larger one is refused like a bad time
    EXPECT_TRUE(COcppTime::parseReceivedTime("2024-03-05T06:07:08+14:00", utc));
    // A zone ahead of UTC means an earlier UTC time, hence the minus for +14:00. The form without
    // a colon is read as well.
    EXPECT_EQ(utc, at - 14 * 3600);
    EXPECT_TRUE(COcppTime::parseReceivedTime("2024-03-05T06:07:08-1400", utc));
    EXPECT_EQ(utc, at + 14 * 3600);
    // The limit is exact to the minute, as +14:01 already fails. Minutes are checked by themselves
    // too: +05:60 would add up to six hours, yet is refused.
    for (const char *text : {"2024-03-05T06:07:08+14:01", "2024-03-05T06:07:08-15:00", "2024-03-05T06:07:08+25:00",
                             "2024-03-05T06:07:08+05:60"})
        EXPECT_FALSE(COcppTime::parseReceivedTime(text, utc)) << text;
}

TEST(Ocpp16RequestTexts, WholeNamesInAnyCase)
{
    struct Case {
        const char *text;
        int reset, availability;
    } cases[] = {
        {"Hard", 1, 0},        {"soft", 2, 0},         {"HardReset", 0, 0}, {"Operative", 0, 1},
        {"INOPERATIVE", 0, 2}, {"NotOperative", 0, 0}, {"", 0, 0},          {nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ocpp16::getResetType(c.text), c.reset) << (c.text ? c.text : "(null)");
        EXPECT_EQ(ocpp16::getDataAvailiablityType(c.text), c.availability) << (c.text ? c.text : "(null)");
    }
}
