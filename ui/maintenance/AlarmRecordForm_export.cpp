// Export of the whole last result of the alarm screen to the memory card: the
// table headers, then one line per alarm with the table's columns,
// newest first.
#include "AlarmRecordForm.h"

#include "MemoryCardCsv.h"
#include "RecordExport.h"
#include "SpecSetting.h"

void AlarmRecordForm::on_vlabSaveData_clicked()
{
    if (!memcard::cardPresent()) {
        emit returnMessage(recordexport::noCardText());
        return;
    }

    QStringList headers;
    for (int c = 0; c < kColumns; ++c)
        headers << SpecSetting::getMsgItem(QStringLiteral("AlarmRecordForm.table_h_headers"), c);
    QStringList lines;
    lines << recordexport::titleFields(headers).join(QLatin1Char(','));
    for (auto it = mapAlarmRecord.cbegin(); it != mapAlarmRecord.cend(); ++it) {
        QStringList fields;
        for (const QString &cell : cellTexts(it.key()))
            fields << memcard::csvField(cell);
        lines << fields.join(QLatin1Char(','));
    }
    emit returnMessage(recordexport::writeToCard(QStringLiteral("AlarmRecord_"), lines));
}
