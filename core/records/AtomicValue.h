// A number or flag of a shared record that one thread writes while others
// read it: every access is one atomic load or store. Unlike std::atomic it
// copies (as a snapshot of the value), so records holding it stay copyable.
#pragma once

#include <atomic>

template <typename T>
class AtomicValue {
public:
    AtomicValue(T value = T()) : m_value(value) {}
    AtomicValue(const AtomicValue &other) : m_value(other.load()) {}
    AtomicValue &operator=(const AtomicValue &other)
    {
        store(other.load());
        return *this;
    }
    AtomicValue &operator=(T value)
    {
        store(value);
        return *this;
    }
    operator T() const { return load(); }

    T load() const { return m_value.load(); }
    void store(T value) { m_value.store(value); }
    T exchange(T value) { return m_value.exchange(value); }

private:
    std::atomic<T> m_value;
};
