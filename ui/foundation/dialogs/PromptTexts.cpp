#include "dialogs/PromptTexts.h"

#include "SpecSetting.h"

#include <QAbstractButton>
#include <QLabel>

namespace screenlook {

void showPromptTexts(const QString &form, QLabel *message, QAbstractButton *confirm, QAbstractButton *cancel)
{
    message->setFont(SpecSetting::getFont(QStringLiteral("AccountForm/textsize1")));
    const QFont buttons = SpecSetting::getFont(QStringLiteral("UHeaderForm/textsize1"));
    confirm->setFont(buttons);
    cancel->setFont(buttons);
    confirm->setText(SpecSetting::getMsg(form + QStringLiteral(".pConfirmBtn")));
    cancel->setText(SpecSetting::getMsg(form + QStringLiteral(".pCancelBtn")));
}

} // namespace screenlook
