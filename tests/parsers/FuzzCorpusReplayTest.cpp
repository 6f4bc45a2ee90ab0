// Replays the committed corpus and the saved findings of every fuzz target
// through it, once each and in a fixed order: a finding that crashes again or
// breaks an invariant stops the suite (under the sanitizers in scripts/test).
#include "FuzzTarget.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

QString fuzzDir() { return qEnvironmentVariable("TCU_SOURCE_DIR") + QStringLiteral("/fuzz"); }

QStringList inputs(const QString &folder)
{
    QStringList files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

} // namespace

TEST(FuzzCorpusReplay, EveryTargetHasASeedCorpusAndEveryCorpusATarget)
{
    ASSERT_TRUE(QDir(fuzzDir()).exists()) << "TCU_SOURCE_DIR must name the source tree";
    QSet<QString> names;
    for (const fuzz::Target &t : fuzz::targets()) {
        names.insert(QString::fromLatin1(t.name));
        EXPECT_FALSE(inputs(fuzzDir() + "/corpus/" + t.name).isEmpty()) << t.name << " has no seed corpus";
    }
    EXPECT_GE(names.size(), 7);
    for (const char *kind : {"corpus", "findings"}) {
        const QDir dir(fuzzDir() + "/" + kind);
        for (const QString &folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            EXPECT_TRUE(names.contains(folder)) << kind << "/" << folder.toStdString() << " belongs to no target";
    }
}

TEST(FuzzCorpusReplay, CorpusAndFindingsRunClean)
{
    int replayed = 0;
    for (const fuzz::Target &t : fuzz::targets()) {
        const QStringList files = inputs(fuzzDir() + "/corpus/" + t.name) + inputs(fuzzDir() + "/findings/" + t.name);
        for (const QString &path : files) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            const QByteArray bytes = f.readAll();
            // named first: a crash ends the process before any assertion
            std::fprintf(stderr, "replay %s\n", qPrintable(path));
            EXPECT_EQ(t.entry(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0);
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}
