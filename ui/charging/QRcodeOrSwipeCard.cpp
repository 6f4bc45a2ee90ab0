/*
 * Builds the start page of one gun and turns each touch into a request that other threads carry
 * out. setupUI creates the widgets once, and initUIText fills them again from the theme, the
 * settings and a copy of the gun's data. A start request sets a flag through CUtil and closes the
 * page, while the auxiliary voltage choice is stored in the gun's thread and leaves the page open.
 * The page's countdown and its status poll are paused together by pauseForDialog before a child
 * dialog takes over, and resumeAfterDialog starts both again. Paths that close the page clear the
 * shared overlay state first.
 */
#include "QRcodeOrSwipeCard.h"

#include "AccountForm.h"
#include "CIniRW.h"
#include "ClockText.h"
#include "IdMask.h"
#include "SpecSetting.h"
#include "StrategicModeSelForm.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "card/Card_ReadThread.h"
#include "dialogs/ConfirmMsgForm.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRecords.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/ScreenFrame.h"
#include "widgets/ThemedTouch.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QCloseEvent>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <qrencode.h>

namespace {

// Pixels per module of the drawn symbol. The pixmap is stretched to the label afterwards, so this
// sets the sharpness of the source image, not the size on the screen.
constexpr int kQrScale = 2;
// A lower bound: the library moves to a larger version when the text does not fit. Version 2 is 25
// modules wide, which gives a 50 pixel image at scale 2.
constexpr int kQrMinVersion = 2;
constexpr int kGunStandardGbt = 0;
constexpr int kOneClickOff = 0;
constexpr int kOneClickOn = 1;
constexpr uint8_t kAux12V = 1;
constexpr uint8_t kAux24V = 2;

const ThemeKey key("QRcodeOrSwipeCard");

// The reservation panel's texts in the order of OrderText; the title and
// captions show the messages of their names.
struct OrderRow {
    const char *name;
    Qt::Alignment alignment;
    // True for texts taken from the messages; false for the two values that initUIText fills from
    // the reservation.
    bool caption;
};
// m_order is indexed by OrderText, so a row must stand at the position of its enum value. The
// static_assert in setupUI compares the counts alone and does not notice two swapped rows.
const OrderRow kOrderRows[] = {
    {"vTextOrderLabel", Qt::AlignCenter, true},
    {"vLabelOrderId", Qt::AlignRight | Qt::AlignVCenter, true},
    {"vLabelOrderTime", Qt::AlignRight | Qt::AlignVCenter, true},
    {"vLabelOrderIdShow", Qt::AlignLeft | Qt::AlignVCenter, false},
    {"vLabelOrderTimeShow", Qt::AlignLeft | Qt::AlignVCenter, false},
};

// The result can be null, so callers test it before use.
Charge_RunStopThread *gunThread(int gun) { return chargeThread(DC_AC_mode, gun); }

// The gun standard of the gun ("gun_cn" + number); 0 (GB/T) when missing.
int gunStandard(int gun)
{
    QVariant value;
    if (!CIniRW().IniFileRead(QStringLiteral(SYS_STANDARD_FILE), QStringLiteral("SYS"),
                              QStringLiteral("gun_cn%1").arg(gun), &value))
        return kGunStandardGbt;
    // A value that is not a number also converts to 0 and so counts as GB/T.
    return value.toInt();
}

} // namespace

// The widgets must exist before initUIText, which uses them without a test. The poll timer is
// created here but not started.
QRcodeOrSwipeCard::QRcodeOrSwipeCard(int gun, QWidget *parent) : IQRcodeOrSwipeCard(parent), m_gun(gun)
{
    screenlook::frameScreen(this, QStringLiteral("QRcodeOrSwipeCard"), SpecSetting::getRect(key("QRcodeOrSwipeCard")),
                            Qt::CustomizeWindowHint);

    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &QRcodeOrSwipeCard::ReadWorkStatusSignal);
    setupUI();
    initUIText();
}

QRcodeOrSwipeCard::~QRcodeOrSwipeCard() = default;

void QRcodeOrSwipeCard::setupUI()
{
    // Parent of the page's widgets, directly or through the reservation panel, so Qt deletes them
    // with the page and the destructor has nothing to do.
    pFrame = screenlook::addPanel(this, QStringLiteral("pFrame"), key("pFrame"), key("pFrame"), QFrame::Box);

    // Centred texts painting their own background.
    auto label = [&](const char *name, const QString &styleKey) {
        auto *l = new QLabel(pFrame);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignCenter);
        screenlook::placeThemed(l, key(name), styleKey);
        return l;
    };
    vGunLabel = label("vGunLabel", key("vGunLabel"));
    // Borrows the style of vGunLabel but keeps a rect of its own.
    vTextLabel = label("vTextLabel", key("vGunLabel"));
    vTextLabel->setWordWrap(true);
    vQRCodeLabel = label("vQRCodeLabel", key("vQRCodeLabel"));

    pTimerBtn = screenlook::addTouchLabel<TimerLabel>(pFrame, QStringLiteral("pTimerBtn"), key("pTimerBtn"),
                                                      QStringLiteral("LanguageSetForm/pOKBtn"));
    // A touch and the end of the countdown share one slot, so leaving by hand withdraws the card
    // choice just as running out of time does.
    connect(pTimerBtn, &TouchLabel::clicked, this, &QRcodeOrSwipeCard::on_pTimerBtn_clicked);
    connect(pTimerBtn, &TimerLabel::signalTimeout, this, &QRcodeOrSwipeCard::on_pTimerBtn_clicked);

    auto button = [&](const char *name) {
        auto *b = new TouchButton(pFrame);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(SpecSetting::getRect(key(name)));
        return b;
    };
    vLabPassStart = button("vLabPassStart");
    vLabVINStart = button("vLabVINStart");
    vLabStrategicMode = button("vLabStrategicMode");
    connect(vLabPassStart, &QPushButton::clicked, this, &QRcodeOrSwipeCard::on_vLabPassStart_clicked);
    connect(vLabVINStart, &QPushButton::clicked, this, &QRcodeOrSwipeCard::on_vLabVINStart_clicked);
    connect(vLabStrategicMode, &QPushButton::clicked, this, &QRcodeOrSwipeCard::on_vLabStrategicMode_clicked);

    // These names are more than theme keys: on_TouchLabel_clicked compares the name it receives
    // with them to tell the two choices apart. Rename them in both places.
    vlabboostVol12 = new TouchLabel(QStringLiteral("vlabboostVol12"), pFrame);
    vlabboostVol24 = new TouchLabel(QStringLiteral("vlabboostVol24"), pFrame);
    for (TouchLabel *aux : {vlabboostVol12, vlabboostVol24}) {
        aux->setGeometry(SpecSetting::getRect(key(aux->name().toLatin1().constData())));
        aux->setWordWrap(true);
        connect(aux, &TouchLabel::clicked, this, &QRcodeOrSwipeCard::on_TouchLabel_clicked);
    }

    // The order labels are children of this panel, so their theme rects are relative to it and
    // hiding the panel hides them all. It stays hidden until setFormStatus(1).
    pFrameOrder = new QFrame(pFrame);
    pFrameOrder->setObjectName(QStringLiteral("pFrameOrder"));
    pFrameOrder->setAttribute(Qt::WA_TranslucentBackground);
    pFrameOrder->setGeometry(SpecSetting::getRect(key("pFrameOrder")));
    pFrameOrder->setStyleSheet(SpecSetting::getStyle(key("pFrame")));
    static_assert(std::size(kOrderRows) == kOrderTextCount, "a row a text");
    for (int t = 0; t < kOrderTextCount; ++t) {
        const OrderRow &row = kOrderRows[t];
        m_order[t] = screenlook::addLabel(pFrameOrder, QLatin1String(row.name), key(row.name),
                                          QStringLiteral("ZulChagringForm/MLabel13"), row.alignment);
    }
    pFrameOrder->hide();

    pTimerBtn->setLimitText(kCountdownSeconds, SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.pTimerBtn")));
    // Counting starts at the opening: a hidden page never withdraws a card choice.
    pTimerBtn->pauseTimer();
}

// Brings the whole page up to date and can be called again at any time, since it creates no
// widgets. It resets the countdown but does not start it, and it leaves the poll timer alone.
void QRcodeOrSwipeCard::initUIText()
{
    pTimerBtn->resetLimit(kCountdownSeconds, SpecSetting::getMsg(QStringLiteral("ShowReasonForm.pOKBtn")));
    pTimerBtn->show(); // a dialog left up at the last closing hid it

    const QFont title = SpecSetting::getFont(key("textsize2"));
    const QFont entries = SpecSetting::getFont(key("textsize3"));
    const QFont order = SpecSetting::getFont(key("textsize1"));
    vGunLabel->setFont(title);
    vTextLabel->setFont(title);
    pTimerBtn->setFont(entries);
    for (QWidget *w : std::initializer_list<QWidget *>{vLabPassStart, vLabVINStart, vLabStrategicMode, vlabboostVol12,
                                                       vlabboostVol24})
        w->setFont(entries);
    for (QLabel *l : pFrameOrder->findChildren<QLabel *>())
        l->setFont(order);

    vGunLabel->setText(SpecSetting::GunIndexToCharacter(m_gun) + QStringLiteral("#"));
    vTextLabel->setText(SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.vTextLabel")));
    vLabVINStart->setText(SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.vLabVINStart")));
    vLabStrategicMode->setText(SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.vLabStrategicMode")));
    vlabboostVol12->setText(SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.vlabboostVol12")));
    vlabboostVol24->setText(SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.vlabboostVol24")));
    for (int t = 0; t < kOrderTextCount; ++t) {
        if (kOrderRows[t].caption)
            m_order[t]->setText(key.text(kOrderRows[t].name));
    }

    // The reservation, read once per opening.
    if (Charge_RunStopThread *t = gunThread(m_gun)) {
        // One copy serves both fields, so the id and the expiry time come from the same
        // reservation even if the charging thread changes it meanwhile.
        const Gun_Data_struct data = t->gunDataCopy();
        const _RESERVE_DATA &r = data.Reserve;
        // The length is bounded by the size of the array, so an id that fills the field without a
        // terminating zero is not read past its end. The id is shown only through idmask::token.
        m_order[kOrderId]->setText(idmask::token(QString::fromUtf8(r.idTag, int(strnlen(r.idTag, sizeof r.idTag)))));
        if (r.expiryDate != 0)
            m_order[kOrderTime]->setText(clocktext::forDriver(qint64(r.expiryDate), tcu::clock().nowMs()));
    }

    setupUIQrCode();

    const _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];
    vLabPassStart->setVisible(iPassEnable == 1);
    if (iPassEnable == 1 && iPassDelayEnable == 1) {
        // The lock is looked at only with the delay option on. The style is set together with the
        // enabled state, so that the button looks as it behaves.
        const bool locked = passwordLocked();
        vLabPassStart->setEnabled(!locked);
        vLabPassStart->setStyleSheet(
            SpecSetting::getStyle(locked ? QStringLiteral("SetAuthListForm/vlabSave_MouseButtonNoEnabled")
                                         : QStringLiteral("SetAuthListForm/vlabSave_MouseButtonRelease")));
    } else {
        vLabPassStart->setEnabled(true);
    }
    vLabVINStart->setVisible(iVINEnable == 1);
    // Any setting other than off gives the one-touch caption, and the same button then serves both
    // kinds of start.
    vLabPassStart->setText(SpecSetting::getMsg(pile.one_click_start != kOneClickOff
                                                   ? QStringLiteral("QRcodeOrSwipeCard.vlbClickStart")
                                                   : QStringLiteral("QRcodeOrSwipeCard.vLabPassStart")));
    // The mark is set even when the choice is hidden below, so the labels already carry a valid
    // selection whenever they are shown.
    showAuxFromModule();
    const bool aux = auxOffered();
    vlabboostVol12->setVisible(aux);
    vlabboostVol24->setVisible(aux);
    vLabStrategicMode->setVisible(pile.strategy_Con_Enable == 1);
}

// Status 1 shows the reservation panel and any other value hides it. The texts in it come from
// initUIText, not from here.
void QRcodeOrSwipeCard::setFormStatus(int status)
{
    m_formStatus = status;
    pFrameOrder->setVisible(status == 1);
}

// The range of the gun number is tested before it is used as an index into iPassForbidden. A gun
// without a slot there counts as not locked, and so does every gun while either option is off.
bool QRcodeOrSwipeCard::passwordLocked() const
{
    return iPassEnable == 1 && iPassDelayEnable == 1 && m_gun >= 0 && m_gun < kPassLockSlots
           && iPassForbidden[m_gun] != 0;
}

bool QRcodeOrSwipeCard::auxOffered() const { return gunStandard(m_gun) == kGunStandardGbt && iAuxPowerEnable != 0; }

// Changes styles only and sends nothing, so the poll can call it freely. One label gets the
// selected style and the other the plain one, so never both.
void QRcodeOrSwipeCard::markAux(bool is24V)
{
    const QString sel = SpecSetting::getStyle(QStringLiteral("MaintainSetForm/vlabMeter_DigitValue_sel"));
    const QString nosel = SpecSetting::getStyle(QStringLiteral("MaintainSetForm/vlabMeter_DigitValue_nosel"));
    vlabboostVol12->setStyleSheet(is24V ? nosel : sel);
    vlabboostVol24->setStyleSheet(is24V ? sel : nosel);
}

void QRcodeOrSwipeCard::showAuxFromModule()
{
    Charge_RunStopThread *t = gunThread(m_gun);
    // A reading of 2 is above kAux12V and marks 24 V; 0, 1 or a missing thread marks 12 V.
    markAux(t && t->gunDataCopy().CCM_GunInfo > kAux12V);
}

// Without a thread the text is empty, the pixmap stays null and the label is cleared, so no code
// of an earlier opening remains on the screen.
void QRcodeOrSwipeCard::setupUIQrCode()
{
    Charge_RunStopThread *t = gunThread(m_gun);
    const QString text = t ? QString::fromUtf8(t->qrCode()) : QString();
    QPixmap pixmap;
    GernerateQRCode(text, pixmap, kQrScale);
    if (pixmap.isNull()) {
        vQRCodeLabel->clear();
        return;
    }
    // Scaled into the label's contents: its theme border is the white quiet zone.
    vQRCodeLabel->ensurePolished();
    // The style sheet must be applied before this size is read: its border reduces the contents
    // rect, and without the polish the symbol could be scaled over its own quiet zone.
    const QSize room = vQRCodeLabel->contentsRect().size();
    vQRCodeLabel->setPixmap(pixmap.scaled(room, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void QRcodeOrSwipeCard::GernerateQRCode(const QString &text, QPixmap &pixmap, int scale)
{
    // Emptied first, so that each early return below leaves a null pixmap, which the caller takes
    // as nothing to show.
    pixmap = QPixmap();
    if (text.isEmpty() || scale < 1)
        return;
    const QByteArray utf8 = text.toUtf8();
    // Byte mode encodes the UTF-8 bytes as they are, and the last argument keeps upper and lower
    // case apart. Level Q can restore about a quarter of the symbol, at the price of a denser
    // picture. The result is null on failure and otherwise has to be released with QRcode_free.
    QRcode *code = QRcode_encodeString(utf8.constData(), kQrMinVersion, QR_ECLEVEL_Q, QR_MODE_8, 1);
    if (!code)
        return;
    const int w = code->width > 0 ? code->width : 1;
    QImage image(w * scale, w * scale, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    // The image starts with undefined pixels. The white fill supplies the light modules, so the
    // loop draws only the dark ones.
    painter.fillRect(image.rect(), Qt::white);
    painter.setBrush(Qt::black);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The data holds one byte per module, row by row, and only its lowest bit tells dark
            // from light; the other bits describe the module's role. At scale 2 the module at
            // column 3, row 1 covers the pixels from (6, 2) to (7, 3).
            if (code->data[y * code->width + x] & 1)
                painter.drawRect(QRect(x * scale, y * scale, scale, scale));
        }
    }
    // Painting has to be finished before the image is converted. The symbol's data is not needed
    // after the loop, so it can be freed first.
    painter.end();
    QRcode_free(code);
    pixmap = QPixmap::fromImage(image);
}

// One tick of the poll timer. It refreshes the auxiliary voltage mark first, then closes the page
// if the gun has moved on.
void QRcodeOrSwipeCard::ReadWorkStatusSignal()
{
    if (auxOffered()) {
        // After a touch, ten ticks only count down and the eleventh shows the module's reading
        // again. At 500 ms a tick, the user's choice stays marked for about 5 seconds, which gives
        // the module time to follow; without the hold the mark could jump back at the next poll.
        if (m_auxHoldTicks > 0)
            --m_auxHoldTicks;
        else
            showAuxFromModule();
    }
    Charge_RunStopThread *t = gunThread(m_gun);
    if (!t)
        return;
    const int status = t->gunDataCopy().Work_Status;
    // A gun that has left both states no longer needs a start page. Unlike the countdown, this
    // path leaves the card reader's gun choice as it is.
    if (status != WORK_IDLE && status != WORK_RESERVED) {
        iswichSetCVDEnable = OVERLAY_NONE;
        close();
    }
}

void QRcodeOrSwipeCard::on_pTimerBtn_clicked()
{
    // Withdraws the gun from the card thread before the page goes, so that a card swiped later is
    // not taken for this page's gun.
    if (Card_ReadThread *card = Card_RThread[DC_AC_mode])
        card->set_Card_Gun_No(0, 0);
    pTimerBtn->pauseTimer();
    // closeEvent does not touch the overlay state, so a new way of closing the page must clear it
    // as well.
    iswichSetCVDEnable = OVERLAY_NONE;
    close();
}

// Stops both timers whichever path closed the page, so a closed page neither polls nor runs into
// its countdown.
void QRcodeOrSwipeCard::closeEvent(QCloseEvent *event)
{
    pTimerBtn->pauseTimer();
    m_pollTimer->stop();
    IQRcodeOrSwipeCard::closeEvent(event);
}

void QRcodeOrSwipeCard::pauseForDialog()
{
    // The dialog has a countdown of its own: one countdown on the screen.
    pTimerBtn->pauseTimer();
    pTimerBtn->hide();
    // With the poll stopped, a change of the gun's status cannot close the page underneath an open
    // dialog. It is noticed at the first tick after resumeAfterDialog.
    m_pollTimer->stop();
}

// Undoes pauseForDialog and the disabling of the controls. The countdown begins again at its full
// 30 seconds rather than where it stopped.
void QRcodeOrSwipeCard::resumeAfterDialog()
{
    if (!m_pollTimer->isActive())
        m_pollTimer->start(kPollMs);
    pTimerBtn->resetLimit(kCountdownSeconds, QString());
    pTimerBtn->restartTimer();
    pTimerBtn->show();
    SetTouchLabelEnabled(true);
}

void QRcodeOrSwipeCard::on_TouchLabel_clicked(QString name)
{
    const bool is24V = name == QLatin1String("vlabboostVol24");
    if (!is24V && name != QLatin1String("vlabboostVol12"))
        return;
    // Marks the choice at once, without waiting for the module to report it.
    markAux(is24V);
    Charge_RunStopThread *t = gunThread(m_gun);
    if (t)
        t->AuxVoltage.store(is24V ? kAux24V : kAux12V);
    // Gun 0 stands for the pile object. Its flag is raised after the voltage is stored, so that
    // whoever acts on the flag finds the new value.
    if (Charge_RunStopThread *pile = gunThread(0))
        pile->PileConfigSendFlag.store(1);
    m_auxHoldTicks = kAuxHoldPolls;
    std::printf("!!!---on_TouchLabel_clicked-(%d)-(%d)---!!!\n", m_gun, t ? int(t->AuxVoltage.load()) : 0);
}

void QRcodeOrSwipeCard::on_vLabPassStart_clicked()
{
    // With one-touch start off, the button opens the password prompt; with the value 1 it sends
    // the stored password without asking. Other values do nothing here.
    const int oneClick = g_SYS_pileparam[DC_AC_mode].one_click_start;
    if (oneClick == kOneClickOff) {
        // Made at the first touch and reused afterwards, so the signals are connected once. As a
        // child of the page it is deleted with it.
        if (!pAccountForm) {
            pAccountForm = new AccountForm(SpecSetting::getRect(QStringLiteral("UHeaderForm/pAccountForm")), this);
            connect(pAccountForm, &IAccountForm::returnValue, this, &QRcodeOrSwipeCard::ReceiveValueFromAccountForm);
            connect(pAccountForm, &IAccountForm::returnClose, this, &QRcodeOrSwipeCard::onAccountFormClosed);
            DialogBackdrop::attach(pAccountForm);
        }
        pAccountForm->initUIText();
        pAccountForm->countdownLabel()->resetLimit(
            kCountdownSeconds, SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.vTextAccount")));
        pAccountForm->countdownLabel()->restartTimer();
        // The form is reused, so digits left from the last prompt have to go before it is shown.
        pAccountForm->clearEntry();
        pAccountForm->show();
        pAccountForm->raise();
        pauseForDialog();
        SetTouchLabelEnabled(false);
    } else if (oneClick == kOneClickOn) {
        // The result of the read is not tested: a missing entry leaves the variant invalid, which
        // becomes an empty string and ends in the check below. That check matters, because the
        // receiver reports an empty password as an error.
        QVariant stored;
        CIniRW().IniFileRead(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"),
                             QStringLiteral("one_click_passWord"), &stored);
        const QString password = stored.toString();
        if (!password.isEmpty())
            ReceiveValueFromAccountForm(password);
    }
}

// Takes the password from the prompt or from the one-touch setting. Text is handed on for the gun
// and closes the page; an empty string means a failed entry, so the page signals it and goes on.
void QRcodeOrSwipeCard::ReceiveValueFromAccountForm(QString password)
{
    if (!password.isEmpty()) {
        CUtil::SetPSWStartFlag(m_gun, true, password);
        pTimerBtn->pauseTimer();
        iswichSetCVDEnable = OVERLAY_NONE;
        close();
    } else {
        emit passwordError();
        resumeAfterDialog();
    }
    // Needed on the closing path, where resumeAfterDialog does not run: the page object can be
    // opened again and must not come back with dead controls.
    SetTouchLabelEnabled(true);
}

void QRcodeOrSwipeCard::onAccountFormClosed()
{
    resumeAfterDialog();
    // The prompt cleared the overlay state; this page is still open.
    iswichSetCVDEnable = OVERLAY_SCREEN;
}

// Serves the confirmation and the strategy dialog. It leaves the overlay state as it is, unlike
// the slot for the closed password prompt.
void QRcodeOrSwipeCard::onDialogCancelled() { resumeAfterDialog(); }

void QRcodeOrSwipeCard::on_vLabVINStart_clicked()
{
    // The controls stay off until the answer: a cancel enables them through resumeAfterDialog, a
    // confirmation does it itself.
    SetTouchLabelEnabled(false);
    if (!pConfirmMsgForm) {
        pConfirmMsgForm = new ConfirmMsgForm(SpecSetting::getRect(key("pConfirmMsgForm")), this);
        connect(pConfirmMsgForm, &ConfirmMsgForm::ReturnConfirm, this,
                &QRcodeOrSwipeCard::ReceiveConfirmFromConfirmMsgForm);
        connect(pConfirmMsgForm, &ConfirmMsgForm::ReturnCancel, this, &QRcodeOrSwipeCard::onDialogCancelled);
    }
    pConfirmMsgForm->ask(kCountdownSeconds, SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.vTextVINStart")));
    pauseForDialog();
}

void QRcodeOrSwipeCard::ReceiveConfirmFromConfirmMsgForm()
{
    // The request is recorded before the page closes; the start itself is left to whoever reads
    // the flag.
    CUtil::SetVINStartFlag(m_gun, true);
    pTimerBtn->pauseTimer();
    iswichSetCVDEnable = OVERLAY_NONE;
    close();
    SetTouchLabelEnabled(true);
}

void QRcodeOrSwipeCard::on_vLabStrategicMode_clicked()
{
    SetTouchLabelEnabled(false);
    if (!pStrategicModeSelForm) {
        pStrategicModeSelForm =
            new StrategicModeSelForm(m_gun, SpecSetting::getRect(key("pStrategicModeSelForm")), this);
        connect(pStrategicModeSelForm, &StrategicModeSelForm::ReturnCancel, this,
                &QRcodeOrSwipeCard::onDialogCancelled);
        DialogBackdrop::attach(pStrategicModeSelForm);
    }
    // The gun is passed at each opening, since setGunNo may have changed it after the dialog was
    // made.
    pStrategicModeSelForm->initUIText(m_gun);
    pStrategicModeSelForm->countdownLabel()->restartTimer();
    pStrategicModeSelForm->show();
    pauseForDialog();
}

void QRcodeOrSwipeCard::SetTouchLabelEnabled(bool enabled)
{
    // Enabling the page does not lift a password lock, so this button can stay off while the
    // others come back.
    vLabPassStart->setEnabled(enabled && !passwordLocked());
    vLabVINStart->setEnabled(enabled);
    pTimerBtn->setEnabled(enabled);
    vlabboostVol12->setEnabled(enabled);
    vlabboostVol24->setEnabled(enabled);
    vLabStrategicMode->setEnabled(enabled);
}
