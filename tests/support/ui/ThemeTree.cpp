/*
 * Copies the default settings and the built pictures into a work tree, next to its bin folder, and
 * loads them from there once all copies succeeded.
 */
#include "ThemeTree.h"

#include "SpecSetting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace uitest {

QString sourceRoot()
{
    const QByteArray env = qgetenv("TCU_SOURCE_DIR");
    // Without the variable, the run has to start in the source root.
    return env.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(env);
}

QString builtPictureDir() { return QStringLiteral(TCU_THEME_DIR); }

namespace {

bool copyInto(const QString &from, const QString &toDir)
{
    QDir().mkpath(toDir);
    const QString to = toDir + QLatin1Char('/') + QFileInfo(from).fileName();
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    QFile::remove(to);
    return QFile::copy(from, to);
}

bool copyFolder(const QString &from, const QString &toDir, const QStringList &filters)
{
    const QFileInfoList files = QDir(from).entryInfoList(filters, QDir::Files);
    // No matching file counts as a failure, so a missing folder is noticed here.
    if (files.isEmpty())
        return false;
    for (const QFileInfo &f : files)
        if (!copyInto(f.filePath(), toDir))
            return false;
    return true;
}

} // namespace

bool layOutDefaultThemeAt(const QString &binDir)
{
    const QString setting = sourceRoot() + QStringLiteral("/defaults/setting");
    // cleanPath works on the text alone: /x/bin/.. becomes /x.
    const QString work = QDir::cleanPath(binDir + QStringLiteral("/.."));
    // The chain stops at the first folder that fails; what was copied before stays.
    return copyFolder(setting, work + QStringLiteral("/setting"),
                      {QStringLiteral("config_system.ini"), QStringLiteral("language_*.ini")})
           && copyFolder(builtPictureDir() + QStringLiteral("/UIimage"), work + QStringLiteral("/UIimage"),
                         {QStringLiteral("*.png")})
           && copyFolder(builtPictureDir() + QStringLiteral("/UIsaver"), work + QStringLiteral("/UIsaver"),
                         {QStringLiteral("*.png")});
}

bool layOutDefaultTheme(const testsupport::TempWorkTree &tree) { return layOutDefaultThemeAt(tree.bin()); }

bool loadDefaultTheme(const testsupport::TempWorkTree &tree)
{
    return layOutDefaultTheme(tree) && SpecSetting::loadAllSetting();
}

} // namespace uitest
