/*
 * Checks the state shared by the whole process: start flags and passwords per gun, double mode,
 * index offsets, the alarm 43 counter, the registry of live gun records and the locks made on
 * demand. Range checks compare snapshots taken before and after; the password and the counter are
 * also driven from several threads. As the state is static, the tests reset what they change, but
 * registrations stay, so each test needs slots that no other test has filled.
 */
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "runtime/CSetting.h"
#include "runtime/CUtil.h"

#include <QReadLocker>
#include <QWriteLocker>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Every per-gun value of the start state, so a test can see that nothing moved.
struct GunStateSnapshot {
    // One flat list in a fixed order, so two snapshots compare with a single equality check.
    std::vector<int> values;

    static GunStateSnapshot take()
    {
        GunStateSnapshot s;
        // Guns 1 to 12 are valid; 0 and 13 are read as well, to cover the answers just outside the
        // range.
        for (int g = 0; g <= 13; ++g) {
            QString pw = QStringLiteral("untouched");
            s.values.push_back(CUtil::GetVINStartFlag(g));
            s.values.push_back(CUtil::GetPSWStartFlag(g, pw));
            // -1 means the getter left the marker text alone; otherwise the length of the returned
            // text is stored.
            s.values.push_back(pw == QLatin1String("untouched") ? -1 : pw.size());
            s.values.push_back(CUtil::GetDoubleMode(g));
            s.values.push_back(CUtil::GetDoubleModeFlag(g));
        }
        for (int i = -1; i <= 13; ++i)
            s.values.push_back(CUtil::getGunIndexOffset(i));
        // The arrays are read directly too, so a write that landed in a wrong slot shows even
        // where a getter would hide it.
        for (int i = 0; i <= 12; ++i)
            s.values.push_back(CUtil::gunIndexOffset[i].load());
        // Packs two flags into one number: VIN start adds 1 and password start adds 2, so 3 means
        // both are set.
        for (int i = 0; i < 12; ++i)
            s.values.push_back(CUtil::isVINStart[i].load() + 2 * CUtil::isPSWStart[i].load());
        return s;
    }
};

} // namespace

TEST(CUtilGun, OutOfRangeGunsChangeNothing)
{
    const GunStateSnapshot before = GunStateSnapshot::take();
    for (int gun : {0, 13, -1}) {
        CUtil::SetVINStartFlag(gun, true);
        CUtil::SetPSWStartFlag(gun, true, QStringLiteral("1234"));
        CUtil::SetDoubleMode(gun, 2);
        CUtil::SetDoubleModeFlag(gun, true);
    }
    // Offsets have another range than guns: index 0 is valid here, as the last part of this test
    // shows, so the values just outside are -1 and 13.
    CUtil::setGunIndexOffset_Data(-1, 7);
    CUtil::setGunIndexOffset_Data(13, 7);
    EXPECT_EQ(GunStateSnapshot::take().values, before.values);

    for (int gun : {0, 13}) {
        QString pw = QStringLiteral("kept");
        // For a gun out of range the caller's text stays as it was, unlike a valid gun with a
        // cleared flag, whose text is emptied.
        EXPECT_FALSE(CUtil::GetPSWStartFlag(gun, pw));
        EXPECT_EQ(pw, QStringLiteral("kept"));
        EXPECT_FALSE(CUtil::GetVINStartFlag(gun));
        EXPECT_EQ(CUtil::GetDoubleMode(gun), 0);
    }

    // In range they do change: guns 1 and 12 are the edges.
    CUtil::SetVINStartFlag(12, true);
    CUtil::SetDoubleMode(1, 1);
    CUtil::setGunIndexOffset_Data(0, 3);
    EXPECT_TRUE(CUtil::GetVINStartFlag(12));
    EXPECT_EQ(CUtil::GetDoubleMode(1), 1);
    EXPECT_EQ(CUtil::getGunIndexOffset(0), 3);
    CUtil::SetVINStartFlag(12, false);
    CUtil::SetDoubleMode(1, 0);
    CUtil::setGunIndexOffset_Data(0, 0);
}

TEST(CUtilGun, PasswordWithdrawalEmptiesTheText)
{
    CUtil::SetPSWStartFlag(4, true, QStringLiteral("246810"));
    QString pw;
    EXPECT_TRUE(CUtil::GetPSWStartFlag(4, pw));
    EXPECT_EQ(pw, QStringLiteral("246810"));
    // The text passed along with a cleared flag is dropped. pw still holds 246810 from the read
    // above, so the empty result shows that the getter overwrites it.
    CUtil::SetPSWStartFlag(4, false, QStringLiteral("ignored"));
    EXPECT_FALSE(CUtil::GetPSWStartFlag(4, pw));
    EXPECT_TRUE(pw.isEmpty());
}

// The screen posts and the gun thread takes: a taken flag always comes with the
// whole text that was posted with it, and a cleared flag with no text.
TEST(CUtilGun, PasswordHandOverIsNeverTorn)
{
    // The two texts differ in both letter and length, so a mixture of them can equal neither.
    const QString a(40, QLatin1Char('a'));
    const QString b(33, QLatin1Char('b'));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, seen{0};

    std::thread screen([&] {
        // The posts cycle through text a, text b and a withdrawal, 10000 of each.
        for (int i = 0; i < 30000; ++i) {
            switch (i % 3) {
            case 0:
                CUtil::SetPSWStartFlag(7, true, a);
                break;
            case 1:
                CUtil::SetPSWStartFlag(7, true, b);
                break;
            default:
                CUtil::SetPSWStartFlag(7, false, a);
                break;
            }
        }
        done = true;
    });
    std::thread gun([&] {
        while (!done) {
            QString pw;
            const bool flag = CUtil::GetPSWStartFlag(7, pw);
            // Flag and text are judged as a pair: a set flag needs one complete text, a cleared
            // flag an empty one. Reading them under separate locks could pair the flag of one post
            // with the text of another.
            const bool whole = flag ? (pw == a || pw == b) : pw.isEmpty();
            if (!whole)
                ++torn;
            ++seen;
        }
    });
    screen.join();
    gun.join();
    EXPECT_EQ(torn.load(), 0) << "of " << seen.load() << " reads";
    CUtil::SetPSWStartFlag(7, false, QString());
}

TEST(CUtilGun, Alarm43CounterStaysCapped)
{
    CUtil::clearAlarm43Cnt();
    for (int i = 0; i < 60000; ++i)
        CUtil::increaseAlarm43Cnt();
    // 60000 steps go well past the cap; the counter may rest at 50000 or one above it.
    EXPECT_GE(CUtil::getAlarm43Cnt(), 50000);
    EXPECT_LE(CUtil::getAlarm43Cnt(), 50001);

    // Several gun threads count at once; the cap holds and no step is lost below it.
    CUtil::clearAlarm43Cnt();
    std::vector<std::thread> guns;
    for (int t = 0; t < 4; ++t)
        guns.emplace_back([] {
            for (int i = 0; i < 5000; ++i)
                CUtil::increaseAlarm43Cnt();
        });
    for (auto &g : guns)
        g.join();
    // 4 x 5000 steps stay below the cap, so the total must be exact; a single lost update would
    // show.
    EXPECT_EQ(CUtil::getAlarm43Cnt(), 20000);
    // The joined threads must be removed first, since the loop below joins every element and
    // joining a thread twice throws.
    guns.clear();
    for (int t = 0; t < 4; ++t)
        guns.emplace_back([] {
            // The counter goes on from 20000, so 80000 more steps make all four threads reach the
            // cap together; a check made apart from its increment could let it climb past 50001.
            for (int i = 0; i < 20000; ++i)
                CUtil::increaseAlarm43Cnt();
        });
    for (auto &g : guns)
        g.join();
    EXPECT_GE(CUtil::getAlarm43Cnt(), 50000);
    EXPECT_LE(CUtil::getAlarm43Cnt(), 50001);
    CUtil::clearAlarm43Cnt();
    EXPECT_EQ(CUtil::getAlarm43Cnt(), 0);
}

TEST(CUtilGun, ModuleKindNamesAndRecordGetters)
{
    // Only 0 and 1 have names; other values, negative ones included, fall back to noKnowCCM.
    const struct {
        int kind;
        const char *name;
    } names[] = {
        {0, "DC_CCM"},
        {1, "AC_CCM"},
        {2, "noKnowCCM"},
        {-1, "noKnowCCM"},
    };
    for (const auto &n : names)
        EXPECT_STREQ(CUtil::get_CCM_CmdName(n.kind), n.name) << n.kind;

    // The meter register comes from the registered live record of the gun.
    static Gun_Data_struct live;
    // Static, because the registry keeps the pointers after this test has returned.
    static Gun_Data_record record;
    static char txId[TRANSACTION_ID201_SIZE];
    // Holds only while no earlier test has registered this slot.
    EXPECT_EQ(CUtil::getCCMGetDBData(1, 12), 0u) << "nothing registered yet";
    ASSERT_TRUE(registerGunRuntime(1, 12, GunRuntime{&live, &record, txId}));
    // Written after the registration and still seen below: the getter reads the live record at the
    // time of the call, not a copy.
    live.R_MeterEnergy = 123456789u;
    EXPECT_EQ(CUtil::getCCMGetDBData(1, 12), 123456789u);
    // Only the registered slot answers with a reading: its neighbour, the other first index and a
    // gun out of range all give 0.
    EXPECT_EQ(CUtil::getCCMGetDBData(1, 11), 0u);
    EXPECT_EQ(CUtil::getCCMGetDBData(2, 12), 0u);
    EXPECT_EQ(CUtil::getCCMGetDBData(1, 13), 0u);

    g_SYS_pileData[1].CCM_RealDataFlag = 1;
    EXPECT_EQ(CUtil::getCCMHasGetRealData(1), 1);
    EXPECT_EQ(CUtil::getCCMHasGetRealData(2), 0);
    g_SYS_pileData[1].CCM_RealDataFlag = 0;

    copyText(g_SYS_pileparam[1].qeb_ocpp_key, "KEY-123");
    EXPECT_EQ(CUtil::getCustomQEBData(1), QStringLiteral("KEY-123"));
    EXPECT_EQ(CUtil::getCustomQEBData(2), QString());
    // Replaces the whole record with a default one, so the key does not reach later tests.
    g_SYS_pileparam[1] = _SYS_pile_PARAM();
}

TEST(GunRuntimeRegistry, SlotIsFilledOnceAndOnlyInRange)
{
    static Gun_Data_struct first, second;
    // The first index may be 0 or 1 and the gun 0 to 12; these calls go just outside. Gun 0 is
    // accepted below, although the start flag setters ignore it.
    EXPECT_FALSE(registerGunRuntime(2, 1, GunRuntime{&first, nullptr, nullptr}));
    EXPECT_FALSE(registerGunRuntime(0, 13, GunRuntime{&first, nullptr, nullptr}));
    EXPECT_FALSE(registerGunRuntime(-1, 1, GunRuntime{&first, nullptr, nullptr}));
    EXPECT_EQ(gunRuntime(0, 13), nullptr);

    ASSERT_TRUE(registerGunRuntime(0, 0, GunRuntime{&first, nullptr, nullptr}));
    // A filled slot refuses a second registration and keeps its first pointers, so readers never
    // see the record swapped.
    EXPECT_FALSE(registerGunRuntime(0, 0, GunRuntime{&second, nullptr, nullptr}));
    ASSERT_NE(gunRuntime(0, 0), nullptr);
    EXPECT_EQ(gunRuntime(0, 0)->live, &first);
}

TEST(CSettingHooks, LocksAreMadeOnceAndHooksAnswer)
{
    CSetting::initfileLocker();
    QReadWriteLock *lock = CSetting::g_fileLocker;
    ASSERT_NE(lock, nullptr);
    // A repeated init must keep the existing lock: a new one would leave threads on two different
    // locks, which no longer exclude each other.
    CSetting::initfileLocker();
    EXPECT_EQ(CSetting::g_fileLocker, lock);
    {
        QWriteLocker outer(lock);
        // With a lock that is not recursive, this line would wait for its own thread forever.
        QWriteLocker inner(lock); // recursive: the same thread may lock again
    }
    EXPECT_TRUE(CSetting::loadSysParam());
    EXPECT_TRUE(CSetting::loadOcppKeyValue());
    EXPECT_TRUE(CSetting::setOcppKeyValue());
    // The global pointer goes back to null, so the local copy in lock must not be used from here
    // on.
    CSetting::uninitfileLocker();
    EXPECT_EQ(CSetting::g_fileLocker, nullptr);

    // The line mutex follows the same rule: made once, kept on a second init and null after the
    // uninit.
    CUtil::initLineLocker();
    QMutex *line = CUtil::g_lineLocker;
    ASSERT_NE(line, nullptr);
    CUtil::initLineLocker();
    EXPECT_EQ(CUtil::g_lineLocker, line);
    CUtil::uninitLineLocker();
    EXPECT_EQ(CUtil::g_lineLocker, nullptr);
}
