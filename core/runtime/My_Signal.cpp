/*
 * Each change is one atomic operation on the shared word, so threads posting different bits do not
 * lose each other's changes.
 */
#include "runtime/My_Signal.h"

#include "runtime/Clock.h"

void My_Signal::SemPost(unsigned bit) { m_word.fetch_or(mask(bit), std::memory_order_acq_rel); }

void My_Signal::SemClear(unsigned bit) { m_word.fetch_and(~mask(bit), std::memory_order_acq_rel); }

void My_Signal::SemALLClear() { m_word.store(0, std::memory_order_release); }

bool My_Signal::GetRecvCpltFlg(unsigned bit) const { return (m_word.load(std::memory_order_acquire) & mask(bit)) != 0; }

void My_Signal::SemPend(unsigned bit, bool &ok, bool wanted, uint16_t seconds) const
{
    ok = false;
    // 2 seconds give 20 looks; 0 still gives one, since the limit is checked after the look.
    const unsigned limit = unsigned(seconds) * 10;
    unsigned polls = 0;
    for (;;) {
        ++polls;
        if (GetRecvCpltFlg(bit) == wanted) {
            ok = true;
            return;
        }
        tcu::sleepMs(100);
        if (polls >= limit)
            return;
    }
}
