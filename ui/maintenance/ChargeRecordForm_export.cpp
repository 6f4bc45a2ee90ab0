// Export of the whole last result of the charge record screen to the memory
// card: a title line and one line of 13 columns per record, newest first.
#include "ChargeRecordForm.h"

#include "ChargeRecordText.h"
#include "IdMask.h"
#include "MemoryCardCsv.h"
#include "RecordExport.h"
#include "SpecSetting.h"

#include <QStringList>

namespace {

// The column titles, in the order of the fields list in on_vlabSaveData_clicked. The two are
// matched by position only, so a column added, moved or dropped here needs the same change there.
const char *const kTitleKeys[] = {
    "vlabMidText5",  "vlabUserID",    "vlabMidText6",  "vlabMidText7",  "vlabMidText8",
    "vlabMidText9",  "vlabMidText10", "vlabMidText11", "vlabMidText12", "vlabMidText13",
    "vlabMidText14", "vlabMidText15", "vlabMidText16",
};

} // namespace

// Writes every record in recordIds, not just the page on screen, and reports the outcome through
// returnMessage. The card is checked first, so no record is loaded in vain. An empty result still
// hands over the title line.
void ChargeRecordForm::on_vlabSaveData_clicked()
{
    if (!memcard::cardPresent()) {
        emit returnMessage(recordexport::noCardText());
        return;
    }

    QStringList headers;
    for (const char *titleKey : kTitleKeys)
        headers << SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.") + QLatin1String(titleKey));
    // The title line ends in a separator, as the files always had.
    QStringList lines;
    lines << recordexport::titleFields(headers).join(QLatin1Char(',')) + QLatin1Char(',');

    for (const int id : qAsConst(recordIds)) {
        // Each pass reuses chargeRecord, so r is good only until the next loadRecord; all fields
        // are turned into text within the pass.
        loadRecord(id);
        const Gun_Data_record &r = *chargeRecord;
        // Names the owner's file as reader, where the detail frame calls the same function without
        // one.
        const QString userId = idmask::userId(recordtext::field(r.USER_ID), r.Startup, idmask::Reader::OwnerFile);
        const QStringList fields = {
            memcard::csvField(recordtext::field(r.BatchID), true),
            memcard::csvField(userId, true),
            QString::number(r.Gun_cn),
            memcard::csvField(recordtext::field(r.VIN), true),
            memcard::csvField(recordtext::timeText(recordtext::field(r.start_time))),
            memcard::csvField(recordtext::timeText(recordtext::field(r.End_Time))),
            QString::number(r.Start_Soc),
            QString::number(r.SOC),
            recordtext::kwh(r.start_Energe),
            recordtext::kwh(r.Energe_NOW),
            recordtext::chargedKwh(r.start_Energe, r.Energe_NOW),
            memcard::csvField(GetStartup(r.Startup)),
            memcard::csvField(r.Stop_Code != 0 ? SpecSetting::GetShutdownReason(r.Stop_Code)
                                               : SpecSetting::GetStartFailureReason(r.Fail_Code)),
        };
        lines << fields.join(QLatin1Char(','));
    }
    emit returnMessage(recordexport::writeToCard(QStringLiteral("chargingRecord_"), lines));
}
