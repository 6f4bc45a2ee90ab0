/*
 * Maps one zero-filled run of blocks for all slots and actions at construction and unmaps it at
 * destruction, so a reference from at() must not outlive the table.
 */
#include "OcppArgBlockTable.h"

#include <new>
#include <sys/mman.h>

COcppArgBlockTable::COcppArgBlockTable(int slotCount, int actions)
    : m_bytes(std::size_t(slotCount) * std::size_t(actions) * sizeof(SignalArgBlock)), m_actions(actions)
{
    // Anonymous pages read as zero until written.
    void *pages = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    m_blocks = static_cast<SignalArgBlock *>(pages);
}

COcppArgBlockTable::~COcppArgBlockTable() { ::munmap(m_blocks, m_bytes); }
