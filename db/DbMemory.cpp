#include "DbMemory.h"

#include <sqlite3.h>

bool limitSqliteMemory()
{
    // No memory of the caller's; no bulk allocation at a connection's start.
    if (sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) != SQLITE_OK)
        return false;
    return sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0) == SQLITE_OK;
}
