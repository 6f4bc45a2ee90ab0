/*
 * Lets the user set voltage, current and duration for the segments of a blind charge, one gun at a
 * time, and switch the charge request on or off. A touched field opens the keypad, whose answer
 * goes by field name to finishEntry(), which checks it, stores it in the gun's charging thread,
 * shows it and saves it to the database. These steps work on the gun named by iGunNo; the page
 * buttons change it and then reload the fields. UpdateStructData() refreshes the readings and the
 * start button, but not the entry fields.
 */
#include "BlindChargeSetForm.h"

#include "CDb.h"
#include "DecimalTenths.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "gun/Charge_RunStopThread.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "widgets/ReadingTable.h"
#include "widgets/ScreenFrame.h"
#include "widgets/ThemedTouch.h"
#include "widgets/TouchLabel.h"
#include "widgets/WhiteGlow.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QTableWidget>
#include <QTimer>
#include <QtDebug>
#include <iterator>

namespace {

// These numbers index the rows of m_fields, of the table and of the two name lists below, so their
// order has to match in all of them.
constexpr int kVoltage = 0;
constexpr int kCurrent = 1;
constexpr int kDuration = 2;
constexpr int kShadowBlur = 50;

// Field names by kind: segment 0 has no digit, segments 1 to 4 end in theirs.
const char *const kFieldBase[3] = {"SetVDCLineEdit", "SetVCCLineEdit", "SetDurationEdit"};
const char *const kRowTitle[3] = {"BlindChargeSetForm.vSetVDCLabel", "BlindChargeSetForm.vSetVCCLabel",
                                  "BlindChargeSetForm.vlabDuration"};

const ThemeKey key("BlindChargeSetForm");

// A text of the screen in the order of BlindChargeSetForm::Text: name,
// alignment, style and font; a caption shows the message of its name.
struct TextRow {
    const char *name;
    Qt::Alignment alignment;
    const char *style;
    const char *font;
    bool caption;
};
const Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
// A row's position is its index in m_texts. The static_assert in setupUI() checks the count, not
// the order, so a swapped pair would put texts in the wrong places.
const TextRow kTexts[] = {
    {"disPlayLabel", kLeft, "FontStyle", "textsize4", false},
    {"vVDCLabel", kLeft, "FontStyle", "textsize1", true},
    {"vVCCLabel", kLeft, "FontStyle", "textsize1", true},
    {"vVDCLineEdit", Qt::AlignCenter, "vVDCLineEdit", "textsize3", false},
    {"vVCCLineEdit", Qt::AlignCenter, "vVDCLineEdit", "textsize3", false},
    {"disPlayGunstatus", kLeft, "FontStyle", "textsize1", true},
    {"connectedLabel", kLeft, "FontStyle", "textsize1", false},
    {"disPlayWorkstatus", kLeft, "FontStyle", "textsize1", true},
    {"workInfoLabel", kLeft, "FontStyle", "textsize1", false},
};

constexpr int kTableRows = 3;
constexpr int kTableColumns = 6;

QString msg(const char *name)
{
    return SpecSetting::getMsg(QStringLiteral("BlindChargeSetForm.") + QLatin1String(name));
}

QString fieldName(int kind, int segment)
{
    // (kVoltage, 0) gives SetVDCLineEdit and (kVoltage, 3) gives SetVDCLineEdit3. The same name is
    // the label's object name, its theme key and the tag that comes back with the keypad's value.
    return QLatin1String(kFieldBase[kind]) + (segment == 0 ? QString() : QString::number(segment));
}

// Kind and segment of a field name; false for any other name.
bool parseFieldName(const QString &name, int *kind, int *segment)
{
    // Compares against the names fieldName() builds instead of cutting the text apart, so the two
    // cannot disagree. On false the outputs are untouched.
    for (int k = kVoltage; k <= kDuration; ++k) {
        for (int s = 0; s < BlindChargeSetForm::kSegments; ++s) {
            if (name == fieldName(k, s)) {
                *kind = k;
                *segment = s;
                return true;
            }
        }
    }
    return false;
}

} // namespace

BlindChargeSetForm *BlindChargeSetForm::self = nullptr;

BlindChargeSetForm *BlindChargeSetForm::Instance(QWidget *parent)
{
    if (!self) {
        self = new BlindChargeSetForm(parent);
        // The instance may go with its parent (tests, shutdown): forget it then.
        connect(self, &QObject::destroyed, [] { self = nullptr; });
    } else if (self->parentWidget() != parent) {
        // Qt hides a widget when its parent changes, so the caller has to show it again.
        self->setParent(parent);
    }
    return self;
}

BlindChargeSetForm::BlindChargeSetForm(QWidget *parent) : QWidget(parent)
{
    screenlook::frameScreen(this, QStringLiteral("BlindChargeSetForm"), SpecSetting::getRect(key("BlindChargeSetForm")),
                            Qt::CustomizeWindowHint);
    setObjectName(QStringLiteral("BlindChargeSetForm"));
    // Guns count from 1. Set before initUIText(), which clamps this number and loads that gun's
    // values.
    iGunNo = 1;
    setupUI();
    initUIText();
    pUpdateTimer = new QTimer(this);
    connect(pUpdateTimer, &QTimer::timeout, this, &BlindChargeSetForm::UpdateStructData);
}

// Read anew at each call. Where it serves as an upper limit for iGunNo it is raised to at least 1,
// so a count of 0 still gives gun 1.
int BlindChargeSetForm::gunCount() const { return g_SYS_pileparam[DC_AC_mode].Qun_Cnt; }

void BlindChargeSetForm::setupUI()
{
    pFrame = screenlook::addPanel(this, QStringLiteral("pFrame"), key("pFrame"), key("pFrame"), QFrame::NoFrame);

    static_assert(std::size(kTexts) == kTextCount, "a row a text");
    for (int t = 0; t < kTextCount; ++t) {
        const TextRow &row = kTexts[t];
        m_texts[t] = screenlook::addLabel(this, QLatin1String(row.name), key(row.name), key(row.style), row.alignment);
    }

    pTableWidget = screenlook::addReadingTable(pFrame, key, kTableRows, kTableColumns, kTableRows);

    for (int k = kVoltage; k <= kDuration; ++k) {
        const QString style = k == kVoltage ? key("SetVDCLineEdit") : key("SetVCCLineEdit");
        for (int s = 0; s < kSegments; ++s) {
            const QString name = fieldName(k, s);
            auto *field = screenlook::addTouchLabel(pFrame, name, key(name), style);
            connect(field, &TouchLabel::clicked, this, &BlindChargeSetForm::on_TouchLabel_clicked);
            m_fields[k][s] = field;
        }
    }

    startLabel = new TouchLabel(QStringLiteral("startLabel"), this);
    startLabel->setGeometry(SpecSetting::getRect(key("startLabel")));
    startLabel->setAlignment(Qt::AlignCenter);
    screenlook::addWhiteGlow(startLabel, kShadowBlur);
    connect(startLabel, &TouchLabel::clicked, this, &BlindChargeSetForm::on_startBtn_clicked);

    cancelLabel = screenlook::addCancelLabel(this, key("cancelLabel"), key("cancelLabel"));
    connect(cancelLabel, &TouchLabel::clicked, this, &BlindChargeSetForm::on_cancelLabel_clicked);

    UpLabel = screenlook::addPageTurn(this, QStringLiteral("UpLabel"), key("UpLabel"),
                                      &BlindChargeSetForm::on_UpLabel_clicked);
    DownLabel = screenlook::addPageTurn(this, QStringLiteral("DownLabel"), key("DownLabel"),
                                        &BlindChargeSetForm::on_DownLabel_clicked);
    DownLabel->setVisible(gunCount() > 1);
}

void BlindChargeSetForm::initUIText()
{
    for (int t = 0; t < kTextCount; ++t) {
        m_texts[t]->setFont(SpecSetting::getFont(key(kTexts[t].font)));
        if (kTexts[t].caption)
            m_texts[t]->setText(msg(kTexts[t].name));
    }
    const QFont cells = SpecSetting::getFont(key("textsize2"));
    pTableWidget->setFont(cells);
    for (auto &kind : m_fields) {
        for (TouchLabel *field : kind)
            field->setFont(cells);
    }
    const QFont button = SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1"));
    startLabel->setFont(button);
    cancelLabel->setFont(button);

    cancelLabel->setText(msg("cancelLabel"));

    // When kyb_customized is set there is no start button, and the cancel button takes its other
    // place from the theme.
    const bool customized = g_SYS_pileparam[DC_AC_mode].kyb_customized != 0;
    startLabel->setVisible(!customized);
    cancelLabel->setGeometry(SpecSetting::getRect(customized ? key("cancelLabel1") : key("cancelLabel")));

    // The number may lie beyond the present gun count. With one gun both page buttons end up
    // hidden: 1 != 1 and 1 < 1 are both false.
    iGunNo = qBound(1, iGunNo, qMax(1, gunCount()));
    UpLabel->setVisible(iGunNo != 1);
    DownLabel->setVisible(iGunNo < gunCount());

    for (int k = kVoltage; k <= kDuration; ++k) {
        auto *item = new QTableWidgetItem(SpecSetting::getMsg(QLatin1String(kRowTitle[k])));
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(Qt::NoItemFlags);
        // The table owns its items and deletes the one it replaces, so repeated calls leave
        // nothing behind.
        pTableWidget->setItem(k, 0, item);
    }
    setTitle();
    startButtonState();
    fillFromRecord();
}

void BlindChargeSetForm::setTitle()
{
    m_texts[kTitle]->setText(SpecSetting::GunIndexToCharacter(iGunNo) + msg("disPlayLabel"));
}

TouchLabel *BlindChargeSetForm::segmentField(int kind, int segment) const
{
    if (kind < kVoltage || kind > kDuration || segment < 0 || segment >= kSegments)
        return nullptr;
    return m_fields[kind][segment];
}

CNumKeyBoardDialog *BlindChargeSetForm::keypad() const { return pCNumKeyBoardDialog.data(); }

uint8_t BlindChargeSetForm::startButtonState()
{
    Charge_RunStopThread *t = chargeThread(DC_AC_mode, iGunNo);
    // Without a thread the button keeps its last look and the answer is kRequestOff.
    if (!t)
        return kRequestOff;
    const uint8_t flag = t->gunDataCopy().BlindCharge_Start;
    // A flag other than on or off changes neither style nor text, but is still returned to the
    // caller.
    if (flag == kRequestOff || flag == kRequestOn) {
        const bool on = flag == kRequestOn;
        startLabel->setStyleSheet(SpecSetting::getStyle(on ? key("startLabelSel") : key("startLabelNoSel")));
        startLabel->setText(SpecSetting::getMsgItem(QStringLiteral("BlindChargeSetForm.startLabel"), on ? 1 : 0));
    }
    return flag;
}

void BlindChargeSetForm::showSegment(int segment)
{
    Charge_RunStopThread *t = chargeThread(DC_AC_mode, iGunNo);
    const uint16_t v = t ? t->BlindVoltage[segment].load() : 0;
    const uint16_t c = t ? t->BlindCurrent[segment].load() : 0;
    const uint16_t m = t ? t->BlindTime[segment].load() : 0;
    m_fields[kVoltage][segment]->setText(tenths::toText(v));
    m_fields[kCurrent][segment]->setText(tenths::toText(c));
    m_fields[kDuration][segment]->setText(QString::number(m));
}

void BlindChargeSetForm::fillFromRecord()
{
    for (int s = 0; s < kSegments; ++s)
        showSegment(s);
    showLiveStatus();
}

void BlindChargeSetForm::showLiveStatus()
{
    Charge_RunStopThread *t = chargeThread(DC_AC_mode, iGunNo);
    if (!t)
        return;
    // Voltage, current and link state are taken from one copy, so they belong to the same moment.
    const Gun_Data_struct d = t->gunDataCopy();
    m_texts[kVoltageValue]->setText(tenths::toText(d.R_Voltage));
    m_texts[kCurrentValue]->setText(tenths::toText(d.R_Current));
    // Item 0 is the text for linked, and a value other than 1 gives item 1. The start label counts
    // the other way round: there on picks item 1.
    m_texts[kConnectedValue]->setText(
        SpecSetting::getMsgItem(QStringLiteral("BlindChargeSetForm.connectedLabel"), d.R_GunLink == 1 ? 0 : 1));
    m_texts[kWorkInfoValue]->setText(SpecSetting::GetWorkStatus(iGunNo));
}

// Periodic refresh. The entry fields are left out, so a text being typed is not overwritten by the
// stored value.
void BlindChargeSetForm::UpdateStructData()
{
    iGunNo = qBound(1, iGunNo, qMax(1, gunCount()));
    startButtonState();
    showLiveStatus();
}

void BlindChargeSetForm::on_TouchLabel_clicked(QString name)
{
    auto *field = pFrame->findChild<TouchLabel *>(name);
    if (!field)
        return;
    keyboards::made(pCNumKeyBoardDialog, SpecSetting::getRect(key("MyNumKeyBoardDialog")), this,
                    &BlindChargeSetForm::ReceiveValueFromKeyBoard);
    // The keypad opens on the side away from the touched field, which shows the typing.
    QRect pad = SpecSetting::getRect(key("MyNumKeyBoardDialog"));
    const int fieldX = field->mapTo(this, field->rect().center()).x();
    // Example with a width of 1280 and a pad of 400 at x 800: a field at x 900 is on the same
    // side, so the pad moves to 1280 - 800 - 400 = 80; for a field at x 300 it stays. The test
    // also works for a pad whose theme place is on the left, as both sides are then false
    // together.
    const bool padOnRight = pad.center().x() > width() / 2;
    if ((fieldX > width() / 2) == padOnRight)
        pad.moveLeft(width() - pad.x() - pad.width());
    pCNumKeyBoardDialog->setGeometry(pad);
    keyboards::edit(pCNumKeyBoardDialog, name, field, key("SetVDCLineEdit"));
    pCNumKeyBoardDialog->raise();
}

void BlindChargeSetForm::ReceiveValueFromKeyBoard(QString name, QString value)
{
    int kind = 0;
    int segment = 0;
    if (!parseFieldName(name, &kind, &segment))
        return;
    if (value.trimmed().isEmpty()) {
        // Nothing typed: the field shows the stored value again.
        showSegment(segment);
        return;
    }
    finishEntry(kind, segment, value.trimmed());
}

void BlindChargeSetForm::EditingTouchLabelFinishedSlot(QString name)
{
    int kind = 0;
    int segment = 0;
    if (parseFieldName(name, &kind, &segment))
        finishEntry(kind, segment, m_fields[kind][segment]->text().trimmed());
}

// Where an entry becomes a setting: judged by kind, stored in the thread, shown, then saved.
// Without a thread nothing is kept, and the early returns leave the database as it was.
void BlindChargeSetForm::finishEntry(int kind, int segment, const QString &text)
{
    if (text.isEmpty())
        return;
    Charge_RunStopThread *t = chargeThread(DC_AC_mode, iGunNo);
    if (!t)
        return;
    const _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];
    qInfo().noquote() << QStringLiteral("!!!---voltage_lower_limit =  %1, voltage_upper_limit = %2 ---!!!")
                             .arg(int(pile.voltage_lower_limit))
                             .arg(int(pile.voltage_upper_limit));
    // The whole entry is judged before it is narrowed to 16 bits.
    if (kind == kVoltage) {
        // A voltage outside the pile's limits is replaced by kFallbackVoltage, not moved to the
        // nearest limit. Narrowed first, 70000 would turn into 4464 and might pass.
        const int64_t v = tenths::fromText(text);
        const bool inside = v >= int64_t(pile.voltage_lower_limit) && v <= int64_t(pile.voltage_upper_limit);
        const uint16_t stored = inside ? uint16_t(v) : kFallbackVoltage;
        t->BlindVoltage[segment].store(stored);
        refreshSetVDCLineEdit(uint8_t(segment), stored);
    } else if (kind == kCurrent) {
        const int64_t c = tenths::fromText(text);
        // A current above the gun's maximum is lowered to it, so with a maximum of 2500 an entry
        // of 3000 is stored as 2500. The second cut holds the upper end to 16 bits.
        const int64_t max = uint32_t(g_SYS_QunPARAM[gunIndex(DC_AC_mode, iGunNo)].Gun_Max_Cur.load());
        const uint16_t stored = uint16_t(qMin<int64_t>(c > max ? max : c, UINT16_MAX));
        t->BlindCurrent[segment].store(stored);
        refreshSetVCCLineEdit(uint8_t(segment), stored);
    } else {
        const int64_t minutes = tenths::wholeNumber(text, kMaxMinutes);
        // A negative answer means the text is no usable number of minutes. The field shows the
        // stored value again and the save is skipped.
        if (minutes < 0) {
            showSegment(segment);
            return;
        }
        t->BlindTime[segment].store(uint16_t(minutes));
        m_fields[kDuration][segment]->setText(QString::number(minutes));
    }
    // Writes the whole segment, reading the two untouched values back from the thread, so one
    // changed field does not wipe the others.
    CDb::saveGunBlind_SYS_PARAM(DC_AC_mode, iGunNo, uint16_t(segment), t->BlindVoltage[segment].load(),
                                t->BlindCurrent[segment].load(), t->BlindTime[segment].load());
}

void BlindChargeSetForm::refreshSetVDCLineEdit(uint8_t segment, uint16_t value)
{
    if (segment < kSegments)
        m_fields[kVoltage][segment]->setText(tenths::toText(value));
}

void BlindChargeSetForm::refreshSetVCCLineEdit(uint8_t segment, uint16_t value)
{
    if (segment < kSegments)
        m_fields[kCurrent][segment]->setText(tenths::toText(value));
}

void BlindChargeSetForm::on_startBtn_clicked()
{
    startButtonState();
    Charge_RunStopThread *t = chargeThread(DC_AC_mode, iGunNo);
    if (!t)
        return;
    // Read and flipped under the gun's lock, which the charging thread also
    // takes for its own writes of the flag.
    t->updateGunData([](Gun_Data_struct &d) {
        // Any other value of the flag is left alone, so a press then has no effect.
        if (d.BlindCharge_Start == kRequestOff)
            d.BlindCharge_Start = kRequestOn;
        else if (d.BlindCharge_Start == kRequestOn)
            d.BlindCharge_Start = kRequestOff;
    });
}

void BlindChargeSetForm::showPagingButtons()
{
    UpLabel->show();
    DownLabel->show();
}

void BlindChargeSetForm::on_UpLabel_clicked()
{
    // Has to come before the gun changes: finishEntry() writes to whatever gun iGunNo names, so an
    // entry begun for the old gun would land in the new one.
    keyboards::close(pCNumKeyBoardDialog);
    if (iGunNo < 2) {
        iGunNo = 1;
        return;
    }
    --iGunNo;
    showPagingButtons();
    if (iGunNo == 1)
        UpLabel->hide();
    setTitle();
    startButtonState();
    fillFromRecord();
}

void BlindChargeSetForm::on_DownLabel_clicked()
{
    keyboards::close(pCNumKeyBoardDialog);
    if (iGunNo < gunCount()) {
        ++iGunNo;
        showPagingButtons();
        if (iGunNo == gunCount())
            DownLabel->hide();
    } else {
        iGunNo = qMax(1, gunCount());
    }
    setTitle();
    startButtonState();
    fillFromRecord();
}

void BlindChargeSetForm::on_cancelLabel_clicked()
{
    // Stopped first, so that a closed screen does not go on copying gun data.
    if (pUpdateTimer->isActive())
        pUpdateTimer->stop();
    close();
    keyboards::close(pCNumKeyBoardDialog);
}
