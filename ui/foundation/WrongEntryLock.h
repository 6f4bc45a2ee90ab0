// The rule of a password typed at the screen (the stop password of a charge,
// the settings login): after WRONG_ENTRIES_MAX wrong entries in a row the
// entry is refused for a pause, so that a password cannot be found by
// trying. The count starts again when the pause has run out, but each
// further pause before a right entry is twice the one before (up to
// PAUSE_MAX_MS). Time is the station clock (tcu::monoMs, injectable).
// A named lock is kept across a restart (EntryPauseStore.h): a restart
// neither ends its pause nor starts its count again. Its pause is stored with
// its end on the station's wall clock; a clock set back meanwhile shortens
// nothing and lengthens it to no more than the pause's own length.
// GUI thread only.
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdint>

class WrongEntryLock {
public:
    static constexpr int WRONG_ENTRIES_MAX = 5;
    static constexpr int64_t FIRST_PAUSE_MS = 5 * 60 * 1000;
    static constexpr int64_t PAUSE_MAX_MS = 60 * 60 * 1000;

    // Kept in memory only.
    WrongEntryLock() = default;
    // Kept under name across a restart; tag tells one holder's lock from the
    // next (a lock stored with another tag is not this one).
    explicit WrongEntryLock(const QString &name, quint32 tag = 0);

    // Whether entries are refused now.
    bool locked();
    // One wrong entry; true when it started a pause.
    bool noteWrong();
    // A right entry: the count and the growth of the pause start again.
    void noteRight();
    // Wrong entries in a row since the last pause or right entry.
    int wrongCount() const { return m_wrong; }
    // Length of the pause running now, or of the last one.
    int64_t pauseMs() const { return m_pauseMs; }
    // When the running pause ends, on the station's wall clock (ms since the
    // epoch); 0 when entries are not refused.
    int64_t pausedUntilMs();

private:
    void restore();
    void store();

    QString m_name; // empty: not kept
    quint32 m_tag = 0;
    int m_wrong = 0;
    int m_pauses = 0; // pauses since the last right entry
    bool m_locking = false;
    int64_t m_until = 0; // station monotonic clock
    int64_t m_pauseMs = 0;
};
