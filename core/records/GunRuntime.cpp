/*
 * Finds a gun's records, wake event and state watchers by array index. Registering and removing
 * records run under one mutex, while a lookup takes no lock and relies on the slot's filled flag.
 * Wake events sit in their own array of atomic pointers, so waking a gun does not depend on its
 * records being registered.
 */
#include "records/GunRuntime.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>

namespace {

GunRuntime g_slots[PILE_COUNT * GUN_SLOTS];
// Set (release) after the slot's pointers are written; readers load it (acquire).
std::atomic<bool> g_filled[PILE_COUNT * GUN_SLOTS];
QMutex g_registerLock;
std::atomic<tcu::WakeEvent *> g_wakes[PILE_COUNT * GUN_SLOTS];
tcu::WakeList g_watchers[PILE_COUNT];

bool inRange(int pile, int gun) { return pile >= 0 && pile < PILE_COUNT && gun >= 0 && gun < GUN_SLOTS; }

} // namespace

bool registerGunRuntime(int pile, int gun, const GunRuntime &runtime)
{
    if (!inRange(pile, gun))
        return false;
    QMutexLocker lock(&g_registerLock);
    const int i = gunIndex(pile, gun);
    // Relaxed order is enough here, because the flag changes only under this mutex.
    if (g_filled[i].load(std::memory_order_relaxed))
        return false;
    g_slots[i] = runtime;
    g_filled[i].store(true, std::memory_order_release);
    return true;
}

void unregisterGunRuntime(int pile, int gun, const Gun_Data_struct *live)
{
    if (!inRange(pile, gun))
        return;
    QMutexLocker lock(&g_registerLock);
    const int i = gunIndex(pile, gun);
    // An object whose registration was refused has other live data than the slot, so its removal
    // leaves the registered owner in place.
    if (g_filled[i].load(std::memory_order_relaxed) && g_slots[i].live == live) {
        g_filled[i].store(false, std::memory_order_release);
        g_slots[i] = GunRuntime();
    }
}

const GunRuntime *gunRuntime(int pile, int gun)
{
    if (!inRange(pile, gun))
        return nullptr;
    const int i = gunIndex(pile, gun);
    return g_filled[i].load(std::memory_order_acquire) ? &g_slots[i] : nullptr;
}

bool copyGunLive(int pile, int gun, Gun_Data_struct &copy)
{
    const GunRuntime *rt = gunRuntime(pile, gun);
    if (!rt || !rt->live)
        return false;
    if (rt->lock) {
        QMutexLocker lock(rt->lock);
        copy = *rt->live;
    } else {
        copy = *rt->live;
    }
    return true;
}

void registerGunWake(int pile, int gun, tcu::WakeEvent *wake)
{
    if (inRange(pile, gun))
        g_wakes[gunIndex(pile, gun)].store(wake, std::memory_order_release);
}

void unregisterGunWake(int pile, int gun, tcu::WakeEvent *wake)
{
    // On a mismatch the exchange only overwrites the local parameter, so an event registered later
    // stays in place.
    if (inRange(pile, gun))
        g_wakes[gunIndex(pile, gun)].compare_exchange_strong(wake, nullptr);
}

void wakeGun(int pile, int gun)
{
    if (!inRange(pile, gun))
        return;
    if (tcu::WakeEvent *w = g_wakes[gunIndex(pile, gun)].load(std::memory_order_acquire))
        w->post();
}

void wakeGuns(int pile)
{
    for (int g = 0; g < GUN_SLOTS; ++g)
        wakeGun(pile, g);
}

// A reference has to name some list, so a pile out of range gets the list of pile 0.
tcu::WakeList &gunStateWatchers(int pile) { return g_watchers[(pile >= 0 && pile < PILE_COUNT) ? pile : 0]; }
