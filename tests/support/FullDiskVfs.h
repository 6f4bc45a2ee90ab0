// A disk that fills up on demand: a SQLite file layer over the default one,
// installed as the process default, so every connection the station opens
// afterwards writes through it. While "full" every write to a file whose
// name holds the chosen text (a database, its log and journal) answers
// SQLITE_FULL, as a disk without space does; reads and everything else pass.
#pragma once

#include <QString>

namespace testsupport {

class FullDiskVfs {
public:
    // Registers the layer as the default (once per process). Connections
    // opened before keep the layer they were opened with.
    static void install();
    // True when new connections use the layer.
    static bool isDefault();
    // Writes to files whose path contains fileText fail; an empty text
    // means every file.
    static void setFull(const QString &fileText = QString());
    static void setSpace();
    static bool full();
    // Writes refused since the last setFull.
    static int refusedWrites();
    // A folder that refuses writes (read-only after file-system errors, a
    // wrong owner): files whose path contains fileText (empty: every file)
    // open read-only from now on, as SQLite opens them there, and none of
    // them is made or deleted. Files open already keep their mode, as the
    // station's open files do. setWritable ends it.
    static void setReadOnly(const QString &fileText = QString());
    static void setWritable();
    // Counts the syncs of files whose path contains fileText from now on
    // (a commit in full durability syncs its log once).
    static void countSyncs(const QString &fileText);
    static int syncs();
};

// A folder that refuses writes for the life of the object.
class ScopedReadOnly {
public:
    explicit ScopedReadOnly(const QString &fileText = QString()) { FullDiskVfs::setReadOnly(fileText); }
    ~ScopedReadOnly() { FullDiskVfs::setWritable(); }
    ScopedReadOnly(const ScopedReadOnly &) = delete;
    ScopedReadOnly &operator=(const ScopedReadOnly &) = delete;
};

// Full for the life of the object.
class ScopedFullDisk {
public:
    explicit ScopedFullDisk(const QString &fileText = QString()) { FullDiskVfs::setFull(fileText); }
    ~ScopedFullDisk() { FullDiskVfs::setSpace(); }
    ScopedFullDisk(const ScopedFullDisk &) = delete;
    ScopedFullDisk &operator=(const ScopedFullDisk &) = delete;
};

} // namespace testsupport
