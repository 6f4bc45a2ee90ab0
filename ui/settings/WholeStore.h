// A record field that worker threads read while a screen changes it is
// written with one atomic store of its whole width, so a reader sees the old
// or the new value, never a mix.
#pragma once

namespace tcu {

template <typename T>
void storeWhole(T &field, T value)
{
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

} // namespace tcu
