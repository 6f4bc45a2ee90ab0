// Board files touched at start-up: the web server's start script and the
// resolver configuration. Both are reached through the board root.
#include "Startup.h"

#include "board/BoardPaths.h"
#include "board/CommandRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <cstdio>

namespace {
const char kResolverMark[] = "# tcu: station DNS server";
}

int closeHttpRemoteCtrl()
{
    const QString script = board::path(QStringLiteral("/etc/init.d/S50lighttpd"));
    const QString backup = board::path(QStringLiteral("/etc/init.d/bk"));
    const QFileInfo info(script);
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
    board::run(QStringLiteral("mv"), {script, backup});
    std::printf("!!!---closeHttpRemoteCtrl-> finish OK---!!!\n");
    return 0;
}

bool writeResolverLine(const QString &dns)
{
    QHostAddress address;
    if (!address.setAddress(dns.trimmed()))
        return false;
    const QString path = board::path(QStringLiteral("/etc/resolv.conf"));
    QByteArray content;
    {
        QFile in(path);
        if (in.open(QIODevice::ReadOnly))
            content = in.readAll();
    }
    // Drop the line this station wrote before (the mark and the line below it).
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QList<QByteArray> kept;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i) == kResolverMark) {
            ++i;   // skip the station's nameserver line too
            continue;
        }
        kept << lines.at(i);
    }
    kept << QByteArray(kResolverMark) << ("nameserver " + address.toString().toLatin1());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(kept.join('\n') + '\n');
    return out.commit();
}
