#include "ParamFileCheck.h"

#include "log/CLog.h"
#include "runtime/FileSetAside.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextCodec>

namespace ini {

namespace {

// UTF-8 text without NUL bytes. A write cut by a power loss can leave NUL
// bytes after the text: the text before them counts.
bool isText(QByteArray bytes)
{
    const int size = bytes.size();
    while (!bytes.isEmpty() && bytes.endsWith('\0'))
        bytes.chop(1);
    if ((bytes.isEmpty() && size > 0) || bytes.contains('\0'))
        return false;
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

} // namespace

bool isUnreadable(const QString &file, const QByteArray &bytes)
{
    if (isText(bytes))
        return false;
    // Text in another encoding that still parses keeps its keys.
    QSettings settings(file, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.allKeys(); // the file is parsed on first use
    return settings.status() == QSettings::FormatError;
}

StartFile checkAtStart(const QString &file, qint64 nowMs)
{
    if (!QFileInfo(file).isFile()) {
        CLog::save(QStringLiteral("parameter file %1 is missing: defaults are in force").arg(file));
        return StartFile::Missing;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !isUnreadable(file, f.readAll()))
        return StartFile::Present;
    f.close();
    QString error;
    const QString movedTo = tcu::setFileAside(file, {}, nowMs, &error);
    if (movedTo.isEmpty()) {
        CLog::save(QStringLiteral("parameter file %1 cannot be read and cannot be set aside (%2)").arg(file, error));
        return StartFile::LeftUnreadable;
    }
    CLog::save(
        QStringLiteral("parameter file %1 cannot be read: set aside as %2, defaults are in force").arg(file, movedTo));
    return StartFile::SetAside;
}

} // namespace ini
