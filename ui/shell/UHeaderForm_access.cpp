// The settings login of the header bar.
#include "UHeaderForm.h"

#include "CIniRW.h"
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

QString readSys(CIniRW &store, const QString &file, const char *key)
{
    QVariant v;
    if (!store.IniFileRead(file, QStringLiteral("SYS"), QLatin1String(key), &v))
        return QString();
    return ini::text(v);   // a clear legacy value with commas stays whole
}

} // namespace

QString UHeaderForm::timeCode(const QDateTime &local)
{
    return local.toString(QStringLiteral("ddhhmm"));
}

QString UHeaderForm::currentTimeCode()
{
    return timeCode(QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs()));
}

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
    return 0;
}

void UHeaderForm::ReceiveValueFromAccountForm(QString entry)
{
    iswichSetCVDEnable = OVERLAY_NONE;
    iPrilevel = 0;
    const int level = accessLevel(entry);
    if (level > 0) {
        iPrilevel = level;
        emit passwordRight();
        return;
    }
    messageLabel->setText(SpecSetting::getMsg(QStringLiteral("mainwidget.vMessage1")));
    TimerStart();
}
