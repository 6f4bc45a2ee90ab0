// The card hand-off thread. The module reports every card swipe; a swipe that
// names no gun waits in the pile slot until the user picks a gun on the
// screen, then moves into that gun's slot as a start, or, for a gun already
// starting or charging, is decided as a stop. The same stop decision runs for
// swipes the module reported at a busy gun (posted by the module reader).
#pragma once

#include "records/Constants.h"
#include "runtime/CThread.h"

#include <QByteArray>
#include <atomic>
#include <cstdint>

class Charge_RunStopThread;

class Card_ReadThread : public CThread {
    Q_OBJECT
public:
    Card_ReadThread(int m, const QString &name);

    // ---- screens --------------------------------------------------------
    // The pile slot's card number and whether it waits for a gun choice.
    uint8_t Card_to_HMI_Signal_Get(QByteArray &cardNumber) const;
    // The user's choice: mode 1 a gun to start, 2 a starting or charging gun.
    void set_Card_Gun_No(int gun, int mode);
    uint8_t GetCardGun() const { return Card_Gun_No.load(); }
    // Cards refused as the stop of the gun's running charge so far (they
    // did not start it and were not allowed to end it), for the screens.
    uint32_t refusedStopCards(int gun) const;
    void clear_Kestro_Card_flag();

    // ---- module reader --------------------------------------------------
    // The decision for the card reported at the named gun (0 refused, 1 start,
    // 2 stop). The mode comes with the swipe and never touches the pending
    // pile-slot card's choice.
    uint8_t Kestro_Card_Post_HMI_Proc_GetGunNo_HasNum(int slot, int mode);

    // ---- card step ------------------------------------------------------
    // One pass, every 20 ms in the thread.
    void Kestro_Card_LC();

    // Installs the named-gun decision in the module reader's hand-off, routed
    // to Card_RThread of the swipe's pile.
    static void installCardDecision();

    // ---- members, in record order ----------------------------------------
    std::atomic<uint8_t> Card_Gun_No{0}; // gun chosen for the pending card, 0 none yet
    std::atomic<uint8_t> HMI_Signal{0}; // 1 while a pile-slot card waits for a choice
    std::atomic<uint8_t> Card_LC{0}; // 0 waiting for a card, 1 handling one
    std::atomic<uint8_t> Card_Gun_Mode{0}; // 1 start, 2 stop
    const int CCM_DC_AC;

protected:
    void run() override;

private:
    bool Kestro_Card_read() const;
    void Card_to_HMI_Signal_Post() { HMI_Signal.store(1); }
    void Card_to_HMI_Signal_Clear();
    uint8_t Kestro_Card_Post_HMI();
    uint8_t Kestro_Card_Post_HMI_Proc_GetGunNo();
    // 1 when the card may stop the gun's charge: authorised by the central
    // system and of the same group as the card that started it.
    uint8_t platOCPP_StopCharg_AUTM(int gun, const QByteArray &card);

    enum class Path { Screen, NamedGun };
    uint8_t stopDecision(int gun, int mode, const QByteArray &card, Path path);
    // Stop request by card on one gun: the stopping id becomes the record's
    // stop id; the charge's own ids stay as its start left them.
    static void stopByCard(Charge_RunStopThread *t, const QByteArray &card);
    QByteArray slotCard(int slot) const;
    int gunCount() const;

    uint8_t m_decidedGun = 0; // gun of the last screen-path decision (card thread only)
    std::atomic<uint32_t> m_refusedStops[MAX_GUNS + 1] = {};
};

// Groups match only when equal and meaningful ("", "0" and "-1" never match).
bool cardGroupsMatch(const QByteArray &startGroup, const QByteArray &cardGroup);

// Creates and starts the thread of the module kind once.
void Card_ReadThread_create(int m);
