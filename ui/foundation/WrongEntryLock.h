// The rule of a password typed at the screen (the stop password of a charge,
// the settings login): after WRONG_ENTRIES_MAX wrong entries in a row the
// entry is refused for a pause, so that a password cannot be found by
// trying. The count starts again when the pause has run out, but each
// further pause before a right entry is twice the one before (up to
// PAUSE_MAX_MS). Time is the station clock (tcu::monoMs, injectable).
// GUI thread only.
#pragma once

#include <cstdint>

class WrongEntryLock {
public:
    static constexpr int WRONG_ENTRIES_MAX = 5;
    static constexpr int64_t FIRST_PAUSE_MS = 5 * 60 * 1000;
    static constexpr int64_t PAUSE_MAX_MS = 60 * 60 * 1000;

    // Whether entries are refused now.
    bool locked();
    // One wrong entry; true when it started a pause.
    bool noteWrong();
    // A right entry: the count and the growth of the pause start again.
    void noteRight() { *this = WrongEntryLock(); }
    // Wrong entries in a row since the last pause or right entry.
    int wrongCount() const { return m_wrong; }
    // Length of the pause running now, or of the last one.
    int64_t pauseMs() const { return m_pauseMs; }

private:
    int m_wrong = 0;
    int m_pauses = 0; // pauses since the last right entry
    bool m_locking = false;
    int64_t m_until = 0;
    int64_t m_pauseMs = 0;
};
