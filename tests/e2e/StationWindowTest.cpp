// The station's window on a real X display (Xvfb), laid out as scripts/run
// lays it out, with the module peer of two guns: the window fills the
// 1280 x 800 screen with the header and both tiles, the theme check finds
// every key, a screenshot of the display is written into the build folder
// for each language, and SIGTERM still ends the process cleanly. A charging
// gun's glow never paints over a dialog above the home page.
#include "CentralSystem.h"
#include "Eventually.h"
#include "ModuleModel.h"
#include "PeerProcess.h"
#include "StationProcess.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QSet>
#include <QSettings>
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
        if (!m_server.start(QStringLiteral("Xvfb"),
                            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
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

    // A finger on the display at (x, y): pressed and lifted through XTEST.
    bool tap(int x, int y) const
    {
        static const char *const script =
            "import ctypes, sys, time\n"
            "x11 = ctypes.CDLL('libX11.so.6'); xt = ctypes.CDLL('libXtst.so.6')\n"
            "x11.XOpenDisplay.restype = ctypes.c_void_p\n"
            "x11.XFlush.argtypes = [ctypes.c_void_p]; x11.XCloseDisplay.argtypes = [ctypes.c_void_p]\n"
            "xt.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, "
            "ctypes.c_ulong]\n"
            "xt.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]\n"
            "d = x11.XOpenDisplay(None)\n"
            "if not d: sys.exit(1)\n"
            "xt.XTestFakeMotionEvent(d, -1, int(sys.argv[1]), int(sys.argv[2]), 0); x11.XFlush(d); time.sleep(0.1)\n"
            "xt.XTestFakeButtonEvent(d, 1, 1, 0); x11.XFlush(d); time.sleep(0.1)\n"
            "xt.XTestFakeButtonEvent(d, 1, 0, 0); x11.XFlush(d); x11.XCloseDisplay(d)\n";
        testsupport::PeerProcess finger;
        if (!finger.start(QStringLiteral("python3"),
                          {QStringLiteral("-c"), QLatin1String(script), QString::number(x), QString::number(y)},
                          {QStringLiteral("DISPLAY=") + m_display}))
            return false;
        const int status = finger.waitExit(10000);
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

// Pixels of a glow or a gun picture: clearly green.
int greenPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > c.red() + 50 && c.green() > c.blue() + 30)
                ++count;
        }
    return count;
}

int pixelsOf(const QImage &image, const QRect &area, QRgb colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff) ? 1 : 0;
    return count;
}

QRect themeRect(const e2e::StationProcess &station, const QString &group, const QString &key)
{
    QSettings theme(station.tree().path(QStringLiteral("../setting/config_system.ini")), QSettings::IniFormat);
    const QStringList v = theme.value(group + QLatin1Char('/') + key).toString().split(QLatin1Char(','));
    return v.size() == 4 ? QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()) : QRect();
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
        EXPECT_TRUE(
            station.console().contains("theme check: window 0,0 1280x800, header shown, 2 tiles, no missing key"))
            << station.consoleTail();
        ASSERT_TRUE(module.connectTo(moduleDc, 20000)) << station.consoleTail();
        const QString path = dir + QStringLiteral("/station_%1.png").arg(QLatin1String(l.suffix));
        // The first paint is on the display once it shows more than a plain background.
        EXPECT_TRUE(testsupport::eventually([&] { return display.capture(path) && distinctColours(QImage(path)) > 50; },
                                            20000, 200))
            << station.consoleTail();
        // The header clock's timer runs on real time: its first second, so the shot shows the clock.
        QThread::msleep(1100);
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

TEST(StationWindow, AChargingGunsGlowNeverPaintsOverADialog)
{
    std::signal(SIGPIPE, SIG_IGN);
    VirtualDisplay display;
    const QString name = display.start();
    ASSERT_FALSE(name.isEmpty()) << "Xvfb did not start";
    const QString dir = QStringLiteral(TCU_BUILD_DIR "/screenshots/station");
    ASSERT_TRUE(QDir().mkpath(dir));

    e2e::CentralSystem cs;
    const quint16 csPort = e2e::freePort();
    const QString why = cs.start(csPort);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    ASSERT_TRUE(cs.reply(QStringLiteral("StartTransaction"),
                         QJsonObject{{QStringLiteral("transactionId"), 7},
                                     {QStringLiteral("idTagInfo"),
                                      QJsonObject{{QStringLiteral("status"), QStringLiteral("Accepted")}}}}));
    e2e::StationProcess station;
    ASSERT_TRUE(station.layOutDefaults());
    ASSERT_TRUE(station.pointAt(QByteArray::number(csPort)));
    station.setDisplay(name);
    testsupport::ModuleModel module{2};
    const quint16 moduleDc = e2e::freePort();
    ASSERT_TRUE(station.start(moduleDc, e2e::freePort()));
    ASSERT_TRUE(station.waitForConsole("event loop running", 30000)) << station.consoleTail();
    ASSERT_TRUE(module.connectTo(moduleDc, 20000)) << station.consoleTail();
    auto context = [&] { return cs.transcript(30) + "\n" + station.consoleTail(30); };
    auto statusOf = [](int connector, const char *status) {
        return [connector, status](const QJsonObject &p) {
            return p.value(QStringLiteral("connectorId")).toInt(-1) == connector
                   && p.value(QStringLiteral("status")).toString() == QLatin1String(status);
        };
    };
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 30000, 0, statusOf(1, "Available")).isEmpty())
        << context();

    // Gun 1 charges.
    module.plug(1, true);
    const int beforeStart = cs.lineCount();
    QString callWhy;
    const QJsonObject started =
        cs.call(QStringLiteral("RemoteStartTransaction"),
                QJsonObject{{QStringLiteral("connectorId"), 1}, {QStringLiteral("idTag"), QStringLiteral("GLOW-TAG")}},
                15000, &callWhy);
    ASSERT_EQ(started.value(QStringLiteral("status")).toString(), QStringLiteral("Accepted")) << context();
    ASSERT_FALSE(
        cs.waitCall(QStringLiteral("StatusNotification"), 30000, beforeStart, statusOf(1, "Charging")).isEmpty())
        << context();

    // The settings prompt opens over gun 1's tile: the glow stays under it.
    const QRect gear = themeRect(station, QStringLiteral("UHeaderForm"), QStringLiteral("MBtnSetCVD.rect"));
    const QRect prompt = themeRect(station, QStringLiteral("UHeaderForm"), QStringLiteral("pAccountForm.rect"));
    ASSERT_TRUE(gear.isValid() && prompt.isValid());
    const QString plainShot = dir + QStringLiteral("/charging_before_prompt.png");
    ASSERT_TRUE(display.capture(plainShot));
    const QImage plain(plainShot);
    const QRect promptInside = prompt.adjusted(4, 4, -5, -5);
    auto changed = [&](const QImage &image) {
        int count = 0;
        for (int y = promptInside.top(); y <= promptInside.bottom(); y += 2)
            for (int x = promptInside.left(); x <= promptInside.right(); x += 2)
                count += image.pixel(x, y) != plain.pixel(x, y) ? 1 : 0;
        return count * 4 > promptInside.width() * promptInside.height() / 2;
    };
    ASSERT_TRUE(display.tap(gear.center().x(), gear.center().y()));
    // Shots spread over the glow's 2 s pulse: none may show it over the prompt.
    for (int shot = 0; shot < 6; ++shot) {
        QThread::msleep(400);
        const QString path = dir + QStringLiteral("/charging_settings_prompt_%1.png").arg(shot);
        ASSERT_TRUE(display.capture(path));
        const QImage image(path);
        ASSERT_EQ(image.size(), QSize(1280, 800));
        if (shot > 0) {
            EXPECT_TRUE(changed(image)) << "the prompt did not open: " << path.toStdString();
        }
        EXPECT_EQ(greenPixels(image, promptInside), 0)
            << "glow or gun picture over the prompt in " << path.toStdString();
    }

    // A card at the pile with no gun named: its dialog opens over the home page.
    const QRect dialog =
        themeRect(station, QStringLiteral("DispalyVardNoForm"), QStringLiteral("DispalyVardNoForm.rect"));
    ASSERT_TRUE(dialog.isValid());
    // Inside the dialog's border, away from its top line.
    const QRect inside = dialog.adjusted(0, 8, -1, -1);
    const QRgb frame = qRgb(0x1b, 0x26, 0x36);
    auto isOpen = [&](const QImage &image) {
        return image.size() == QSize(1280, 800)
               && pixelsOf(image, inside, frame) > inside.width() * inside.height() / 2;
    };
    ASSERT_TRUE(module.presentCard(0, "E2004712345678AB"));
    const QString probe = dir + QStringLiteral("/charging_card_dialog_probe.png");
    ASSERT_TRUE(testsupport::eventually([&] { return display.capture(probe) && isOpen(QImage(probe)); }, 20000, 200))
        << "the card dialog did not open\n"
        << station.consoleTail();

    // The glow pulses every 2 s: shots over more than one pulse.
    for (int shot = 0; shot < 6; ++shot) {
        QThread::msleep(400); // real time, across the pulse
        const QString path = dir + QStringLiteral("/charging_card_dialog_%1.png").arg(shot);
        ASSERT_TRUE(display.capture(path));
        const QImage image(path);
        ASSERT_TRUE(isOpen(image)) << "the card dialog did not stay open: " << path.toStdString();
        EXPECT_EQ(greenPixels(image, inside), 0) << "glow or gun picture over the dialog in " << path.toStdString();
    }

    const int status = station.stop();
    ASSERT_TRUE(WIFEXITED(status)) << station.consoleTail();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    module.stop();
    cs.stop();
}
