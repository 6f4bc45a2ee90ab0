/*
 * Shows one gun's newest charge record as rows of a caption and a value. setupUI() builds the
 * labels once from kRows; after that initUIText() sets captions and fonts and calls
 * setupUIValue(), which looks up the newest record id, reads that record into m_record and hands
 * it to fillValues(). The row enum, kRows and m_rows share one order, and values are placed by
 * that index alone. The close label resets the shared overlay state, signals the opener and closes
 * the form, which can be shown again for another gun.
 */
#include "ChargeOrderForm.h"

#include "BillText.h"
#include "CDb.h"
#include "IdMask.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "records/SysPileParam.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TouchLabel.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <cstring>

namespace {

// The twelve rows, top to bottom; a row's caption has the key, its value
// the key with "Value" appended.
enum RowIndex {
    ROW_USER_ID,
    ROW_GUN_NO,
    ROW_START_TIME,
    ROW_END_TIME,
    ROW_START_SOC,
    ROW_END_SOC,
    ROW_START_POWER,
    ROW_END_POWER,
    ROW_CHARGE_POWER,
    ROW_START_MODE,
    ROW_END_REASON,
    ROW_ENERGY_UNKNOWN, // only for a charge whose later energy the module could not report
    ROW_TOTAL_COST,
    ROW_COUNT
};

struct RowSpec {
    const char *key;
    bool translucent;
};

// Entries must stand in the order of RowIndex: setupUI() appends one Row per entry, and the other
// methods reach m_rows through the enum. Swapping two entries here alone would put values under
// the wrong captions, and leaving one out would compile but end the array with a null key.
const RowSpec kRows[ROW_COUNT] = {
    {"vlabUserId", true},      {"vlabGunNo", true},     {"vlabStartTime", false},  {"vlabEndTime", false},
    {"vlabStartSOC", true},    {"vlabEndSOC", true},    {"vlabStartPower", false}, {"vlabEndPower", false},
    {"vlabChargePower", true}, {"vlabStartMode", true}, {"vlabEndReason", false},  {"vlabEnergyUnknown", true},
    {"vlabTotalCost", true},
};

const QString kForm = QStringLiteral("ChargeOrderForm/");
const QString kEnergyUnit = QStringLiteral(" kWh");
const QString kPercent = QStringLiteral(" %");
const QString kStartTypes = QStringLiteral("ChargeRecordForm.vlabMidText16Value");
constexpr int FIRST_START_TYPE = START_CARD;
constexpr int LAST_START_TYPE = START_MANUAL;

// The array reference carries the field's size, so strnlen() stops at its end even when the text
// fills it without a closing zero byte. A char[4] holding "ABCD" gives four characters; one
// holding "AB" and zeros gives two.
template <size_t N>
QString fieldText(const char (&field)[N])
{
    return QString::fromUtf8(field, int(::strnlen(field, N)));
}

// The 'T' between date and time becomes a space, which gives the same layout as the epoch overload
// below.
QString timeOf(const char (&field)[32]) { return fieldText(field).replace(QLatin1Char('T'), QLatin1Char(' ')); }

// An epoch second as the bill writes its times.
QString timeOf(uint32_t epoch)
{
    // Shown in the pile's local time zone; "hh" without an AM/PM mark counts the hours from 00 to
    // 23.
    return QDateTime::fromSecsSinceEpoch(qint64(epoch), Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

ChargeOrderForm::ChargeOrderForm(int gun, QWidget *parent)
    : QWidget(parent), m_gun(gun), m_showFee(g_SYS_pileparam[0].billFEEShow != 0),
      m_record(std::make_unique<Gun_Data_record>())
{
    screenlook::frameScreen(this, QStringLiteral("ChargeOrderForm"),
                            SpecSetting::getRect(kForm + QStringLiteral("ChargeOrderForm")));
    // Has to come first: the two calls after it write into the labels, and m_rows is empty until
    // setupUI() has filled it.
    setupUI();
    setupUIValue();
    initUIText();
}

ChargeOrderForm::~ChargeOrderForm() = default;

// One key serves as the object name and, behind kForm, as the theme's layout entry, so renaming a
// key needs the same change in the theme. The parent owns the label.
QLabel *ChargeOrderForm::makeLabel(const QString &key, QWidget *parent, Qt::Alignment align, bool translucent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(key);
    label->setWindowFlags(Qt::FramelessWindowHint);
    label->setAlignment(align);
    label->setGeometry(SpecSetting::getRect(kForm + key));
    label->setStyleSheet(SpecSetting::getStyle(kForm + QStringLiteral("FontStyle")));
    if (translucent)
        label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

void ChargeOrderForm::setupUI()
{
    cancelLabel = screenlook::addCancelLabel(this, kForm + QStringLiteral("cancelLabel"));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->show();
    connect(cancelLabel, &TouchLabel::clicked, this, &ChargeOrderForm::closeBill);

    pFrameTop = new QFrame(this);
    pFrameTop->setObjectName(QStringLiteral("pFrameTop"));
    pFrameTop->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    pFrameTop->setAutoFillBackground(true);
    pFrameTop->setGeometry(SpecSetting::getRect(kForm + QStringLiteral("pFrameTop")));
    pFrameTop->setStyleSheet(SpecSetting::getStyle(kForm + QStringLiteral("pFrameTop")));

    vlabTopText = makeLabel(QStringLiteral("vlabTopText"), pFrameTop, Qt::AlignCenter, true);
    for (const char *name : {"FrameLine", "FrameLine1"}) {
        screenlook::addLine(pFrameTop, kForm + QLatin1String(name), Qt::Horizontal, QFrame::Sunken);
    }
    for (const char *name : {"vlabBlank1", "vlabBlank2"}) {
        auto *blank = new QLabel(pFrameTop);
        blank->setObjectName(QLatin1String(name));
        blank->setGeometry(SpecSetting::getRect(kForm + QLatin1String(name)));
    }
    // Meant to run once per form: a second pass would append another set of rows behind the first,
    // which no RowIndex value reaches.
    for (const RowSpec &spec : kRows) {
        const QString key = QLatin1String(spec.key);
        Row row;
        row.caption = makeLabel(key, pFrameTop, Qt::AlignLeft | Qt::AlignVCenter, spec.translucent);
        const bool reason = key == QLatin1String("vlabEndReason");
        row.value =
            makeLabel(key + QStringLiteral("Value"), pFrameTop, Qt::AlignLeft | Qt::AlignVCenter, spec.translucent);
        row.value->setWordWrap(reason);
        m_rows << row;
    }
    // Rows that are not wanted are hidden, not left out, because initUIText() walks m_rows up to
    // ROW_COUNT and needs an entry for every enum value.
    m_rows[ROW_TOTAL_COST].caption->setVisible(m_showFee);
    m_rows[ROW_TOTAL_COST].value->setVisible(m_showFee);
    m_rows[ROW_ENERGY_UNKNOWN].caption->hide();
    m_rows[ROW_ENERGY_UNKNOWN].value->hide();
}

void ChargeOrderForm::initUIText()
{
    const QFont captionFont = SpecSetting::getFont(kForm + QStringLiteral("textsize2"));
    const QFont valueFont = SpecSetting::getFont(kForm + QStringLiteral("textsize3"));
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    vlabTopText->setFont(captionFont);
    vlabTopText->setText(SpecSetting::getMsg(QStringLiteral("ChargeOrderForm.vlabTopText")));
    for (int i = 0; i < ROW_COUNT; ++i) {
        m_rows[i].caption->setFont(captionFont);
        m_rows[i].caption->setText(
            SpecSetting::getMsg(QStringLiteral("ChargeOrderForm.") + QLatin1String(kRows[i].key)));
        m_rows[i].value->setFont(valueFont);
    }
    // Reads the history again, which is how a reused form picks up the gun last given to setGun().
    setupUIValue();
}

void ChargeOrderForm::setupUIValue()
{
    // Starts at 0, so a lookup that leaves it untouched counts as "no record" and the labels are
    // not written.
    int id = 0;
    CDb::GetCharge_Maxid(DC_AC_mode, m_gun, id);
    if (id <= 0)
        return;
    // The call also wants a list; here the one record is taken from its last argument and the list
    // is ignored.
    QList<Data_record_LIST> unused;
    CDb::GetCharge_record(unused, DC_AC_mode, CDb::CHARGE_MODE_ONE_OF_GUN, id, uint8_t(m_gun), m_record.get());
    fillValues(*m_record);
}

void ChargeOrderForm::fillValues(const Gun_Data_record &r)
{
    m_rows[ROW_USER_ID].value->setText(idmask::userId(fieldText(r.USER_ID), r.Startup));
    m_rows[ROW_GUN_NO].value->setText(SpecSetting::GunIndexToCharacter(m_gun));
    m_rows[ROW_START_TIME].value->setText(timeOf(r.start_time));
    m_rows[ROW_END_TIME].value->setText(timeOf(r.End_Time));
    m_rows[ROW_START_SOC].value->setText(QString::number(r.Start_Soc) + kPercent);
    m_rows[ROW_END_SOC].value->setText(QString::number(r.SOC) + kPercent);
    m_rows[ROW_START_POWER].value->setText(BillText::energy(r.start_Energe) + kEnergyUnit);
    m_rows[ROW_END_POWER].value->setText(BillText::energy(r.Energe_NOW) + kEnergyUnit);
    // Worked out from the same two readings the rows above show, not from a field of its own, so
    // the three figures belong together.
    m_rows[ROW_CHARGE_POWER].value->setText(BillText::charged(r.start_Energe, r.Energe_NOW) + kEnergyUnit);
    m_rows[ROW_START_MODE].value->setText(GetStartup(r.Startup));
    // A nonzero Stop_Code wins. Stop_Code 12 with Fail_Code 7 shows the shutdown words for 12;
    // only Stop_Code 0 with Fail_Code 7 shows the start-failure words for 7.
    m_rows[ROW_END_REASON].value->setText(r.Stop_Code != 0 ? SpecSetting::ShutdownWords(r.Stop_Code)
                                                           : SpecSetting::StartFailureWords(r.Fail_Code));
    // Visibility is set both ways because the form is reused: a record without the mark must hide
    // the row an earlier bill may have shown. The message text needs a %1, which arg() replaces
    // with the time.
    const bool unknown = r.EnergyUnknownAfter != 0;
    m_rows[ROW_ENERGY_UNKNOWN].caption->setVisible(unknown);
    m_rows[ROW_ENERGY_UNKNOWN].value->setVisible(unknown);
    m_rows[ROW_ENERGY_UNKNOWN].value->setText(
        unknown ? SpecSetting::getMsg(QStringLiteral("ChargeOrderForm.vlabEnergyUnknownValue"))
                      .arg(timeOf(r.EnergyUnknownAfter))
                : QString());
    if (m_showFee)
        m_rows[ROW_TOTAL_COST].value->setText(BillText::money(r.Charging_fee) + QLatin1Char(' ')
                                              + SpecSetting::getMsg(QStringLiteral("ChargeOrderForm.vCurrency")));
}

QString ChargeOrderForm::GetStartup(int startType)
{
    // The start type is itself the list index, with no shift, so this range check keeps an
    // unexpected value in a record from being looked up.
    if (startType < FIRST_START_TYPE || startType > LAST_START_TYPE)
        return QString();
    return SpecSetting::getMsgItem(kStartTypes, startType);
}

void ChargeOrderForm::closeBill()
{
    // Cleared before the signal, so a directly connected slot already sees OVERLAY_NONE. Such a
    // slot must not delete the form on the spot, since close() still runs on it afterwards.
    iswichSetCVDEnable = OVERLAY_NONE;
    emit returnClose();
    close();
}
