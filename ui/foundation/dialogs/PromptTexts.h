// The fonts and texts the station's yes/no prompts share.
#pragma once

#include <QString>

class QAbstractButton;
class QLabel;

namespace screenlook {

// The message (or countdown) label in font "AccountForm/textsize1"; the
// confirm and cancel buttons in "UHeaderForm/textsize1" with the texts
// "<form>.pConfirmBtn" and "<form>.pCancelBtn" of the current language.
void showPromptTexts(const QString &form, QLabel *message, QAbstractButton *confirm, QAbstractButton *cancel);

} // namespace screenlook
