// Database log rows of the network code. The rows go to a sink that start-up
// points at the queued database log; until then they are dropped. Tests
// install a sink of their own to read them.
#pragma once

#include <QString>
#include <functional>

namespace netlog {

using Sink = std::function<void(const QString &table, int level, const QString &section, const QString &key,
                                const QString &value)>;

// Installs the sink (an empty function drops rows). Returns the previous one.
Sink setSink(Sink sink);

// One row of table "Platform", level 0.
void platform(const QString &section, const QString &key, const QString &value);

} // namespace netlog
