// The media page of the factory form: screensaver delay, picture interval
// and prefix, the play mode, and the import of a picture set from the
// memory card.
#include "FactoryParameterForm.h"

#include "FactoryParamFile.h"
#include "ScreensaverPictures.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "WholeStore.h"
#include "board/BoardPaths.h"
#include "records/SysPileParam.h"
#include "widgets/ScreenFrame.h"
#include "widgets/ThemedTouch.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QMutexLocker>
#include <QRadioButton>
#include <algorithm>

namespace {

const QString kSys = QStringLiteral("SYS");
const QString kAd = QStringLiteral("Ad_Playback");

constexpr int kMinInterval = 2; // seconds between pictures
// Both the stored ad_PlayMode value and the id of vlabPlayMode0 in its button group.
constexpr int kPlayPictures = 0;

constexpr const char *kCardFolder = "/run/media/mmcblk1p1/CA_Picture";
constexpr const char *kSaverFolder = "../UIsaver";
constexpr const char *kBackupFolder = "../UIsaver_bak";

const ThemeKey key("FactoryParameterForm");

QString msg(const char *name)
{
    return SpecSetting::getMsg(QStringLiteral("FactoryParameterForm.") + QLatin1String(name));
}

// The stored text of a key; a missing or empty key is written with its default.
QString readOrDefault(const QString &file, const QString &group, const char *name, const QString &fallback)
{
    const QString k = QLatin1String(name);
    QString stored = factoryfile::text(file, group, k);
    if (!stored.isEmpty())
        return stored;
    // Writing the default back means that later reads of this key, such as the one in
    // refusedMedia, find the value the form is already using.
    factoryfile::write(file, group, k, fallback);
    return fallback;
}

} // namespace

// Settings are read first, with defaults written where they are absent, and the widgets are then
// filled from the values read. A stored text that is not a number becomes 0 through toInt, both in
// the delay and interval labels and in the play mode.
void FactoryParameterForm::setupFrameFourthUI()
{
    const int delay = readOrDefault(m_paramFile, kSys, "Screensaver_second", QStringLiteral("0")).toInt();
    const int interval = readOrDefault(m_paramFile, kSys, "Screenchange_second", QStringLiteral("4")).toInt();
    // A written default is also the prefix in use.
    m_picPrefix = readOrDefault(m_paramFile, kSys, "pic_Initial", QStringLiteral("ZUL_VA"));
    const int playMode = readOrDefault(m_paramFile, kAd, "ad_PlayMode", QStringLiteral("0")).toInt();
    _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];
    // The record is brought in line with the file here, because the radio button is connected only
    // after its state is set and so does not store the mode during building.
    tcu::storeWhole(pile.ad_PlayMode, int32_t(playMode));
    m_videoPrefix = readOrDefault(m_paramFile, kAd, "video_Initial", QStringLiteral("ZUL_VI"));
    {
        // Assigning a text is not a single step for other threads, so it happens under the mutex
        // for the pile texts. The inner block releases the mutex before the slower widget work
        // starts.
        QMutexLocker lock(&g_SYS_pileTextLocker);
        pile.video_Initial = m_videoPrefix;
    }
    m_audioText = readOrDefault(m_paramFile, kAd, "video_AudioVal", QStringLiteral("80"));

    pFrameFourth = screenlook::addPanel(this, QStringLiteral("pFrameFourth"), key("pFrameFourth"), key("pFrameBottom"));

    vlabFourthText = screenlook::addLabel(pFrameFourth, QStringLiteral("vlabFourthText"), key("vlabFourthText"),
                                          key("vlabSupPara"), Qt::AlignCenter);

    screenlook::addLine(pFrameFourth, key("FrameLine4"));

    // The captions are collected because applyMediaFontsAndTexts uses their object names as
    // message keys; a new caption needs a message of the same name.
    for (const char *name : {"vlabAdvertisingtime", "vlabInitial", "vlabChangetime", "vlabPlayMode"})
        m_mediaCaptions << caption(name, pFrameFourth);

    // Builds one editable value. The labels are kept in members, since receiveMedia recognises its
    // rows by comparing pointers, not names.
    auto value = [this](const char *name, const QString &text) {
        auto *l = screenlook::addTouchLabel(pFrameFourth, QLatin1String(name), key(name), key("vlabBoxNumValue"));
        l->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
        l->setText(text);
        connect(l, &TouchLabel::clicked, this, &FactoryParameterForm::on_TouchLabel_clicked);
        return l;
    };
    vlabAdvertisingtimeValue = value("vlabAdvertisingtimeValue", QString::number(delay));
    vlabInitialValue = value("vlabInitialValue", m_picPrefix);
    vlabChangetimeValue = value("vlabChangetimeValue", QString::number(interval));

    vlabAdvertisingPic = button("vlabAdvertisingPic", pFrameFourth);
    connect(vlabAdvertisingPic, &QPushButton::clicked, this, &FactoryParameterForm::on_vlabAdvertisingPic_clicked);

    vlabRadio1 = new QLabel(pFrameFourth);
    vlabRadio1->setObjectName(QStringLiteral("vlabRadio1"));
    vlabRadio1->setGeometry(SpecSetting::getRect(key("vlabRadio1")));
    vlabRadio1->setStyleSheet(SpecSetting::getStyle(QStringLiteral("NetworkParameterForm/vlabLoGateWay0Value")));
    vlabPlayMode0 = new QRadioButton(pFrameFourth);
    vlabPlayMode0->setObjectName(QStringLiteral("vlabPlayMode0"));
    vlabPlayMode0->setGeometry(SpecSetting::getRect(key("vlabPlayMode0")));
    vlabPlayMode0->setStyleSheet(SpecSetting::getStyle(key("vlabPlayMode0")));
    vlabPlayMode0->setAttribute(Qt::WA_TranslucentBackground);
    m_playModeGroup = new QButtonGroup(pFrameFourth);
    // In an exclusive group a tap cannot uncheck the checked button. With this single button the
    // user can therefore switch picture mode on but not off.
    m_playModeGroup->setExclusive(true);
    m_playModeGroup->addButton(vlabPlayMode0, 0);
    // Set before the connection, so building stores nothing.
    vlabPlayMode0->setChecked(playMode == kPlayPictures);
    connect(vlabPlayMode0, &QRadioButton::toggled, this, &FactoryParameterForm::on_vlabPlayMode_clicked);

    // Needs the captions, values and buttons above to exist, as it goes through their pointers
    // unchecked.
    applyMediaFontsAndTexts();
    pFrameFourth->hide();
}

// Runs once while building and again on each refreshMedia, so fonts and messages are fetched anew
// each time instead of being kept from the first build.
void FactoryParameterForm::applyMediaFontsAndTexts()
{
    vlabFourthText->setFont(SpecSetting::getFont(key("textsize2")));
    const QFont names = SpecSetting::getFont(key("textsize3"));
    for (QLabel *l : m_mediaCaptions) {
        l->setFont(names);
        // The object name doubles as the message name, looked up under the FactoryParameterForm
        // prefix.
        l->setText(msg(l->objectName().toLatin1().constData()));
    }
    for (QWidget *w : std::initializer_list<QWidget *>{vlabAdvertisingPic, vlabPlayMode0})
        w->setFont(names);
    const QFont values = SpecSetting::getFont(key("textsize4"));
    for (QWidget *w : std::initializer_list<QWidget *>{vlabAdvertisingtimeValue, vlabInitialValue, vlabChangetimeValue})
        w->setFont(values);

    vlabFourthText->setText(msg("vlabFourthText"));
    vlabAdvertisingPic->setText(msg("vlabAdvertisingPic"));
    vlabPlayMode0->setText(msg("vlabPlayMode0"));
}

// Each opening shows the stored delay and the prefix in use; the interval
// keeps what it showed last.
void FactoryParameterForm::refreshMedia()
{
    applyMediaFontsAndTexts();
    // The delay is read from the file again, with 0 standing in for a missing value, so an edit
    // that was typed but not stored does not survive a reopening.
    vlabAdvertisingtimeValue->setText(
        QString::number(factoryfile::number(m_paramFile, kSys, QStringLiteral("Screensaver_second"), 0)));
    vlabInitialValue->setText(m_picPrefix);
}

// Returns true when the label is one of the three media rows, even if the entry was refused. The
// caller stops there, so a refused media entry does not go on to the other handlers. False means
// the label belongs to another row.
bool FactoryParameterForm::receiveMedia(TouchLabel *label, const QString &value)
{
    if (label == vlabAdvertisingtimeValue) {
        // The empty test comes first, so isInt is not asked about an empty text.
        if (!refusedMedia(label, !value.isEmpty() && isInt(value), "Screensaver_second", "vMessage2")) {
            factoryfile::write(m_paramFile, kSys, QStringLiteral("Screensaver_second"), QString::number(value.toInt()));
            label->setText(value);
        }
        return true;
    }
    if (label == vlabChangetimeValue) {
        if (!refusedMedia(label, !value.isEmpty() && isInt(value), "Screenchange_second", "vMessage8")) {
            // Raises short intervals to the minimum: an entry of 1 is stored and shown as 2, while
            // 5 stays 5. The label gets the corrected number, so that it agrees with the file.
            const int seconds = std::max(value.toInt(), kMinInterval);
            factoryfile::write(m_paramFile, kSys, QStringLiteral("Screenchange_second"), QString::number(seconds));
            label->setText(QString::number(seconds));
        }
        return true;
    }
    if (label == vlabInitialValue) {
        if (!refusedMedia(label, !value.isEmpty() && isEnglish(value), "pic_Initial", "vMessage6")) {
            factoryfile::write(m_paramFile, kSys, QStringLiteral("pic_Initial"), value);
            // The member has to change along with the file, because refreshMedia shows it and the
            // picture import numbers files with it.
            m_picPrefix = value;
            label->setText(value);
        }
        return true;
    }
    return false;
}

// Returns true when the entry was refused, the reverse of the accepted argument. A refusal puts
// the stored text back on the label and sends the message. The store key is looked up in the SYS
// group, so a key from another group would not be found here.
bool FactoryParameterForm::refusedMedia(TouchLabel *label, bool accepted, const char *storeKey, const char *messageKey)
{
    if (accepted)
        return false;
    refuse(label, factoryfile::text(m_paramFile, kSys, QLatin1String(storeKey)),
           QStringLiteral("FactoryParameterForm.") + QLatin1String(messageKey));
    return true;
}

void FactoryParameterForm::on_vlabPlayMode_clicked(bool on)
{
    // toggled also fires when the button goes off, and that must not store a mode. The sender test
    // makes a direct call do nothing, since sender() is null outside a signal.
    if (!on || sender() != vlabPlayMode0)
        return;
    factoryfile::write(m_paramFile, kAd, QStringLiteral("ad_PlayMode"), QString::number(kPlayPictures));
    tcu::storeWhole(g_SYS_pileparam[DC_AC_mode].ad_PlayMode, int32_t(kPlayPictures));
}

bool FactoryParameterForm::qCopyDirectory(const QDir &from, const QDir &to, bool overwrite)
{
    return saverpics::copyDirectory(from, to, overwrite);
}

bool FactoryParameterForm::deleteDir(const QDir &dir)
{
    saverpics::removeFiles(dir);
    return true;
}

// Numbers the pictures with the prefix in use. An empty folder sends its own message and still
// counts as success; false is returned only when numbering failed.
bool FactoryParameterForm::CheckAndUpdatePicName(const QDir &dir)
{
    switch (saverpics::numberPictures(dir, m_picPrefix)) {
    case saverpics::Numbering::Empty:
        emit returnMessage(msg("vMessage5"));
        return true;
    case saverpics::Numbering::Failed:
        return false;
    case saverpics::Numbering::Done:
        break;
    }
    return true;
}

void FactoryParameterForm::on_vlabAdvertisingPic_clicked()
{
    CloseKeyBoardDialog();
    const QDir card(board::path(QLatin1String(kCardFolder)));
    // Checked before anything is touched, so without the card folder the present pictures and
    // their backup stay as they are.
    if (!card.exists()) {
        emit returnMessage(SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vMessage3")));
        return;
    }
    const QDir saver{QString::fromLatin1(kSaverFolder)};
    // The current pictures are removed only once a copy of them is kept.
    if (!qCopyDirectory(saver, QDir(QLatin1String(kBackupFolder)), true)) {
        emit returnMessage(msg("vMessage4"));
        return;
    }
    // Clears the old files so that they do not remain beside the new set from the card.
    deleteDir(saver);
    // The order matters: numbering starts only if the copy from the card succeeded, so a partial
    // set is not renamed. Either failure leads to the same vMessage4.
    const bool ok = qCopyDirectory(card, saver, true) && CheckAndUpdatePicName(saver);
    emit returnMessage(msg(ok ? "vMessage3" : "vMessage4"));
}
