// The theme and text store on its edge cases: language lists, text lookup,
// rectangles, fonts, pictures, gun labels and maintenance days.
#include "StoreFixture.h"

#include "runtime/Clock.h"

#include <QDateTime>
#include <QFile>

namespace {

// The doubled backslash leaves a backslash and an n in the theme file, which the ini reader turns
// into a line feed. The path list thus holds a comma, a space and a line feed between the two
// names. The quotes keep each list one string; an unquoted comma would make QSettings split the
// value into a string list.
const QByteArray kTwoLanguages = "[SYSTEM]\n"
                                 "language_path=\"language_a.ini, \\nlanguage_b.ini\"\n"
                                 "language_suffix=\"en,cn\"\n";

// Fixed clock for the maintenance days.
class DayClock : public tcu::Clock {
public:
    explicit DayClock(QDateTime now) : m_now(now) {}
    qint64 nowMs() override { return m_now.toMSecsSinceEpoch(); }
    // Returns at once, so code that sleeps on this clock does not hold up the test.
    void sleepMs(quint32) override {}

private:
    QDateTime m_now;
};

} // namespace

TEST_F(StoreTest, LanguageListWithCommaSpaceAndLineFeedLoadsTwoFiles)
{
    writeLanguage(QStringLiteral("language_a.ini"), "[Form]\nhello=Hello\nonlyFirst=First\n[General]\nbare=Bare\n");
    writeLanguage(QStringLiteral("language_b.ini"), "[Form]\nhello=Hallo\nonlySecond=Zweite\n");
    ASSERT_TRUE(loadTheme(kTwoLanguages));

    // A key that some language file has but the current one lacks gives an empty text, as
    // Form.onlySecond does in language 0. A key found in neither file gives "?". QSettings reads
    // the [General] section as keys without a group, and both spellings tried for its entry end in
    // "?".
    struct Case {
        int language;
        const char *key;
        const char *text;
    } cases[] = {
        {0, "Form.hello", "Hello"}, {1, "Form.hello", "Hallo"},
        {0, "Form.onlySecond", ""}, {1, "Form.onlySecond", "Zweite"},
        {1, "Form.onlyFirst", ""},  {0, "General.bare", "?"},
        {0, ".bare", "?"},          {0, "Form.unknown", "?"},
        {5, "Form.hello", "Hello"}, {-1, "Form.onlySecond", ""}, // outside the loaded languages: language 0
    };
    for (const Case &c : cases) {
        // The language is a global that getMsg reads at each call, so switching needs no reload of
        // the theme.
        SYSTEM_UI_LANGUAGE = c.language;
        EXPECT_EQ(SpecSetting::getMsg(QLatin1String(c.key)), QString::fromUtf8(c.text))
            << c.key << " in " << c.language;
    }
    // The map keeps one text per language file under each key, in the order of language_path. A
    // shorter list here would shift the index that SYSTEM_UI_LANGUAGE selects.
    EXPECT_EQ(m_LanguageMap.value(QStringLiteral("Form.hello")).size(), 2);
}

TEST_F(StoreTest, LanguageSetAndQuotedListsComeFromTheThemeFile)
{
    // The quoted value stays one string with its commas. The unquoted a,b becomes a list of two
    // strings, and a QVariant holding such a list converts to an empty string. The key is still
    // known, so the answer is empty and not "?".
    writeLanguage(QStringLiteral("language_a.ini"), "[Form]\nlist=\"a,b,,c\"\nunquoted=a,b\n");
    // language_set chooses language 1 although a single file is loaded, so the lookup below has to
    // fall back to index 0.
    ASSERT_TRUE(loadTheme("[SYSTEM]\nlanguage_set=1\nlanguage_path=language_a.ini\n"));
    EXPECT_EQ(SYSTEM_UI_LANGUAGE, 1);
    EXPECT_EQ(SpecSetting::getMsg(QStringLiteral("Form.list")), QStringLiteral("a,b,,c")); // language 1 of 1: reads 0
    EXPECT_EQ(SpecSetting::getMsg(QStringLiteral("Form.unquoted")), QString());
}

TEST_F(StoreTest, CommaListItemsKeepEmptiesAndGiveEmptyBeyondTheList)
{
    writeLanguage(QStringLiteral("language_a.ini"), "[Form]\nlist=\"a,b,,c\"\none=single\n");
    ASSERT_TRUE(loadTheme("[SYSTEM]\nlanguage_path=language_a.ini\n"));
    SYSTEM_UI_LANGUAGE = 0;
    // Items count from 0, and "a,b,,c" has its empty item at index 2. An index of -1 or 4 gives an
    // empty string without failing. A text without a comma is a list of one item. An unknown key
    // behaves as if its text were "?": item 0 is the mark and item 1 is already past the end.
    struct Case {
        const char *key;
        int index;
        const char *text;
    } cases[] = {
        {"Form.list", 0, "a"}, {"Form.list", 2, ""},     {"Form.list", 3, "c"},
        {"Form.list", 4, ""},  {"Form.list", -1, ""},    {"Form.one", 0, "single"},
        {"Form.one", 1, ""},   {"Form.unknown", 0, "?"}, {"Form.unknown", 1, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SpecSetting::getMsgItem(QLatin1String(c.key), c.index), QString::fromUtf8(c.text))
            << c.key << " item " << c.index;
    // Four items, because the gap between the two neighbouring commas counts as one.
    EXPECT_EQ(SpecSetting::getMsgList(QStringLiteral("Form.list")).size(), 4);
}

TEST_F(StoreTest, MissingThemeFileGivesFalseDefaultsAndQuestionMarks)
{
    // No theme has been loaded in this test yet. The load reports failure and leaves pSettings
    // null, and the getters below must cope with that null pointer and give their defaults.
    EXPECT_FALSE(SpecSetting::loadAllSetting());
    EXPECT_EQ(SpecSetting::pSettings, nullptr);
    EXPECT_EQ(SpecSetting::getMsg(QStringLiteral("Form.any")), QStringLiteral("?"));
    EXPECT_EQ(SpecSetting::getRect(QStringLiteral("Form/any")), QRect(0, 0, 5, 5));
    EXPECT_EQ(SpecSetting::getStyle(QStringLiteral("Form/any")), QString());
    // Without a picture name the answer is the folder prefix alone, so callers get a path that
    // names no file.
    EXPECT_EQ(SpecSetting::getPicture(QStringLiteral("Form/any")), QStringLiteral("../UIimage/"));
    EXPECT_EQ(SpecSetting::getMaxNumSize(QStringLiteral("iconSize")), 0);
    EXPECT_EQ(SpecSetting::getMainWidth(), 0);
    EXPECT_EQ(SpecSetting::getMainBackground(), QString());
    const QFont font = SpecSetting::getFont(QStringLiteral("Form/textsize1"));
    EXPECT_EQ(font.pointSize(), 18);
    EXPECT_EQ(font.weight(), 40);
    EXPECT_EQ(font.family(), QStringLiteral("Microsoft YaHei"));

    // A theme that was loaded and is unloaded again answers the same way.
    ASSERT_TRUE(loadTheme("[SYSTEM]\nwidth=1280\n[Form]\nw.rect=\"1,2,3,4\"\n"));
    EXPECT_EQ(SpecSetting::getMainWidth(), 1280);
    // Unloading has to drop the values already read as well: the width goes from 1280 back to 0
    // and the rectangle back to its default.
    SpecSetting::unloadAllSetting();
    EXPECT_EQ(SpecSetting::getMainWidth(), 0);
    EXPECT_EQ(SpecSetting::getRect(QStringLiteral("Form/w")), QRect(0, 0, 5, 5));
}

TEST_F(StoreTest, EmptyOrMissingLanguagesGiveQuestionMarks)
{
    // Three themes that end with no texts: one without the path entry, one with an empty entry and
    // one naming a file that does not exist. Loading still succeeds in each case, since a theme is
    // usable without languages.
    for (const QByteArray &theme : {QByteArray("[SYSTEM]\nwidth=1\n"), QByteArray("[SYSTEM]\nlanguage_path=\n"),
                                    QByteArray("[SYSTEM]\nlanguage_path=absent.ini\n")}) {
        ASSERT_TRUE(loadTheme(theme));
        EXPECT_TRUE(m_LanguageMap.isEmpty()) << theme.constData();
        EXPECT_EQ(SpecSetting::getMsg(QStringLiteral("Form.hello")), QStringLiteral("?"));
    }
}

TEST_F(StoreTest, LanguageAndPictureNamesStayInsideTheirFolders)
{
    // This file really exists, so an empty text below shows that its name was refused and not that
    // the file was absent.
    tree.writeFile(QStringLiteral("../outside.ini"), "[Form]\nhello=Outside\n");
    writeLanguage(QStringLiteral("language_a.ini"), "[Form]\nhello=Inside\n");
    // Four backslashes here are two in the theme file, and the ini reader makes them one, so
    // back.picture is a\b.png when the store sees it. The refused language file comes first in the
    // list to show what happens to the indexes after it.
    ASSERT_TRUE(
        loadTheme("[SYSTEM]\nlanguage_path=\"../outside.ini,language_a.ini\"\n"
                  "[Form]\nup.picture=../x.png\nsub.picture=a/b.png\nback.picture=a\\\\b.png\nok.picture=b.png\n"));
    SYSTEM_UI_LANGUAGE = 0;
    // The answer is empty and not "?" because language_a.ini supplies the key for index 1. If the
    // refused file were skipped instead of keeping its place, language_a.ini would move to index
    // 0.
    EXPECT_EQ(SpecSetting::getMsg(QStringLiteral("Form.hello")), QString()); // the refused file keeps its index
    SYSTEM_UI_LANGUAGE = 1;
    EXPECT_EQ(SpecSetting::getMsg(QStringLiteral("Form.hello")), QStringLiteral("Inside"));

    // A name with a slash or a backslash gives the bare folder, the same answer as an entry that
    // is not there. A plain file name is joined to the folder.
    const struct {
        const char *key;
        const char *path;
    } pictures[] = {{"Form/up", "../UIimage/"},
                    {"Form/sub", "../UIimage/"},
                    {"Form/back", "../UIimage/"},
                    {"Form/ok", "../UIimage/b.png"},
                    {"Form/none", "../UIimage/"}};
    for (const auto &p : pictures)
        EXPECT_EQ(SpecSetting::getPicture(QLatin1String(p.key)), QLatin1String(p.path)) << p.key;
}

TEST_F(StoreTest, RectanglesFromMissingPartialAndBrokenEntries)
{
    ASSERT_TRUE(loadTheme("[Form]\nfull.rect=\"10,20,300,40\"\npartial.rect=\"10,20\"\nbroken.rect=\"x,20,30,y\"\n"
                          "unquoted.rect=1,2,3,4\nspaced.rect=\"1, 2 ,3,4\"\nmoved.rect=\"0,0,100,50\"\n"));
    // Each of the four numbers is judged separately. "10,20" sets the position and leaves the
    // default size 5 by 5, while an item that is present but no number becomes 0, so "x,20,30,y"
    // gives 0, 20, 30, 0. The unquoted entry arrives as a string list and gives the whole default.
    // Spaces around a number do no harm.
    const struct {
        const char *key;
        QRect rect;
    } cases[] = {
        {"Form/full", QRect(10, 20, 300, 40)}, {"Form/missing", QRect(0, 0, 5, 5)},
        {"Form/partial", QRect(10, 20, 5, 5)}, {"Form/broken", QRect(0, 20, 30, 0)},
        {"Form/unquoted", QRect(0, 0, 5, 5)},  {"Form/spaced", QRect(1, 2, 3, 4)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpecSetting::getRect(QLatin1String(c.key)), c.rect) << c.key;
    // The offset moves the position and leaves the size alone: 100 by 50 stays 100 by 50, and a
    // missing entry keeps its default 5 by 5.
    EXPECT_EQ(SpecSetting::getRect_offset(QStringLiteral("Form/moved"), 200, 10), QRect(200, 10, 100, 50));
    EXPECT_EQ(SpecSetting::getRect_offset(QStringLiteral("Form/missing"), 5, 5), QRect(5, 5, 5, 5));
}

TEST_F(StoreTest, FontsBySuffixWithTheirFallbacks)
{
    // A font key is the requested name, an underscore and the language's suffix, and its value is
    // the point size with an optional weight. The pair needs quotes to reach the store as one
    // string.
    const QByteArray theme = "[SYSTEM]\nlanguage_suffix=\"en,cn\"\nfontFamily_en=FamilyEn\nfontFamily_cn=FamilyCn\n"
                             "[General]\ntextsize4_en=\"30,75\"\n"
                             "[Form]\ntextsize1_en=24\ntextsize1_cn=\"20,63\"\ntextsize2_en=\"x,75\"\n";
    ASSERT_TRUE(loadTheme(theme));
    // A size alone, such as 24, gets weight 50, while a missing entry gets 18 and 40. In "x,75"
    // the bad size also discards the 75, which leaves 18 and 50. The key textsize4 has no group
    // and is therefore found under [General].
    const struct {
        int language;
        const char *key;
        const char *family;
        int size;
        int weight;
    } cases[] = {
        {0, "Form/textsize1", "FamilyEn", 24, 50}, {1, "Form/textsize1", "FamilyCn", 20, 63},
        {0, "Form/textsize9", "FamilyEn", 18, 40}, {0, "Form/textsize2", "FamilyEn", 18, 50},
        {0, "textsize4", "FamilyEn", 30, 75},      {2, "Form/textsize1", "FamilyCn", 20, 63}, // no suffix item: "cn"
    };
    for (const auto &c : cases) {
        SYSTEM_UI_LANGUAGE = c.language;
        const QFont font = SpecSetting::getFont(QLatin1String(c.key));
        EXPECT_EQ(font.family(), QLatin1String(c.family)) << c.key << " " << c.language;
        EXPECT_EQ(font.pointSize(), c.size) << c.key << " " << c.language;
        EXPECT_EQ(font.weight(), c.weight) << c.key << " " << c.language;
        EXPECT_FALSE(font.italic());
    }

    // Without a suffix list language 0 has the empty suffix.
    ASSERT_TRUE(loadTheme("[Form]\ntextsize1_=\"22,50\"\n"));
    SYSTEM_UI_LANGUAGE = 0;
    // The key looked up is textsize1_ with nothing after the underscore, which is how the entry is
    // spelled in this theme.
    EXPECT_EQ(SpecSetting::getFont(QStringLiteral("Form/textsize1")).pointSize(), 22);
}

TEST_F(StoreTest, NumbersAndSystemEntries)
{
    // The key heigth must stay spelled this way, since it is the entry that getMainHeigth is
    // expected to read.
    ASSERT_TRUE(loadTheme("[SYSTEM]\nwidth=1280\nheigth=800\nbackGround=\"#102030\"\niconSize=280\n"
                          "[Form]\niRowCount=7\niEmpty=\niText=abc\n[ChargeBattery]\nx1=12.5\n"));
    EXPECT_EQ(SpecSetting::getMainWidth(), 1280);
    EXPECT_EQ(SpecSetting::getMainHeigth(), 800);
    EXPECT_EQ(SpecSetting::getMainBackground(), QStringLiteral("#102030"));
    EXPECT_EQ(SpecSetting::getMaxNumSize(QStringLiteral("SYSTEM/iconSize")), 280);
    EXPECT_EQ(SpecSetting::getMaxNumSize(QStringLiteral("Form/iRowCount")), 7);
    EXPECT_EQ(SpecSetting::getMaxNumSize(QStringLiteral("Form/iEmpty")), 0);
    // Text that is no number gives 0, just as an empty entry does, so a caller cannot tell the two
    // apart from a real 0.
    EXPECT_EQ(SpecSetting::getMaxNumSize(QStringLiteral("Form/iText")), 0);
    EXPECT_DOUBLE_EQ(SpecSetting::getPointNum(QStringLiteral("ChargeBattery/x1")), 12.5);
    EXPECT_DOUBLE_EQ(SpecSetting::getPointNum(QStringLiteral("ChargeBattery/y1")), 0.0);
    // Spaces and line feeds are removed while the commas stay, so the result can be split into
    // clean items.
    EXPECT_EQ(SpecSetting::get_string(QStringLiteral(" a, b\n,c ")), QStringLiteral("a,b,c"));
}

TEST_F(StoreTest, GunLabels)
{
    ASSERT_TRUE(loadTheme("[SYSTEM]\ngun_name=\"A,B\"\n"));
    // Guns count from 1, so gun 2 reads the second name. Gun 3 lies just past the two names and
    // gets an empty label, while 0, -4 and 13 get the first one. The change between these two
    // answers therefore comes after 3 and no later than 13.
    const struct {
        int gun;
        const char *label;
    } cases[] = {{0, "A"}, {1, "A"}, {2, "B"}, {3, ""}, {-4, "A"}, {13, "A"}};
    for (const auto &c : cases)
        EXPECT_EQ(SpecSetting::GunIndexToCharacter(c.gun), QLatin1String(c.label)) << c.gun;
    EXPECT_EQ(SpecSetting::getGunName(), QStringLiteral("A,B"));
}

TEST_F(StoreTest, MaintenanceDaysCountFromTheInjectedDate)
{
    const QDateTime now(QDate(2024, 3, 15), QTime(10, 0));
    DayClock day(now);
    // setClock hands back the clock it replaces. It is kept because day lives on this test's stack
    // and must not stay installed after the test returns.
    tcu::Clock *previous = tcu::setClock(&day);
    // The days left are the period minus the days since the date: 90 - 10 = 80. After 100 days the
    // result stops at 0, and a date 5 days ahead gives 95, more than the period. A date that
    // cannot be read, such as month 13, gives the full period, and a negative period gives 0.
    const struct {
        QString date;
        int period;
        int left;
    } cases[] = {
        {now.date().addDays(-10).toString(QStringLiteral("yyyyMMdd")), 90, 80},
        {now.date().addDays(-100).toString(QStringLiteral("yyyyMMdd")), 90, 0},
        {now.date().addDays(5).toString(QStringLiteral("yyyyMMdd")), 90, 95},
        {QStringLiteral("20241345"), 90, 90},
        {QString(), 30, 30},
        {QStringLiteral("garbage"), -5, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpecSetting::GetMaintenanceDays(c.date, c.period), c.left) << qPrintable(c.date);
    // The checks above use EXPECT, which does not leave the test on a failure, so this restore is
    // still reached.
    tcu::setClock(previous);
}

TEST_F(StoreTest, ReloadReplacesTheThemeAndTheTexts)
{
    writeLanguage(QStringLiteral("language_a.ini"), "[Form]\nhello=One\n");
    ASSERT_TRUE(loadTheme("[SYSTEM]\nlanguage_path=language_a.ini\n"));
    EXPECT_EQ(SpecSetting::getMsg(QStringLiteral("Form.hello")), QStringLiteral("One"));
    writeLanguage(QStringLiteral("language_bb.ini"), "[Form]\nother=Two\n");
    ASSERT_TRUE(loadTheme("[SYSTEM]\nlanguage_path=language_bb.ini\n"));
    // The key must be gone with the old theme. Had the new texts been merged into the old map, the
    // answer would still be "One".
    EXPECT_EQ(SpecSetting::getMsg(QStringLiteral("Form.hello")), QStringLiteral("?"));
    EXPECT_EQ(SpecSetting::getMsg(QStringLiteral("Form.other")), QStringLiteral("Two"));
}
