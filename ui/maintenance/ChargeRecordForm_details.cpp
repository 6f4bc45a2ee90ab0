// The detail frame of the charge record screen, stepping through the
// records, the tariff chart and the texts of the whole screen.
#include "ChargeRecordForm.h"

#include "ChargeRecordText.h"
#include "FeeRateChartsForm.h"
#include "IdMask.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "records/SysPileParam.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"
#include "widgets/VerticalScrollArea.h"

#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdio>

namespace {

// One line of the detail frame: the theme names of up to three labels side by side. The flag
// concerns the whole line, since setupFrameMiddleUI applies it to caption, value and unit alike.
struct DetailRow {
    const char *caption;
    const char *value; // null: a heading
    const char *unit; // null: no unit label
    bool translucent;
};

// The detail frame's labels, by theme name.
const DetailRow kDetailRows[] = {
    {"vlabMidText1", nullptr, nullptr, true},
    {"vlabMidText2", "vlabMidText2Value", nullptr, true},
    {"vlabMidText3", "vlabMidText3Value", nullptr, true},
    {"vlabMidText4", nullptr, nullptr, true},
    {"vlabMidText5", "vlabMidText5Value", nullptr, true},
    {"vlabUserID", "vlabUserIDValue", nullptr, true},
    {"vlabMidText6", "vlabMidText6Value", nullptr, false},
    {"vlabMidText7", "vlabMidText7Value", nullptr, false},
    {"vlabMidText8", "vlabMidText8Value", nullptr, true},
    {"vlabMidText9", "vlabMidText9Value", nullptr, true},
    {"vlabMidText10", "vlabMidText10Value", "vlabMidText10Unit", false},
    {"vlabMidText11", "vlabMidText11Value", "vlabMidText11Unit", false},
    {"vlabMidText12", "vlabMidText12Value", "vlabMidText12Unit", true},
    {"vlabMidText13", "vlabMidText13Value", "vlabMidText13Unit", true},
    {"vlabMidText14", "vlabMidText14Value", "vlabMidText14Unit", false},
    {"vlabMidText15", "vlabMidText15Value", nullptr, false},
    {"vlabCost", "vlabCostValue", nullptr, false}, // shown with the pile's fees, as on the bill
    {"vlabMaxTemp", "vlabMaxTempValue", nullptr, true},
    {"vlabMinTemp", "vlabMinTempValue", nullptr, true},
    {"vlabMidText16", "vlabMidText16Value", nullptr, false},
};

// GetStartup has texts for codes 1 to 5; 0 or 6 gives an empty string.
constexpr int kMaxStartupCode = 5;

const ThemeKey key("ChargeRecordForm");

// The label's own name doubles as its message name: msg("vlabList") reads
// "ChargeRecordForm.vlabList". A label whose object name differs from its message would therefore
// lose its text in initUIText.
QString msg(const QString &name) { return SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.") + name); }

// A number of the record map: a missing key or a text that is no number reads 0.
qlonglong number(const QMap<QString, QString> &e, const char *name)
{
    // Read in 64 bits, so that an unsigned 32-bit register such as 3000000000 survives until the
    // caller narrows it.
    return e.value(QLatin1String(name)).toLongLong();
}

} // namespace

// Builds the detail frame once; a second call returns at the guard and leaves the labels and
// connections as they are. It fills m_captions, m_values and m_units by theme name. initUIText and
// PutDataToFrameMid look labels up there without a null check, so this must have run before either
// of them.
void ChargeRecordForm::setupFrameMiddleUI()
{
    if (pFrameMiddle)
        return;
    pFrameMiddle = screenlook::addPanel(this, QStringLiteral("pFrameMiddle"), key(QStringLiteral("pFrameMiddle")),
                                        key(QStringLiteral("pFrameMiddle")));

    for (const char *lineName : {"FrameLineMid1", "FrameLineMid2"}) {
        screenlook::addLine(pFrameMiddle, key(QLatin1String(lineName)));
    }
    auto *blank = new QLabel(pFrameMiddle);
    blank->setObjectName(QStringLiteral("vlabBlank3"));
    blank->setGeometry(SpecSetting::getRect(key(QStringLiteral("vlabBlank3"))));
    vlabEnergyUnknown = makeLabel(pFrameMiddle, QStringLiteral("vlabEnergyUnknown"), Qt::AlignRight | Qt::AlignVCenter,
                                  key(QStringLiteral("vlabEnergyUnknown")));
    // Stays hidden until PutDataToFrameMid meets a record with a nonzero EnergyUnknownAfter.
    vlabEnergyUnknown->hide();

    // Every label made from kDetailRows shares this one style; only alignment, wrapping and
    // background differ between them.
    const QString labelStyle = key(QStringLiteral("vlabSerialNo"));
    for (const DetailRow &row : kDetailRows) {
        const QString captionName = QLatin1String(row.caption);
        const bool heading = !row.value;
        // Two captions are centred by name. Being a heading does not decide it: vlabMidText1 is a
        // heading too and stays on the left.
        const Qt::Alignment captionAlign =
            (captionName == QLatin1String("vlabMidText2") || captionName == QLatin1String("vlabMidText4"))
                ? Qt::Alignment(Qt::AlignCenter)
                : (Qt::AlignLeft | Qt::AlignVCenter);
        QLabel *caption = makeLabel(pFrameMiddle, captionName, captionAlign, labelStyle);
        caption->setText(msg(captionName));
        // Only a false flag changes anything here; a true one keeps whatever makeLabel has set.
        if (!row.translucent)
            caption->setAttribute(Qt::WA_TranslucentBackground, false);
        m_captions.insert(captionName, caption);
        // A heading ends here, after its caption has been registered, so initUIText still gives it
        // font and text.
        if (heading)
            continue;
        const QString valueName = QLatin1String(row.value);
        // The stop or failure reason is a sentence rather than a figure, so it alone is
        // left-aligned and may wrap; the other values are right-aligned on one line.
        const bool reason = valueName == QLatin1String("vlabMidText16Value");
        QLabel *value =
            makeLabel(pFrameMiddle, valueName,
                      reason ? (Qt::AlignLeft | Qt::AlignVCenter) : (Qt::AlignRight | Qt::AlignVCenter), labelStyle);
        value->setWordWrap(reason);
        if (!row.translucent)
            value->setAttribute(Qt::WA_TranslucentBackground, false);
        m_values.insert(valueName, value);
        if (row.unit) {
            const QString unitName = QLatin1String(row.unit);
            QLabel *unit = makeLabel(pFrameMiddle, unitName, Qt::AlignCenter, labelStyle);
            const bool percent =
                unitName == QLatin1String("vlabMidText10Unit") || unitName == QLatin1String("vlabMidText11Unit");
            unit->setText(percent ? QStringLiteral("%") : QStringLiteral("kWh"));
            if (!row.translucent)
                unit->setAttribute(Qt::WA_TranslucentBackground, false);
            m_units.insert(unitName, unit);
        }
    }

    // The parent decides when the step buttons can be seen. With iScreen_size 0 they belong to the
    // detail frame and vanish with it; otherwise they belong to the form and do not depend on the
    // frame, so they can also step the selection while the list is shown.
    QWidget *stepParent = iScreen_size == 0 ? static_cast<QWidget *>(pFrameMiddle) : static_cast<QWidget *>(this);
    vlabPrev = makeButton(stepParent, QStringLiteral("vlabPrev"));
    vlabSaveData = makeButton(pFrameMiddle, QStringLiteral("vlabSaveData"));
    vlabNext = makeButton(stepParent, QStringLiteral("vlabNext"));
    connect(vlabPrev, &QPushButton::clicked, this, &ChargeRecordForm::on_vlabPrev_clicked);
    connect(vlabSaveData, &QPushButton::clicked, this, &ChargeRecordForm::on_vlabSaveData_clicked);
    connect(vlabNext, &QPushButton::clicked, this, &ChargeRecordForm::on_vlabNext_clicked);
    vlabPrev->show();
    vlabNext->show();
    vlabList = makeButton(pFrameMiddle, QStringLiteral("vlabList"));
    connect(vlabList, &TouchButton::clicked, this, &ChargeRecordForm::showList);
}

// Asks isHidden and not isVisible: the answer depends on the frame's own state, so it stays true
// while the form itself is off the screen. Before setupFrameMiddleUI has run it is false.
bool ChargeRecordForm::detailsShown() const { return pFrameMiddle && !pFrameMiddle->isHidden(); }

// Swaps the list for the detail frame. On a page without records the list stays, since there is
// nothing to show in detail. The labels are not filled here; they hold what PutDataToFrameMid last
// wrote.
void ChargeRecordForm::showDetails()
{
    if (recordMap.isEmpty())
        return;
    vQScrollArea->hide();
    pFrameMiddle->show();
    pFrameMiddle->raise();
}

// Counterpart of showDetails. Stepping in the detail frame may have moved iCurRow out of the
// visible part of the table, hence the scroll; an empty model has no row to scroll to.
void ChargeRecordForm::showList()
{
    pFrameMiddle->hide();
    vQScrollArea->show();
    if (m_model->rowCount() > 0)
        pRecordView->scrollTo(m_model->index(iCurRow, 0));
}

// Writes one record of the current page into the detail labels and makes it the current one. The
// index is the row within the page, from 0. An index outside the page is refused before anything
// changes, iCurRow included; both step handlers rely on this to stop at the ends of the result.
void ChargeRecordForm::PutDataToFrameMid(int index)
{
    if (index < 0 || index >= recordMap.size())
        return;
    iCurRow = index;
    const QMap<QString, QString> e = recordMap.value(index);
    const bool doubleGun = number(e, "DblGunFlag") != 0;
    // Counts the whole result, not the page, and needs no record data, so it is written before the
    // check for an empty record.
    m_values.value(QStringLiteral("vlabMidText3Value"))->setText(QString::number(recordIds.size()));
    if (e.isEmpty())
        return;

    // The lookup is dereferenced unchecked: each name passed to set must stand in the value column
    // of kDetailRows, or the call goes through a null pointer.
    auto set = [this](const char *name, const QString &text) { m_values.value(QLatin1String(name))->setText(text); };
    const uint32_t startWh = uint32_t(number(e, "start_Energe"));
    const uint32_t endWh = uint32_t(number(e, "Energe_NOW"));
    // Decides which reason is shown: a nonzero stop code gives the shutdown text, while 0 means
    // Fail_Code is read as the reason why the charge did not start. The export makes the same
    // choice.
    const int stopCode = int(number(e, "Stop_Code"));
    set("vlabMidText2Value", e.value(QStringLiteral("id")));
    set("vlabMidText5Value", e.value(QStringLiteral("BatchID")));
    set("vlabUserIDValue", idmask::userId(e.value(QStringLiteral("USER_ID")), uint8_t(number(e, "Startup"))));
    set("vlabMidText6Value",
        recordtext::gunLabel(int(number(e, "Gun_cn")), doubleGun, g_SYS_pileparam[DC_AC_mode].Qun_Cnt));
    set("vlabMidText7Value", e.value(QStringLiteral("VIN")));
    set("vlabMidText8Value", recordtext::timeText(e.value(QStringLiteral("start_Time"))));
    set("vlabMidText9Value", recordtext::timeText(e.value(QStringLiteral("End_Time"))));
    set("vlabMidText10Value", QString::number(number(e, "Start_Soc")));
    set("vlabMidText11Value", QString::number(number(e, "SOC")));
    set("vlabMidText12Value", recordtext::kwh(startWh));
    set("vlabMidText13Value", recordtext::kwh(endWh));
    set("vlabMidText14Value", recordtext::chargedKwh(startWh, endWh));
    set("vlabMidText15Value", GetStartup(int(number(e, "Startup"))));
    set("vlabMidText16Value", stopCode != 0 ? SpecSetting::GetShutdownReason(stopCode)
                                            : SpecSetting::GetStartFailureReason(int(number(e, "Fail_Code"))));
    set("vlabMaxTempValue", recordtext::temperature(double(number(e, "Max_GunTemp"))));
    set("vlabMinTempValue", recordtext::temperature(double(number(e, "Min_GunTemp"))));
    // Used twice: with the currency appended in the detail frame, and as a bare number beside the
    // list, where the unit has its own label. Rounded to cents, 12350 ten-thousandths read 1.24.
    const QString fee = recordtext::fee(uint32_t(number(e, "Charging_fee")));
    set("vlabCostValue", fee + QLatin1Char(' ') + SpecSetting::getMsg(QStringLiteral("ChargeOrderForm.vCurrency")));
    vlabChargeFeeValue->setText(fee);
    // The message carries a placeholder that takes the record's id.
    vlabChargeFee->setText(msg(QStringLiteral("vlabChargeFee")).arg(e.value(QStringLiteral("id"))));
    // A time in seconds since the epoch, shown as local time. 0, which is also what a missing key
    // reads, means there is nothing to report and hides the note.
    const uint32_t unknownAfter = uint32_t(number(e, "EnergyUnknownAfter"));
    vlabEnergyUnknown->setVisible(unknownAfter != 0);
    vlabEnergyUnknown->setText(unknownAfter != 0 ? msg(QStringLiteral("vlabEnergyUnknown"))
                                                       .arg(QDateTime::fromSecsSinceEpoch(unknownAfter, Qt::LocalTime)
                                                                .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                                                 : QString());
    // Kept for the tariff chart. It is the record's indexid, a different field from the id shown
    // in the labels.
    iCurRecordId = int(number(e, "indexid"));
}

// Text for the way a charge was started, shared by the detail frame and the export. The texts are
// the items of the message named after vlabMidText16Value, though they are shown in
// vlabMidText15Value; item 0 is never asked for.
QString ChargeRecordForm::GetStartup(int iCode)
{
    if (iCode < 1 || iCode > kMaxStartupCode)
        return QString();
    return SpecSetting::getMsgItem(QStringLiteral("ChargeRecordForm.vlabMidText16Value"), iCode);
}

// Steps one row down the list, and past the last row of a page to the top of the following one.
// With 10 rows a page, row 9 of page 1 gives n = 10, so page 2 is loaded and n becomes 0. On the
// last page an n beyond the records is refused by PutDataToFrameMid and the selection stays.
void ChargeRecordForm::on_vlabPrev_clicked()
{
    int n = iCurRow + 1;
    if (n >= iPageSize && iCurPage < iTotalPage) {
        // The page number has to change first: UpdateRecordMap takes no argument and
        // PutDataToFrameMid then reads the refilled map.
        ++iCurPage;
        vlabPageValue->setText(QString::number(iCurPage));
        UpdateRecordMap();
        std::printf("!!!---on_vlabPrev_clicked getRecord ---!!!\n");
        n = 0;
    }
    PutDataToFrameMid(n);
    // Selects iCurRow and not n, because a refused step leaves iCurRow at the old row.
    pRecordView->setCurrentIndex(m_model->index(iCurRow, 0));
}

// Mirror of on_vlabPrev_clicked, one row up the list. From row 0 of page 2 it loads page 1 and
// goes to its last row; a page with another one after it is full, so iPageSize - 1 exists there.
// On row 0 of page 1, n = -1 is refused.
void ChargeRecordForm::on_vlabNext_clicked()
{
    int n = iCurRow - 1;
    if (iCurRow == 0 && iCurPage > 1) {
        --iCurPage;
        vlabPageValue->setText(QString::number(iCurPage));
        UpdateRecordMap();
        std::printf("!!!---on_vlabNext_clicked getRecord ---!!!\n");
        n = iPageSize - 1;
    }
    PutDataToFrameMid(n);
    pRecordView->setCurrentIndex(m_model->index(iCurRow, 0));
}

// Opens the tariff chart for the record last written by PutDataToFrameMid. Texts and data are set
// before show, so the chart does not appear with the previous record's figures.
void ChargeRecordForm::on_vlabFeeCharts_clicked()
{
    pFeeRateChartsForm = FeeRateChartsForm::Instance(this);
    pFeeRateChartsForm->initUIText();
    pFeeRateChartsForm->setupChartData(iCurRecordId);
    pFeeRateChartsForm->show();
}

// Applies geometry, fonts and texts to the whole screen, then returns it to the list with row 0
// selected as the current record. It can be called again, for instance after the texts have
// changed, but needs all frames built. bUIReady is false throughout and turns true only at the
// end, so that code testing it can tell this refill from input by the user.
void ChargeRecordForm::initUIText()
{
    bUIReady = false;
    setGeometry(SpecSetting::getRect(key(QStringLiteral("ChargeRecordForm"))));

    const QFont font1 = SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1"));
    const QFont font2 = SpecSetting::getFont(key(QStringLiteral("textsize2")));
    const QFont font3 = SpecSetting::getFont(key(QStringLiteral("textsize3")));
    const QFont font4 = SpecSetting::getFont(key(QStringLiteral("textsize4")));
    const QFont font5 = SpecSetting::getFont(key(QStringLiteral("textsize5")));
    const QFont font6 = SpecSetting::getFont(key(QStringLiteral("textsize6")));

    // Detail frame.
    for (auto it = m_captions.cbegin(); it != m_captions.cend(); ++it) {
        // The two temperature captions take the font of the values; all other captions take the
        // caption font.
        const bool temperature = it.key() == QLatin1String("vlabMaxTemp") || it.key() == QLatin1String("vlabMinTemp");
        it.value()->setFont(temperature ? font4 : font3);
        it.value()->setText(msg(it.key()));
    }
    for (QLabel *value : qAsConst(m_values))
        value->setFont(font4);
    for (QLabel *unit : qAsConst(m_units))
        unit->setFont(font3);
    vlabEnergyUnknown->setFont(font3);
    for (TouchButton *button : {vlabPrev, vlabSaveData, vlabNext, vlabList}) {
        button->setFont(font5);
        button->setText(msg(button->objectName()));
    }

    // Other frames.
    cancelLabel->setFont(font1);
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    vRadcondition->setFont(font2);
    vRadcondition->setText(msg(QStringLiteral("vRadcondition")));
    vRadUncondition->setFont(font2);
    vRadUncondition->setText(msg(QStringLiteral("vRadUncondition")));
    for (QLabel *caption : {vlabGunNo, vlabSerialNo, m_dateRow.startCaption, m_dateRow.endCaption, vlabUpload,
                            vlabBMSSinDou, vlabChargeFee, vlabChargeFeeUnit}) {
        caption->setFont(font3);
        caption->setText(msg(caption->objectName()));
    }
    // The fee is the selected record's: its number follows the selection.
    vlabChargeFee->setText(msg(QStringLiteral("vlabChargeFee")).arg(QStringLiteral("–")));
    vEdSerialNo->setFont(font4);
    recorddates::setFonts(m_dateRow, font4, font3);
    vlabChargeFeeValue->setFont(font4);
    for (QComboBox *combo : {vComGunNo, vComUpload, vComBMSSinDou})
        combo->setFont(font4);
    for (TouchButton *button : {vlabFeeCharts, vlabClearData, vlabPrevPage, vlabNextPage}) {
        button->setFont(font5);
        button->setText(msg(button->objectName()));
    }
    for (QLabel *page : {vlabPageValue, vlabPageText1, vlabTotalPageValue})
        page->setFont(font5);
    vlabRowHint->setFont(font3);
    vlabRowHint->setText(msg(vlabRowHint->objectName()));
    pRecordView->setFont(font6);
    pRecordView->horizontalHeader()->setFont(font6);

    vlabClearData->setVisible(bClearEnable);
    // Fees are shown or hidden as a group, beside the list and in the detail frame.
    // PutDataToFrameMid fills the labels either way, so only visibility depends on this setting.
    const bool fees = g_SYS_pileparam[0].billFEEShow != 0;
    vlabChargeFee->setVisible(fees);
    vlabChargeFeeValue->setVisible(fees);
    vlabChargeFeeUnit->setVisible(fees);
    m_captions.value(QStringLiteral("vlabCost"))->setVisible(fees);
    m_values.value(QStringLiteral("vlabCostValue"))->setVisible(fees);

    fillCombos();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        m_model->setHeaderData(c, Qt::Horizontal,
                               SpecSetting::getMsgItem(QStringLiteral("ChargeRecordForm.table_h_headers"), c));
        // the header's style sheet would otherwise give it the style's font
        m_model->setHeaderData(c, Qt::Horizontal, font6, Qt::FontRole);
    }
    // Does nothing on an empty page. Otherwise it fills the detail frame in advance, so
    // showDetails has current texts.
    PutDataToFrameMid(0);
    showList();
    bUIReady = true;
}
