/*
 * Turns a record screen's headers into CSV title fields and its finished lines into a card file,
 * with each outcome mapped to a message text.
 */
#include "RecordExport.h"

#include "MemoryCardCsv.h"
#include "SpecSetting.h"
#include "runtime/Clock.h"

#include <QDateTime>

namespace recordexport {

QString noCardText() { return SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vMessage3")); }

QStringList titleFields(const QStringList &headers)
{
    QStringList fields;
    // The loop variable is a copy because remove() edits in place. The break leaves no space
    // behind: "Start\ntime" becomes "Starttime".
    for (QString header : headers)
        fields << memcard::csvField(header.remove(QLatin1Char('\n')));
    return fields;
}

QString writeToCard(const QString &prefix, const QStringList &lines)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs());
    switch (memcard::writeCsv(prefix, now, lines)) {
    case memcard::CsvResult::Written:
        // Falls out to the success message below the switch.
        break;
    case memcard::CsvResult::NoCard:
        return noCardText();
    case memcard::CsvResult::WriteFailed:
        return SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vMessage4"));
    }
    return SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vMessage2"));
}

} // namespace recordexport
