// The lock of the stop by password: the rule of every password typed at the
// screen (WrongEntryLock: after 5 wrong stop passwords for one running charge
// of a gun, that gun's password stop is refused for 5 minutes, and longer at
// each further lock-out), so that a short start password cannot be guessed
// at the screen to stop another user's charge. The count starts again with
// each charge (the charge record's id); a restart keeps it, pause included.
// Each wrong stop password writes a security line to the log. Shared by
// every in-charge screen; GUI thread only.
#pragma once

#include "WrongEntryLock.h"

#include <cstdint>

namespace stopguard {

constexpr int WRONG_ENTRIES_MAX = WrongEntryLock::WRONG_ENTRIES_MAX;
constexpr int64_t LOCK_MS = WrongEntryLock::FIRST_PAUSE_MS;

// Whether the gun's password stop is refused now for this charge.
bool locked(int gun, uint32_t chargeId);
// When that pause ends (station clock, ms since the epoch); 0 when none runs.
int64_t pausedUntilMs(int gun, uint32_t chargeId);
// One wrong stop password for the gun's charge; true when it started the pause.
bool noteWrong(int gun, uint32_t chargeId);
// An entry refused unchecked during the pause (its security line).
void noteRefused(int gun);
// Forget every count and lock held in memory, as a restart does (tests).
void resetAll();

} // namespace stopguard
