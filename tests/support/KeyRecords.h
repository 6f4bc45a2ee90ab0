// Comparison of two OCPP 1.6 key records field by field: access codes,
// values, and list texts to their whole capacity. A byte compare of whole
// records would also compare the padding after the flags.
#pragma once

#include "records/Ocpp16Keys.h"

#include <cstring>
#include <string>

namespace testsupport {

// Names of the keys whose access code or value differ, comma separated; empty when none.
inline std::string differingKeys(const _OCPP16_KEYS &a, const _OCPP16_KEYS &b)
{
    std::string names;
    for (const Ocpp16KeyInfo &r : ocpp16KeyTable) {
        bool same = ocpp16Access(a, r) == ocpp16Access(b, r);
        switch (r.type) {
        case OCPP16_BOOL:
            same = same && ocpp16Bool(a, r) == ocpp16Bool(b, r);
            break;
        case OCPP16_INT:
            same = same && ocpp16Int(a, r) == ocpp16Int(b, r);
            break;
        case OCPP16_LIST:
            same = same && std::memcmp(ocpp16List(a, r), ocpp16List(b, r), OCPP16_LIST_LEN) == 0;
            break;
        }
        if (!same)
            names += (names.empty() ? "" : ",") + std::string(r.name);
    }
    return names;
}

} // namespace testsupport
