// Check mode of the theme store: which lookups fell back to their defaults
// and which pictures do not load, for the screens' tests.
#include "SpecSetting.h"

#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSet>

namespace {

bool g_checking = false;
QSet<QString> g_findings;
QHash<QString, bool> g_pictureLoads; // path -> loads, per check run

bool pictureLoads(const QString &path)
{
    auto it = g_pictureLoads.constFind(path);
    if (it != g_pictureLoads.constEnd())
        return *it;
    bool ok = false;
    if (QFileInfo(path).isFile()) {
        QImageReader reader(path);
        ok = !reader.read().isNull();
    }
    g_pictureLoads.insert(path, ok);
    return ok;
}

} // namespace

void SpecSetting::startCheck()
{
    g_findings.clear();
    g_pictureLoads.clear();
    g_checking = true;
}

QStringList SpecSetting::stopCheck()
{
    const QStringList found = checkFindings();
    g_checking = false;
    g_findings.clear();
    g_pictureLoads.clear();
    return found;
}

bool SpecSetting::checking() { return g_checking; }

QStringList SpecSetting::checkFindings()
{
    QStringList found = g_findings.values();
    found.sort();
    return found;
}

void SpecSetting::noteMissing(const QString &kind, const QString &key)
{
    if (g_checking)
        g_findings.insert(kind + QStringLiteral(": ") + key);
}

void SpecSetting::notePicture(const QString &key, const QString &path)
{
    if (g_checking && !pictureLoads(path))
        g_findings.insert(QStringLiteral("picture: ") + key);
}
