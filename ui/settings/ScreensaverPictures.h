// The screensaver picture folder: copying a picture set in, clearing the
// folder and numbering the pictures as prefix + n + "." + suffix. Symbolic
// links are neither followed nor copied, so nothing outside the copied
// folder is read or removed.
#pragma once

#include <QDir>
#include <QString>

namespace saverpics {

// "jpg", "bmp", "png" and the same in capitals; nothing else.
bool isPictureSuffix(const QString &suffix);

// Copies the visible files and folders of from into to (created when
// missing, one level), folders recursively; with overwrite a file of the
// same name is replaced. False at the first folder or file that fails.
bool copyDirectory(const QDir &from, const QDir &to, bool overwrite);

// Removes every visible file of the folder tree; the folders stay.
void removeFiles(const QDir &dir);

enum class Numbering { Done, Failed, Empty };
// Numbers the pictures of the folder, in name order ignoring case, from 1.
// Two passes through temporary names, so a picture may take a name another
// one holds. Empty: the folder has no visible entry; Failed: a rename
// failed (the others are still done) or the prefix is not a plain name.
Numbering numberPictures(const QDir &dir, const QString &prefix);

// Tests: every file copy into this folder (absolute path) fails; an empty
// text ends it.
void setFailCopiesIntoForTest(const QString &folder);

} // namespace saverpics
