// The settings login of the header bar.
#include "UHeaderForm.h"

#include "CDb.h"
#include "CIniRW.h"
#include "ClockText.h"
#include "HmiPassword.h"
#include "IniText.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "runtime/Clock.h"
#include "secret/PasswordDigest.h"

#include <QDateTime>
#include <QLabel>
#include <QVariant>

namespace {

// Returns an empty string when the read fails, so accessLevel() treats a missing key and an empty
// value alike.
QString readSys(CIniRW &store, const QString &file, const char *key)
{
    QVariant v;
    if (!store.IniFileRead(file, QStringLiteral("SYS"), QLatin1String(key), &v))
        return QString();
    return ini::text(v); // a clear legacy value with commas stays whole
}

} // namespace

// The 7th at 09:05 gives "070905"; each field is zero-padded and hours run from 00 to 23.
QString UHeaderForm::timeCode(const QDateTime &local) { return local.toString(QStringLiteral("ddhhmm")); }

QString UHeaderForm::currentTimeCode() { return timeCode(QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs())); }

// Tries the higher level first, so an entry that would match both passwords opens level 2.
// Settings are read through the store on each call, so a changed password counts from the next
// attempt.
int UHeaderForm::accessLevel(const QString &entry)
{
    CIniRW store;
    const QString typeText = readSys(store, m_settingsFile, "hmi_password_type").trimmed();
    int type = 0;
    if (typeText.isEmpty())
        store.IniFileWriteKey(m_settingsFile, QStringLiteral("SYS"), QStringLiteral("hmi_password_type"), 0);
    else
        type = typeText.toInt();

    // The factory level: the stored password, or while none is stored the
    // installation's one (its stored form only).
    const QString factory = readSys(store, m_settingsFile, "hmi_password2");
    // Once a password is stored the installation default is out of play, even if the entry fails
    // here. A failed entry is not refused yet; it falls through to the level 1 check.
    if (!factory.isEmpty()) {
        if (HmiPassword::verify(entry, factory))
            return 2;
    } else {
        const QString fallback = CIniRW::installDefaultHmiFactoryPassword();
        if (HmiPassword::isStoredForm(fallback) && HmiPassword::verify(entry, fallback))
            return 2;
    }

    if (type == 0)
        return HmiPassword::verify(entry, readSys(store, m_settingsFile, "hmi_password1")) ? 1 : 0;
    if (type == 1)
        return !entry.isEmpty() && secret::equalConstantTime(entry.toUtf8(), currentTimeCode().toUtf8()) ? 1 : 0;
    // A type other than 0 or 1 leaves level 1 closed, while level 2 was already decided above.
    return 0;
}

void UHeaderForm::ReceiveValueFromAccountForm(QString entry)
{
    iswichSetCVDEnable = OVERLAY_NONE;
    iPrilevel = 0;
    // Taken before anything is counted. During a pause accessLevel() is not called, so no settings
    // are read and noteWrong() is not reached.
    const bool paused = m_loginLock.locked();
    const int level = paused ? 0 : accessLevel(entry);
    if (level > 0) {
        m_loginLock.noteRight();
        // Set before the signal, because directly connected slots run inside the emit and open the
        // settings with this level.
        iPrilevel = level;
        emit passwordRight();
        return;
    }
    // Never the entry itself: a mistyped password is close to the right one.
    QString line;
    // noteWrong() sits in the condition so that an unpaused wrong entry is counted exactly once.
    // It may start a pause, which is why the message below asks locked() again instead of using
    // paused.
    if (paused)
        line = QStringLiteral("settings login refused: paused after %1 wrong passwords")
                   .arg(WrongEntryLock::WRONG_ENTRIES_MAX);
    else if (m_loginLock.noteWrong())
        line = QStringLiteral("wrong settings password, %1 in a row: logins paused for %2 s")
                   .arg(WrongEntryLock::WRONG_ENTRIES_MAX)
                   .arg(m_loginLock.pauseMs() / 1000);
    else
        line = QStringLiteral("wrong settings password, %1 in a row").arg(m_loginLock.wrongCount());
    CDb::EnqueueLogData(QStringLiteral("Other"), 0, QStringLiteral("Security/SettingsLogin"), QStringLiteral("refused"),
                        line);
    // Not "wrong password" for an entry refused unchecked: the pause and its end.
    messageLabel->setText(m_loginLock.locked() ? pausedText(QStringLiteral("mainwidget.vMessagePaused"))
                                               : SpecSetting::getMsg(QStringLiteral("mainwidget.vMessage1")));
    TimerStart();
}

QString UHeaderForm::pausedText(const QString &key)
{
    // The translated text needs a %1 for the end time; without one, arg() leaves it unchanged.
    return SpecSetting::getMsg(key).arg(clocktext::pauseEnd(m_loginLock.pausedUntilMs(), tcu::clock().nowMs()));
}
