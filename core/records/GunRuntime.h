// Run-time records of each gun, reachable by pile and gun number from code
// that cannot see the charging threads that own them. A gun's charging thread
// object registers its records once when it is built; the slot is then fixed
// for the life of the process. Tests register records of their own.
#pragma once

#include "records/Constants.h"
#include "records/GunRecords.h"
#include "runtime/WakeEvent.h"

// Size of an OCPP 2.0.1 transaction id with its terminator.
constexpr int TRANSACTION_ID201_SIZE = 37;

class QMutex;

struct GunRuntime {
    Gun_Data_struct *live = nullptr; // the gun's live data
    Gun_Data_record *record = nullptr; // the gun's charge record
    char *transactionId201 = nullptr; // TRANSACTION_ID201_SIZE bytes
    // The gun's lock, under which its thread changes the three; null when
    // one thread alone uses them.
    QMutex *lock = nullptr;
};

// Fills the slot pile * 13 + gun (gun 0: the pile's own thread). False, and
// nothing changed, for a slot out of range or already filled.
bool registerGunRuntime(int pile, int gun, const GunRuntime &runtime);

// A copy of the slot's live data, taken under the gun's lock (its thread
// changes them under it); false when the slot has none.
bool copyGunLive(int pile, int gun, Gun_Data_struct &copy);

// Empties the slot when it still holds these live data (an object that is
// destroyed takes its records out of the registry).
void unregisterGunRuntime(int pile, int gun, const Gun_Data_struct *live);

// The registered records of a slot; null when out of range or not registered.
const GunRuntime *gunRuntime(int pile, int gun);

// The wake event of a gun's thread (gun 0: the pile's), for code that writes
// a request the thread takes (remote start, card slot, screen start, stop,
// availability). Set by the thread object; nullptr removes it.
void registerGunWake(int pile, int gun, tcu::WakeEvent *wake);
// Removes the event when it is still the one registered.
void unregisterGunWake(int pile, int gun, tcu::WakeEvent *wake);
// Posts the gun's thread; nothing when it has none.
void wakeGun(int pile, int gun);
// Posts every gun thread of the pile and the pile's own (module link, pile
// parameters).
void wakeGuns(int pile);
// Threads that watch what the central system is told of each gun (work
// status, plug, suspension, reservation, module status): posted when one of
// these changes.
tcu::WakeList &gunStateWatchers(int pile);
