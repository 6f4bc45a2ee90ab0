// Parameter files read whole at start that are missing or are no text: the
// values in force are those of a missing file, an unreadable file is set
// aside as it was (never rewritten with its bytes turned into keys), a new
// file holds the defaults, and the console and log name the file.
#include "startup/Startup.h"

#include "CDb.h"
#include "FakeClock.h"
#include "KeyRecords.h"
#include "ParamFileCheck.h"
#include "TempWorkTree.h"
#include "records/Ocpp16Keys.h"
#include "records/SysPileParam.h"

#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <ostream>

namespace {

enum class Fault { Missing, Garbage };

struct Case {
    const char *file;
    Fault fault;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.file << (c.fault == Fault::Missing ? " missing" : " garbage");
}

const char kSysDc[] = "[SYS]\nQun_Cnt=2\npileCode=SOUND-PILE\n";
const char kSysAc[] = "[SYS]\nQun_Cnt=0\n";
const char kKeyDc[] = "[KEY]\nBlinkRepeat=5\nHeartbeatInterval=120\n";
const char kKeyAc[] = "[KEY]\nBlinkRepeat=6\n";

QByteArray garbage()
{
    QByteArray bytes(4000, '\0');
    QRandomGenerator rng(84);
    for (char &c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

// What a start leaves: the records and files it made.
struct Start {
    _SYS_pile_PARAM pile;
    _OCPP16_KEYS keys;
    QByteArray file; // the case's file after the start
    QByteArray log;
    QStringList setAside;
};

class ParamFileDamage : public ::testing::TestWithParam<Case> {
protected:
    testsupport::FakeClock clock{1709280000000LL};
    testsupport::ScopedClock scopedClock{clock};
    _SYS_pile_PARAM savedPile[2] = {g_SYS_pileparam[0], g_SYS_pileparam[1]};
    _OCPP16_KEYS savedKeys[2] = {ocpp16_keys[0], ocpp16_keys[1]};

    void TearDown() override
    {
        for (int i = 0; i < 2; ++i) {
            g_SYS_pileparam[i] = savedPile[i];
            ocpp16_keys[i] = savedKeys[i];
        }
    }

    // A start in a fresh tree whose case file holds `content`, or is
    // missing when content is null.
    Start startWith(const QByteArray *content)
    {
        testsupport::TempWorkTree tree;
        for (int i = 0; i < 2; ++i) {
            g_SYS_pileparam[i] = _SYS_pile_PARAM();
            ocpp16_keys[i].setDefault();
        }
        CDb::initAllDb();
        const QMap<QString, QByteArray> files = {{"sys_param_DC.ini", kSysDc},
                                                 {"sys_param_AC.ini", kSysAc},
                                                 {"ocpp_key_DC.ini", kKeyDc},
                                                 {"ocpp_key_AC.ini", kKeyAc}};
        const QString mine = QLatin1String(GetParam().file);
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (it.key() != mine)
                tree.writeFile("../setting/" + it.key(), it.value());
            else if (content)
                tree.writeFile("../setting/" + it.key(), *content);
        }
        Data_Init_pileparam();
        Start s{g_SYS_pileparam[0], ocpp16_keys[0], tree.readFile("../setting/" + mine), {}, {}};
        const QString day = QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::LocalTime).toString("yyyyMMdd");
        s.log = tree.readFile("../log/" + day + ".log");
        s.setAside = QDir(tree.path("../setting")).entryList({"*.damaged-*"}, QDir::Files);
        return s;
    }
};

TEST_P(ParamFileDamage, DefaultsAreInForceAndTheFileIsNamed)
{
    const QString file = QLatin1String(GetParam().file);
    const QString path = "../setting/" + file;
    const Start missing = startWith(nullptr);
    if (GetParam().fault == Fault::Missing) {
        EXPECT_TRUE(missing.log.contains(("parameter file " + path + " is missing: defaults are in force").toUtf8()))
            << missing.log.toStdString();
        EXPECT_EQ(missing.log.count("parameter file"), 1) << "sound files are not mentioned\n"
                                                          << missing.log.toStdString();
        return;
    }

    const QByteArray bytes = garbage();
    const Start damaged = startWith(&bytes);
    const QString aside =
        file + ".damaged-" + QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::LocalTime).toString("yyyyMMdd-hhmmss");
    ASSERT_EQ(damaged.setAside, QStringList({aside})) << damaged.log.toStdString();
    EXPECT_TRUE(damaged.log.contains(
        ("parameter file " + path + " cannot be read: set aside as ../setting/" + aside + ", defaults are in force")
            .toUtf8()))
        << damaged.log.toStdString();
    EXPECT_EQ(damaged.log.count("parameter file"), 1) << damaged.log.toStdString();

    // The values in force and the new file are those of a start without the file.
    EXPECT_EQ(testsupport::differingKeys(damaged.keys, missing.keys), "");
    EXPECT_EQ(QByteArray(damaged.pile.pileCode), QByteArray(missing.pile.pileCode));
    EXPECT_EQ(damaged.pile.ocppVersion, missing.pile.ocppVersion);
    EXPECT_FALSE(damaged.file.contains("General"));
    if (file.startsWith("sys_param"))
        EXPECT_EQ(damaged.file, missing.file);
    else
        EXPECT_TRUE(damaged.file.startsWith("[KEY]\n")) << "the keys in force, for later changes to be kept";
}

INSTANTIATE_TEST_SUITE_P(
    StartFiles, ParamFileDamage,
    ::testing::Values(Case{"sys_param_DC.ini", Fault::Missing}, Case{"sys_param_DC.ini", Fault::Garbage},
                      Case{"ocpp_key_DC.ini", Fault::Missing}, Case{"ocpp_key_DC.ini", Fault::Garbage}),
    [](const ::testing::TestParamInfo<Case> &info) {
        QString name = QLatin1String(info.param.file);
        name.replace('.', '_');
        return (name + (info.param.fault == Fault::Missing ? "_missing" : "_garbage")).toStdString();
    });

// Text the INI reader only partly understands (a cut line, a comment, a
// value in another encoding, NUL bytes after the text) is read as it always
// was, never set aside.
TEST(ParamFileText, OnlyBytesThatAreNeitherTextNorIniAreUnreadable)
{
    testsupport::TempWorkTree tree;
    const struct {
        QByteArray content;
        bool unreadable;
    } cases[] = {
        {"", false},
        {"[SYS]\nQun_Cnt=2\npileCo", false},
        {"# note\n[SYS]\nQun_Cnt=2\n", false},
        {"[SYS]\nstationName=\xd5\xbe\n", false},
        {QByteArray("[SYS]\nQun_Cnt=2\n\0\0\0\0", 20), false}, // a write cut short
        {QByteArray(4096, '\0'), true},
        {garbage(), true},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(tree.writeFile("../setting/probe.ini", c.content));
        EXPECT_EQ(ini::isUnreadable(tree.path("../setting/probe.ini"), c.content), c.unreadable)
            << c.content.left(40).toStdString();
    }
}

} // namespace
