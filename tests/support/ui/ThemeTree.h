// The station's default theme in a temporary working tree: the theme and
// language files of defaults/setting and the pictures drawn at build time.
#pragma once

#include "TempWorkTree.h"

#include <QString>

namespace uitest {

// Source tree root (TCU_SOURCE_DIR, set for every CTest suite).
QString sourceRoot();
// Folder with the built pictures (UIimage, UIsaver).
QString builtPictureDir();

// Copies config_system.ini, the language files and the pictures into the
// tree's setting, UIimage and UIsaver folders; false when a file is missing.
bool layOutDefaultTheme(const testsupport::TempWorkTree &tree);
// The same into a working tree given by its bin folder (process tests).
bool layOutDefaultThemeAt(const QString &binDir);

// Lays out the default theme and loads it into the store.
bool loadDefaultTheme(const testsupport::TempWorkTree &tree);

} // namespace uitest
