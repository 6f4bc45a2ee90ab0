// The export of a record screen's whole result to the memory card as the
// operator sees it: the title line from the shown headers, the file stamped
// with the station clock, and the message that tells how it went.
#pragma once

#include <QString>
#include <QStringList>

namespace recordexport {

// The message shown when no card is in.
QString noCardText();

// The headers as title fields: line breaks taken out, each a CSV field.
QStringList titleFields(const QStringList &headers);

// Writes the lines to <card>/<prefix><yyyyMMdd_hhmmss>.csv at the station's
// time and gives the message for the operator: written, no card, or failed.
QString writeToCard(const QString &prefix, const QStringList &lines);

} // namespace recordexport
