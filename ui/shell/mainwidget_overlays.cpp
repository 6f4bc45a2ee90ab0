// The main window's two full-screen overlays, driven by the second step of
// the supervision tick: the firmware-update overlay, which covers the
// station while the updater reports a plain or signed update, and the
// screensaver slide show of "../UIsaver/" after the configured idle time.
#include "mainwidget.h"

#include "CUpdateFirmware.h"
#include "ChangeWatch.h"
#include "ShellGuns.h"
#include "ShellParamFile.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "widgets/TouchLabel.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>

// Shows and hides the firmware-update overlay and runs the picture show of an idle station.
// CheckUpgrade does both in one pass: it turns the plain and signed update states into a text and
// a progress value, then decides whether the idle count grows, the show starts or the next picture
// is due. The idle part comes second because a running update and an open overlay both hold the
// show back. Times are counted in half-second ticks, so a setting of n seconds becomes 2 * n. The
// setup methods create the widgets, and a watch on the settings file and picture folder triggers a
// new read.
int upgrade_cnt = 0;
// The status seen on the previous overlay tick, plain or signed. The plain hold count grows while
// the status still equals it and restarts at 0 when it differs.
int UpdateStat_old = 0;
int isecond_upgrade = 0;
// Is 1 while the update overlay is up, so that the first idle tick afterwards releases
// iswichSetCVDEnable once and later idle ticks leave other users of it alone.
unsigned char setUpdateFirmwareVisible_mir = 0;

namespace {

// A plain end state is held this many ticks past the first before it is
// returned to Idle (7 ticks, 3.5 s, on screen in all).
const int kEndStateHoldTicks = 5;
const int kMinSaverSeconds = 30;

// These signed states end an update. signedStatusShown holds them for a limited time, while other
// signed states stay on screen as long as they are reported.
bool isSignedEndState(int status)
{
    switch (status) {
    case CUpdateFirmware::SFW_DownloadFailed:
    case CUpdateFirmware::SFW_InstallationFailed:
    case CUpdateFirmware::SFW_Installed:
    case CUpdateFirmware::SFW_InstallVerificationFailed:
    case CUpdateFirmware::SFW_InvalidSignature:
        return true;
    default:
        return false;
    }
}

const shell::ParamFile &paramFile()
{
    static const shell::ParamFile file(SYS_PARAM_DC_FILE);
    return file;
}

// The comparison is case-sensitive, so "jpg" and "JPG" pass but "Jpg" does not.
bool acceptedPictureSuffix(const QString &suffix)
{
    static const QStringList accepted = {QStringLiteral("jpg"), QStringLiteral("bmp"), QStringLiteral("png"),
                                         QStringLiteral("JPG"), QStringLiteral("BMP"), QStringLiteral("PNG")};
    return accepted.contains(suffix);
}

} // namespace

// Each widget is created only while its pointer is null, so a repeated call adds nothing. The
// order matters: the frame is the parent of the other two, and the bar takes its place from the
// label.
void mainwidget::setupUpgradeUI()
{
    if (!pFrameUpgrade) {
        pFrameUpgrade = new QFrame(this);
        pFrameUpgrade->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/pFrameUpgrade")));
        pFrameUpgrade->setAutoFillBackground(true);
        pFrameUpgrade->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/pFrameUpgrade")));
        pFrameUpgrade->hide();
    }
    if (!vTextLabel) {
        vTextLabel = new QLabel(pFrameUpgrade);
        vTextLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        vTextLabel->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/vTextLabel")));
        vTextLabel->setWindowFlags(Qt::FramelessWindowHint);
        vTextLabel->setAttribute(Qt::WA_TranslucentBackground);
        vTextLabel->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/vTextLabel")));
        vTextLabel->setText(QString());
    }
    if (!pUpgradeProgBar) {
        pUpgradeProgBar = new QProgressBar(pFrameUpgrade);
        pUpgradeProgBar->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        const QRect text = vTextLabel->geometry();
        // The bar sits 10 pixels below the text, equally wide and 50 high, so moving the label in
        // the settings moves the bar too.
        pUpgradeProgBar->setGeometry(text.x(), text.y() + text.height() + 10, text.width(), 50);
        pUpgradeProgBar->setAttribute(Qt::WA_TranslucentBackground);
        pUpgradeProgBar->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/pUpgradeProgBar")));
        pUpgradeProgBar->setOrientation(Qt::Horizontal);
        pUpgradeProgBar->setRange(0, 100);
        pUpgradeProgBar->setInvertedAppearance(false);
        pUpgradeProgBar->setValue(0);
    }
}

void mainwidget::setupScreensaverUI()
{
    if (!pFrameSaver) {
        pFrameSaver = new QFrame(this);
        pFrameSaver->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/pFrameSaver")));
        pFrameSaver->setAutoFillBackground(false);
        pFrameSaver->setStyleSheet(QStringLiteral("background:black"));
        pFrameSaver->hide();
    }
    if (!vlabSaver) {
        vlabSaver = new TouchLabel(QStringLiteral("vlabSaver"), pFrameSaver);
        vlabSaver->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/pFrameSaver")));
        vlabSaver->setWindowFlags(Qt::FramelessWindowHint);
        vlabSaver->setAttribute(Qt::WA_TranslucentBackground);
        vlabSaver->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/vTextLabel")));
        // A touch ends the show.
        connect(vlabSaver, &TouchLabel::clicked, this, [this] { endScreensaver(); });
    }
    // Starts the picture count at its limit, so the first due tick shows picture 1 without waiting
    // a change interval.
    m_picTicks = 2 * m_saverChangeSeconds;
}

// Reads the idle time, change interval and picture prefix, then finds the picture suffix. A
// missing time key is written with its default, but the member keeps the value it already had.
void mainwidget::CheckScreensaverIsEnable()
{
    const shell::ParamFile &dc = paramFile();
    const QString seconds = QStringLiteral("Screensaver_second");
    const QString change = QStringLiteral("Screenchange_second");
    const QString prefix = QStringLiteral("pic_Initial");
    if (dc.present("SYS", seconds))
        m_saverSeconds = dc.number("SYS", seconds);
    else
        dc.write("SYS", seconds, 0);
    if (dc.present("SYS", change))
        m_saverChangeSeconds = dc.number("SYS", change);
    else
        dc.write("SYS", change, 4);
    if (dc.present("SYS", prefix))
        m_picPrefix = dc.text("SYS", prefix);

    // Zero switches the show off. This must be tested before the minimum below, which would turn 0
    // into 30.
    if (m_saverSeconds == 0) {
        m_saverArmed = false;
        return;
    }
    m_saverArmed = true;
    // Raised in memory only: a stored 10 gives 30 seconds, while the file keeps its 10.
    if (m_saverSeconds < kMinSaverSeconds)
        m_saverSeconds = kMinSaverSeconds;
    QDirIterator it(QStringLiteral("../UIsaver"),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // The first accepted entry sets the suffix for the whole show, so pictures with a different
    // suffix in the folder are not found. With no accepted entry the previous suffix stays.
    while (it.hasNext()) {
        it.next();
        const QString suffix = it.fileInfo().suffix();
        if (acceptedPictureSuffix(suffix)) {
            m_picSuffix = QLatin1Char('.') + suffix;
            break;
        }
    }
}

void mainwidget::refreshSaverSettings()
{
    if (!m_saverWatch)
        m_saverWatch = new shell::ChangeWatch({QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("../UIsaver")}, this);
    // Reading may itself write defaults into the watched file. Once written, those keys are
    // present, so the next read does not write them again.
    if (m_saverWatch->takeChange())
        CheckScreensaverIsEnable();
}

// Hides the show so that its next start begins with picture 1 at once. The
// hidden show keeps no picture: the next start loads its own.
void mainwidget::endScreensaver()
{
    if (!pFrameSaver)
        return;
    pFrameSaver->hide();
    if (vlabSaver)
        vlabSaver->clear();
    m_picIndex = 0;
    m_picTicks = 2 * m_saverChangeSeconds;
    // What the guns did under the show is drawn from their states now.
    homesStacked.CheckGunStatus();
}

// Reports a gun whose link went from absent to present since the last call. A vehicle that stays
// plugged in therefore ends the show once and does not block the next one.
bool mainwidget::vehiclePlugged()
{
    bool plugged = false;
    // The loop runs to its end even after a hit, because each gun's link has to be stored for the
    // next comparison.
    for (int g = 1; g <= m_gunCount && g <= MAX_GUNS; ++g) {
        const bool link = shell::gunRecord(g).R_GunLink != 0;
        if (link && !m_linkSeen[g])
            plugged = true;
        m_linkSeen[g] = link;
    }
    return plugged;
}

// Loads picture n and tells whether its file exists; the caller goes back to picture 1 on false.
// With prefix "ZUL_VA" and suffix ".jpg", n = 3 gives "../UIsaver/ZUL_VA3.jpg". A file that exists
// but cannot be decoded still returns true, so the show moves on past it.
bool mainwidget::UIScreensaverStart(int n)
{
    const QString file = QStringLiteral("../UIsaver/") + m_picPrefix + QString::number(n) + m_picSuffix;
    const bool exists = QFileInfo(file).isFile();
    if (exists && vlabSaver) {
        const QImage image(file);
        vlabSaver->setPixmap(QPixmap::fromImage(image).scaled(vlabSaver->geometry().size(), Qt::KeepAspectRatio,
                                                              Qt::SmoothTransformation));
    }
    return exists;
}

QString mainwidget::GetUpgradeMessage(int status, int kind)
{
    QString item = SpecSetting::getMsgItem(
        kind == 0 ? QStringLiteral("mainwidget.vUpgradeText1") : QStringLiteral("mainwidget.vUpgradeText2"), status);
    item.remove(QLatin1Char('\n'));
    return item;
}

// Turns a status into a progress value for the bar. Statuses without a case leave the counter as
// it is.
void mainwidget::refreshUpdateCnt(bool signedUpdate, int status, int &counter)
{
    // Rises by one per tick and stops at 50: from 0 that takes 50 ticks, or 25 s.
    const auto creep = [&counter] {
        if (counter < 50)
            ++counter;
    };
    // Goes straight to 50, then rises by one per tick with no limit here. Beyond 100 QProgressBar
    // ignores the value, so the bar stays full.
    const auto jump = [&counter] {
        if (counter <= 49)
            counter = 50;
        else
            ++counter;
    };
    if (!signedUpdate) {
        switch (status) {
        case 1:
        case 2:
            counter = 50;
            break;
        case 3:
            creep();
            break;
        case 4:
        case 5:
        case 7:
            counter = 100;
            break;
        case 6:
            jump();
            break;
        default:
            break;
        }
        return;
    }
    switch (status) {
    case 0:
    case 8:
    case 9:
        counter = 100;
        break;
    case 1:
    case 7:
        jump();
        break;
    case 2:
        counter = 50;
        break;
    case 3:
        creep();
        break;
    default:
        break;
    }
}

// The signed status as the overlay takes it: an end state already held
// for its ticks no longer counts as a running update (the status itself
// stays for the firmware status notification, which resets it).
int mainwidget::signedStatusShown(int status)
{
    // A running state also differs from the stored 0 and so clears the hold on each call. A new
    // end state, or the same one after a running state, is thus shown for its full time again.
    if (status != m_signedEndStatus) {
        m_signedEndStatus = isSignedEndState(status) ? status : 0;
        m_signedEndTicks = 0;
        m_signedEndDone = false;
    }
    return m_signedEndDone ? 0 : status;
}

// Must run once per tick, since the hold, idle and picture counts all advance by calls.
void mainwidget::CheckUpgrade()
{
    bool updating = false;
    const int s = updateFirmware.GetUpdateFirmwareStatus(false);
    int g = 0;
    bool plain = false;
    if (s == 0 || s == CUpdateFirmware::FW_Idle) {
        g = signedStatusShown(updateFirmware.GetSignedUpdateFirmwareStatus(false));
    } else {
        plain = true;
    }

    if (!plain && g == 0) {
        if (setUpdateFirmwareVisible_mir)
            iswichSetCVDEnable = OVERLAY_NONE;
        // Without this the next update would start from the old value, as creeping never lowers
        // the counter.
        upgrade_cnt = 0;
        if (pFrameUpgrade && !pFrameUpgrade->isHidden())
            pFrameUpgrade->hide();
        m_upgradeText = SpecSetting::getMsg(QStringLiteral("mainwidget.vUpgradeLabel"));
        if (vTextLabel && vTextLabel->text() != m_upgradeText)
            vTextLabel->setText(m_upgradeText);
        // The next update's first line must show even when it repeats the last.
        if (m_upgradeTextEdit) {
            // The clearing is kept from slots connected to the field, so it does not look like a
            // new message.
            QSignalBlocker quiet(m_upgradeTextEdit);
            m_upgradeTextEdit->clear();
        }
        setUpdateFirmwareVisible_mir = 0;
    } else {
        if (plain) {
            if (m_upgradeTextEdit)
                m_upgradeTextEdit->setText(GetUpgradeMessage(s, 0));
            refreshUpdateCnt(false, s, upgrade_cnt);
            if (s == UpdateStat_old) {
                // The tick that brings a new status sets the count to 0 and six more raise it to
                // 6, which makes the seven ticks on screen.
                if (++isecond_upgrade > kEndStateHoldTicks) {
                    updateFirmware.GetUpdateFirmwareStatus(true);
                    isecond_upgrade = 0;
                }
            } else {
                UpdateStat_old = s;
                isecond_upgrade = 0;
            }
            g = signedStatusShown(updateFirmware.GetSignedUpdateFirmwareStatus(false));
        }
        // When both kinds report, the signed text replaces the plain one set above, and both have
        // moved the counter.
        if (g != 0) {
            if (m_upgradeTextEdit)
                m_upgradeTextEdit->setText(GetUpgradeMessage(g, 1));
            refreshUpdateCnt(true, g, upgrade_cnt);
            UpdateStat_old = g;
            // This count is already 1 on the first tick, unlike the plain one, so the limit is one
            // higher to give the same seven ticks.
            if (m_signedEndStatus != 0 && ++m_signedEndTicks > kEndStateHoldTicks + 1)
                m_signedEndDone = true;
        }
        HideAllWidget();
        if (pFrameUpgrade) {
            pFrameUpgrade->show();
            pFrameUpgrade->raise();
        }
        if (pUpgradeProgBar)
            pUpgradeProgBar->setValue(upgrade_cnt);
        setUpdateFirmwareVisible_mir = 1;
        updating = true;
    }

    // The settings come first, so a changed idle time already applies in this tick.
    refreshSaverSettings();
    // A driver who plugs in wants the station, not the show.
    if (vehiclePlugged()) {
        m_idleTicks = 0;
        if (pFrameSaver && !pFrameSaver->isHidden())
            endScreensaver();
    }
    // Tested after the update part, which may just have set OVERLAY_NONE; the idle count can then
    // start in the same tick.
    if (m_saverSeconds == 0 || iswichSetCVDEnable != OVERLAY_NONE) {
        m_idleTicks = 0;
        m_saverArmed = false;
        // An open screen or prompt must be seen.
        if (pFrameSaver && !pFrameSaver->isHidden())
            endScreensaver();
    } else {
        m_saverArmed = true;
        if (updating) {
            if (pFrameSaver && !pFrameSaver->isHidden())
                endScreensaver();
            // A running update keeps the count at its start, so nearly the whole idle time has to
            // pass after it ends.
            m_idleTicks = 1;
        } else if (m_idleTicks + 1 <= 2 * m_saverSeconds) {
            ++m_idleTicks;
        } else {
            // Held at the limit while the show runs. With 30 seconds, ticks 1 to 60 count up and
            // the 61st shows the first picture.
            m_idleTicks = 2 * m_saverSeconds;
            // With a change time of 4 the count goes from 0 to 9 before it passes 8, so a picture
            // stays for 9 ticks, or 4.5 s.
            if (++m_picTicks > 2 * m_saverChangeSeconds) {
                if (pFrameSaver) {
                    pFrameSaver->show();
                    pFrameSaver->raise();
                }
                m_picTicks = 0;
                ++m_picIndex;
                // Pictures are numbered without gaps from 1; the first missing number ends the
                // round. If picture 1 is missing too, the frame stays up without a new picture.
                if (!UIScreensaverStart(m_picIndex)) {
                    m_picIndex = 1;
                    UIScreensaverStart(1);
                }
            }
        }
    }
}
