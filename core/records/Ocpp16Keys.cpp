#include "records/Ocpp16Keys.h"

#include <cstring>
#include <type_traits>

static_assert(std::is_standard_layout<_OCPP16_KEYS>::value, "key table uses member offsets");

#define OCPP16_COUNT_ONE(name, acc, def) +1
static_assert(0 OCPP16_KEY_LIST(OCPP16_COUNT_ONE, OCPP16_COUNT_ONE, OCPP16_COUNT_ONE) == OCPP16_KEY_COUNT,
              "the key list holds every key once");
#undef OCPP16_COUNT_ONE

_OCPP16_KEYS ocpp16_keys[PILE_COUNT];

void _OCPP16_KEYS::setDefault()
{
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
#define OCPP16_DEF_B(name, acc, def) name##_Access = acc; name = def;
#define OCPP16_DEF_I(name, acc, def) name##_Access = acc; name = def;
#define OCPP16_DEF_L(name, acc, def)                                        \
    name##_Access = acc;                                                    \
    static_assert(sizeof(def) <= OCPP16_LIST_LEN, "default list too long"); \
    std::memcpy(name, def, sizeof(def));
    OCPP16_KEY_LIST(OCPP16_DEF_B, OCPP16_DEF_I, OCPP16_DEF_L)
#undef OCPP16_DEF_B
#undef OCPP16_DEF_I
#undef OCPP16_DEF_L
}

#define OCPP16_ROW(name, acc, type) \
    {#name, type, acc, offsetof(_OCPP16_KEYS, name##_Access), offsetof(_OCPP16_KEYS, name)},
#define OCPP16_ROW_B(name, acc, def) OCPP16_ROW(name, acc, OCPP16_BOOL)
#define OCPP16_ROW_I(name, acc, def) OCPP16_ROW(name, acc, OCPP16_INT)
#define OCPP16_ROW_L(name, acc, def) OCPP16_ROW(name, acc, OCPP16_LIST)

const Ocpp16KeyInfo ocpp16KeyTable[OCPP16_KEY_COUNT] = {
    OCPP16_KEY_LIST(OCPP16_ROW_B, OCPP16_ROW_I, OCPP16_ROW_L)
};
