/*
 * Keeps named lock states as lines of a small text file, with no copy held in memory between
 * calls. load scans the file for the first readable line with the wanted name. save reads the file
 * again, carries over the other readable lines, adds the new state and replaces the file as a
 * whole. Both refuse a name that could not stand as a single field.
 */
#include "EntryPauseStore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

namespace entrypause {

namespace {

constexpr int kFields = 6; // name tag wrong pauses until pauseMs
constexpr int kMaxFileBytes = 64 * 1024; // far beyond a station's locks

// Fields are separated by spaces and lines by line feeds, so neither may occur in a name. The
// ASCII test also makes toLatin1 lossless.
bool validName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_') && c != QLatin1Char('.')
            && c != QLatin1Char('-'))
            return false;
    return true;
}

// Writes to name and out only when all six fields are good, so a rejected line leaves the caller's
// values alone. The empty piece after the last line feed fails the field count and is skipped.
bool parseLine(const QByteArray &line, QByteArray &name, Stored &out)
{
    const QList<QByteArray> f = line.split(' ');
    if (f.size() != kFields)
        return false;
    bool ok[5] = {};
    Stored s;
    s.tag = f[1].toUInt(&ok[0]);
    s.wrong = f[2].toInt(&ok[1]);
    s.pauses = f[3].toInt(&ok[2]);
    s.untilEpochMs = f[4].toLongLong(&ok[3]);
    s.pauseMs = f[5].toLongLong(&ok[4]);
    for (const bool b : ok)
        if (!b)
            return false;
    if (s.wrong < 0 || s.pauses < 0 || s.untilEpochMs < 0 || s.pauseMs < 0)
        return false;
    name = f[0];
    out = s;
    return true;
}

QByteArray lineOf(const QString &name, const Stored &s)
{
    return name.toLatin1() + ' ' + QByteArray::number(s.tag) + ' ' + QByteArray::number(s.wrong) + ' '
           + QByteArray::number(s.pauses) + ' ' + QByteArray::number(s.untilEpochMs) + ' '
           + QByteArray::number(s.pauseMs) + '\n';
}

QList<QByteArray> lines()
{
    QFile f(QString::fromLatin1(kFile));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(kMaxFileBytes).split('\n');
}

} // namespace

bool load(const QString &name, Stored &out)
{
    if (!validName(name))
        return false;
    const QByteArray wanted = name.toLatin1();
    for (const QByteArray &line : lines()) {
        QByteArray lineName;
        Stored s;
        if (parseLine(line, lineName, s) && lineName == wanted) {
            out = s;
            return true;
        }
    }
    return false;
}

bool save(const QString &name, const Stored *state)
{
    if (!validName(name))
        return false;
    const QByteArray own = name.toLatin1();
    QByteArray text;
    for (const QByteArray &line : lines()) {
        QByteArray lineName;
        Stored s;
        // Leaving out the own line covers both uses: a new state is appended below, and with
        // nullptr the lock is simply gone.
        if (parseLine(line, lineName, s) && lineName != own)
            text += line + '\n';
    }
    if (state)
        text += lineOf(name, *state);
    const QString path = QString::fromLatin1(kFile);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    // QSaveFile replaces the old file only in commit(), so a failed open or a short write leaves
    // it untouched.
    if (f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit())
        return true;
    qWarning().noquote() << QStringLiteral("wrong-entry pause of %1 not stored: %2").arg(name, f.errorString());
    return false;
}

} // namespace entrypause
