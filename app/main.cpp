#include "startup/Shutdown.h"
#include "startup/Startup.h"

#include "CDb.h"
#include "DbConnection.h"
#include "DbMemory.h"
#include "SpecSetting.h"
#include "UHeaderForm.h"
#include "board/CommandRunner.h"
#include "mainwidget.h"
#include "records/Constants.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"
#include "runtime/SecurityEvents.h"

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

QApplication *globalApp = nullptr;

namespace {

// Each thread that allocates would otherwise get a malloc arena of its own
// (up to eight per core), most of it idle memory of a station with twenty
// threads; two arenas are plenty for its contention.
constexpr int kMallocArenas = 2;
// Blocks from this size on (the smart-charging working tables, 345 KB) are
// mapped on their own and given back when freed; a fixed threshold keeps
// glibc from raising it and parking them in an arena.
constexpr int kMallocMmapThreshold = 256 * 1024;
// Start-up frees much of what it allocated (decoded pictures, parsed settings,
// the threads' first passes); once it is over, the free pages go back, and
// the screen's thread lets go of the connections its start-up reads opened.
constexpr int kTrimAfterStartMs = 30000;

void reportThemeCheck(const mainwidget &window)
{
    const QStringList findings = SpecSetting::stopCheck();
    const int tiles = window.findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^btn\\d+$"))).size();
    const QRect r = window.geometry();
    std::printf("!!!---theme check: window %d,%d %dx%d, header %s, %d tiles, %s---!!!\n", r.x(), r.y(), r.width(),
                r.height(), window.pUHeaderForm && window.pUHeaderForm->isVisible() ? "shown" : "missing", tiles,
                findings.isEmpty() ? "no missing key" : qPrintable(findings.join(QStringLiteral("; "))));
    std::fflush(stdout);
}

} // namespace
mainwidget *globalMainwidget = nullptr;

int main(int argc, char *argv[])
{
    mallopt(M_ARENA_MAX, kMallocArenas); // before any other thread starts
    mallopt(M_MMAP_THRESHOLD, kMallocMmapThreshold);
    limitSqliteMemory(); // before the first connection
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    // The modem reset script must be runnable; nobody else needs to write it.
    board::run(QStringLiteral("chmod"), {QStringLiteral("755"), QStringLiteral("ec20_rs.sh")});
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    globalApp = &app;
    std::signal(SIGPIPE, SIG_IGN);
    closeHttpRemoteCtrl();
    // What start-up finds (a damaged database) waits for the client's sender.
    tcu::holdSecurityEventsUntilSender();
    CDb::initAllDb();
    g_SYS_pileparam[0].simInfoRead = 0;
    CUtil::setThreadSync(false);
    Kestro_man();
    CUtil::setThreadSync(true);
    loadIniSettings();
    registerScreens();

    // TCU_THEME_CHECK: report the theme entries the window lacks (checking a theme).
    const bool themeCheck = qEnvironmentVariableIsSet("TCU_THEME_CHECK");
    if (themeCheck)
        SpecSetting::startCheck();
    // Built after the theme; its SIM read releases the network thread.
    mainwidget window(QStringLiteral("main.widget"), nullptr);
    window.setupUI();
    window.setWindowFlags(window.windowFlags() & ~Qt::WindowStaysOnTopHint);
    window.show();
    globalMainwidget = &window;
    if (themeCheck)
        reportThemeCheck(window);

    CDb::EnqueueLogData(QStringLiteral("Platform"), 0, QStringLiteral("Main"), QStringLiteral("Platform LogDB Init"),
                        QStringLiteral("OK"));
    CDb::EnqueueLogData(QStringLiteral("Pile"), 0, QStringLiteral("Main"), QStringLiteral("Pile LogDB Init"),
                        QStringLiteral("OK"));
    CDb::EnqueueLogData(QStringLiteral("Gun"), 0, QStringLiteral("Main"), QStringLiteral("Gun LogDB Init"),
                        QStringLiteral("OK"));
    CDb::EnqueueLogData(QStringLiteral("BMS"), 0, QStringLiteral("Main"), QStringLiteral("BMS LogDB Init"),
                        QStringLiteral("OK"));
    CDb::EnqueueLogData(QStringLiteral("Other"), 0, QStringLiteral("Main"), QStringLiteral("Other LogDB Init"),
                        QStringLiteral("OK"));

    Shutdown::catchUnixSignals({SIGQUIT, SIGINT, SIGTERM, SIGHUP});
    QTimer::singleShot(kTrimAfterStartMs, [] {
        DbSession::closeThreadConnections();
        malloc_trim(0);
    });
    std::printf("!!!---main: event loop running---!!!\n");
    const int rc = app.exec();
    // The worker threads are never stopped: leave without running the static
    // destructors under them (a thread still using a static would crash the
    // exit and turn a clean shutdown into an abort).
    std::fflush(nullptr);
    std::_Exit(rc);
}
