/*
 * Expands the one key list into the record's defaults, its field-by-field copy and the key table,
 * so the three stay in step with the members. The table holds byte offsets, which the accessors in
 * the header add to a record's address to reach a key's value or access code. This is why the
 * record has to keep standard layout.
 */
#include "records/Ocpp16Keys.h"

#include <cstring>
#include <type_traits>

static_assert(std::is_standard_layout<_OCPP16_KEYS>::value, "key table uses member offsets");
static_assert(sizeof(std::atomic<bool>) == sizeof(bool) && sizeof(std::atomic<int32_t>) == sizeof(int32_t)
                  && std::atomic<bool>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free,
              "atomic values keep the plain layout");

#define OCPP16_COUNT_ONE(name, acc, def) +1
// Each key expands to +1 after the leading 0, so adding a key to the list also needs a new
// OCPP16_KEY_COUNT.
static_assert(0 OCPP16_KEY_LIST(OCPP16_COUNT_ONE, OCPP16_COUNT_ONE, OCPP16_COUNT_ONE) == OCPP16_KEY_COUNT,
              "the key list holds every key once");
#undef OCPP16_COUNT_ONE

_OCPP16_KEYS ocpp16_keys[PILE_COUNT];

void _OCPP16_KEYS::zeroFill() { std::memset(static_cast<void *>(this), 0, sizeof(*this)); }

void _OCPP16_KEYS::setDefault()
{
#define OCPP16_DEF_V(name, acc, def)                                                                                   \
    name##_Access = acc;                                                                                               \
    name.store(def);
// sizeof counts the literal's terminator: "0.RST" copies 6 bytes and leaves the other 506 zero.
// The default has to be a literal, since a pointer would give the pointer's size.
#define OCPP16_DEF_L(name, acc, def)                                                                                   \
    name##_Access = acc;                                                                                               \
    static_assert(sizeof(def) <= OCPP16_LIST_LEN, "default list too long");                                            \
    std::memset(name, 0, OCPP16_LIST_LEN);                                                                             \
    std::memcpy(name, def, sizeof(def));
    OCPP16_KEY_LIST(OCPP16_DEF_V, OCPP16_DEF_V, OCPP16_DEF_L)
#undef OCPP16_DEF_V
#undef OCPP16_DEF_L
}

void _OCPP16_KEYS::copyFrom(const _OCPP16_KEYS &other)
{
// Each value is loaded and stored on its own, so a reader during a copy can see some keys new and
// others still old.
#define OCPP16_COPY_V(name, acc, def)                                                                                  \
    name##_Access = other.name##_Access;                                                                               \
    name.store(other.name.load());
#define OCPP16_COPY_L(name, acc, def)                                                                                  \
    name##_Access = other.name##_Access;                                                                               \
    std::memcpy(name, other.name, OCPP16_LIST_LEN);
    OCPP16_KEY_LIST(OCPP16_COPY_V, OCPP16_COPY_V, OCPP16_COPY_L)
#undef OCPP16_COPY_V
#undef OCPP16_COPY_L
}

// The key's own name becomes the row's text: HeartbeatInterval gives the name "HeartbeatInterval",
// type OCPP16_INT, access 6 and the offsets of HeartbeatInterval_Access and HeartbeatInterval.
#define OCPP16_ROW(name, acc, type)                                                                                    \
    {#name, type, acc, offsetof(_OCPP16_KEYS, name##_Access), offsetof(_OCPP16_KEYS, name)},
#define OCPP16_ROW_B(name, acc, def) OCPP16_ROW(name, acc, OCPP16_BOOL)
#define OCPP16_ROW_I(name, acc, def) OCPP16_ROW(name, acc, OCPP16_INT)
#define OCPP16_ROW_L(name, acc, def) OCPP16_ROW(name, acc, OCPP16_LIST)

const Ocpp16KeyInfo ocpp16KeyTable[OCPP16_KEY_COUNT] = {OCPP16_KEY_LIST(OCPP16_ROW_B, OCPP16_ROW_I, OCPP16_ROW_L)};
