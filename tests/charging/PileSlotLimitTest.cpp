// The pile's own slot of the module status frame: the pile thread's 100 ms
// step puts the pile maxima there, or the station-wide profile's limit.
#include "CcmLinkFixture.h"
#include "Profile16Sample.h"

#include "CDb.h"
#include "ccm/CcmFrame.h"
#include "records/SmartChargeData.h"

#include <QMutex>
#include <memory>

using namespace ccmtest;

namespace {

// The -1 defaults cannot match any expected case, so a test cannot pass before a frame has
// arrived.
struct SlotLimits {
    int power = -1; // kW
    int current = -1; // 0.1 A
};

// Slot 0 of a status frame payload.
SlotLimits pileSlot(const QByteArray &payload)
{
    const auto *b = reinterpret_cast<const uint8_t *>(payload.constData());
    // In slot 0 the power is the 16-bit value at byte 20 and the current the one at byte 22.
    return {ccm::getU16(b + 20), ccm::getU16(b + 22)};
}

// One period with three phases covers the whole day, so the limit holds whenever the table is
// read. The unit decides whether the limit is in amperes or watts.
_OCPP16_CHARGINGPROFILE chargePointMax16(float limit, int unit)
{
    return absoluteProfile16(PROFILE16_CHARGE_POINT_MAX, 86400, unit, {{0, limit, 3}});
}

// Only the first schedule and its first period are filled, with the limit in amperes.
std::unique_ptr<_OCPP201_ChargingProfileType> stationMax201(float limit)
{
    auto p = std::make_unique<_OCPP201_ChargingProfileType>();
    p->id = 2;
    p->stackLevel = 1;
    p->chargingProfilePurpose = PROFILE201_STATION_MAX;
    p->chargingProfileKind = 0;
    _OCPP201_ChargingScheduleType &s = p->chargingSchedule[0];
    s.id = 20;
    s.duration = 86400;
    s.chargingRateUnit = RATE_UNIT_A;
    s.chargingSchedulePeriod[0].startPeriod = 0;
    s.chargingSchedulePeriod[0].limit = limit;
    s.chargingSchedulePeriod[0].numberPhases = 3;
    return p;
}

// Runs the pile thread's step against a module peer and keeps slot 0 of the newest status frame
// for the test to poll.
class PileSlotLimit : public CcmLinkTest {
protected:
    void SetUp() override
    {
        CcmLinkTest::SetUp();
        CDb::initocppProfileDb();
        _SYS_pile_PARAM &pile = g_SYS_pileparam[0];
        // The pile maxima differ from the gun maxima set below (250 A against 200 A, 120 kW
        // against 100 kW), so a gun's limit in the pile's slot would be noticed.
        pile.Pile_Max_Cur = 2500; // 250 A
        pile.Pile_Min_Cur = 60;
        pile.pile_Max_PW = 120; // kW
        pile.Phase = 3;
        pile.SYS_officetime = 0;
        for (int g = 1; g <= 2; ++g) {
            g_SYS_QunPARAM[gunIndex(0, g)].Gun_Max_Cur = 2000;
            g_SYS_QunPARAM[gunIndex(0, g)].Gun_Max_PW = 100;
        }
        // Every status frame as the module read it.
        peer.setCommandHandler([this](const testsupport::CcmModulePeer::Command &c) {
            if (c.code != 0x11)
                return;
            // The handler and lastSeen() share m_last under this lock, so a test reads power and
            // current from one and the same frame.
            QMutexLocker lock(&m_lock);
            m_last = pileSlot(c.payload);
        });
    }
    void TearDown() override
    {
        // Stored profiles and published limits outlive the fixture, so both kinds of profile are
        // deleted and slots 0 to 2 set to zero.
        CDb::deleteProfile(_OCPP16_CHARGINGPROFILE(), 0, -1, -1, 0);
        CDb::deleteProfile201(-1, -1, -1, -1, 0);
        for (int slot = 0; slot <= 2; ++slot) {
            g_SYS_smart_Charge_Data[0].powerLimit[slot].store(0);
            g_SYS_smart_Charge_Data[0].currentLimit[slot].store(0);
        }
        CcmLinkTest::TearDown();
    }
    SlotLimits lastSeen()
    {
        QMutexLocker lock(&m_lock);
        return m_last;
    }

    QMutex m_lock;
    SlotLimits m_last;
};

} // namespace

TEST_F(PileSlotLimit, StatusFrameCarriesThePileLimitInItsOwnSlot)
{
    linkWithoutReader();
    startWriter();
    struct Case {
        const char *name;
        int ocppVersion;
        std::function<void()> store;
        SlotLimits expected;
    };
    // Neighbouring cases expect different pairs, so a late frame from the case before cannot pass
    // for the new one. A limit in one unit leaves the other at the pile maximum: 32 A gives 320
    // with 120 kW, and 50000 W gives 50 kW with 2500.
    const Case cases[] = {
        {"1.6, no profile: the pile maxima", 1, [] {}, {120, 2500}},
        {"1.6, ChargePointMaxProfile 32 A",
         1,
         [] {
             auto p = chargePointMax16(32, RATE_UNIT_A);
             ASSERT_GT(CDb::saveProfile(p, 0, 0), 0);
         },
         {120, 320}},
        {"1.6, ChargePointMaxProfile 50 kW",
         1,
         [] {
             auto p = chargePointMax16(50000, RATE_UNIT_W);
             ASSERT_GT(CDb::saveProfile(p, 0, 0), 0);
         },
         {50, 2500}},
        {"2.0.1, no profile: the pile maxima", 2, [] {}, {120, 2500}},
        {"2.0.1, ChargingStationMaxProfile 20 A on two guns",
         2,
         [] { ASSERT_GT(CDb::saveProfile201(*stationMax201(20), 0, 0, 3, 0), 0); },
         {120, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both profile stores are emptied, whichever version comes next, so no profile from the
        // case before can count.
        CDb::deleteProfile(_OCPP16_CHARGINGPROFILE(), 0, -1, -1, 0);
        CDb::deleteProfile201(-1, -1, -1, -1, 0);
        g_SYS_pileparam[0].ocppVersion = uint8_t(c.ocppVersion);
        c.store();
        // The order matters: the version and the profile must be in place before the rebuild, and
        // the step publishes from the rebuilt table.
        gun(0)->Smat_charege_add_Table(uint32_t(tcu::nowSecs()), 0);
        gun(0)->mythread_time_run();
        // Frames go out at the writer's own pace, so the test polls until one carries both
        // expected values.
        ASSERT_TRUE(eventually(
            [&] {
                const SlotLimits s = lastSeen();
                return s.power == c.expected.power && s.current == c.expected.current;
            },
            10000))
            << "slot 0 last carried " << lastSeen().power << " kW, " << lastSeen().current << " x 0.1 A";
    }
}
