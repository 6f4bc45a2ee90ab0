/*
 * Builds upload URLs and picks unused log file names. The URL builder keeps no state; the name
 * picker remembers under a lock what it gave out for the latest time text.
 */
#include "OcppLogFiles.h"

#include "records/Constants.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QUrl>

namespace ocpp {

QByteArray uploadUrl(const QByteArray &location, const QString &fileName, int maxBytes)
{
    if (location.isEmpty())
        return QByteArray();
    QUrl url(QString::fromUtf8(location), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("ftp") && scheme != QLatin1String("ftps")))
        return QByteArray();
    QString path = url.path(QUrl::FullyEncoded);
    // Trailing slashes go first so that exactly one separates path and name: "/logs//" becomes
    // "/logs", then "/logs/x.log".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1Char('/') + fileName, QUrl::TolerantMode);
    url.setQuery(QString());
    url.setFragment(QString());
    const QByteArray text = url.toEncoded();
    // The limit is exclusive, so maxBytes still has room for a closing NUL. The name comparison
    // refuses a fileName that itself holds a slash.
    if (text.size() >= maxBytes || url.fileName() != fileName)
        return QByteArray();
    return text;
}

QString freshLogFileName(const QString &prefix, const QString &time)
{
    static QMutex lock;
    static QSet<QString> given; // of the latest second only
    static QString givenTime;
    QMutexLocker locker(&lock);
    if (time != givenTime) {
        given.clear();
        givenTime = time;
    }
    const QString base = prefix + QLatin1Char('-') + time;
    QString name = base + QStringLiteral(".log");
    for (int n = 1; given.contains(name) || QFileInfo::exists(QStringLiteral(LOG_PATH) + name); ++n)
        name = base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".log");
    // Recorded under the same lock, before any file exists, so a second call cannot get this name.
    given.insert(name);
    return name;
}

} // namespace ocpp
