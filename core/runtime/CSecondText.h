// The local time text of one second ("yyyy-MM-ddThh:mm:ss"), made once for
// the whole process. Every charging gun stamps its record on the same
// instant, and each conversion through the zone rules takes the C library's
// and Qt's process-wide zone locks: one thread makes the second's text, the
// others copy it without a lock.
#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstdint>

class CSecondText {
public:
    static constexpr int TEXT_CHARS = 19;

    // The text of the clock second secs (epoch seconds) in the process's
    // zone (TZ), into buffer (TEXT_CHARS + 1 chars, zero-terminated).
    static void text(qint64 secs, char *buffer);

private:
    // One writer at a time behind an odd sequence; readers copy the words
    // and keep them when the sequence did not move.
    struct Slot {
        std::atomic<uint64_t> seq{0};
        std::atomic<qint64> secs{-1};
        std::atomic<uint64_t> zone{0};
        std::atomic<uint64_t> words[3] = {};
    };
    static Slot &slot();
    static uint64_t zoneKey();
    static bool read_(qint64 secs, uint64_t zone, char *buffer);
    static void publish_(qint64 secs, uint64_t zone, const char *text);
    static void make(qint64 secs, char *buffer);
};
