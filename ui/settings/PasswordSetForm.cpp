/*
 * Lets the operator type two new passwords, each with a confirmation, and stores them in group SYS
 * of the parameter file. A tapped field opens the on-screen keyboard, whose result
 * ReceiveValueFromKeyBoard keeps in m_entries and checks at once for confirmation fields. The OK
 * button or the end of its countdown runs settingPassword, which checks both pairs again, writes
 * them and closes. hideEvent then clears the entries, so saving must be finished before the dialog
 * is hidden.
 */
#include "PasswordSetForm.h"

#include "CIniRW.h"
#include "HmiPassword.h"
#include "IniText.h"
#include "SpecSetting.h"
#include "TransmitSignals.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "widgets/CountdownHold.h"
#include "widgets/PasswordLineEditSet.h"
#include "widgets/ScreenFrame.h"
#include "widgets/ThemedTouch.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchLabel.h"

#include <QFrame>
#include <QLabel>
#include <QVariant>

namespace {

// Field and caption of each entry, in slot order (password 1, confirmation
// 1, password 2, confirmation 2).
const char *const kFieldNames[] = {"pPassword1", "pPassword1Con", "pPassword2", "pPassword2Con"};
// The name tables are parallel: index s is the slot in m_fields and m_entries, and pair p owns
// slots 2p and 2p + 1. Pair 1 therefore has its password in slot 2 and its confirmation in slot 3.
const char *const kCaptionNames[] = {"vlabPassword1", "vlabPassword1Con", "vlabPassword2", "vlabPassword2Con"};
const char *const kHeadingNames[] = {"vlabTextPass1", "vlabTextPass2"};
const char *const kLineNames[] = {"FrameLine1", "FrameLine2"};
// The key of each pair in group SYS.
const char *const kPairKeys[] = {"hmi_password1", "hmi_password2"};

constexpr int kMaskDelayMs = 300;
// The four fields share one style and the headings and captions another, while rects are looked up
// per name.
const QString kFieldStyle = QStringLiteral("PasswordSetForm/pPassword1");
const QString kCaptionStyle = QStringLiteral("PasswordSetForm/vlabTextPass1");

QString themeKey(const char *name) { return QStringLiteral("PasswordSetForm/") + QLatin1String(name); }

} // namespace

PasswordSetForm::PasswordSetForm(QRect rect, QWidget *parent) : QWidget(parent)
{
    screenlook::frameScreen(this, QStringLiteral("PasswordSetForm"), rect);
    // One signal is chained to the other: the dialog shows no message itself but passes the text
    // on through TransmitSignals.
    connect(this, &PasswordSetForm::returnMessage, TransmitSignals::GetInstance(),
            &TransmitSignals::sigReForErrorMessage);
    setupUI();
    initUIText();
}

PasswordSetForm::~PasswordSetForm() = default;

QLabel *PasswordSetForm::makeCaption(const char *name, Qt::Alignment alignment)
{
    return screenlook::addLabel(pFrame, QLatin1String(name), themeKey(name), kCaptionStyle, alignment);
}

void PasswordSetForm::setupUI()
{
    // Each widget is made only if it is still missing, so a second call would not duplicate
    // widgets or connections. The frame comes first because it is the parent of all the others.
    if (!pFrame)
        pFrame =
            screenlook::addPanel(this, QStringLiteral("pFrame"), themeKey("pFrame"), themeKey("pFrame"), QFrame::Box);
    if (!pOKBtn) {
        pOKBtn =
            screenlook::addTouchLabel<TimerLabel>(pFrame, QStringLiteral("OK"), themeKey("pOKBtn"), themeKey("pOKBtn"));
        connect(pOKBtn, &TouchLabel::clicked, this, &PasswordSetForm::settingPassword);
        connect(pOKBtn, &TimerLabel::signalTimeout, this, &PasswordSetForm::on_countdown_timeout);
    }
    if (!pCancelBtn) {
        pCancelBtn = screenlook::addTouchLabel(pFrame, QStringLiteral("pCancelBtn"), themeKey("pCancelBtn"),
                                               themeKey("pCancelBtn"));
        // Closing drops the entries (hideEvent): nothing is stored.
        connect(pCancelBtn, &TouchLabel::clicked, this, &QWidget::close);
    }
    for (int pair = 0; pair < 2; ++pair) {
        if (!m_headings[pair])
            m_headings[pair] = makeCaption(kHeadingNames[pair], Qt::AlignCenter);
        if (!m_lines[pair]) {
            m_lines[pair] = screenlook::addLine(pFrame, themeKey(kLineNames[pair]));
        }
        for (int s = pair * 2; s < pair * 2 + 2; ++s) {
            if (!m_captions[s])
                m_captions[s] = makeCaption(kCaptionNames[s], Qt::AlignLeft | Qt::AlignVCenter);
            if (!m_fields[s]) {
                auto *edit = new PasswordLineEditSet(QLatin1String(kFieldNames[s]), pFrame, kMaskDelayMs);
                edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                // The field takes no focus of its own; a tap reports its name and the on-screen
                // keyboard does the typing.
                edit->setFocusPolicy(Qt::NoFocus);
                edit->setGeometry(SpecSetting::getRect(themeKey(kFieldNames[s])));
                edit->setStyleSheet(SpecSetting::getStyle(kFieldStyle));
                connect(edit, &PasswordLineEditSet::clicked, this, &PasswordSetForm::on_PasswdLineEdit_clicked);
                m_fields[s] = edit;
            }
        }
    }
    pOKBtn->setLimitText(kCountdownSeconds, SpecSetting::getMsg(QStringLiteral("PasswordSetForm.pOKBtn")));
}

void PasswordSetForm::setupUIValue()
{
    // The visible text and the kept entry are cleared together. Clearing only the field would
    // leave a typed password in m_entries for the next OK.
    for (int s = 0; s < SlotCount; ++s) {
        m_fields[s]->clear();
        m_entries[s] = Entry();
    }
}

void PasswordSetForm::initUIText()
{
    // Anything typed so far is dropped, so this belongs before an opening and not in the middle of
    // an entry.
    setupUIValue();
    // Both buttons use a font entry of LanguageSetForm, so a change to that entry also reaches
    // this dialog.
    pOKBtn->setFont(SpecSetting::getFont(QStringLiteral("LanguageSetForm/textsize2")));
    pCancelBtn->setFont(SpecSetting::getFont(QStringLiteral("LanguageSetForm/textsize2")));
    pCancelBtn->setText(SpecSetting::getMsg(QStringLiteral("PasswordSetForm.pCancelBtn")));
    // The dialog is kept between openings: its OK follows a change of language.
    pOKBtn->resetLimit(kCountdownSeconds, SpecSetting::getMsg(QStringLiteral("PasswordSetForm.pOKBtn")));
    const QFont heading = SpecSetting::getFont(QStringLiteral("PasswordSetForm/textsize1"));
    const QFont caption = SpecSetting::getFont(QStringLiteral("PasswordSetForm/textsize2"));
    const QFont value = SpecSetting::getFont(QStringLiteral("PasswordSetForm/textsize3"));
    for (int pair = 0; pair < 2; ++pair) {
        m_headings[pair]->setFont(heading);
        m_headings[pair]->setText(
            SpecSetting::getMsg(QStringLiteral("PasswordSetForm.") + QLatin1String(kHeadingNames[pair])));
    }
    for (int s = 0; s < SlotCount; ++s) {
        m_captions[s]->setFont(caption);
        m_captions[s]->setText(
            SpecSetting::getMsg(QStringLiteral("PasswordSetForm.") + QLatin1String(kCaptionNames[s])));
        m_fields[s]->setFont(value);
    }
}

PasswordLineEditSet *PasswordSetForm::field(const QString &name) const
{
    for (PasswordLineEditSet *f : m_fields)
        if (f && f->name() == name)
            return f;
    return nullptr;
}

void PasswordSetForm::on_PasswdLineEdit_clicked(QString name)
{
    PasswordLineEditSet *target = field(name);
    // The keyboard is made on the first tap and kept. Its connection and the countdown hold are
    // set up once with it, while geometry, texts and target field are renewed on every tap.
    if (!pCfullKeyBoardDialog) {
        pCfullKeyBoardDialog = new CfullKeyBoardDialog(
            QString(), SpecSetting::getRect(QStringLiteral("PasswordSetForm/pCfullKeyBoardDialog")), this);
        connect(pCfullKeyBoardDialog, &CfullKeyBoardDialog::returnValue, this,
                &PasswordSetForm::ReceiveValueFromKeyBoard, Qt::UniqueConnection);
        CountdownHold::install(pCfullKeyBoardDialog, pOKBtn, this);
    }
    pCfullKeyBoardDialog->setGeometry(SpecSetting::getRect(QStringLiteral("PasswordSetForm/pCfullKeyBoardDialog")));
    pCfullKeyBoardDialog->initUIText();
    if (target)
        pCfullKeyBoardDialog->setPassEditPair(target, kFieldStyle);
    // ReceiveValueFromKeyBoard finds its field by name, so the keyboard is told the tapped name
    // before it is shown.
    pCfullKeyBoardDialog->valueName = name;
    pCfullKeyBoardDialog->show();
    pCfullKeyBoardDialog->raise();
}

QString PasswordSetForm::storedValue(int pair) const
{
    // The file is read anew on each call, so the check uses what is stored now. A failed read
    // gives an empty string.
    CIniRW store;
    QVariant value;
    if (!store.IniFileRead(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"), QLatin1String(kPairKeys[pair]),
                           &value))
        return QString();
    return ini::text(value);
}

bool PasswordSetForm::pairEqual(int pair) const
{
    const Entry &password = m_entries[pair * 2];
    const Entry &confirm = m_entries[pair * 2 + 1];
    // With both fields entered, the two texts must match exactly and the stored password plays no
    // part.
    if (password.entered && confirm.entered)
        return password.text == confirm.text;
    // An untouched pair counts as equal, so one password can be changed while the other is left
    // alone.
    if (!password.entered && !confirm.entered)
        return true;
    // With only one field entered, its text must match the password already stored. A new password
    // without its confirmation is thus not accepted, and neither is a new confirmation typed
    // before its password.
    const QString &typed = password.entered ? password.text : confirm.text;
    return HmiPassword::verify(typed, storedValue(pair));
}

void PasswordSetForm::ReceiveValueFromKeyBoard(QString name, QString)
{
    PasswordLineEditSet *target = field(name);
    if (!target)
        return;
    int slot = 0;
    // The loop needs no bound, because field() returned one of the entries of m_fields.
    while (m_fields[slot] != target)
        ++slot;
    // The clear text behind the mask; the keyboard hands on the stars.
    m_entries[slot].entered = true;
    m_entries[slot].text = target->getPassword();
    // Only a confirmation is checked here, since a password is normally typed before its
    // confirmation exists. Halving the slot gives the pair: 1 / 2 is 0 and 3 / 2 is 1.
    if (slot == Confirm1 || slot == Confirm2) {
        if (!pairEqual(slot / 2)) {
            // The text goes but entered stays true, so the pair remains unequal until the
            // confirmation is typed again. With password 1234 and confirmation 1243, OK then
            // compares 1234 with an empty text and stores neither pair.
            m_entries[slot].text.clear();
            target->clear();
            emit returnMessage(SpecSetting::getMsg(QStringLiteral("PasswordSetForm.vMessage")));
        }
    }
    m_changed = true;
}

void PasswordSetForm::settingPassword()
{
    keyboards::close(pCfullKeyBoardDialog);

    // Both pairs must hold before either is written, so one bad pair also holds back the other.
    if (m_changed && pairEqual(0) && pairEqual(1)) {
        bool refused = false;
        // An empty password with an empty confirmation passes pairEqual, so emptiness is tested
        // separately. One empty password refuses the whole save.
        for (int pair = 0; pair < 2; ++pair)
            if (m_entries[pair * 2].entered && m_entries[pair * 2].text.isEmpty())
                refused = true;
        if (refused) {
            emit returnMessage(SpecSetting::getMsg(QStringLiteral("PasswordSetForm.vMessage")));
        } else {
            CIniRW store;
            bool written = true;
            // This stays false when only a confirmation was typed and it matches the stored
            // password: nothing is written then and no message is sent.
            bool saved = false;
            for (int pair = 0; pair < 2; ++pair) {
                if (!m_entries[pair * 2].entered)
                    continue;
                saved = true;
                const QString stored = HmiPassword::makeStored(m_entries[pair * 2].text);
                // The earlier result stands last in the condition, so the second pair is still
                // written after the first has failed. If pair 0 fails and pair 1 succeeds, true &&
                // false leaves written false and the failure is reported.
                written = !stored.isEmpty()
                          && store.IniFileWriteKey(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"),
                                                   QLatin1String(kPairKeys[pair]), stored)
                          && written;
            }
            // The operator is told either way: a dialog that just closes says nothing.
            if (!written)
                emit returnMessage(SpecSetting::getMsg(QStringLiteral("PasswordSetForm.vMessage1")));
            else if (saved)
                emit returnMessage(SpecSetting::getMsg(QStringLiteral("PasswordSetForm.vMessage2")));
        }
    }
    // Hiding clears m_entries, so this must stay behind the writes.
    close();
    pOKBtn->pauseTimer();
}

void PasswordSetForm::on_countdown_timeout()
{
    // The end of the countdown saves just as a tap on OK does, but a timeout that arrives with the
    // dialog hidden must not store anything.
    if (isVisible())
        settingPassword();
}

void PasswordSetForm::hideEvent(QHideEvent *event)
{
    // Whatever closed the dialog, nothing typed outlives it.
    if (!pOKBtn)
        return QWidget::hideEvent(event);
    // The countdown is paused here too, because cancel and a hidden parent lead to this point
    // without passing through settingPassword.
    pOKBtn->pauseTimer();
    keyboards::close(pCfullKeyBoardDialog);
    setupUIValue();
    // With the flag reset, OK on the next opening writes nothing until the keyboard has delivered
    // a value.
    m_changed = false;
    QWidget::hideEvent(event);
}
