// The factory form's media page on a real parameter file and real folders:
// the three entries, the play mode, the defaults written at construction,
// and the picture import from a temporary memory card.
#include "FactoryFixture.h"

#include "ScreensaverPictures.h"
#include "board/BoardPaths.h"

#include <QDir>
#include <QFile>
#include <QRadioButton>

// Runs the factory form's media page against a parameter file and picture folders rebuilt for each
// test. A test prepares the file, the card folder and any old pictures first, then opens the form,
// because the form reads the file and writes missing keys while it is built. Entries and the radio
// are judged by what the label, the file and the global record hold afterwards. Imports go through
// one tap helper and are judged by the contents of the picture folder, the contents of its backup
// and the exact list of messages. catchMessages() has to come before that helper, which clears the
// message list.
class FactoryMedia : public FactoryFormTest {
protected:
    void SetUp() override
    {
        FactoryFormTest::SetUp();
        // Replacing the section header with itself plus three lines puts those keys inside [SYS].
        // The playback keys go at the end under a header of their own, so they cannot fall into
        // whichever section kParams ends with.
        writeParams(QByteArray(kParams).replace("[SYS]\n", "[SYS]\nScreensaver_second=120\nScreenchange_second=5\n"
                                                           "pic_Initial=ZUL_VA\n")
                    + "[Ad_Playback]\nad_PlayMode=1\nvideo_Initial=CLIP\nvideo_AudioVal=60\n");
        // Both folders must be gone at the start: one test expects that no backup folder appears,
        // and a picture left from an earlier test would show up in the exact folder comparisons.
        QDir(QStringLiteral("../UIsaver")).removeRecursively();
        QDir(QStringLiteral("../UIsaver_bak")).removeRecursively();
    }
    void TearDown() override
    {
        // The forced copy failure is set through a free function, not a member of the fixture, so
        // without this reset it would reach into the next test.
        saverpics::setFailCopiesIntoForTest(QString());
        FactoryFormTest::TearDown();
    }

    // A failed ASSERT here returns from this helper only; the calling test still runs on and fails
    // later at its own checks.
    static void put(const QString &folder, const QString &name, const QByteArray &content)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // name -> content of the visible files of a folder (subfolders as "name/").
    static QMap<QString, QByteArray> contents(const QString &folder)
    {
        // The map is sorted by name, so comparisons do not depend on listing order. A folder that
        // does not exist gives an empty map, and a file that cannot be opened is left out.
        QMap<QString, QByteArray> m;
        // QDir::System also lists links whose target is gone, so a leftover link cannot hide from
        // a comparison. Hidden files stay out because QDir::Hidden is not asked for.
        for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            QFile f(fi.absoluteFilePath());
            if (fi.isDir())
                m.insert(fi.fileName() + QLatin1Char('/'), QByteArray());
            else if (f.open(QIODevice::ReadOnly))
                m.insert(fi.fileName(), f.readAll());
        }
        return m;
    }
    QString card() const { return board::path(QStringLiteral("/run/media/mmcblk1p1/CA_Picture")); }
    QString msg(const char *name) const { return SpecSetting::getMsg(QLatin1String(name)); }
    void import()
    {
        // Drops earlier messages, so that the list afterwards holds those of this import alone.
        messages->clear();
        QWidget *button = child<QWidget>("vlabAdvertisingPic");
        showPageOf(button);
        uitest::tap(button);
    }
    // Uses the prefix that SetUp() stores, so these names are the very ones a new import hands
    // out.
    void oldSet()
    {
        put(QStringLiteral("../UIsaver"), QStringLiteral("ZUL_VA1.png"), "old1");
        put(QStringLiteral("../UIsaver"), QStringLiteral("ZUL_VA2.png"), "old2");
    }
};

TEST_F(FactoryMedia, EntriesAreCheckedShownAndStored)
{
    struct Case {
        const char *label;
        const char *entry;
        const char *fileKey;
        const char *shown; // label text afterwards
        const char *stored; // file value afterwards
        const char *message; // refusal, or nullptr
    };
    // The rows run in order on one open form, so a refused entry expects the value the last
    // accepted row left: "x" for the change time still shows 7 from the row before. Change times 0
    // and 1 are not refused but raised to 2, without a message.
    const Case cases[] = {
        {"vlabChangetimeValue", "0", "Screenchange_second", "2", "2", nullptr},
        {"vlabChangetimeValue", "1", "Screenchange_second", "2", "2", nullptr},
        {"vlabChangetimeValue", "2", "Screenchange_second", "2", "2", nullptr},
        {"vlabChangetimeValue", "7", "Screenchange_second", "7", "7", nullptr},
        {"vlabChangetimeValue", "x", "Screenchange_second", "7", "7", "FactoryParameterForm.vMessage8"},
        {"vlabAdvertisingtimeValue", "5", "Screensaver_second", "5", "5", nullptr},
        {"vlabAdvertisingtimeValue", "x", "Screensaver_second", "5", "5", "FactoryParameterForm.vMessage2"},
        {"vlabAdvertisingtimeValue", "", "Screensaver_second", "5", "5", "FactoryParameterForm.vMessage2"},
        {"vlabInitialValue", "ad_pic", "pic_Initial", "ad_pic", "ad_pic", nullptr},
        {"vlabInitialValue", "ad1", "pic_Initial", "ad_pic", "ad_pic", "FactoryParameterForm.vMessage6"},
        {"vlabInitialValue", "a b", "pic_Initial", "ad_pic", "ad_pic", "FactoryParameterForm.vMessage6"},
        {"vlabInitialValue", "", "pic_Initial", "ad_pic", "ad_pic", "FactoryParameterForm.vMessage6"},
    };
    open();
    catchMessages();
    for (const Case &c : cases) {
        messages->clear();
        TouchLabel *label = child<TouchLabel>(c.label);
        enter(QLatin1String(c.label), QLatin1String(c.entry));
        const std::string what = std::string(c.label) + " <- '" + c.entry + "'";
        EXPECT_EQ(label->text(), QLatin1String(c.shown)) << what;
        EXPECT_EQ(stored(QStringLiteral("SYS"), QLatin1String(c.fileKey)), QLatin1String(c.stored)) << what;
        // Compares the whole list, so an accepted entry must give no message and a refused one
        // exactly one.
        EXPECT_EQ(*messages, c.message ? QStringList{msg(c.message)} : QStringList()) << what;
    }
    EXPECT_EQ(form->picturePrefix(), QStringLiteral("ad_pic"));
}

TEST_F(FactoryMedia, MissingKeysAreWrittenWithTheirDefaultsAtConstruction)
{
    // Overwrites the file from SetUp() with plain kParams, which takes away the six media keys
    // added there. This has to happen before open(), since construction fills them in.
    writeParams(kParams);
    // Starts the record at 1 so that the 0 expected below must come from the default and not from
    // a record that was zero anyway.
    g_SYS_pileparam[0].ad_PlayMode = 1;
    open();
    EXPECT_EQ(stored(QStringLiteral("SYS"), QStringLiteral("Screensaver_second")), QStringLiteral("0"));
    EXPECT_EQ(stored(QStringLiteral("SYS"), QStringLiteral("Screenchange_second")), QStringLiteral("4"));
    EXPECT_EQ(stored(QStringLiteral("SYS"), QStringLiteral("pic_Initial")), QStringLiteral("ZUL_VA"));
    EXPECT_EQ(stored(QStringLiteral("Ad_Playback"), QStringLiteral("ad_PlayMode")), QStringLiteral("0"));
    EXPECT_EQ(stored(QStringLiteral("Ad_Playback"), QStringLiteral("video_Initial")), QStringLiteral("ZUL_VI"));
    EXPECT_EQ(stored(QStringLiteral("Ad_Playback"), QStringLiteral("video_AudioVal")), QStringLiteral("80"));
    EXPECT_EQ(form->picturePrefix(), QStringLiteral("ZUL_VA"));
    EXPECT_EQ(shown("vlabInitialValue"), QStringLiteral("ZUL_VA"));
    EXPECT_EQ(shown("vlabChangetimeValue"), QStringLiteral("4"));
    EXPECT_EQ(g_SYS_pileparam[0].ad_PlayMode, 0);
    EXPECT_EQ(g_SYS_pileparam[0].video_Initial, QStringLiteral("ZUL_VI"));
    EXPECT_TRUE(child<QRadioButton>("vlabPlayMode0")->isChecked());
}

TEST_F(FactoryMedia, PresentKeysAreKeptAndOnlyThePictureModeIsStoredByTheRadio)
{
    open();
    EXPECT_EQ(shown("vlabAdvertisingtimeValue"), QStringLiteral("120"));
    EXPECT_EQ(shown("vlabChangetimeValue"), QStringLiteral("5"));
    EXPECT_EQ(g_SYS_pileparam[0].ad_PlayMode, 1);
    EXPECT_EQ(g_SYS_pileparam[0].video_Initial, QStringLiteral("CLIP"));
    auto *radio = child<QRadioButton>("vlabPlayMode0");
    EXPECT_FALSE(radio->isChecked());
    // setChecked() emits toggled() but not clicked(), so the mode is stored on the change of
    // state, with no tap needed.
    radio->setChecked(true);
    EXPECT_EQ(stored(QStringLiteral("Ad_Playback"), QStringLiteral("ad_PlayMode")), QStringLiteral("0"));
    EXPECT_EQ(g_SYS_pileparam[0].ad_PlayMode, 0);
}

TEST_F(FactoryMedia, ImportNumbersTheCardsPicturesAndKeepsTheOldSet)
{
    oldSet();
    put(card(), QStringLiteral("a.png"), "A");
    put(card(), QStringLiteral("B.jpg"), "B");
    put(card(), QStringLiteral("c.txt"), "C");
    open();
    catchMessages();
    import();
    // Numbers follow the names without regard to case: a.png gets 1 and B.jpg gets 2, though "B"
    // sorts before "a" by character code. Each picture keeps its own suffix. c.txt is copied under
    // its own name and uses up no number.
    const QMap<QString, QByteArray> want{{"ZUL_VA1.png", "A"}, {"ZUL_VA2.jpg", "B"}, {"c.txt", "C"}};
    EXPECT_EQ(contents(QStringLiteral("../UIsaver")), want);
    // The backup holds the set as it was before the import; the old ZUL_VA2.png must no longer be
    // in the live folder beside the new ZUL_VA2.jpg.
    const QMap<QString, QByteArray> backup{{"ZUL_VA1.png", "old1"}, {"ZUL_VA2.png", "old2"}};
    EXPECT_EQ(contents(QStringLiteral("../UIsaver_bak")), backup);
    EXPECT_EQ(*messages, QStringList{msg("FactoryParameterForm.vMessage3")});
}

TEST_F(FactoryMedia, APictureMayTakeTheNameAnotherOneHolds)
{
    put(card(), QStringLiteral("a.jpg"), "a");
    put(card(), QStringLiteral("ZUL_VA1.jpg"), "first");
    open();
    catchMessages();
    import();
    // a.jpg sorts first and is due the name ZUL_VA1.jpg, which the second picture still holds. The
    // contents prove that neither overwrote the other: "a" is now number 1 and "first" has moved
    // to number 2.
    const QMap<QString, QByteArray> want{{"ZUL_VA1.jpg", "a"}, {"ZUL_VA2.jpg", "first"}};
    EXPECT_EQ(contents(QStringLiteral("../UIsaver")), want);
    EXPECT_EQ(*messages, QStringList{msg("FactoryParameterForm.vMessage3")});
}

TEST_F(FactoryMedia, AFailedBackupKeepsTheCurrentPictures)
{
    oldSet();
    put(card(), QStringLiteral("new.png"), "N");
    saverpics::setFailCopiesIntoForTest(QDir(QStringLiteral("../UIsaver_bak")).absolutePath());
    open();
    catchMessages();
    import();
    EXPECT_EQ(*messages, QStringList{msg("FactoryParameterForm.vMessage4")});
    // The backup comes before the live folder is touched, so when it fails the old pictures remain
    // and new.png has not arrived.
    const QMap<QString, QByteArray> kept{{"ZUL_VA1.png", "old1"}, {"ZUL_VA2.png", "old2"}};
    EXPECT_EQ(contents(QStringLiteral("../UIsaver")), kept);
}

TEST_F(FactoryMedia, AFailedCopyFromTheCardIsReported)
{
    put(card(), QStringLiteral("new.png"), "N");
    // With no old set there is nothing to back up, so the failure can only strike the copy from
    // the card. It gives the same message as a failed backup, and no vMessage3 after it.
    saverpics::setFailCopiesIntoForTest(QDir(QStringLiteral("../UIsaver")).absolutePath());
    open();
    catchMessages();
    import();
    EXPECT_EQ(*messages, QStringList{msg("FactoryParameterForm.vMessage4")});
}

TEST_F(FactoryMedia, LinksOnTheCardOrInTheFolderAreNotFollowed)
{
    const QString outside = tree.path(QStringLiteral("../outside"));
    put(outside, QStringLiteral("secret.png"), "S");
    put(card(), QStringLiteral("a.png"), "A");
    ASSERT_TRUE(QFile::link(outside, card() + QStringLiteral("/pics")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.png"), card() + QStringLiteral("/b.png")));
    // A link left in the screensaver folder: removed itself, its target kept.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("../UIsaver")));
    ASSERT_TRUE(QFile::link(outside, QStringLiteral("../UIsaver/more")));
    open();
    catchMessages();
    import();
    // The single entry shows that neither link on the card was copied or numbered, and that the
    // link "more" is gone, since contents() would list it as "more/".
    const QMap<QString, QByteArray> want{{"ZUL_VA1.png", "A"}};
    EXPECT_EQ(contents(QStringLiteral("../UIsaver")), want);
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/secret.png")));
    EXPECT_EQ(*messages, QStringList{msg("FactoryParameterForm.vMessage3")});
}

TEST_F(FactoryMedia, WithoutTheCardFolderNothingChanges)
{
    oldSet();
    open();
    catchMessages();
    import();
    // The card folder is looked for before anything else is done, so the old set stays in place
    // and not even a backup folder is made.
    EXPECT_EQ(*messages, QStringList{msg("ChargeRecordForm.vMessage3")});
    EXPECT_EQ(contents(QStringLiteral("../UIsaver")).size(), 2);
    EXPECT_FALSE(QDir(QStringLiteral("../UIsaver_bak")).exists());
}

TEST_F(FactoryMedia, AnEmptyCardLeavesAnEmptyFolderAndSaysSo)
{
    oldSet();
    // A card folder that exists but is empty counts as an import, unlike a missing one.
    ASSERT_TRUE(QDir().mkpath(card()));
    open();
    catchMessages();
    import();
    EXPECT_TRUE(contents(QStringLiteral("../UIsaver")).isEmpty());
    EXPECT_EQ(contents(QStringLiteral("../UIsaver_bak")).size(), 2);
    // The order matters: the notice about the empty card comes first, then the same closing
    // message as after an import with pictures.
    EXPECT_EQ(*messages, QStringList({msg("FactoryParameterForm.vMessage5"), msg("FactoryParameterForm.vMessage3")}));
}
