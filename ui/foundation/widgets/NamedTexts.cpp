/*
 * Looks up the text for each widget's object name and sets it through the setter of the widget's
 * own type; other widget types are left untouched.
 */
#include "widgets/NamedTexts.h"

#include "ThemeKey.h"
#include "widgets/TouchLabel.h"

#include <QAbstractButton>
#include <QLabel>

namespace screenlook {

void nameTexts(const ThemeKey &key, std::initializer_list<QWidget *> captions)
{
    // Entries are used without a null check, and each must already have its object name.
    for (QWidget *w : captions) {
        const QString text = key.text(w->objectName().toLatin1().constData());
        // A touch label's own setText, so that its change signal fires.
        if (auto *touch = qobject_cast<TouchLabel *>(w))
            touch->setText(text);
        else if (auto *label = qobject_cast<QLabel *>(w))
            label->setText(text);
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            button->setText(text);
    }
}

} // namespace screenlook
