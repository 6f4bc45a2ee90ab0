/*
 * Rewrites the resolver file in one pass: the old content is read, the marked pair of lines
 * filtered out, a new pair appended and the result swapped in.
 */
#include "ResolverFile.h"

#include "board/BoardPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QList>
#include <QSaveFile>

namespace {
const char kResolverMark[] = "# tcu: station DNS server";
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
    // A final newline leaves an empty last element; kept, it would add a blank line on every
    // rewrite.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QList<QByteArray> kept;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i) == kResolverMark) {
            ++i; // skip the station's nameserver line too
            continue;
        }
        kept << lines.at(i);
    }
    // The address is printed from its parsed form, not from the given text.
    kept << QByteArray(kResolverMark) << ("nameserver " + address.toString().toLatin1());
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The old file stays in place until commit() succeeds.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(kept.join('\n') + '\n');
    return out.commit();
}
