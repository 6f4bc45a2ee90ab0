// The argument blocks of a client's pump, one per slot and action, zeroed.
// The table is mapped anonymous memory: a page takes memory only once a
// block on it is written, and a run writes few of them (the idle station
// none but a handful), so the table costs little although it has room for
// every slot and action.
#pragma once

#include "OcppSignalArgBlock.h"

#include <cstddef>

class COcppArgBlockTable {
public:
    COcppArgBlockTable(int slotCount, int actions);
    ~COcppArgBlockTable();
    COcppArgBlockTable(const COcppArgBlockTable &) = delete;
    COcppArgBlockTable &operator=(const COcppArgBlockTable &) = delete;

    // The block of a slot and action, both already checked by the caller.
    SignalArgBlock &at(int slot, int action) { return m_blocks[std::size_t(slot) * std::size_t(m_actions) + action]; }

private:
    std::size_t m_bytes;
    int m_actions;
    SignalArgBlock *m_blocks;
};
