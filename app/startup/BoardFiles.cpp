// The board's web server start script, moved out of the boot sequence at
// start-up (reached through the board root).
#include "Startup.h"

#include "board/BoardPaths.h"
#include "board/CommandRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

int closeHttpRemoteCtrl()
{
    const QString script = board::path(QStringLiteral("/etc/init.d/S50lighttpd"));
    const QString backup = board::path(QStringLiteral("/etc/init.d/bk"));
    const QFileInfo info(script);
    // A missing script, for instance after an earlier start has moved it, is a normal case: the
    // function returns before it touches the backup directory. The result is 0 here as well as
    // after the move.
    if (!info.exists() || !info.isFile()) {
        std::printf("!!!---closeHttpRemoteCtrl-> S50lighttpd is not exit---!!!\n");
        return 0;
    }
    if (QFileInfo(backup).isDir()) {
        std::printf("!!!---closeHttpRemoteCtrl-> backup is exit---!!!\n");
    } else {
        std::printf("!!!---closeHttpRemoteCtrl-> backup is not exit---!!!\n");
        if (QDir().mkpath(backup))
            std::printf("!!!---closeHttpRemoteCtrl-> create is success---!!!\n");
        else
            std::printf("!!!---closeHttpRemoteCtrl-> create(/etc/init.d/bk) is failed---!!!\n");
    }
    // With bk in place as a directory, mv puts the script inside it under its own name, so
    // S50lighttpd leaves init.d but is not deleted.
    board::run(QStringLiteral("mv"), {script, backup});
    std::printf("!!!---closeHttpRemoteCtrl-> finish OK---!!!\n");
    return 0;
}
