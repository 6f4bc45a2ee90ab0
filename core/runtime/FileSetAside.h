// A damaged file found at start is moved aside, never deleted: renamed to
// "<file>.damaged-<yyyyMMdd-hhmmss>" (local time; "-2", "-3", ... when the
// name is taken), together with the companion files that belong to it
// ("<file><suffix>" moves to "<new name><suffix>"). The moves stay in the
// folder, so each is whole or not done; when one fails, the ones done are
// undone and nothing is moved.
#pragma once

#include <QString>
#include <QtGlobal>

#include <initializer_list>

namespace tcu {

// The new name; empty when nothing was moved (*error says why).
QString setFileAside(const QString &path, std::initializer_list<const char *> companionSuffixes, qint64 nowMs,
                     QString *error);

} // namespace tcu
