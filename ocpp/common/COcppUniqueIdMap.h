// The unique ids of the station's CALLs and the action each was sent for,
// kept until the answer arrives. One map per OCPP send thread (1.6 and 2.0.1).
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <map>
#include <string>

class COcppUniqueIdMap {
public:
    // Entries beyond this many are dropped oldest first: only the newest
    // CALLs can still be awaited.
    static constexpr int kMaxEntries = 256;

    // Writes a fresh id into out (size bytes, at least 26): the slot as "%02X"
    // and the local time "yyyy-MM-ddThh:mm:ss.zzz". An id the map still holds
    // is never given again, and the ids of one slot are at least 2 ms apart:
    // an id made sooner than that after the slot's last one (or in a time
    // that went back) takes the time 2 ms after the last one's instead of
    // waiting for it, so making an id never sleeps.
    void newId(char *out, size_t size, unsigned slot);
    static constexpr qint64 kSlotSpacingMs = 2;
    // id -> action number, replacing an entry with the same id.
    void insert(const QByteArray &uniqueId, int action);
    void remove(const QByteArray &uniqueId);
    // Action number recorded for an id; 0 when there is none.
    int action(const QByteArray &uniqueId);
    int size();

    // Slot an id was made for: the two hexadecimal digits after an optional
    // opening quote; -1 when they are not hexadecimal.
    static int slotOf(const QByteArray &uniqueId);

private:
    QMutex m_lock;
    std::map<std::string, int> m_actions; // id -> action number
    std::deque<std::string> m_order; // ids, oldest first
    static constexpr int kIdSlots = 256; // the slot's two hexadecimal digits
    qint64 m_lastMs[kIdSlots] = {}; // time of the slot's last id, 0 none yet
};
