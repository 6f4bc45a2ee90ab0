/*
 * Keeps one wrong-entry lock for each gun, tied to the charge that is running there. The functions
 * that take a charge id go through guardOf, which picks the gun's slot and replaces its lock when
 * the id differs. The counting and the pauses are left to WrongEntryLock, while this code adds the
 * log lines.
 */
#include "StopPasswordGuard.h"

#include "CDb.h"
#include "records/Constants.h"

#include <QString>

namespace stopguard {

namespace {

struct GunGuard {
    bool bound = false; // read from the store for chargeId
    uint32_t chargeId = 0;
    WrongEntryLock lock;
};

// Indexed by the gun number itself, which starts at 1, so slot 0 is not used.
GunGuard g_guards[MAX_GUNS + 1];

GunGuard *guardOf(int gun, uint32_t chargeId)
{
    if (gun < 1 || gun > MAX_GUNS)
        return nullptr;
    GunGuard &g = g_guards[gun];
    // A gun going from charge 7 to charge 8 gets a new lock here, under a key that contains the
    // gun number.
    if (!g.bound || g.chargeId != chargeId)
        g = GunGuard{true, chargeId, WrongEntryLock(QStringLiteral("stop_password_gun%1").arg(gun), chargeId)};
    return &g;
}

} // namespace

bool locked(int gun, uint32_t chargeId)
{
    GunGuard *g = guardOf(gun, chargeId);
    return g && g->lock.locked();
}

int64_t pausedUntilMs(int gun, uint32_t chargeId)
{
    GunGuard *g = guardOf(gun, chargeId);
    return g ? g->lock.pausedUntilMs() : 0;
}

bool noteWrong(int gun, uint32_t chargeId)
{
    GunGuard *g = guardOf(gun, chargeId);
    if (!g)
        return false;
    const bool paused = g->lock.noteWrong();
    // Never the entry itself: a mistyped password is close to the right one.
    const QString line =
        paused ? QStringLiteral("wrong stop password at gun %1, %2 in a row: stop by password paused "
                                "for %3 s")
                     .arg(gun)
                     .arg(WRONG_ENTRIES_MAX)
                     .arg(g->lock.pauseMs() / 1000)
               : QStringLiteral("wrong stop password at gun %1, %2 in a row").arg(gun).arg(g->lock.wrongCount());
    CDb::EnqueueLogData(QStringLiteral("Other"), 0, QStringLiteral("Security/StopPassword"), QStringLiteral("refused"),
                        line);
    return paused;
}

void noteRefused(int gun)
{
    CDb::EnqueueLogData(QStringLiteral("Other"), 0, QStringLiteral("Security/StopPassword"), QStringLiteral("refused"),
                        QStringLiteral("stop password at gun %1 refused: paused after %2 wrong passwords")
                            .arg(gun)
                            .arg(WRONG_ENTRIES_MAX));
}

void resetAll()
{
    // Unbound slots make the next guardOf call build the lock again.
    for (GunGuard &g : g_guards)
        g = GunGuard{};
}

} // namespace stopguard
