// Bounded random input for the DataTransfer readers: a payload of any shape
// is read safely and answered with valid JSON; a schedule is either refused
// whole, or gives periods in time order whose limit at every second is that
// of the latest started slot running then (full power where none runs).
#include "COcpp16Util.h"
#include "Ocpp16DataTransfer.h"
#include "Ocpp16QorSchedule.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "json/CJsonObject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// The array size comes from the type, so the search stays inside the field. A field filled to its
// last byte without a zero gives false.
template <std::size_t N>
bool terminated(const char (&field)[N])
{
    return ::memchr(field, '\0', N) != nullptr;
}

// Works on its own copy, so the seed stays intact for the next round. The alphabet size must leave
// out the literal's closing zero byte.
std::string mutate(std::mt19937 &rng, std::string text, const char *alphabet, std::size_t alphabetSize)
{
    const int edits = 1 + int(rng() % 8);
    // An erase can leave the text empty, and the modulo by its size below would then divide by
    // zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = rng() % text.size();
        switch (rng() % 3) {
        case 0:
            text[at] = alphabet[rng() % alphabetSize];
            break;
        case 1:
            // erase stops at the end of the text when fewer characters are left than asked for.
            text.erase(at, 1 + rng() % 4);
            break;
        default:
            // Up to 40 copies of one character in one place, which can push a value past the size
            // of a fixed field.
            text.insert(at, std::string(1 + rng() % 40, alphabet[rng() % alphabetSize]));
        }
    }
    return text;
}

// The limit a profile's periods give at a second: the last period started.
int limitAt(const _OCPP16_CHARGINGPROFILE &p, int second)
{
    // -1 means that no period has started yet, which cannot be mistaken for one of the expected
    // limits.
    int limit = -1;
    // Each period that has started overwrites the one before, so the answer is right only if the
    // periods are in time order. The schedule test checks that order before it calls this.
    for (const auto &period : p.chargingSchedulePeriod)
        if (period.startPeriod <= second)
            limit = int(period.limit);
    return limit;
}

// The pile and gun parameters are globals shared with other tests, so the fixture puts back what
// it changes.
class QorScheduleFuzz : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These maxima are in kW, while the schedules count in W: 240 here is the 240000 expected
        // below for connector 0.
        g_SYS_pileparam[0].pile_Max_PW = 240;
        g_SYS_pileparam[0].SYS_officetime = 0;
        g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_PW = 120;
        g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Max_PW = 100;
    }
    void TearDown() override
    {
        g_SYS_pileparam[0] = savedPile;
        g_SYS_QunPARAM[gunIndex(0, 1)] = savedGuns[0];
        g_SYS_QunPARAM[gunIndex(0, 2)] = savedGuns[1];
    }
    // Member initialisers run when the fixture is constructed, before SetUp, so these copies hold
    // the values from before the change.
    _SYS_pile_PARAM savedPile = g_SYS_pileparam[0];
    _SYS_Qun_PARAM savedGuns[2] = {g_SYS_QunPARAM[gunIndex(0, 1)], g_SYS_QunPARAM[gunIndex(0, 2)]};
};

} // namespace

TEST(DataTransferFuzz, RandomPayloadsAreReadSafelyAndAnsweredInJson)
{
    // The escaped quotes and the line break in data must survive being read and written again, or
    // the answer would not be valid JSON.
    const std::string seed =
        R"({"vendorId":"QZV","messageId":"setQRCode","data":"https://q.example/{1}?a=\"b\"\n","status":"Accepted"})";
    // Mostly the characters that give JSON its structure, with a backslash and "u00" to produce
    // broken escapes.
    const char alphabet[] = "{}[]\":,0123456789-.e aAtfnulQZVvendorIdmessageIddata\\u00";
    std::mt19937 rng(606);
    for (int round = 0; round < 3000; ++round) {
        // The edited text is often no longer JSON. The reader has to cope with such a payload as
        // well.
        const ocpp::CJsonObject payload(mutate(rng, seed, alphabet, sizeof alphabet - 1));
        // Fresh structures in each round, so nothing read from an earlier payload can hide a field
        // left unset.
        _OCPP16_DATA_06_REQ req;
        _OCPP16_DATA_06_CONF conf;
        const uint8_t r = COcpp16Util::parseJson06(payload, "\"id\"", conf, req);
        ASSERT_LE(r, 2);
        ASSERT_TRUE(terminated(req.vendorId) && terminated(req.messageId) && terminated(req.head.uniqueId));
        // All three statuses are encoded whatever the parser returned, so that each form of answer
        // meets the odd strings in req.
        for (int status : {0, 1, 2}) {
            conf.status = status;
            conf.dataPresent = 1;
            conf.data = req.data;
            const QByteArray text = COcpp16Util::encodeJson06(req, conf);
            QJsonParseError err;
            const QJsonObject o = QJsonDocument::fromJson(text, &err).object();
            ASSERT_EQ(err.error, QJsonParseError::NoError) << text.constData();
            // Status 0 must be answered with a data member, the other two with a status member.
            ASSERT_EQ(o.value(status == 0 ? "data" : "status").isUndefined(), false) << text.constData();
        }
    }
}

// Works out from the random plan whether it has to be refused and, if not, which limit applies,
// then compares both with what readQorSchedule gives.
TEST_F(QorScheduleFuzz, RandomSchedulesAreRefusedWholeOrFollowTheirSlots)
{
    std::mt19937 rng(145);
    for (int round = 0; round < 1500; ++round) {
        const int n = 1 + int(rng() % 8);
        // Start and end are seconds of the day, and end itself no longer belongs to the slot. A
        // gun2 of 0 means the entry names no separate power for connector 2.
        struct Slot {
            int id, start, end, power, gun2;
        };
        std::vector<Slot> plan;
        QJsonArray data;
        for (int i = 0; i < n; ++i) {
            Slot s;
            // With only three ids, slots of the same profile and of different profiles both
            // overlap often.
            s.id = 1 + int(rng() % 3);
            s.start = int(rng() % 1440) * 60;
            // Up to four hours long, so a late slot can run past midnight: 86340 + 120 = 86460.
            s.end = s.start + 60 * (1 + int(rng() % 240));
            s.power = 1000 * (1 + int(rng() % 200));
            s.gun2 = rng() % 2 ? 500 * (1 + int(rng() % 100)) : 0;
            // The start goes out as text: 30600 seconds become "08:30:00".
            QJsonObject e{{"chargingProfileId", s.id},
                          {"maxPowerW", s.power},
                          {"startDateTime", QStringLiteral("%1:%2:00")
                                                .arg(s.start / 3600, 2, 10, QChar('0'))
                                                .arg(s.start / 60 % 60, 2, 10, QChar('0'))},
                          {"duration", s.end - s.start}};
            if (s.gun2)
                e.insert("maxConnectorPowerW", QJsonObject{{"2", s.gun2}});
            data.append(e);
            plan.push_back(s);
        }
        // Two things make a plan refusable: a slot that ends after 86400, or two slots with
        // different ids that overlap. Slots that only touch do not overlap, and slots of the same
        // id may.
        bool refusable = false;
        for (const Slot &a : plan) {
            refusable = refusable || a.end > 86400;
            for (const Slot &b : plan)
                refusable = refusable || (a.id != b.id && a.start < b.end && b.start < a.end);
        }
        QList<_OCPP16_DATA_06Data_mID04> entries;
        QList<_OCPP16_CHARGINGPROFILE> profiles;
        // Empty text means the schedule was accepted, anything else is a refusal.
        const QString refused =
            ocpp16::readQorSchedule(QJsonDocument(data).toJson(QJsonDocument::Compact), 2, entries, profiles);
        ASSERT_EQ(!refused.isEmpty(), refusable) << refused.toStdString();
        if (refusable) {
            // A refusal must leave no entries or profiles behind, not even those of the valid
            // slots.
            ASSERT_TRUE(entries.isEmpty() && profiles.isEmpty());
            continue;
        }
        ASSERT_EQ(entries.size(), n);
        // One profile for each connector number from 0 to 2.
        ASSERT_EQ(profiles.size(), 3);
        int first = 86400;
        for (const Slot &s : plan)
            first = std::min(first, s.start);
        for (int c = 0; c <= 2; ++c) {
            const auto &periods = profiles[c].chargingSchedulePeriod;
            ASSERT_FALSE(periods.isEmpty());
            EXPECT_EQ(periods.first().startPeriod, first) << "nothing before the first slot";
            for (int i = 1; i < periods.size(); ++i)
                ASSERT_LT(periods[i - 1].startPeriod, periods[i].startPeriod) << "time order, connector " << c;
            // Full power in W, matching the kW values set in SetUp. Change one and the other has
            // to follow.
            const int full = c == 0 ? 240000 : c == 1 ? 120000 : 100000;
            for (const Slot &probe : plan) {
                // The limit can change only where a slot starts or ends, so the first second, the
                // last second and the one after it are probed.
                for (int second : {probe.start, probe.end - 1, probe.end}) {
                    // A slot may end exactly at 86400, which is already outside the day.
                    if (second >= 86400)
                        continue;
                    // Of the slots running at this second the one with the latest start wins. With
                    // equal starts, >= lets the later one in the list win.
                    const Slot *inForce = nullptr;
                    for (const Slot &s : plan)
                        if (s.start <= second && second < s.end && (!inForce || s.start >= inForce->start))
                            inForce = &s;
                    int want = full;
                    // Connector 2 takes its own power where the entry gives one, the others take
                    // the entry's. The value is not capped: a slot of 200000 is expected on
                    // connector 1 although its full power is 120000.
                    if (inForce)
                        want = (c == 2 && inForce->gun2) ? inForce->gun2 : inForce->power;
                    ASSERT_EQ(limitAt(profiles[c], second), want) << "connector " << c << " second " << second;
                }
            }
        }
    }
}

TEST_F(QorScheduleFuzz, RandomScheduleTextsAreReadSafely)
{
    // The seed mixes unusual forms on purpose: a connector "12", a start time without seconds, a
    // power written as 1.5e3.
    const std::string seed =
        R"([{"chargingProfileId":1,"maxPowerW":60000,"maxConnectorPowerW":{"1":30000,"12":5},"startDateTime":"08:00:00",)"
        R"("duration":3600,"maxBattery":90},{"chargingProfileId":2,"maxPowerW":1.5e3,"startDateTime":"10:00","duration":60}])";
    const char alphabet[] = "{}[]\":,0123456789-.e aAtfnulchargingProfileIdduration:";
    std::mt19937 rng(4647);
    for (int round = 0; round < 3000; ++round) {
        QList<_OCPP16_DATA_06Data_mID04> entries;
        QList<_OCPP16_CHARGINGPROFILE> profiles;
        // Whether an edited text is still a valid schedule cannot be foretold, so both outcomes
        // are accepted and only the shape of the result is checked.
        const QString refused = ocpp16::readQorSchedule(
            QByteArray::fromStdString(mutate(rng, seed, alphabet, sizeof alphabet - 1)), 2, entries, profiles);
        if (!refused.isEmpty()) {
            ASSERT_TRUE(entries.isEmpty() && profiles.isEmpty());
            continue;
        }
        ASSERT_GE(entries.size(), 1);
        // An accepted schedule has between 1 and 50 entries.
        ASSERT_LE(entries.size(), 50);
        for (const auto &e : entries)
            ASSERT_TRUE(terminated(e.startDateTime) && e.duration >= 1);
        for (const auto &p : profiles)
            for (int i = 0; i < p.chargingSchedulePeriod.size(); ++i) {
                // Period starts must be seconds within one day, 0 to 86399, and strictly rising,
                // so no two periods share a start.
                ASSERT_GE(p.chargingSchedulePeriod[i].startPeriod, 0);
                ASSERT_LT(p.chargingSchedulePeriod[i].startPeriod, 86400);
                // The first period has no predecessor to compare with.
                if (i > 0) {
                    ASSERT_LT(p.chargingSchedulePeriod[i - 1].startPeriod, p.chargingSchedulePeriod[i].startPeriod);
                }
            }
    }
}
