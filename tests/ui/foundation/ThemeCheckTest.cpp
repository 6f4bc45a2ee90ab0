// The check mode of the store, the screen check and the screenshot tool that
// the screen tests use, and the default theme put together as screens.
#include "SampleScreens.h"
#include "ScreenCheck.h"
#include "StoreFixture.h"
#include "ThemeTree.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>

namespace {

// A screen that reads one rect, text, font and picture of each kind twice:
// once an entry the theme has and once one it lacks.
std::unique_ptr<QWidget> probeScreen()
{
    auto screen = std::make_unique<QWidget>();
    screen->setGeometry(0, 0, 400, 300);
    // The first name has a rect entry in the test's theme and the second has none, so one of the
    // two lookups falls back to the default.
    for (const char *name : {"title", "missingRect"}) {
        auto *l = new QLabel(screen.get());
        l->setGeometry(SpecSetting::getRect(QStringLiteral("ProbeForm/%1").arg(QLatin1String(name))));
    }
    auto *text = new QLabel(screen.get());
    text->setText(SpecSetting::getMsg(QStringLiteral("ProbeForm.title"))
                  + SpecSetting::getMsg(QStringLiteral("ProbeForm.missingText")));
    text->setFont(SpecSetting::getFont(QStringLiteral("ProbeForm/textsize1")));
    // The second font replaces the first on the label. That does not matter, because the check
    // concerns the lookup and not the result on screen.
    text->setFont(SpecSetting::getFont(QStringLiteral("ProbeForm/textsize2")));
    // The path is used as the label's text and the label loads no image. A missing picture must
    // therefore be noticed inside getPicture.
    for (const char *name : {"logo", "missingPic"})
        new QLabel(SpecSetting::getPicture(QStringLiteral("ProbeForm/%1").arg(QLatin1String(name))), screen.get());
    return screen;
}

class ThemeCheckTest : public StoreTest {};

} // namespace

TEST_F(ThemeCheckTest, CheckModeReportsExactlyTheKeysAnsweredWithDefaults)
{
    QImage logo(8, 8, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    // A real image is needed, since check mode also reports a file that exists but cannot be
    // loaded.
    ASSERT_TRUE(logo.save(tree.path(QStringLiteral("../UIimage/logo.png"))));
    writeLanguage(QStringLiteral("language_a.ini"), "[ProbeForm]\ntitle=Title\n");
    // missingPic does have an entry, but its file gone.png is never written. This covers a picture
    // that is named and still absent.
    ASSERT_TRUE(loadTheme("[SYSTEM]\nlanguage_path=language_a.ini\nlanguage_suffix=en\nfontFamily_en=DejaVu Sans\n"
                          "[ProbeForm]\ntitle.rect=\"0,0,100,20\"\ntextsize1_en=\"20,50\"\nlogo.picture=logo.png\n"
                          "missingPic.picture=gone.png\n"));

    // checkScreen is given the function and not a finished widget, because the lookups happen
    // while the screen is built and have to fall into check mode.
    const uitest::ScreenFindings f = uitest::checkScreen(probeScreen);
    // The comparison is exact, so an entry the theme has would fail the test if it were reported.
    // The order matters too: font, picture, rect, text. A font is reported under its full key with
    // the language suffix, which is the key to add to the theme.
    EXPECT_EQ(
        f.missing,
        QStringList({QStringLiteral("font: ProbeForm/textsize2_en"), QStringLiteral("picture: ProbeForm/missingPic"),
                     QStringLiteral("rect: ProbeForm/missingRect"), QStringLiteral("text: ProbeForm.missingText")}));
    EXPECT_FALSE(SpecSetting::checking());
    // Outside check mode nothing is recorded.
    SpecSetting::getRect(QStringLiteral("ProbeForm/other"));
    EXPECT_TRUE(SpecSetting::checkFindings().isEmpty());

    // A picture file that exists but does not load counts as missing too, and
    // so does a text the current language lacks while another has it.
    tree.writeFile(QStringLiteral("../UIimage/broken.png"), "not a picture");
    writeLanguage(QStringLiteral("language_b.ini"), "[ProbeForm]\nsecond=Zweite\n");
    ASSERT_TRUE(
        loadTheme("[SYSTEM]\nlanguage_path=\"language_a.ini,language_b.ini\"\n[ProbeForm]\nlogo.picture=broken.png\n"));
    SpecSetting::startCheck();
    SpecSetting::getPicture(QStringLiteral("ProbeForm/logo"));
    SpecSetting::getMsg(QStringLiteral("ProbeForm.second"));
    // stopCheck returns what was recorded since startCheck and ends the mode, so the lookups to be
    // judged must stand between the two calls.
    EXPECT_EQ(SpecSetting::stopCheck(),
              QStringList({QStringLiteral("picture: ProbeForm/logo"), QStringLiteral("text: ProbeForm.second")}));
}

TEST_F(ThemeCheckTest, ScreenCheckFindsWidgetsOutsideAndCutTexts)
{
    ASSERT_TRUE(uitest::loadDefaultTheme(tree));
    auto host = uitest::makeHost();
    auto *inside = new QLabel(QStringLiteral("fits"), host.get());
    inside->setGeometry(10, 10, 200, 40);
    auto *outside = new QLabel(QStringLiteral("x"), host.get());
    outside->setObjectName(QStringLiteral("wide"));
    // The right edge lies at 1200 + 200 = 1400, beyond the host.
    outside->setGeometry(1200, 10, 200, 40);
    auto *cut = new QLabel(QStringLiteral("A text far too long for its little label"), host.get());
    cut->setObjectName(QStringLiteral("small"));
    cut->setGeometry(10, 100, 60, 20);
    auto *hidden = new QLabel(QStringLiteral("hidden"), host.get());
    // Far outside as well, but hidden. The count of exactly one outside finding below shows that
    // hidden widgets are passed over.
    hidden->setGeometry(2000, 2000, 10, 10);
    hidden->hide();
    host->show();
    const uitest::ScreenFindings f = uitest::checkWidget(host.get());
    ASSERT_EQ(f.outside.size(), 1);
    EXPECT_TRUE(f.outside.first().contains(QLatin1String("wide"))) << qPrintable(f.outside.first());
    ASSERT_EQ(f.cut.size(), 1);
    EXPECT_TRUE(f.cut.first().contains(QLatin1String("small"))) << qPrintable(f.cut.first());

    auto tooBig = std::make_unique<QWidget>();
    tooBig->setGeometry(0, 0, 1300, 800);
    // The screen itself is measured too: this one has no children and is reported for its own
    // size.
    EXPECT_EQ(uitest::checkWidget(tooBig.get()).outside.size(), 1);
}

TEST_F(ThemeCheckTest, ScreenshotToolWritesOnePngPerStateAndLanguage)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    ASSERT_TRUE(uitest::loadDefaultTheme(tree));
    auto panel = [](const QString &text) {
        // The state is a function that builds a new panel at each call, so getMsg is asked again
        // in the language being shot. The text is captured by value because the parameter is gone
        // by the time the function runs.
        return [text]() -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<QWidget>();
            w->setGeometry(0, 0, 640, 360);
            auto *l = new QLabel(text + SpecSetting::getMsg(QStringLiteral("ConfirmMsgForm.pConfirmBtn")), w.get());
            l->setGeometry(20, 20, 600, 60);
            return w;
        };
    };
    const QList<uitest::ScreenState> states = {{QStringLiteral("first"), panel(QStringLiteral("1 "))},
                                               {QStringLiteral("second"), panel(QStringLiteral("2 "))}};
    const QString dir = uitest::screenshotDir() + QStringLiteral("/ToolTest");
    for (const char *f : {"first_en", "first_cn", "second_en", "second_cn"})
        QFile::remove(dir + QStringLiteral("/%1.png").arg(QLatin1String(f)));

    const QStringList written = uitest::shootScreens(QStringLiteral("ToolTest"), states);
    // Two states in two languages make four files, each named after its state and the language
    // suffix.
    ASSERT_EQ(written.size(), 4);
    for (const char *f : {"first_en", "first_cn", "second_en", "second_cn"}) {
        const QString file = dir + QStringLiteral("/%1.png").arg(QLatin1String(f));
        EXPECT_TRUE(written.contains(file)) << qPrintable(file);
        // The picture has the size of the panel, and a file that could not be read would give an
        // empty size and fail here.
        EXPECT_EQ(QImage(file).size(), QSize(640, 360)) << qPrintable(file);
    }
    // The two languages give two different pictures of the same state.
    EXPECT_NE(QImage(dir + QStringLiteral("/first_en.png")), QImage(dir + QStringLiteral("/first_cn.png")));
}

TEST_F(ThemeCheckTest, DefaultThemeScreensAreCompleteAndInside)
{
    ASSERT_TRUE(uitest::loadDefaultTheme(tree));
    const QList<uitest::ScreenState> states = sample::themeStates();
    uitest::expectScreensClean(QStringLiteral("DefaultTheme"), states);
    // Each state is shot once per language, hence twice the number of states. A state that could
    // not be written would make the list shorter.
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("DefaultTheme"), states).size(), states.size() * 2);
}
