// Bounded random input for the smart-charging request readers: whatever the
// payload, reading never crashes, texts stay terminated within their fields,
// and the composite answer is valid JSON.
#include "smart/SmartChargingMessages.h"
#include "json/CJsonObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// The profile fields stand both inside csChargingProfiles and at the root, so one mutated text can
// feed all three readers. The limit 1e40 lies beyond a 32-bit float, whose largest value is about
// 3.4e38.
const std::string kSeed =
    R"({"connectorId":1,"csChargingProfiles":{"chargingProfileId":5,"stackLevel":1,)"
    R"("chargingProfilePurpose":"TxProfile","chargingProfileKind":"Absolute","transactionId":77,)"
    R"("validFrom":"2024-01-01T00:00:00Z","validTo":"2024-01-02T00:00:00Z","chargingSchedule":{"duration":3600,)"
    R"("startSchedule":"2024-01-01T00:00:00Z","chargingRateUnit":"A","minChargingRate":6.0,)"
    R"("chargingSchedulePeriod":[{"startPeriod":0,"limit":16.0,"numberPhases":3},{"startPeriod":60,"limit":1e40}]}},)"
    R"("id":3,"chargingProfilePurpose":"TxDefaultProfile","stackLevel":2,"duration":600,"chargingRateUnit":"W"})";

// Taking the array by reference keeps its size N, so the search stops at the end of the field and
// a missing terminator gives false instead of a read beyond it.
template <std::size_t N>
bool terminated(const char (&field)[N])
{
    return ::memchr(field, '\0', N) != nullptr;
}

} // namespace

TEST(SmartChargingRequestFuzz, RandomPayloadsAreReadSafely)
{
    // A fixed seed gives the same texts on each run, so a failing round can be reproduced.
    std::mt19937 rng(1234);
    const char alphabet[] = "{}[]\":,0123456789-+.eE aAtfnulWTxProfileChargingSchedule\\";
    for (int round = 0; round < 3000; ++round) {
        std::string text = kSeed;
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            // The loop condition keeps the text non-empty here; once erasing has removed the last
            // character, this modulo would divide by zero.
            const std::size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0:
                // sizeof counts the terminating zero, so the minus one keeps it out of the choice.
                text[at] = alphabet[rng() % (sizeof alphabet - 1)];
                break;
            case 1:
                text.erase(at, 1 + rng() % 4);
                break;
            default:
                // A run of 1 to 60 equal characters can stretch a date or a number well past its
                // normal length.
                text.insert(at, std::string(1 + rng() % 60, alphabet[rng() % (sizeof alphabet - 1)]));
            }
        }
        // Whether the text parsed is not asked: the readers must also cope with what a broken text
        // leaves.
        const ocpp::CJsonObject payload(text);
        smart16::_OCPP16_DATA_27_REQ set;
        smart16::parseJson27(payload, set);
        ASSERT_TRUE(terminated(set.csChargingProfiles.validFrom));
        ASSERT_TRUE(terminated(set.csChargingProfiles.validTo));
        ASSERT_TRUE(terminated(set.csChargingProfiles.startSchedule));
        smart16::_OCPP16_DATA_25_REQ clear;
        smart16::parseJson25(payload, clear);
        smart16::_OCPP16_DATA_26_REQ composite;
        smart16::parseJson26(payload, composite);
        if (!composite.connectorValid) {
            ASSERT_EQ(composite.connectorId, 0); // an unusable connector is never taken
        }
    }
}

TEST(SmartChargingRequestFuzz, CompositeAnswerIsValidJson)
{
    smart16::_OCPP16_DATA_26_CONF conf;
    conf.connectorId = 2;
    std::strcpy(conf.scheduleStart, "2024-01-01T00:00:01Z");
    conf.chargingSchedule.duration = 600;
    // Unit 2 is written as "A"; unit 0 further down leaves the member out, as the empty period
    // list does with its own.
    conf.chargingSchedule.chargingRateUnit = 2;
    conf.chargingSchedule.chargingSchedulePeriod = {{0, 32.0f, 3}, {60, 7.5f, 3}};
    const std::string text = smart16::encodeJson26(conf);
    // Comparing the whole text also fixes the member order and the number form: 32.0f becomes
    // 32.0.
    EXPECT_EQ(text,
              R"({"status":"Accepted","connectorId":2,"scheduleStart":"2024-01-01T00:00:01Z",)"
              R"("chargingSchedule":{"duration":600,"chargingRateUnit":"A","chargingSchedulePeriod":)"
              R"([{"startPeriod":0,"limit":32.0,"numberPhases":3},{"startPeriod":60,"limit":7.5,"numberPhases":3}]}})");
    ocpp::CJsonObject parsed;
    EXPECT_TRUE(parsed.parse(text));
    conf.chargingSchedule.chargingRateUnit = 0;
    conf.chargingSchedule.chargingSchedulePeriod.clear();
    EXPECT_EQ(smart16::encodeJson26(conf),
              R"({"status":"Accepted","connectorId":2,"scheduleStart":"2024-01-01T00:00:01Z",)"
              R"("chargingSchedule":{"duration":600}})");
}
