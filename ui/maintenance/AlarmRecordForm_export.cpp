// Export of the whole last result of the alarm screen to the memory card: the
// table headers, then one line per alarm with the table's four columns,
// newest first.
#include "AlarmRecordForm.h"

#include "MemoryCardCsv.h"
#include "SpecSetting.h"
#include "runtime/Clock.h"

#include <QDateTime>

void AlarmRecordForm::on_vlabSaveData_clicked()
{
    if (!memcard::cardPresent()) {
        emit returnMessage(SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vMessage3")));
        return;
    }

    QStringList lines;
    QStringList title;
    for (int c = 0; c < kColumns; ++c) {
        QString header = SpecSetting::getMsgItem(QStringLiteral("AlarmRecordForm.table_h_headers"), c);
        header.remove(QLatin1Char('\n'));
        title << memcard::csvField(header);
    }
    lines << title.join(QLatin1Char(','));
    for (auto it = mapAlarmRecord.cbegin(); it != mapAlarmRecord.cend(); ++it) {
        QStringList fields;
        for (const QString &cell : cellTexts(it.key()))
            fields << memcard::csvField(cell);
        lines << fields.join(QLatin1Char(','));
    }

    const QDateTime now = QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs());
    const memcard::CsvResult result = memcard::writeCsv(QStringLiteral("AlarmRecord_"), now, lines);
    const char *message = "ChargeRecordForm.vMessage2";
    if (result == memcard::CsvResult::NoCard)
        message = "ChargeRecordForm.vMessage3";
    else if (result == memcard::CsvResult::WriteFailed)
        message = "ChargeRecordForm.vMessage4";
    emit returnMessage(SpecSetting::getMsg(QLatin1String(message)));
}
