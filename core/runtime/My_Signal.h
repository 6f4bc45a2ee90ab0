// A word of 64 flag bits handed between threads: one thread posts or clears a
// bit, another waits for it. Bit numbers are taken modulo 64.
#pragma once

#include <atomic>
#include <cstdint>

class My_Signal {
public:
    My_Signal() = default;

    void SemPost(unsigned bit);
    void SemClear(unsigned bit);
    void SemALLClear();
    bool GetRecvCpltFlg(unsigned bit) const;
    uint64_t value() const { return m_word.load(std::memory_order_acquire); }

    // Waits until the bit equals wanted, polling every 100 ms, at most
    // max(1, seconds * 10) polls; ok tells whether it did.
    void SemPend(unsigned bit, bool &ok, bool wanted, uint16_t seconds) const;

    static void Set_bit(uint64_t &word, unsigned bit) { word |= mask(bit); }
    static void Clear_bit(uint64_t &word, unsigned bit) { word &= ~mask(bit); }
    static bool Get_bit(uint64_t word, unsigned bit) { return (word & mask(bit)) != 0; }

private:
    static uint64_t mask(unsigned bit) { return uint64_t(1) << (bit % 64); }
    std::atomic<uint64_t> m_word{0};
};
