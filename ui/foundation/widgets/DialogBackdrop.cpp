/*
 * Keeps a translucent dark sibling in step with a dialog. attach() returns the backdrop recorded
 * in a property of the dialog, or makes one; after that, the dialog's show, hide and stacking
 * events lead to follow(), which covers the parent and sits under the dialog, or hides.
 */
#include "DialogBackdrop.h"

#include <QEvent>
#include <QPainter>
#include <QVariant>

namespace {
const char *const kBackdropProperty = "dialogBackdrop";
}

DialogBackdrop::DialogBackdrop(QWidget *dialog) : QWidget(dialog->parentWidget()), m_dialog(dialog)
{
    setObjectName(QStringLiteral("dialogBackdrop"));
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    dialog->installEventFilter(this);
    dialog->setProperty(kBackdropProperty, QVariant::fromValue<QObject *>(this));
    // The backdrop is a child of the dialog's parent, so the dialog's end would not delete it
    // otherwise.
    connect(dialog, &QObject::destroyed, this, &QObject::deleteLater);
    // The dialog may already be showing, with no further event to come.
    follow();
}

DialogBackdrop *DialogBackdrop::attach(QWidget *dialog)
{
    if (!dialog || !dialog->parentWidget())
        return nullptr;
    if (DialogBackdrop *existing = of(dialog))
        return existing;
    return new DialogBackdrop(dialog);
}

DialogBackdrop *DialogBackdrop::of(const QWidget *dialog)
{
    return dialog ? qobject_cast<DialogBackdrop *>(dialog->property(kBackdropProperty).value<QObject *>()) : nullptr;
}

void DialogBackdrop::follow()
{
    // stackUnder() works only between siblings, so a re-parented dialog is no longer followed.
    if (!m_dialog || m_dialog->parentWidget() != parentWidget())
        return;
    // Shown or hidden by its owner, whether or not the window shows yet.
    if (!m_dialog->isHidden()) {
        setGeometry(parentWidget()->rect());
        show();
        stackUnder(m_dialog);
    } else {
        hide();
    }
}

bool DialogBackdrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dialog) {
        switch (event->type()) {
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DialogBackdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, kDimAlpha));
}
