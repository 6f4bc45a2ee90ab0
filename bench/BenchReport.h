// The benchmark's figures: latency summaries, the printed table and the
// JSON file.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace bench {

// {count, min, median, p90, max} of a list of numbers (nearest-rank percentiles).
QJsonObject summary(const QJsonArray &values);
void printTable(const QJsonObject &result);
bool writeJson(const QJsonObject &result, const QString &path);

} // namespace bench
