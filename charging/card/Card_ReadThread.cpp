/*
 * Takes a card that waits in slot 0 of a pile's record and hands it to the gun picked on the
 * screen. The thread loop calls Kestro_Card_LC, which finds the card on one pass and handles it on
 * the next: it raises HMI_Signal, waits for set_Card_Gun_No, lets stopDecision judge the choice,
 * then copies the card into the gun's slot and wakes that gun. Slot text is read and written under
 * the module writer's frame lock, while the flags are atomics shared with screens and module
 * reader. Swipes that already name a gun bypass the loop and reach the same decision through
 * installCardDecision.
 */
#include "card/Card_ReadThread.h"

#include "ccm/CCM_WriteThread.h"
#include "ccm/CcmCardDecision.h"
#include "ccm/CcmLog.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QDebug>
#include <QMutexLocker>
#include <cstring>
#include <memory>

namespace {

constexpr quint32 STEP_MS = 20; // step of a test clock that cannot block
constexpr quint32 CHOICE_STEP_MS = 1000;
constexpr int CHOICE_WAIT_SECONDS = 30;

// The module writer's frame lock: the reader stores card slots under it.
std::unique_ptr<QMutexLocker> slotLock(int pile)
{
    // An index outside the piles or an absent writer gives null, and the caller then goes on
    // without a lock.
    CCM_WriteThread *w = (pile >= 0 && pile < PILE_COUNT) ? CCM_WThread[pile] : nullptr;
    return w ? std::make_unique<QMutexLocker>(&w->CCM_SThread_Locket) : nullptr;
}

} // namespace

Card_ReadThread::Card_ReadThread(int m, const QString &name) : CThread(name), CCM_DC_AC(m) {}

void Card_ReadThread::run()
{
    if (!waitForStartBarrier())
        return;
    qInfo().noquote() << "!!!!---Card_ReadThread run ---!!!!";
    // A card in the pile slot (the module reader) and the user's gun choice
    // (the screens) wake the thread; with no card it waits for one.
    while (!isInterruptionRequested()) {
        Kestro_Card_LC();
        // Card_LC is 1 right after a card was found, so the wait is skipped and the next pass
        // handles the card at once.
        if (Card_LC.load() == 0)
            m_wake.waitUntil(tcu::NO_DUE, STEP_MS);
    }
}

uint8_t Card_ReadThread::Card_to_HMI_Signal_Get(QByteArray &cardNumber) const
{
    cardNumber = slotCard(0);
    return HMI_Signal.load();
}

void Card_ReadThread::set_Card_Gun_No(int gun, int mode)
{
    // mode first: the card thread reads the gun, then the mode
    Card_Gun_Mode.store(uint8_t(mode));
    // A non-zero gun number is what ends the wait in Kestro_Card_Post_HMI.
    Card_Gun_No.store(uint8_t(gun));
    wake();
}

void Card_ReadThread::clear_Kestro_Card_flag()
{
    Card_Gun_No.store(0);
    Card_Gun_Mode.store(0);
}

int Card_ReadThread::gunCount() const
{
    const int n = g_SYS_pileparam[CCM_DC_AC].Qun_Cnt;
    // The clamp keeps gun loops and slot checks inside arrays sized for MAX_GUNS: a stored -1
    // counts as 0 guns.
    return n < 0 ? 0 : (n > MAX_GUNS ? MAX_GUNS : n);
}

QByteArray Card_ReadThread::slotCard(int slot) const
{
    auto lock = slotLock(CCM_DC_AC);
    return textOf(g_SYS_pileData[CCM_DC_AC].Received_cardNumber[slot]);
}

bool Card_ReadThread::Kestro_Card_read() const
{
    const _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];
    // The module reader sets this flag after filling the slot, so a 1 read here means the card
    // number is already in place.
    if (pd.Received_cardStartup[0].load(std::memory_order_acquire) != 1)
        return false;
    return !slotCard(0).isEmpty();
}

void Card_ReadThread::Card_to_HMI_Signal_Clear()
{
    _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];
    {
        auto lock = slotLock(CCM_DC_AC);
        pd.Received_cardStartup[0].store(0);
        std::memset(pd.Received_cardNumber[0], 0, ID_TOKEN_SIZE);
    }
    // A choice left behind would be applied to the next card without asking the user, because
    // Kestro_Card_Post_HMI waits only while this is 0.
    Card_Gun_No.store(0);
    HMI_Signal.store(0);
    Card_Gun_Mode.store(0);
}

void Card_ReadThread::Kestro_Card_LC()
{
    if (Card_LC.load() == 0) {
        Card_LC.store(Kestro_Card_read() ? 1 : 0);
        return;
    }
    // Only a pass that reaches the decision sets this, so an early return cannot leave the
    // previous card's gun here.
    m_decidedGun = 0;
    const uint8_t result = Kestro_Card_Post_HMI();
    const int gun = m_decidedGun;
    // Both a start (1) and a stop (2) are handed on. Example: gun 2 is idle and chosen with mode
    // 1, so the decision is 1, slot 2 receives the card and Received_cardStartup[2] becomes 1.
    if (result != 0 && gun >= 1 && gun <= gunCount()) {
        _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];
        auto lock = slotLock(CCM_DC_AC);
        std::memcpy(pd.Received_cardNumber[gun], pd.Received_cardNumber[0], ID_TOKEN_SIZE);
        std::memcpy(pd.Received_cardNumberPHY[gun], pd.Received_cardNumberPHY[0], ID_TOKEN_SIZE);
        pd.Received_cardType[gun].store(pd.Received_cardType[0].load());
        pd.Received_cardMode[gun].store(pd.Received_cardMode[0].load());
        // The decision, not the chosen mode: a reserved gun chosen to stop is a start.
        pd.Received_cardStartup[gun].store(result, std::memory_order_release);
        lock.reset();
        wakeGun(CCM_DC_AC, gun);
    }
    // Runs after a refusal or time-out too, so the pile slot is free for the next swipe.
    Card_to_HMI_Signal_Clear();
    Card_LC.store(0);
}

uint8_t Card_ReadThread::Kestro_Card_Post_HMI()
{
    _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];
    if (Card_Gun_No.load() == 0) {
        if (pd.Received_cardStartup[0].load() != 1)
            return 0;
        Card_to_HMI_Signal_Post();
        ccm::logRow(QStringLiteral("Pile"), 0, QStringLiteral("Card"), QStringLiteral("Kestro_Card_Post_HMI"),
                    QStringLiteral("[CCM = %1]g_SYS_pileData[this->CCM_DC_AC].Received_cardStartup[1]")
                        .arg(ccm::moduleKindName(CCM_DC_AC)));
    }
    if (Card_Gun_No.load() == 0) {
        if (!Kestro_Card_read())
            return 0;
        // Up to 30 s for the choice; a cleared slot ends the wait. Both are
        // looked at when the screens or the reader post, at the latest each second.
        const qint64 due = tcu::monoMs() + qint64(CHOICE_WAIT_SECONDS) * 1000;
        bool chosen = false;
        while (!chosen && !isInterruptionRequested()) {
            // Each wait ends at the earlier of one second from now and the 30 s limit. The choice
            // is tested first and the limit last, so a gun picked just before the limit still
            // counts.
            const bool woken = m_wake.waitUntil(tcu::earliest(due, tcu::monoMs() + CHOICE_STEP_MS), CHOICE_STEP_MS);
            if (Card_Gun_No.load() != 0)
                chosen = true;
            else if (!Kestro_Card_read())
                return 0;
            else if (!woken && tcu::monoMs() >= due)
                break;
        }
        // Reached on time-out and when the thread is asked to stop.
        if (!chosen) {
            pd.Received_cardStartup[0].store(0);
            return 0;
        }
    }
    return Kestro_Card_Post_HMI_Proc_GetGunNo();
}

uint8_t Card_ReadThread::Kestro_Card_Post_HMI_Proc_GetGunNo()
{
    const int gun = Card_Gun_No.load();
    const int mode = Card_Gun_Mode.load();
    // Kestro_Card_LC reads this afterwards to know which slot gets the card.
    m_decidedGun = uint8_t(gun);
    return stopDecision(gun, mode, slotCard(0), Path::Screen);
}

uint8_t Card_ReadThread::Kestro_Card_Post_HMI_Proc_GetGunNo_HasNum(int slot, int mode)
{
    if (slot < 1 || slot > gunCount())
        return 0;
    return stopDecision(slot, mode, slotCard(slot), Path::NamedGun);
}

void Card_ReadThread::installCardDecision()
{
    // The function captures nothing and looks the thread up by pile at call time, so one installed
    // function serves every pile.
    ccm::setCardDecision([](int pile, int gun, int mode) {
        Card_ReadThread *t = (pile >= 0 && pile < PILE_COUNT) ? Card_RThread[pile] : nullptr;
        if (!t) {
            qInfo().noquote()
                << QStringLiteral("!!!---no card thread for pile %1, swipe at gun %2 dropped---!!!").arg(pile).arg(gun);
            return;
        }
        // The result is not needed here: a stop has already been requested inside the decision.
        t->Kestro_Card_Post_HMI_Proc_GetGunNo_HasNum(gun, mode);
    });
}

void Card_ReadThread_create(int m)
{
    if (m < 0 || m >= PILE_COUNT)
        return;
    createWorkerOnce(Card_RThread[m], [m] {
        return new Card_ReadThread(m, QStringLiteral("......Card_RThread[%1]......").arg(CUtil::get_CCM_CmdName(m)));
    });
    Card_ReadThread::installCardDecision();
}
