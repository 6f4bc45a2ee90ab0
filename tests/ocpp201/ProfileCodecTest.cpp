// The charging-profile readers and the ReportChargingProfiles payload, on
// records built in the test.
#include "COcpp201Util.h"
#include "Ocpp201ProfileRecords.h"

#include "json/CJsonObject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Reader cases push JSON text through read(), which sets the defaults before parsing, so an absent
// key keeps its default while a text the reader does not know becomes -1. The limit-source case is
// a plain table of texts and codes. The report case goes the other way: it fills a request by
// hand, encodes it and parses the bytes back with Qt to see which keys were written.
std::unique_ptr<_OCPP201_ChargingProfileType> read(const std::string &json)
{
    auto p = std::make_unique<_OCPP201_ChargingProfileType>();
    ocpp201ProfileDefaults(*p);
    COcpp201Util::getChargingProfileFromJason(ocpp::CJsonObject(json), *p);
    return p;
}

// Each startPeriod equals its index, so an element's content tells its position. The comma goes
// before every element but the first: n = 2 gives startPeriod 0 and 1, n = 0 gives "[]".
std::string periods(int n)
{
    std::string out = "[";
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + std::string("{\"startPeriod\":") + std::to_string(i) + ",\"limit\":8.5}";
    return out + "]";
}

} // namespace

TEST(ProfileCodec, ReaderKeepsWhatFitsAndMarksWhatItDoesNotKnow)
{
    const std::string longId(50, 'T');
    const auto p = read(R"({"id":7,"stackLevel":2,"chargingProfilePurpose":"txprofile","chargingProfileKind":"Relative",
        "recurrencyKind":"Weekly","transactionId":")"
                        + longId + R"(","chargingSchedule":[
        {"id":1,"chargingRateUnit":"A","minChargingRate":6.5,"chargingSchedulePeriod":)"
                        + periods(1100) + R"(,
         "salesTariff":{"id":3,"salesTariffEntry":[{"relativeTimeInterval":{"start":0,"duration":60},
           "consumptionCost":[{"startValue":12,"cost":[{"costKind":"Other","amount":5}]}]}]}},
        {"id":2,"chargingRateUnit":"Wh","chargingSchedulePeriod":[{"startPeriod":0,"limit":1}]},
        {"id":3,"chargingSchedulePeriod":[{"startPeriod":0,"limit":1}]},
        {"id":4,"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":1}]}]})");
    EXPECT_EQ(p->id, 7);
    EXPECT_EQ(p->chargingProfilePurpose, -1) << "enumeration texts are matched exactly";
    EXPECT_EQ(p->chargingProfileKind, 2);
    EXPECT_EQ(p->recurrencyKind, 1);
    // The 50-character id is cut to 36, and building the std::string also relies on a terminating
    // zero behind them.
    EXPECT_EQ(std::string(p->transactionId), longId.substr(0, 36));
    const _OCPP201_ChargingScheduleType &first = p->chargingSchedule[0];
    EXPECT_EQ(first.chargingRateUnit, 2);
    EXPECT_FLOAT_EQ(first.minChargingRate, 6.5f);
    // 1100 periods went in; the last slot holding its own index shows that the array is filled
    // from the front and the surplus dropped.
    EXPECT_EQ(first.chargingSchedulePeriod[OCPP201_PERIODS_MAX - 1].startPeriod, OCPP201_PERIODS_MAX - 1);
    EXPECT_FLOAT_EQ(first.chargingSchedulePeriod[OCPP201_PERIODS_MAX - 1].limit, 8.5f);
    // Fatal on a mismatch, because the next line takes a reference to entry 0.
    ASSERT_EQ(first.salesTariff.salesTariffEntry.size(), 1u);
    const _OCPP201_SalesTariffEntryType &e = first.salesTariff.salesTariffEntry[0];
    EXPECT_EQ(e.relativeTimeInterval.duration, 60);
    EXPECT_FLOAT_EQ(e.consumptionCost[0].startValue, 12.0f);
    // An unknown cost kind costs only that field: the amount beside it is still read as 5.
    EXPECT_EQ(e.consumptionCost[0].cost[0].costKind, -1);
    EXPECT_EQ(e.consumptionCost[0].cost[0].amount, 5);
    // "Wh" begins with W but is no match, and it gives -1 rather than the default 1 that an absent
    // key keeps.
    EXPECT_EQ(p->chargingSchedule[1].chargingRateUnit, -1);
    EXPECT_EQ(p->chargingSchedule[2].chargingRateUnit, 1) << "absent: the default W";
    EXPECT_EQ(p->chargingSchedule[2].id, 3) << "the fourth schedule is not read, the third is";
}

// Case is ignored and the name may stand anywhere in the text. "cso" also contains "so", yet must
// give 3 and not 2, so CSO has to win over SO.
TEST(ProfileCodec, ChargingLimitSourceBySubstring)
{
    const struct {
        const char *text;
        int source;
    } cases[] = {{"ems", 0}, {"Other", 1}, {"cso", 3}, {"SO", 2}, {"x-CSO-y", 3}, {"Grid", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(COcpp201Util::chargingLimitSourceOf(c.text), c.source) << c.text;
}

TEST(ProfileCodec, ReportWritesOptionalKeysOnlyWhenSet)
{
    auto r = std::make_unique<_OCPP201_CMD43_ReportChargingProfilesRequest>();
    // Must come before the assignments below, since it would overwrite them; what they leave alone
    // stays at its unset value.
    ocpp201ProfileDefaults(r->chargingProfile);
    r->requestId = 9;
    r->chargingLimitSource = 3;
    r->evseId = 1;
    _OCPP201_ChargingProfileType &p = r->chargingProfile;
    p.id = 4;
    p.chargingProfilePurpose = 2;
    p.chargingProfileKind = 0;
    p.chargingSchedule[0].id = 1;
    p.chargingSchedule[0].chargingRateUnit = 2;
    p.chargingSchedule[0].chargingSchedulePeriod[0] = {0, 16.0f, 3, -1};
    // An id without any tariff entries does not count as a tariff, so the key is expected to be
    // left out.
    p.chargingSchedule[0].salesTariff.id = 5;
    const QJsonObject o = QJsonDocument::fromJson(COcpp201Util::encodeJson43(*r)).object();
    EXPECT_EQ(o.value("chargingLimitSource").toString(), "CSO");
    EXPECT_FALSE(o.contains("tbc"));
    const QJsonObject profile = o.value("chargingProfile").toArray().at(0).toObject();
    EXPECT_EQ(profile.value("chargingProfilePurpose").toString(), "TxDefaultProfile");
    EXPECT_FALSE(profile.contains("recurrencyKind"));
    EXPECT_FALSE(profile.contains("validFrom"));
    const QJsonArray schedules = profile.value("chargingSchedule").toArray();
    // Only slot 0 was filled; slots left at their defaults must not appear as empty schedules.
    ASSERT_EQ(schedules.size(), 1);
    const QJsonObject s = schedules.at(0).toObject();
    EXPECT_EQ(s.value("chargingRateUnit").toString(), "A");
    EXPECT_FALSE(s.contains("duration"));
    EXPECT_FALSE(s.contains("minChargingRate"));
    EXPECT_FALSE(s.contains("salesTariff"));
    const QJsonObject period = s.value("chargingSchedulePeriod").toArray().at(0).toObject();
    EXPECT_EQ(period.value("numberPhases").toInt(), 3);
    EXPECT_FALSE(period.contains("phaseToUse"));
}
