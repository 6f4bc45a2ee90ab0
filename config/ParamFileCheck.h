// The parameter files read whole at start, looked at before they are read.
// A file whose bytes are no text and no INI lines (overwritten, or a write
// cut into binary) is never read and written back: the INI reader would turn
// its bytes into keys under [General] and rewrite the file with them. It is
// set aside instead (runtime/FileSetAside.h), so the loader's defaults apply
// and are written to a new file. A missing or set-aside file gets one console
// and log line saying that defaults are in force.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace ini {

enum class StartFile {
    Present, // read as it is
    Missing,
    SetAside, // unreadable, moved aside: the file is now missing
    LeftUnreadable // unreadable, and it could not be moved
};

// Neither UTF-8 text (NUL bytes only after it) nor lines the INI reader accepts.
bool isUnreadable(const QString &file, const QByteArray &bytes);

// Looks at one parameter file before its start-up read; logs what it finds
// unless the file is present and readable.
StartFile checkAtStart(const QString &file, qint64 nowMs);

} // namespace ini
