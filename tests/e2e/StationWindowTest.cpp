// The station's window on a real X display (Xvfb), laid out as scripts/run
// lays it out, with the module peer of two guns: the window fills the
// 1280 x 800 screen with the header and both tiles, the theme check finds
// every key, a screenshot of the display is written into the build folder
// for each language, and SIGTERM still ends the process cleanly.
#include "ModuleModel.h"
#include "PeerProcess.h"
#include "StationProcess.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

// A virtual X server on a display number it picks itself.
class VirtualDisplay {
public:
    QString start()
    {
        if (!m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                     QStringLiteral("-screen"), QStringLiteral("0"),
                                                     QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                                     QStringLiteral("tcp")}))
            return QString();
        const int line = m_server.waitForLine([](const QByteArray &l) { return !l.trimmed().isEmpty(); }, 10000);
        if (line < 0)
            return QString();
        m_display = QStringLiteral(":") + QString::fromLatin1(m_server.lines().at(line).trimmed());
        return m_display;
    }
    // The whole display as a PNG file.
    bool capture(const QString &path) const
    {
        testsupport::PeerProcess shot;
        if (!shot.start(QStringLiteral("scrot"), {QStringLiteral("--overwrite"), path},
                        {QStringLiteral("DISPLAY=") + m_display}))
            return false;
        const int status = shot.waitExit(20000);
        return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    testsupport::PeerProcess m_server;
    QString m_display;
};

// The station's parameter file with [SYS] language set.
bool setLanguage(const e2e::StationProcess &station, int language)
{
    const QString rel = QStringLiteral("../setting/sys_param_DC.ini");
    QByteArray text = station.tree().readFile(rel);
    const int at = text.indexOf("[SYS]\n");
    if (at < 0)
        return false;
    text.insert(at + 6, "language=" + QByteArray::number(language) + "\n");
    return station.tree().writeFile(rel, text);
}

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

} // namespace

TEST(StationWindow, ShowsTheHomeScreenOnTheDisplayInEachLanguage)
{
    std::signal(SIGPIPE, SIG_IGN);
    VirtualDisplay display;
    const QString name = display.start();
    ASSERT_FALSE(name.isEmpty()) << "Xvfb did not start";
    const QString dir = QStringLiteral(TCU_BUILD_DIR "/screenshots/station");
    ASSERT_TRUE(QDir().mkpath(dir));

    struct Language {
        int index;
        const char *suffix;
    };
    for (const Language l : {Language{0, "en"}, Language{1, "cn"}}) {
        SCOPED_TRACE(l.suffix);
        e2e::StationProcess station;
        ASSERT_TRUE(station.layOutDefaults());
        ASSERT_TRUE(setLanguage(station, l.index));
        station.setDisplay(name);
        station.addEnvironment("TCU_THEME_CHECK=1");
        testsupport::ModuleModel module{2};
        const quint16 moduleDc = e2e::freePort();
        ASSERT_TRUE(station.start(moduleDc, e2e::freePort()));
        ASSERT_TRUE(station.waitForConsole("event loop running", 30000)) << station.consoleTail();
        EXPECT_TRUE(station.console().contains(
            "theme check: window 0,0 1280x800, header shown, 2 tiles, no missing key"))
            << station.consoleTail();
        ASSERT_TRUE(module.connectTo(moduleDc, 20000)) << station.consoleTail();
        // Long enough for the first paint and the header clock's first second.
        QThread::msleep(1500);

        const QString path = dir + QStringLiteral("/station_%1.png").arg(QLatin1String(l.suffix));
        ASSERT_TRUE(display.capture(path));
        const QImage shot(path);
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size(), QSize(1280, 800));
        EXPECT_GT(distinctColours(shot), 50) << "the display shows more than a plain background";

        const int status = station.stop();
        ASSERT_TRUE(WIFEXITED(status)) << station.consoleTail();
        EXPECT_EQ(WEXITSTATUS(status), 0);
        module.stop();
    }
}
