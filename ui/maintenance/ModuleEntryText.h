// The 17-byte power-module entry as the module information screen shows it:
// eleven texts by column. Tenths and offsets are formatted from the integers
// exactly.
#pragma once

#include "records/ModuleInfo.h"

#include <QStringList>

namespace moduleentry {

constexpr int kFields = 11;
// Temperatures are reported with this offset added.
constexpr int kTemperatureOffset = 50;

// Column n of the large arrangement (row n of the seven-inch one).
QStringList columns(const _SYS_PowerModule &m);

} // namespace moduleentry
