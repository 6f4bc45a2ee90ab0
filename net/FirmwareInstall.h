// Installing the files of a verified package with file-system calls only:
// the catalogue check, the backup of the files it replaces, the install by
// rename over the old files, the fixed extra items, and the restore.
#pragma once

#include <QString>
#include <QStringList>

namespace firmware {

// Install folder, backup folder and the backup's own lists.
constexpr char kZulDir[] = "../ZUL/";
constexpr char kBackupDir[] = "../back-up/";
constexpr char kCatalogue[] = "update.catalog";
constexpr char kNewList[] = "update.new";

// Reads the catalogue: one path per line, line ends dropped, lines of one
// character or less skipped. False (with the bad line in error) when any
// entry is not a safe relative path; a missing catalogue gives no entries.
bool readCatalogue(const QString &path, QStringList &entries, QString &error);

// Empties the backup folder and copies the catalogued files that exist in the
// install folder into it, with a copy of the catalogue and the list of the
// entries that are new. False on a failed copy.
bool backupFiles(const QStringList &entries, const QString &cataloguePath);

// Installs every entry from sourceDir (a folder entry with all its files);
// each file replaces its old one by rename. False on the first failure.
bool installFiles(const QStringList &entries, const QString &sourceDir, QString &error);

// The fixed extra items of a package folder: "ZUL/*.sh" and "ZUL/MediaUI" to
// the install folder, "setting/language_*.ini" and "config_system.ini",
// "UIimage/*.jpg" and "*.png", "etc/autorun.sh" to the board's /etc/ and
// "lib/libsdk_player.so" to the board's /usr/lib/.
void installExtras(const QString &sourceDir);

// Puts back what the backup holds, by the backup's own catalogue: old files
// return, files new with the failed update are removed.
void restoreFiles();

// The mode an installed file gets: 0755 for the programs and scripts, 0644
// for everything else.
int installMode(const QString &fileName);

} // namespace firmware
