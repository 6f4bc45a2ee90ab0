/*
 * Clears the packed gun records by zeroing their bytes; a charge record then gets its non-zero
 * default id-token type back.
 */
#include "records/GunRecords.h"

#include <cstring>

Gun_Data_record Offline_Gun_Data_record;

void _RESERVE_DATA::clear() { std::memset(static_cast<void *>(this), 0, sizeof(*this)); }

void Gun_Data_record::clear()
{
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
    IdTokenType = ID_TOKEN_TYPE_ISO14443;
}

void Gun_Data_struct::clear() { std::memset(static_cast<void *>(this), 0, sizeof(*this)); }
