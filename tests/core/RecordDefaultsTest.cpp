#include "records/QunParam.h"
#include "records/RateTemplate.h"

#include <gtest/gtest.h>

TEST(RecordDefaults, TariffTemplateHas48HalfHourStages)
{
    _RATE_TEMPLATE t;
    EXPECT_EQ(t.version, -1);
    EXPECT_EQ(t.nums, 48);
    EXPECT_EQ(t.loss_rate, 10000);
    EXPECT_EQ(t.name[0], '\0');
    struct { int stage; uint16_t start, end; } cases[] = {
        {0, 0x0000, 0x0030}, {1, 0x0030, 0x0100}, {19, 0x0930, 0x1000}, {47, 0x2330, 0x2400}};
    for (const auto &c : cases) {
        EXPECT_EQ(t.stages[c.stage].start_time, c.start) << c.stage;
        EXPECT_EQ(t.stages[c.stage].end_time, c.end) << c.stage;
    }
    for (int i = 0; i < 48; ++i) {
        EXPECT_EQ(t.stages[i].electric_price, 0u);
        EXPECT_EQ(t.stages[i].service_price, 0u);
        if (i > 0) {
            EXPECT_EQ(t.stages[i].start_time, t.stages[i - 1].end_time);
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
