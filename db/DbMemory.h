// Memory of the SQLite library for the whole process.
#pragma once

// The station keeps a connection per thread and database family, several
// dozen in all. By default each new connection takes a lookaside of about
// 120 KB and a page cache of 20 pages (about 87 KB) at once and writes into
// all of it, most of which its few small statements never use. With this,
// a connection takes its cache pages as it reads them and no lookaside.
// Must run before the first connection opens (SQLite's configuration is
// fixed by then): false when it comes too late and nothing changed.
bool limitSqliteMemory();
