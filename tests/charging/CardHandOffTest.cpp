// The card hand-off: a card swiped with no gun named waits for the user's gun
// choice and moves into that gun's slot, and a card shown at a busy gun stops
// it only when it started the charge or belongs to the same group. The test
// thread plays the card thread; the module reader's posted decisions run on
// the hand-off worker.
#include "Eventually.h"
#include "FakeClock.h"
#include "RecordingClients.h"
#include "TempWorkTree.h"

#include "CDb.h"
#include "card/Card_ReadThread.h"
#include "ccm/CcmCardDecision.h"
#include "ccm/CcmLog.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "gun/ChargingPileSettings.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives the card thread's passes and the module reader's posted decisions against gun objects
// that are not started and clients that record their calls. Slot 0 of the pile data holds a card
// with no gun named; slots 1 to 3 belong to the guns. On the pile path one pass of Kestro_Card_LC
// takes the card and the next waits for a choice, then moves or drops the card. On the named path
// the card is already in the gun's slot when the decision is posted. The slots, settings and
// thread tables are global, so the fixture resets them around each case.
constexpr int GUNS = 3;

// The fake clock with a hook after every sleep, so a test can act at a given
// second of a wait.
class HookClock : public testsupport::FakeClock {
public:
    // The second argument is the real time yielded per sleep; at 0 a wait of 30 fake seconds costs
    // the test no real waiting.
    HookClock() : FakeClock(1700000000000LL, 0) {}
    void sleepMs(quint32 ms) override
    {
        // The time moves on before the hook runs, so whatever the hook changes is seen by the
        // waiting code only after that sleep. The count starts at 1: hook(5) runs at the end of
        // the fifth sleep, on the thread that slept.
        FakeClock::sleepMs(ms);
        ++sleeps;
        if (hook)
            hook(sleeps);
    }
    std::function<void(int)> hook;
    int sleeps = 0;
};

class CardHandOff : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDb::initAllDb();
        ccm::setLogSink([](const QString &, int, const QString &, const QString &, const QString &) {});
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        g_SYS_pileparam[0].Qun_Cnt = GUNS;
        g_SYS_pileparam[0].PlatformType = 0;
        // With version 1 the stop authorisations reach c16; the master pass case sets 2 and finds
        // them at c201.
        g_SYS_pileparam[0].ocppVersion = 1;
        ChargingPileSettings s;
        s.gunCount = GUNS;
        setChargingPileSettings(0, s);
        clearSlots();
        // The loop includes 0, so there are GUNS + 1 objects: one for the pile itself and one for
        // each gun.
        for (int g = 0; g <= GUNS; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
        card = new Card_ReadThread(0, QStringLiteral("card"));
        Card_RThread[0] = card;
        Card_ReadThread::installCardDecision();
        ChargingClients::setOcpp16(0, &c16);
        ChargingClients::setOcpp201(0, &c201);
    }
    void TearDown() override
    {
        // Posted decisions run on another thread and work on the guns and clients, so they must be
        // finished before anything below is detached or deleted.
        waitDecisions();
        ccm::setCardDecision(nullptr);
        ChargingClients::setOcpp16(0, nullptr);
        ChargingClients::setOcpp201(0, nullptr);
        // The table entry is cleared before the delete, so a lookup finds null and not a dead
        // object.
        Card_RThread[0] = nullptr;
        delete card;
        for (int g = 0; g <= GUNS; ++g) {
            delete Charge_RunStop_Thread[gunIndex(0, g)];
            Charge_RunStop_Thread[gunIndex(0, g)] = nullptr;
        }
        clearSlots();
        setChargingPileSettings(0, ChargingPileSettings());
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        ccm::setLogSink(nullptr);
    }
    static void clearSlots()
    {
        _SYS_pile_Data &pd = g_SYS_pileData[0];
        // Clears the whole slot range, not just the slots of the three guns, because the pile data
        // outlives a case.
        for (int s = 0; s < PILE_SLOTS; ++s) {
            pd.Received_cardStartup[s].store(0);
            pd.Received_cardMode[s].store(0);
            pd.Received_cardType[s].store(0);
            std::memset(pd.Received_cardNumber[s], 0, ID_TOKEN_SIZE);
            std::memset(pd.Received_cardNumberPHY[s], 0, ID_TOKEN_SIZE);
        }
    }
    static void waitDecisions()
    {
        testsupport::eventually([] { return ccm::pendingCardDecisions() == 0; }, 10000);
        // A failed ASSERT returns from this helper only; the calling test or TearDown goes on with
        // its next line.
        ASSERT_EQ(ccm::pendingCardDecisions(), 0);
    }
    Charge_RunStopThread *gun(int g) { return Charge_RunStop_Thread[gunIndex(0, g)]; }

    // A card report as the module reader stores it.
    static void swipe(int slot, const char *number, uint8_t startup, uint8_t mode = 1)
    {
        _SYS_pile_Data &pd = g_SYS_pileData[0];
        copyText(pd.Received_cardNumber[slot], number);
        // The prefix makes the two numbers differ, so a hand-off that mixed them up would show.
        copyText(pd.Received_cardNumberPHY[slot], QByteArray("PHY-") + number);
        pd.Received_cardType[slot].store(4);
        pd.Received_cardMode[slot].store(mode);
        // The startup flag is stored last, so a slot that reports a card already holds its number,
        // type and mode.
        pd.Received_cardStartup[slot].store(startup);
    }
    // The gun as its charge left it: status, starting card and its group.
    void busyGun(int g, uint8_t status, const char *user = "CARD-S", const char *group = "G1")
    {
        // The starting card goes into both USER_ID and LastAuthIdToken. A master pass replaces
        // only the second, which is how the cases tell the charge's owner from the card last
        // accepted.
        gun(g)->updateGunData([&](Gun_Data_struct &d) {
            d.Work_Status = status;
            d.R_Startup = 1;
            copyText(d.USER_ID, user);
            copyText(d.LastAuthIdToken, user);
            copyText(d.parentIdTag, group);
        });
        gun(g)->updateChargeRecord([&](Gun_Data_record &r) { copyText(r.USER_ID, user); });
    }
    // One card taken from the pile slot with the gun chosen beforehand.
    void pileSwipeFor(int g, int mode, const char *number)
    {
        swipe(0, number, 1);
        // The choice is set before the card is taken, so the first pass has to leave it in place
        // for the second. The first pass only brings Card_LC to 1; the second acts on the chosen
        // gun and mode.
        card->set_Card_Gun_No(g, mode);
        card->Kestro_Card_LC();
        ASSERT_EQ(card->Card_LC.load(), 1);
        card->Kestro_Card_LC();
    }
    // The module reader's path for a swipe at a busy gun.
    void namedSwipe(int g, const char *number, int mode = 2)
    {
        // Startup 2 marks a card shown at a named gun, where the pile slot's cards carry 1.
        swipe(g, number, 2);
        ccm::postCardDecision(0, g, mode);
        // Without this wait the checks that follow could read the gun before the worker has
        // decided.
        waitDecisions();
    }

    testsupport::TempWorkTree tree;
    HookClock clock;
    // Declared after the clock it refers to, so it is destroyed first and the clock outlives its
    // use.
    testsupport::ScopedClock scoped{clock};
    testsupport::RecordingOcpp16Client c16;
    testsupport::RecordingOcpp201Client c201;
    Card_ReadThread *card = nullptr;
};

TEST_F(CardHandOff, PileSlotCardMovesToTheTappedGun)
{
    // Card mode 3 differs from the choice mode 1 given below, so the checks on the slot and on
    // startup() show that the card's own mode is carried over.
    swipe(0, "CARD-A", 1, 3);
    card->Kestro_Card_LC();
    ASSERT_EQ(card->Card_LC.load(), 1);
    int hmiSeen = -1;
    clock.hook = [&](int n) {
        if (n == 5) {
            QByteArray shown;
            hmiSeen = card->Card_to_HMI_Signal_Get(shown);
            EXPECT_EQ(shown, QByteArray("CARD-A"));
            card->set_Card_Gun_No(2, 1);
        }
    };
    card->Kestro_Card_LC();
    // The hook refers to locals of this test and must not run in a later sleep.
    clock.hook = nullptr;

    EXPECT_EQ(hmiSeen, 1) << "the screen is asked for a gun while the card waits";
    // The choice made at the end of the fifth sleep ends the wait at once, with no sixth sleep.
    EXPECT_EQ(clock.sleeps, 5);
    _SYS_pile_Data &pd = g_SYS_pileData[0];
    EXPECT_EQ(pd.Received_cardStartup[2].load(), 1);
    EXPECT_STREQ(pd.Received_cardNumber[2], "CARD-A");
    EXPECT_STREQ(pd.Received_cardNumberPHY[2], "PHY-CARD-A");
    EXPECT_EQ(pd.Received_cardMode[2].load(), 3);
    EXPECT_EQ(pd.Received_cardType[2].load(), 4);
    EXPECT_EQ(pd.Received_cardStartup[0].load(), 0);
    EXPECT_STREQ(pd.Received_cardNumber[0], "");
    EXPECT_EQ(card->Card_LC.load(), 0);
    EXPECT_EQ(card->HMI_Signal.load(), 0);
    EXPECT_EQ(card->GetCardGun(), 0);

    // the gun's free state takes it as a card start
    ASSERT_EQ(gun(2)->Card_boot_Get(1), 1);
    EXPECT_EQ(gun(2)->userId(), QByteArray("CARD-A"));
    EXPECT_EQ(gun(2)->startup(), 3);
    // Moving the card and taking it as a start makes no call to the central system client.
    EXPECT_TRUE(c16.calls().isEmpty());
}

TEST_F(CardHandOff, PileSlotCardIsDroppedWithoutAChoiceOrWhenCleared)
{
    struct Case {
        const char *name;
        int clearAt; // second at which the slot is emptied, 0 never
        int sleeps;
    } cases[] = {{"no choice within 30 s", 0, 30}, {"slot emptied meanwhile", 4, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clock.sleeps = 0;
        swipe(0, "CARD-B", 1);
        card->Kestro_Card_LC();
        clock.hook = [&](int n) {
            // The count starts at 1, so a clearAt of 0 never matches and the wait runs its full 30
            // sleeps; with 4 the wait ends after the fourth.
            if (n == c.clearAt)
                g_SYS_pileData[0].Received_cardStartup[0].store(0);
        };
        card->Kestro_Card_LC();
        clock.hook = nullptr;
        EXPECT_EQ(clock.sleeps, c.sleeps);
        // A dropped card must leave no trace in slot 0 and must not reach any gun.
        for (int g = 0; g <= GUNS; ++g)
            EXPECT_EQ(g_SYS_pileData[0].Received_cardStartup[g].load(), 0) << g;
        EXPECT_STREQ(g_SYS_pileData[0].Received_cardNumber[0], "");
        EXPECT_EQ(card->HMI_Signal.load(), 0);
        EXPECT_EQ(card->Card_LC.load(), 0);
        // a choice made too late finds no card
        card->set_Card_Gun_No(1, 1);
        // Slot 0 is empty by now, so this pass takes nothing and Card_LC stays 0 although gun 1 is
        // chosen.
        card->Kestro_Card_LC();
        EXPECT_EQ(card->Card_LC.load(), 0);
        EXPECT_EQ(g_SYS_pileData[0].Received_cardStartup[1].load(), 0);
        // A choice set ahead of a swipe counts, as pileSwipeFor relies on, so the late one must
        // not carry over into the next case.
        card->clear_Kestro_Card_flag();
    }
}

TEST_F(CardHandOff, StartingCardStopsItsOwnChargeWithoutTheCentralSystem)
{
    for (uint8_t status : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(status));
        busyGun(1, status);
        // The pass before leaves 3 here; without the reset a stop that never came would still pass
        // the check.
        gun(1)->setStopCmd(0);
        pileSwipeFor(1, 2, "CARD-S");
        EXPECT_EQ(gun(1)->stopCmd(), 3);
        EXPECT_STREQ(gun(1)->chargeRecordCopy().End_USER_ID, "CARD-S");
        // In the gun's slot 2 stands for a stop and 1 for a start; Card_boot_Get is called with
        // the matching value to take it.
        EXPECT_EQ(g_SYS_pileData[0].Received_cardStartup[1].load(), 2);
        // the gun only takes the slot; the stop request stays
        EXPECT_EQ(gun(1)->Card_boot_Get(2), 1);
        EXPECT_EQ(g_SYS_pileData[0].Received_cardStartup[1].load(), 0);
        EXPECT_EQ(gun(1)->stopCmd(), 3);
    }
    // the same through the module reader's path
    gun(1)->setStopCmd(0);
    namedSwipe(1, "CARD-S");
    EXPECT_EQ(gun(1)->stopCmd(), 3);
    // The card equals the one that started the charge, so the match is made locally and neither
    // client is asked.
    EXPECT_TRUE(c16.calls().isEmpty());
    EXPECT_TRUE(c201.calls().isEmpty());
}

TEST_F(CardHandOff, AnotherCardStopsOnlyWithTheStartingGroup)
{
    // A stop needs both an accepted answer (1 or 12 here) and equal groups that really name a
    // group. Empty, 0 and -1 do not count as one, so two cards that both carry "0" are still
    // strangers.
    struct Case {
        const char *name;
        const char *startGroup;
        const char *cardGroup;
        int result;
        bool stops;
    } cases[] = {
        {"same group", "G1", "G1", 1, true},   {"same group from the local list", "G1", "G1", 12, true},
        {"other group", "G1", "G2", 1, false}, {"refused card", "G1", "G1", 4, false},
        {"no answer", "G1", "G1", 0, false},   {"empty groups", "", "", 1, false},
        {"group 0", "0", "0", 1, false},       {"group -1", "-1", "-1", 1, false},
    };
    for (bool named : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (named ? " at a named gun" : " from the pile slot"));
            busyGun(1, 2, "CARD-S", c.startGroup);
            gun(1)->setStopCmd(0);
            // A stopping case leaves CARD-X here, which would hide a wrong result in the next one.
            gun(1)->updateChargeRecord([](Gun_Data_record &r) { r.End_USER_ID[0] = 0; });
            c16.stopCardResult = c.result;
            c16.stopCardParent = c.cardGroup;
            // The client keeps its calls across all cases and both paths, so each case compares
            // with the count before it.
            const int before = c16.count("OCPP16_Authorize_StopCard(1,CARD-X)");
            if (named)
                namedSwipe(1, "CARD-X");
            else
                pileSwipeFor(1, 2, "CARD-X");
            // Exactly one request goes out in each case, even when the starting group is empty and
            // no answer could allow the stop.
            EXPECT_EQ(c16.count("OCPP16_Authorize_StopCard(1,CARD-X)"), before + 1);
            EXPECT_EQ(gun(1)->stopCmd(), c.stops ? 3 : 0);
            EXPECT_STREQ(gun(1)->chargeRecordCopy().End_USER_ID, c.stops ? "CARD-X" : "");
            // the charge's own ids are never replaced by the stopping card's
            const Gun_Data_struct d = gun(1)->gunDataCopy();
            EXPECT_STREQ(d.USER_ID, "CARD-S");
            EXPECT_STREQ(d.parentIdTag, c.startGroup);
            if (!named) {
                // Checked on the pile path only, because namedSwipe itself writes 2 into this
                // slot.
                EXPECT_EQ(g_SYS_pileData[0].Received_cardStartup[1].load(), c.stops ? 2 : 0);
            }
            g_SYS_pileData[0].Received_cardStartup[1].store(0);
        }
    }
    EXPECT_EQ(c16.count("OCPP16_Post_AuthorizationModify"), 0) << "the start's authorisation is never reused";
}

TEST_F(CardHandOff, RefusedCardIsRefusedOnItsSecondSwipeToo)
{
    busyGun(1, 2, "CARD-S", "G1");
    c16.stopCardParent = "G2";
    namedSwipe(1, "CARD-X");
    namedSwipe(1, "CARD-X");
    pileSwipeFor(1, 2, "CARD-X");
    // Each of the three swipes asks again. If the first refusal had stored group G2 or CARD-X with
    // the gun, a later swipe would match it and stop the charge.
    EXPECT_EQ(c16.count("OCPP16_Authorize_StopCard"), 3);
    EXPECT_EQ(gun(1)->stopCmd(), 0);
    EXPECT_EQ(gun(1)->userId(), QByteArray("CARD-S"));
    EXPECT_STREQ(gun(1)->gunDataCopy().parentIdTag, "G1");
}

TEST_F(CardHandOff, StopIdSurvivesTheChargeRecordUpdates)
{
    busyGun(1, 2, "CARD-S", "G1");
    gun(1)->Write_Data_Befor_record();
    gun(1)->Updata_UseID_record(0);
    gun(1)->Write_Data_Charging_record();
    // Until a stop names another card, the record updates fill the end id with the starting card.
    EXPECT_STREQ(gun(1)->chargeRecordCopy().End_USER_ID, "CARD-S");
    c16.stopCardParent = "G1";
    namedSwipe(1, "CARD-X");
    ASSERT_EQ(gun(1)->stopCmd(), 3);
    // These updates run after the stop and must not put CARD-S back over the CARD-X that the
    // decision stored.
    gun(1)->Write_Data_Charging_record();
    gun(1)->Write_Data_ChargingEnd_record(1);
    const Gun_Data_record r = gun(1)->chargeRecordCopy();
    EXPECT_STREQ(r.End_USER_ID, "CARD-X");
    EXPECT_STREQ(r.USER_ID, "CARD-S");
    EXPECT_STREQ(r.parentIdTag, "G1");
}

TEST_F(CardHandOff, NamedGunSwipeLeavesThePendingChoiceAlone)
{
    busyGun(1, 2, "CARD-S");
    swipe(0, "CARD-A", 1);
    card->Kestro_Card_LC();
    ASSERT_EQ(card->Card_LC.load(), 1);
    card->set_Card_Gun_No(2, 1);

    // The named path works on slot 1 with the gun and mode it was posted with, so the card waiting
    // in slot 0 and the choice of gun 2 stay as they were.
    namedSwipe(1, "CARD-S");
    EXPECT_EQ(gun(1)->stopCmd(), 3);
    EXPECT_EQ(card->Card_Gun_No.load(), 2);
    EXPECT_EQ(card->Card_Gun_Mode.load(), 1);

    card->Kestro_Card_LC();
    EXPECT_EQ(g_SYS_pileData[0].Received_cardStartup[2].load(), 1);
    EXPECT_STREQ(g_SYS_pileData[0].Received_cardNumber[2], "CARD-A");
}

TEST_F(CardHandOff, MasterPassFollowsTheModeOnBothPaths)
{
    g_SYS_pileparam[0].ocppVersion = 2;
    // Two things vary separately: masterPassMode decides whether gun 2 stops along with gun 1, and
    // login decides the outcome, 18 for 1 and 19 for 0.
    struct Case {
        bool named;
        uint8_t masterPassMode;
        int login;
        bool gun2Stops;
        int outcome;
    } cases[] = {
        {false, 1, 1, true, 18},
        {false, 0, 1, false, 18},
        {true, 1, 0, true, 19},
        {true, 0, 1, false, 18},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("named %1 mode %2").arg(c.named).arg(c.masterPassMode).toStdString());
        g_SYS_pileparam[0].masterPassMode = c.masterPassMode;
        busyGun(1, 2, "CARD-S", "G1");
        busyGun(2, 1, "CARD-T", "G1");
        busyGun(3, 0, "", "");
        for (int g = 1; g <= GUNS; ++g)
            gun(g)->setStopCmd(0);
        c201.stopCardGroup = "G1";
        // The mark makes the next card at gun 1 count as a master pass. It is used up by the
        // decision, so every case sets it again.
        c201.marks[1] = 1;
        c201.login = c.login;
        const int outcomesBefore = c201.count("setAuthorizationOutcome");
        if (c.named)
            namedSwipe(1, "MASTER");
        else
            pileSwipeFor(1, 2, "MASTER");
        EXPECT_GT(c201.count("OCPP20_Authorize_StopCard(1,MASTER)"), 0);
        EXPECT_EQ(c201.marks[1].load(), 0);
        EXPECT_EQ(gun(1)->stopCmd(), 3);
        EXPECT_EQ(gun(2)->stopCmd(), c.gun2Stops ? 3 : 0);
        EXPECT_EQ(gun(3)->stopCmd(), 0) << "an idle gun is never stopped";
        EXPECT_GT(c201.count(QStringLiteral("setAuthorizationOutcome(1,%1)").arg(c.outcome)), 0);
        // One outcome is recorded for each gun stopped: two when gun 2 goes along with gun 1,
        // otherwise one.
        EXPECT_EQ(c201.count("setAuthorizationOutcome") - outcomesBefore, c.gun2Stops ? 2 : 1);
        EXPECT_STREQ(gun(1)->gunDataCopy().LastAuthIdToken, "MASTER");
        // Only a gun that was stopped takes over the master card as its last token; gun 2 keeps
        // CARD-T as its user either way.
        EXPECT_STREQ(gun(2)->gunDataCopy().LastAuthIdToken, c.gun2Stops ? "MASTER" : "CARD-T");
        EXPECT_EQ(gun(2)->userId(), QByteArray("CARD-T"));
        g_SYS_pileData[0].Received_cardStartup[1].store(0);
    }
    // without a mark only the chosen gun stops, as any card of the group
    g_SYS_pileparam[0].masterPassMode = 1;
    // The mark was used up by the last case, so mode 1 alone does not spread the stop to gun 2,
    // although its group is the same.
    busyGun(1, 2, "CARD-S", "G1");
    busyGun(2, 2, "CARD-T", "G1");
    gun(1)->setStopCmd(0);
    gun(2)->setStopCmd(0);
    namedSwipe(1, "CARD-X");
    EXPECT_EQ(gun(1)->stopCmd(), 3);
    EXPECT_EQ(gun(2)->stopCmd(), 0);
}

TEST_F(CardHandOff, DecisionByChoiceAndGunStatus)
{
    // Mode 1 asks for a start and mode 2 for a stop. Decision 1 is a start, 2 a stop and 0
    // neither. Status 4 gives a start under both modes, while the starting card stops at status 2
    // but not at 3, and mode 3 does nothing even for that card.
    struct Case {
        int mode;
        uint8_t status;
        const char *card;
        uint8_t decision;
    } cases[] = {
        {1, 0, "CARD-N", 1}, {1, 4, "CARD-N", 1}, {1, 2, "CARD-N", 0}, {1, 6, "CARD-N", 0}, {2, 4, "CARD-N", 1},
        {2, 0, "CARD-N", 0}, {2, 3, "CARD-S", 0}, {2, 2, "CARD-S", 2}, {3, 2, "CARD-S", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("mode %1 status %2").arg(c.mode).arg(c.status).toStdString());
        busyGun(1, c.status);
        gun(1)->setStopCmd(0);
        // The decision method is called directly, so the card is put into the gun's own slot
        // first.
        swipe(1, c.card, 1);
        EXPECT_EQ(card->Kestro_Card_Post_HMI_Proc_GetGunNo_HasNum(1, c.mode), c.decision);
        EXPECT_EQ(gun(1)->stopCmd(), c.decision == 2 ? 3 : 0);
    }
    EXPECT_EQ(card->Kestro_Card_Post_HMI_Proc_GetGunNo_HasNum(GUNS + 1, 1), 0) << "no such gun";
}

TEST_F(CardHandOff, ReservedGunChosenToStopTakesTheCardAsAStart)
{
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_RESERVED; });
    pileSwipeFor(1, 2, "CARD-R");
    // The user chose mode 2, yet the slot holds 1: a reserved gun has no charge to stop, so the
    // card is handed over as a start.
    EXPECT_EQ(g_SYS_pileData[0].Received_cardStartup[1].load(), 1);
    EXPECT_EQ(gun(1)->stopCmd(), 0);
    ASSERT_EQ(gun(1)->Card_boot_Get(1), 1);
    EXPECT_EQ(gun(1)->userId(), QByteArray("CARD-R"));
}

} // namespace
