/*
 * Lets the user set date and time in six touch fields that run on while the dialog is shown.
 * takeClock fills them at each showing, and a one-second timer moves them on through
 * showRunningTime. A touched field opens the number keypad, whose entry returns through
 * ReceiveValueFromKeyBoard and is checked by checkDatefromUI; it then becomes the new running time
 * or stops it. m_accepted holds values that passed, m_running and m_runningAtMs the time the
 * fields run from, m_refused the outlined fields. OK or the end of the countdown hands the shown
 * time out through returnClose.
 */
#include "SetDatetimeForm.h"

#include "SpecSetting.h"
#include "TransmitSignals.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "runtime/Clock.h"
#include "widgets/CountdownHold.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/ScreenFrame.h"
#include "widgets/ThemedTouch.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchLabel.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace {

// A field's caption and value names, its text length and its range; the
// year has no range beyond its four characters.
struct FieldRule {
    // Names the caption label and also forms the keys of its rectangle and its text, so a change
    // here needs the matching settings entries.
    const char *caption;
    const char *value;
    int minLength;
    int maxLength;
    // When false, low and high are not looked at; rangeText takes the limits of the year from
    // kFirstDate and kLastDate instead.
    bool ranged;
    int low;
    int high;
};

// Indexed by Field, in step with m_values, m_captions, m_accepted and m_refused. Year and month
// must stand before day, because checkDatefromUI tests the day against the year and month it has
// just stored.
const FieldRule kFields[SetDatetimeForm::FieldCount] = {
    {"vlabYear", "vlabYearValue", 4, 4, false, 0, 0},     {"vlabMonth", "vlabMonthValue", 1, 2, true, 1, 12},
    {"vlabDay", "vlabDayValue", 1, 2, true, 1, 31},       {"vlabHour", "vlabHourValue", 1, 2, true, 0, 23},
    {"vlabMinute", "vlabMinuteValue", 1, 2, true, 0, 59}, {"vlabSecond", "vlabSecondValue", 1, 2, true, 0, 59},
};

const QString kValueStyle = QStringLiteral("SetDatetimeForm/vlabYearValue");
const QString kRefusedStyle = QStringLiteral("SetDatetimeForm/vlabValueRefused");
constexpr int kSecondMs = 1000;
const QString kTextStyle = QStringLiteral("SetDatetimeForm/FontStyle");

QString key(const char *form, const char *name) { return QLatin1String(form) + QLatin1Char('/') + QLatin1String(name); }

} // namespace

// Both limits belong to the accepted span: 2023-02-25 passes and 2023-02-24 does not. They are
// applied when the dialog is closed with OK, not when a field is entered, so a year of 2022 can
// stand in its field until then.
const QDate SetDatetimeForm::kFirstDate(2023, 2, 25);
const QDate SetDatetimeForm::kLastDate(2099, 12, 31);

SetDatetimeForm::SetDatetimeForm(QRect rect, QWidget *parent) : ISetDatetimeForm(parent)
{
    screenlook::frameScreen(this, QStringLiteral("SetDatetimeForm"), rect);
    connect(this, &SetDatetimeForm::returnMessage, TransmitSignals::GetInstance(),
            &TransmitSignals::sigReForErrorMessage);
    // The widgets must exist before initUIText, which uses them without a null check.
    setupUI();
    initUIText();
    DialogBackdrop::attach(this);
}

SetDatetimeForm::~SetDatetimeForm() = default;

// Builds the message for a refused field from its caption and limits, in that order of
// placeholders. The day's upper limit follows the accepted year and month: with 2024 and 2
// accepted the text says 1 to 29, and with 2023 and 2 it says 1 to 28. If these form no valid
// month, the 31 of the table stays.
QString SetDatetimeForm::rangeText(Field field) const
{
    const FieldRule &rule = kFields[field];
    int low = rule.low;
    int high = rule.high;
    if (field == Year) {
        low = kFirstDate.year();
        high = kLastDate.year();
    } else if (field == Day) {
        // the days of the accepted month
        const QDate first(m_accepted[Year], m_accepted[Month], 1);
        if (first.isValid())
            high = first.daysInMonth();
    }
    return SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.vRange"))
        .arg(SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.") + QLatin1String(rule.caption)))
        .arg(low)
        .arg(high);
}

QString SetDatetimeForm::styleKey(int field) const { return m_refused[field] ? kRefusedStyle : kValueStyle; }

void SetDatetimeForm::applyFieldStyles()
{
    for (int f = 0; f < FieldCount; ++f)
        if (m_values[f])
            m_values[f]->setStyleSheet(SpecSetting::getStyle(styleKey(f)));
}

QLabel *SetDatetimeForm::makeTextLabel(const char *name)
{
    return screenlook::addLabel(pFrame, QLatin1String(name), key("SetDatetimeForm", name), kTextStyle, Qt::AlignCenter);
}

// Makes each widget only if it is missing, so a repeated call adds no second set and no second
// connection.
void SetDatetimeForm::setupUI()
{
    if (!pFrame)
        pFrame = screenlook::addPanel(this, QStringLiteral("pFrame"), key("SetDatetimeForm", "pFrame"),
                                      key("SetDatetimeForm", "pFrame"), QFrame::Box, false);
    if (!pOKBtn) {
        pOKBtn = screenlook::addTouchLabel<TimerLabel>(pFrame, QStringLiteral("OK"), key("SetDatetimeForm", "pOKBtn"),
                                                       key("LanguageSetForm", "pOKBtn"));
        connect(pOKBtn, &TouchLabel::clicked, this, &SetDatetimeForm::CloseSetDatetimeForm, Qt::UniqueConnection);
        connect(pOKBtn, &TimerLabel::signalTimeout, this, &SetDatetimeForm::on_countdown_timeout, Qt::UniqueConnection);
    }
    if (!pCancelBtn) {
        pCancelBtn =
            screenlook::addTouchLabel(pFrame, QStringLiteral("pCancelBtn"), key("SetDatetimeForm", "pCancelBtn"),
                                      key("SetDatetimeForm", "pCancelBtn"));
        pCancelBtn->hide();
        connect(pCancelBtn, &TouchLabel::clicked, this, &SetDatetimeForm::cancel);
    }
    // Only created here; showEvent starts it and hideEvent stops it, so the fields do not tick
    // while the dialog is hidden.
    if (!m_secondTimer) {
        m_secondTimer = new QTimer(this);
        m_secondTimer->setInterval(kSecondMs);
        connect(m_secondTimer, &QTimer::timeout, this, [this] { showRunningTime(); });
    }
    if (!vTextLabel) {
        vTextLabel = makeTextLabel("vTextLabel");
        vTextLabel->setWordWrap(true);
    }
    if (!vlabDateTime)
        vlabDateTime = makeTextLabel("vlabDateTime");

    // Must come before the loop below, which takes the first text of each value label from
    // m_accepted.
    takeClock();

    for (int f = 0; f < FieldCount; ++f) {
        if (!m_captions[f])
            m_captions[f] = makeTextLabel(kFields[f].caption);
        if (!m_values[f]) {
            auto *value = new TouchLabel(QLatin1String(kFields[f].value), pFrame);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setWordWrap(false);
            value->setFocusPolicy(Qt::NoFocus);
            value->setGeometry(SpecSetting::getRect(key("SetDatetimeForm", kFields[f].value)));
            value->setStyleSheet(SpecSetting::getStyle(kValueStyle));
            value->setText(QString::number(m_accepted[f]));
            connect(value, &TouchLabel::clicked, this, &SetDatetimeForm::on_TouchLabel_clicked);
            m_values[f] = value;
        }
    }
    pOKBtn->setLimitText(kCountdownSeconds, SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.pOKBtn")));
}

void SetDatetimeForm::initUIText()
{
    pOKBtn->setFont(SpecSetting::getFont(QStringLiteral("ShowReasonForm/textsize1")));
    const QFont caption = SpecSetting::getFont(QStringLiteral("ChargeRecordForm/textsize2"));
    const QFont value = SpecSetting::getFont(QStringLiteral("ChargeRecordForm/textsize3"));
    vTextLabel->setFont(caption);
    vlabDateTime->setFont(caption);
    for (int f = 0; f < FieldCount; ++f) {
        m_captions[f]->setFont(caption);
        m_values[f]->setFont(value);
    }
    pOKBtn->setLimitText(kCountdownSeconds, SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.pOKBtn")));
    pCancelBtn->setFont(SpecSetting::getFont(QStringLiteral("ShowReasonForm/textsize1")));
    pCancelBtn->setText(SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.pCancelBtn")));
    // Cancel and the other heading belong to an opening from the settings; otherwise the dialog
    // offers OK and its countdown alone.
    pCancelBtn->setVisible(m_fromSettings);
    vTextLabel->setText(SpecSetting::getMsg(m_fromSettings ? QStringLiteral("SetDatetimeForm.vTextLabel1")
                                                           : QStringLiteral("SetDatetimeForm.vTextLabel")));
    vlabDateTime->setText(SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.vlabDateTime")));
    for (int f = 0; f < FieldCount; ++f)
        m_captions[f]->setText(
            SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.") + QLatin1String(kFields[f].caption)));
}

void SetDatetimeForm::setOpenedFromSettings(bool fromSettings)
{
    // The flag has to be set first, because initUIText reads it to choose the heading and to show
    // or hide Cancel.
    m_fromSettings = fromSettings;
    initUIText();
}

void SetDatetimeForm::takeClock()
{
    // A single reading serves both the fields and m_runningAtMs. With two readings a second could
    // pass in between, and the fields would run from a wrong start.
    const qint64 nowMs = tcu::clock().nowMs();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    m_accepted[Year] = now.date().year();
    m_accepted[Month] = now.date().month();
    m_accepted[Day] = now.date().day();
    m_accepted[Hour] = now.time().hour();
    m_accepted[Minute] = now.time().minute();
    m_accepted[Second] = now.time().second();
    m_running = acceptedDateTime();
    m_runningAtMs = nowMs;
    for (int f = 0; f < FieldCount; ++f)
        if (m_values[f])
            m_values[f]->setText(QString::number(m_accepted[f]));
    // The clock's own values: nothing shown is refused.
    std::fill(std::begin(m_refused), std::end(m_refused), false);
    applyFieldStyles();
}

QDateTime SetDatetimeForm::acceptedDateTime() const
{
    const QDate date(m_accepted[Year], m_accepted[Month], m_accepted[Day]);
    const QTime time(m_accepted[Hour], m_accepted[Minute], m_accepted[Second]);
    return QDateTime(date, time);
}

// Reads the time back from the label texts. One text that is no number, or a date such as
// 2023-02-29, gives an invalid QDateTime, on which showRunningTime stands still.
QDateTime SetDatetimeForm::shownDateTime() const
{
    bool ok[FieldCount];
    int v[FieldCount];
    for (int f = 0; f < FieldCount; ++f)
        v[f] = m_values[f]->text().toInt(&ok[f], 10);
    for (bool fieldOk : ok)
        if (!fieldOk)
            return QDateTime();
    const QDate date(v[Year], v[Month], v[Day]);
    const QTime time(v[Hour], v[Minute], v[Second]);
    return date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
}

// Moves the fields on by the time the clock has gained, not by counting timer ticks, so a late or
// lost tick is made up at the next call. The field given as skip is left alone because its caller
// is about to overwrite it.
void SetDatetimeForm::showRunningTime(const TouchLabel *skip)
{
    // Whole seconds gone since the fields last were the time; a shown date
    // that does not exist stands still until it is mended.
    if (!m_running.isValid())
        return;
    const qint64 elapsed = (tcu::clock().nowMs() - m_runningAtMs) / kSecondMs;
    // Less than a full second has passed, or the clock was set back; the fields then wait until it
    // is a second past the base again.
    if (elapsed <= 0)
        return;
    // Compared before m_running moves on; afterwards the two would differ and the accepted values
    // would stay behind the fields.
    const bool acceptedRuns = acceptedDateTime() == m_running;
    m_running = m_running.addSecs(elapsed);
    // Moves by whole seconds only, so the remainder is not lost: with a base of 10000 and a clock
    // at 12700, elapsed is 2, the base becomes 12000 and the 700 ms count towards the next second.
    m_runningAtMs += elapsed * kSecondMs;
    const int values[FieldCount] = {m_running.date().year(), m_running.date().month(),  m_running.date().day(),
                                    m_running.time().hour(), m_running.time().minute(), m_running.time().second()};
    if (acceptedRuns)
        std::copy(std::begin(values), std::end(values), std::begin(m_accepted));
    for (int f = 0; f < FieldCount; ++f) {
        // The field on the keypad keeps what is being typed.
        if (m_values[f] == skip
            || (pCNumKeyBoardDialog && pCNumKeyBoardDialog->isVisible()
                && pCNumKeyBoardDialog->valueName == m_values[f]->name()))
            continue;
        m_values[f]->setText(QString::number(values[f]));
    }
}

// Makes the entered time the new start. The moment of the entry is the base, so the shown second
// lasts a full second from there.
void SetDatetimeForm::runFromShown()
{
    m_running = shownDateTime();
    m_runningAtMs = tcu::clock().nowMs();
}

void SetDatetimeForm::showEvent(QShowEvent *event)
{
    // Every showing starts from the station clock as it is now.
    takeClock();
    m_secondTimer->start();
    ISetDatetimeForm::showEvent(event);
}

// Leaves without emitting returnClose, so no time is handed on.
void SetDatetimeForm::cancel()
{
    keyboards::close(pCNumKeyBoardDialog);
    pOKBtn->pauseTimer();
    close();
}

// Base 10 is given explicitly, so "08" is read as 8 and not as an octal number.
bool SetDatetimeForm::isInt(const QString &text)
{
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

void SetDatetimeForm::on_TouchLabel_clicked(QString name)
{
    TouchLabel *label = pFrame->findChild<TouchLabel *>(name);
    // Made at the first touch and then used for all six fields; valueName and the edit pair tell
    // it which field it is serving.
    if (!pCNumKeyBoardDialog) {
        pCNumKeyBoardDialog = new CNumKeyBoardDialog(
            QString(), SpecSetting::getRect(QStringLiteral("SetDatetimeForm/pCNumKeyBoardDialog")), this);
        connect(pCNumKeyBoardDialog, &CNumKeyBoardDialog::returnValue, this, &SetDatetimeForm::ReceiveValueFromKeyBoard,
                Qt::UniqueConnection);
        CountdownHold::install(pCNumKeyBoardDialog, pOKBtn, this);
        pCNumKeyBoardDialog->setWholeNumbers(true);
    }
    // Equals FieldCount when the label is not one of the six values, hence the comparison before
    // it is used as an index.
    const int field = int(std::find(std::begin(m_values), std::end(m_values), label) - std::begin(m_values));
    if (label)
        pCNumKeyBoardDialog->setEditPair(label, field < FieldCount ? styleKey(field) : kValueStyle);
    // Besides naming the entry for returnValue, this is what showRunningTime compares to leave the
    // field being typed in alone while the others run on.
    pCNumKeyBoardDialog->valueName = name;
    pCNumKeyBoardDialog->show();
    pCNumKeyBoardDialog->raise();
}

// Takes one entry over and restarts the time from it. If the hour is touched at 10:59:58 and 14 is
// confirmed five seconds later, the other fields stand at 0 minutes and 3 seconds, so the dialog
// runs on from 14:00:03.
void SetDatetimeForm::ReceiveValueFromKeyBoard(QString name, QString value)
{
    TouchLabel *label = pFrame->findChild<TouchLabel *>(name);
    if (!label)
        return;
    // The other fields brought up to now, then the entry; what the fields
    // show is the time from here on.
    showRunningTime(label);
    label->setText(value);
    // A field's outline goes with its own next entry; the check below puts
    // it back when that entry is refused too.
    const int typed = int(std::find(std::begin(m_values), std::end(m_values), label) - std::begin(m_values));
    if (typed < FieldCount)
        m_refused[typed] = false;
    // Closed here, so that the field outlines set by the check stay.
    keyboards::close(pCNumKeyBoardDialog);
    // A refused entry stays in sight, outlined, until it is mended: the
    // fields stand still meanwhile.
    if (checkDatefromUI())
        runFromShown();
    else
        m_running = QDateTime();
}

// Checks all six fields after an entry, in table order, and returns true only if none is refused.
// Values are stored up to the first refusal: for 2024, 2 and 31, year and month are stored, the
// day is refused, and hour, minute and second stay unstored.
bool SetDatetimeForm::checkDatefromUI()
{
    bool allAccepted = true;
    int firstRefused = -1;
    // A refused field keeps what was typed, so that the outline and the
    // message point at the entry itself.
    const auto refuse = [&](int f) {
        m_refused[f] = true;
        if (firstRefused < 0)
            firstRefused = f;
        allAccepted = false;
    };
    for (int f = 0; f < FieldCount; ++f) {
        const FieldRule &rule = kFields[f];
        TouchLabel *label = m_values[f];
        const QString text = label->text();
        const int value = text.toInt();
        // isInt is needed because toInt gives 0 for a text that is no number, and 0 lies within
        // the range of hour, minute and second. The length test also refuses "007" as a month,
        // although its value would fit.
        const bool acceptable = isInt(text) && text.size() >= rule.minLength && text.size() <= rule.maxLength
                                && (!rule.ranged || (value >= rule.low && value <= rule.high));
        if (!acceptable) {
            refuse(f);
            continue;
        }
        // After a failure an acceptable field keeps what it shows, unstored.
        if (!allAccepted)
            continue;
        // The table allows days up to 31 for every month, so the real length of the month is
        // tested here: 31 passes the range but fails for April.
        if ((f == Day && !QDate().setDate(m_accepted[Year], m_accepted[Month], value))
            || (f == Second && !QTime().setHMS(m_accepted[Hour], m_accepted[Minute], value, 0))) {
            refuse(f);
            continue;
        }
        m_accepted[f] = value;
    }
    applyFieldStyles();
    // One message for each check, naming the first refused field, even if several are outlined.
    if (firstRefused >= 0)
        emit returnMessage(rangeText(Field(firstRefused)));
    return allAccepted;
}

// Serves both the OK button and the end of the countdown. It either emits returnClose once and
// closes, or shows a message, starts the countdown again and leaves the dialog open for
// correction.
void SetDatetimeForm::CloseSetDatetimeForm()
{
    // Closing the keypad without its OK puts the label's confirmed text back.
    keyboards::close(pCNumKeyBoardDialog);
    // The time as it is shown at this moment.
    showRunningTime();

    // The labels are read rather than m_accepted, so what is handed on is what the user sees.
    auto shown = [this](Field f) { return m_values[f]->text().toInt(nullptr, 10); };
    QDate date;
    date.setDate(shown(Year), shown(Month), shown(Day));
    QTime time;
    time.setHMS(shown(Hour), shown(Minute), shown(Second), 0);

    // The receivers set the clock from what is handed on: nothing refused,
    // nothing that does not exist and nothing the clock cannot hold.
    const int refused = int(std::find(std::begin(m_refused), std::end(m_refused), true) - std::begin(m_refused));
    if (refused < FieldCount) {
        emit returnMessage(rangeText(Field(refused)));
        pOKBtn->resetLimit(kCountdownSeconds, QString());
        pOKBtn->restartTimer();
        return;
    }
    if (!date.isValid() || !time.isValid() || date < kFirstDate || date > kLastDate) {
        // Starts with the general message and replaces it where the cause is clear. A day beyond
        // its month gives the day range, and an existing date outside the limits, such as
        // 2022-05-01, gives the text with both limits.
        QString refusal = SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.vMessage"));
        // Testing the first of the month shows that year and month are good, which leaves the day
        // as the cause.
        if (time.isValid() && QDate(shown(Year), shown(Month), 1).isValid() && !date.isValid())
            refusal = rangeText(Day); // a day the month does not have
        else if (date.isValid() && time.isValid())
            refusal = SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.vDateRange"))
                          .arg(kFirstDate.toString(Qt::ISODate), kLastDate.toString(Qt::ISODate));
        emit returnMessage(refusal);
        pOKBtn->resetLimit(kCountdownSeconds, QString());
        pOKBtn->restartTimer();
        return;
    }
    emit returnClose(date, time);
    pOKBtn->pauseTimer();
    close();
}

void SetDatetimeForm::on_countdown_timeout()
{
    // A countdown that ends on a hidden dialog must hand no time to the receivers.
    if (isVisible())
        CloseSetDatetimeForm();
}

// Runs for every way of hiding, including the close calls in cancel and CloseSetDatetimeForm, and
// leaves neither the second timer, the countdown nor the keypad going.
void SetDatetimeForm::hideEvent(QHideEvent *event)
{
    // The next showing starts from the clock: nothing is refused then.
    std::fill(std::begin(m_refused), std::end(m_refused), false);
    applyFieldStyles();
    if (m_secondTimer)
        m_secondTimer->stop();
    if (pOKBtn)
        pOKBtn->pauseTimer();
    keyboards::close(pCNumKeyBoardDialog);
    ISetDatetimeForm::hideEvent(event);
}
