/*
 * Builds the header with its settings gear, clock, network picture and message line, and opens the
 * account prompt. A one-second timer refreshes the clock and the network picture, while messages
 * arrive by signal and clear themselves after five seconds. A click on the gear creates the prompt
 * on first use and resets it on each later one. The prompt reports back through returnValue.
 * iswichSetCVDEnable, shared with the main window, records that the prompt is open and blocks a
 * second opening.
 */
#include "UHeaderForm.h"

#include "SpecSetting.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "records/PileData.h"
#include "runtime/Clock.h"
#include "screens/ScreenFactory.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchLabel.h"

#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace {

// How much of the gear's opacity is left while it answers no touch.
constexpr int kGreyAlphaPercent = 40;

} // namespace

UHeaderForm::UHeaderForm(QString, QRect rect, QWidget *parent)
    : QWidget(parent), m_settingsFile(QStringLiteral("../setting/sys_param_DC.ini"))
{
    setWindowTitle(QStringLiteral("UHeaderForm"));
    connect(TransmitSignals::GetInstance(), &TransmitSignals::sigReForErrorMessage, this,
            &UHeaderForm::ReceiveErrorMessageSingal);
    // Must precede setupUI(), which sizes the frame from the header's width and height.
    setGeometry(rect);
    setupUI();
}

UHeaderForm::~UHeaderForm()
{
    qDebug().noquote() << "!!!---UHeaderForm myTimerMes ??? ---!!!";
    if (messageTimer)
        messageTimer->stop();
    // The clock label and the prompt live under the header's parent.
    delete m_clockOwned.data();
    // Null when the prompt was never opened; delete then does nothing.
    delete accountForm.data();
}

void UHeaderForm::setupUI()
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);

    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("pFrame"));
    m_frame->setGeometry(0, 0, width(), height());
    m_frame->setStyleSheet(SpecSetting::getStyle(QStringLiteral("UHeaderForm/pFrame")));

    const QRect settingsRect = SpecSetting::getRect(QStringLiteral("UHeaderForm/MBtnSetCVD"));
    m_settingsPicture = new QLabel(this);
    m_settingsPicture->setObjectName(QStringLiteral("MBtnSetCVD"));
    m_settingsPicture->setAttribute(Qt::WA_TranslucentBackground);
    m_settingsPicture->setGeometry(settingsRect);
    m_settingsActive = QPixmap(SpecSetting::getPicture(QStringLiteral("UHeaderForm/MBtnSetCVD")));
    m_settingsPicture->setPixmap(m_settingsActive);
    m_settingsPicture->setScaledContents(true);
    // Two labels share one rectangle: the lower one shows the gear, this empty one, created later
    // and so on top, takes the touch.
    settingsButton = new TouchLabel(QString(), this);
    settingsButton->setAttribute(Qt::WA_TranslucentBackground);
    settingsButton->setGeometry(settingsRect);
    settingsButton->show();
    // Lets eventFilter() see the button being enabled or disabled, so that the picture below
    // follows.
    settingsButton->installEventFilter(this);
    connect(settingsButton, &TouchLabel::clicked, this, &UHeaderForm::on_MBtnSetCVD_clicked);

    clockTimer = new QTimer(this);
    connect(clockTimer, &QTimer::timeout, this, &UHeaderForm::handleSelfTimeoutEvent);
    clockTimer->start(1000);

    // A child of the header's parent, so its rectangle is in the parent's coordinates and it needs
    // its own show().
    clockLabel = new TouchLabel(QString(), parentWidget());
    m_clockOwned = clockLabel;
    clockLabel->setObjectName(QStringLiteral("pCurTm"));
    clockLabel->setAlignment(Qt::AlignCenter);
    clockLabel->setStyleSheet(SpecSetting::getStyle(QStringLiteral("UHeaderForm/pCurTm")));
    clockLabel->setGeometry(SpecSetting::getRect(QStringLiteral("UHeaderForm/pCurTm")));
    // Sets only the clock: networkLabel does not exist yet, and the handler returns before the
    // network part.
    handleSelfTimeoutEvent();
    clockLabel->show();

    networkLabel = new QLabel(this);
    networkLabel->setObjectName(QStringLiteral("vNetWorkLabel"));
    networkLabel->setWindowFlags(networkLabel->windowFlags() | Qt::FramelessWindowHint);
    networkLabel->setAlignment(Qt::AlignCenter);
    networkLabel->setGeometry(SpecSetting::getRect(QStringLiteral("UHeaderForm/vNetWorkLabel")));
    networkLabel->setScaledContents(true);
    handleSelfTimeoutEvent(); // the picture at once, not a second later

    messageLabel = new QLabel(this);
    messageLabel->setObjectName(QStringLiteral("vlabMessage"));
    messageLabel->setWordWrap(true);
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setAttribute(Qt::WA_TranslucentBackground);
    messageLabel->setGeometry(SpecSetting::getRect(QStringLiteral("UHeaderForm/vlabMessage")));
    messageLabel->setStyleSheet(SpecSetting::getStyle(QStringLiteral("UHeaderForm/vlabMessage")));

    // Sets fonts on the clock and message labels, so both must exist by now.
    initUIText();
}

bool UHeaderForm::eventFilter(QObject *watched, QEvent *event)
{
    // EnabledChange arrives after the state has changed, so isEnabled() already gives the new one.
    // The event is still passed on.
    if (watched == settingsButton && event->type() == QEvent::EnabledChange)
        showSettingsPicture(settingsButton->isEnabled());
    return QWidget::eventFilter(watched, event);
}

void UHeaderForm::showSettingsPicture(bool active)
{
    // The grey copy is made on the first disabling and then reused. Without a loaded gear picture
    // there is nothing to convert, and the label is given a null pixmap.
    if (!active && m_settingsGrey.isNull() && !m_settingsActive.isNull()) {
        // Grey and faint: a gear that answers no touch must not look as if it did.
        QImage grey = m_settingsActive.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < grey.height(); ++y) {
            // The conversion to ARGB32 makes each pixel one unpremultiplied QRgb; in another
            // format this cast would misread the row.
            auto *line = reinterpret_cast<QRgb *>(grey.scanLine(y));
            for (int x = 0; x < grey.width(); ++x) {
                const int g = qGray(line[x]);
                // Colour becomes its grey value and alpha drops to 40 percent: 255 becomes 102,
                // and a transparent pixel stays at 0.
                line[x] = qRgba(g, g, g, qAlpha(line[x]) * kGreyAlphaPercent / 100);
            }
        }
        m_settingsGrey = QPixmap::fromImage(grey);
    }
    m_settingsPicture->setPixmap(active ? m_settingsActive : m_settingsGrey);
}

void UHeaderForm::initUIText()
{
    clockLabel->setFont(SpecSetting::getFont(QStringLiteral("UHeaderForm/textsize2")));
    messageLabel->setFont(SpecSetting::getFont(QStringLiteral("mainwidget/textsize2")));
}

QString UHeaderForm::networkPictureKey(int netType, bool linkUp)
{
    switch (netType) {
    case 0:
        return linkUp ? QStringLiteral("UHeaderForm/vNetWorkLabelEthnetConnect")
                      : QStringLiteral("UHeaderForm/vNetWorkLabelNoEthnetConnect");
    case 1:
        return linkUp ? QStringLiteral("UHeaderForm/vNetWorkLabel4GConnect")
                      : QStringLiteral("UHeaderForm/vNetWorkLabelNo4GConnect");
    case 2:
        return linkUp ? QStringLiteral("UHeaderForm/vNetWorkLabelWiFiConnect")
                      : QStringLiteral("UHeaderForm/vNetWorkLabelNoWiFiConnect");
    // A type outside 0 to 2 still shows whether the link is up, with a picture for no particular
    // network.
    default:
        return linkUp ? QStringLiteral("UHeaderForm/vNetWorkLabelConnect")
                      : QStringLiteral("UHeaderForm/vNetWorkLabelNoConnect");
    }
}

void UHeaderForm::handleSelfTimeoutEvent()
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs());
    // TouchLabel::setText signals textChanged only when the text differs.
    clockLabel->setText(now.toString(QStringLiteral("hh:mm:ss\nyyyy-MM-dd")));

    // True for the first call from setupUI(), made before the label is created.
    if (!networkLabel)
        return;
    const _SYS_pile_Data &pile = g_SYS_pileData[DC_AC_mode];
    const QString key = networkPictureKey(pile.netType.load(), pile.netLinkUp.load() != 0);
    // The picture is loaded only when the type or link state changes, not on every tick.
    if (key == networkKey)
        return;
    // Stored before the load, so a picture that fails to load leaves the label empty and is not
    // tried again each second; the next change of key tries anew.
    networkKey = key;
    if (m_networkImage.load(SpecSetting::getPicture(key)))
        networkLabel->setPixmap(QPixmap::fromImage(m_networkImage));
    else
        networkLabel->clear();
}

void UHeaderForm::ReceiveErrorMessageSingal(QString text)
{
    messageLabel->setText(text);
    TimerStart();
}

void UHeaderForm::TimerStart()
{
    // Created with the first message and then kept, so the timeout is connected only once.
    if (!messageTimer) {
        messageTimer = new QTimer(this);
        messageTimer->setSingleShot(true);
        connect(messageTimer, &QTimer::timeout, this, [this] { messageLabel->setText(QString()); });
    }
    // Starting a running timer restarts it: a second message 3 s after the first stays its full 5
    // s and is not cut off after 2.
    messageTimer->start(5000);
}

void UHeaderForm::on_MBtnSetCVD_clicked()
{
    // The main window enables the button only at 0; a prompt or a screen may
    // have opened since.
    if (iswichSetCVDEnable == OVERLAY_SCREEN || iswichSetCVDEnable == OVERLAY_PROMPT)
        return;
    // Made once and kept, so the signal connection and the backdrop are not added again on later
    // openings.
    if (!accountForm) {
        accountForm = ScreenFactory::accountForm.make(SpecSetting::getRect(QStringLiteral("UHeaderForm/pAccountForm")),
                                                      parentWidget());
        // Without a prompt the overlay state stays as it was, and a later click can try again.
        if (!accountForm)
            return;
        connect(accountForm.data(), &IAccountForm::returnValue, this, &UHeaderForm::ReceiveValueFromAccountForm);
        DialogBackdrop::attach(accountForm.data());
    }
    // Repeated on each opening, because the prompt outlives the previous one.
    accountForm->initUIText();
    // during a pause the prompt says so before anything is typed
    accountForm->countdownLabel()->resetLimit(
        30, m_loginLock.locked() ? pausedText(QStringLiteral("AccountForm.vTextPaused"))
                                 : SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.vTextAccount")));
    // Follows resetLimit(), so the countdown runs with the limit of 30 and the text just chosen.
    accountForm->countdownLabel()->restartTimer();
    // The prompt is reused, so an earlier entry would otherwise still be there.
    accountForm->clearEntry();
    accountForm->show();
    accountForm->raise();
    // Set only once the prompt is up. From here on the check at the top turns further clicks away
    // while this value stands.
    iswichSetCVDEnable = OVERLAY_PROMPT;
}
