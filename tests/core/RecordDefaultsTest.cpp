/*
 * Checks that a new tariff template splits the day into 48 free-of-charge half hours without gaps,
 * and that the global gun parameters start at zero or empty.
 */
#include "records/QunParam.h"
#include "records/RateTemplate.h"

#include <gtest/gtest.h>

TEST(RecordDefaults, TariffTemplateHas48HalfHourStages)
{
    _RATE_TEMPLATE t;
    const int32_t version = t.version;
    const uint16_t lossRate = t.loss_rate;
    EXPECT_EQ(version, -1);
    EXPECT_EQ(t.nums, 48);
    EXPECT_EQ(lossRate, 10000);
    EXPECT_EQ(t.name[0], '\0');
    struct {
        int stage;
        // Times are hours and minutes as hex digits: stage 19 starts 19 * 30 = 570 minutes into
        // the day, which is 09:30 or 0x0930, and ends at 0x1000.
        uint16_t start, end;
    } cases[] = {{0, 0x0000, 0x0030}, {1, 0x0030, 0x0100}, {19, 0x0930, 0x1000}, {47, 0x2330, 0x2400}};
    // Packed fields are copied out before comparing (no references into them).
    for (const auto &c : cases) {
        const uint16_t start = t.stages[c.stage].start_time, end = t.stages[c.stage].end_time;
        EXPECT_EQ(start, c.start) << c.stage;
        EXPECT_EQ(end, c.end) << c.stage;
    }
    for (int i = 0; i < 48; ++i) {
        const uint32_t electric = t.stages[i].electric_price, service = t.stages[i].service_price;
        EXPECT_EQ(electric, 0u);
        EXPECT_EQ(service, 0u);
        if (i > 0) {
            // Together with the first start and last end above, this proves the stages cover the
            // day with no gap or overlap.
            const uint16_t start = t.stages[i].start_time, previousEnd = t.stages[i - 1].end_time;
            EXPECT_EQ(start, previousEnd);
        }
    }
}

TEST(RecordDefaults, GunParametersStartZero)
{
    for (const _SYS_Qun_PARAM &g : g_SYS_QunPARAM) {
        EXPECT_EQ(g.Gun_Max_PW, 0);
        EXPECT_EQ(g.two_gun_mod, 0);
        EXPECT_TRUE(g.EMeterComAddr.isEmpty());
    }
}
