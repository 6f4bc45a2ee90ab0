// One fuzz target per parser. A target file defines its entry with
// TCU_FUZZ_TARGET(name); it must survive any input and stops the process
// (fuzz::require) when an invariant of the parser breaks.
//
// With the CMake option TCU_FUZZ the file is built alone as a libFuzzer
// program. The ordinary build compiles it the same way alone with the replay
// main (FuzzReplay.cpp, TCU_FUZZ_REPLAY), and once more into the parser suite,
// which replays the target's corpus and saved findings through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

using Entry = int (*)(const uint8_t *data, size_t size);

struct Target {
    const char *name;
    Entry entry;
};

// Targets compiled into this program (the parser suite), in name order.
std::vector<Target> targets();
bool registerTarget(const char *name, Entry entry);

// Stops the process with the message when the condition does not hold, so
// that the fuzzer keeps the input as a finding.
void require(bool condition, const char *what);

} // namespace fuzz

#if defined(TCU_LIBFUZZER) || defined(TCU_FUZZ_REPLAY)
#define TCU_FUZZ_TARGET(name)                                                                                          \
    static int tcuFuzzOne_##name(const uint8_t *data, size_t size);                                                    \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return tcuFuzzOne_##name(data, size); }  \
    static int tcuFuzzOne_##name(const uint8_t *data, size_t size)
#else
#define TCU_FUZZ_TARGET(name)                                                                                          \
    static int tcuFuzzOne_##name(const uint8_t *data, size_t size);                                                    \
    [[maybe_unused]] static const bool tcuFuzzRegistered_##name = fuzz::registerTarget(#name, tcuFuzzOne_##name);      \
    static int tcuFuzzOne_##name(const uint8_t *data, size_t size)
#endif
