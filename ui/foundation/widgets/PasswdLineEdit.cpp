/*
 * Builds a masked line edit with two eye buttons laid out inside it and keeps echo mode, buttons
 * and passwordVisible in step. Text changes decide whether a button shows at all, and the show and
 * hide slots switch between clear and masked. Mouse events pass through a filter the field
 * installs on itself, which drops those that would select text or use the right button while that
 * is not allowed. A left release that reaches the field becomes clicked().
 */
#include "PasswdLineEdit.h"

#include "SpecSetting.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace {

QPushButton *eyeButton(QWidget *parent, const QString &pictureKey, const QString &tip)
{
    auto *button = new QPushButton(parent);
    const QPixmap picture(SpecSetting::getPicture(pictureKey));
    button->setIcon(QIcon(picture));
    // Without this the button would shrink a larger picture to the style's default icon size.
    button->setIconSize(picture.size());
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    // A touch on the eye must not pull the keyboard focus away from the widget that has it.
    button->setFocusPolicy(Qt::NoFocus);
    // The whole height of the field answers the finger.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Its own rule wins over the field's style sheet, which would otherwise
    // frame the icon like a second field.
    button->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0px 8px;}"));
    return button;
}

} // namespace

PasswdLineEdit::PasswdLineEdit(QWidget *parent) : HoverHand(parent)
{
    // Masked from construction: a typed password never shows in clear by
    // accident; a prompt is the placeholder text.
    setEchoMode(QLineEdit::Password);

    showButton = eyeButton(this, QStringLiteral("PasswdLineEdit/x_pBtnShow"), QStringLiteral("查看密码"));
    showButton->setObjectName(QStringLiteral("showButton"));
    hideButton = eyeButton(this, QStringLiteral("PasswdLineEdit/x_pBtnHide"), QStringLiteral("隐藏密码"));
    hideButton->setObjectName(QStringLiteral("hideButton"));

    auto *layout = new QHBoxLayout(this);
    // The stretch pushes the buttons to the right edge. A hidden button takes no room in the
    // layout, so whichever one is visible stands at the same spot.
    layout->addStretch();
    layout->addWidget(showButton);
    layout->addWidget(hideButton);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    showButton->hide();
    hideButton->hide();

    setStyleSheet(QStringLiteral("QLineEdit[echoMode=\"2\"]{ lineedit-password-character: 9733 }"));
    setContextMenuPolicy(Qt::NoContextMenu);
    // Filtering its own events lets the field drop a press or move before QLineEdit's handlers see
    // it.
    installEventFilter(this);

    connect(this, &QLineEdit::textChanged, this, &PasswdLineEdit::slot_textChanged);
    connect(showButton, &QPushButton::clicked, this, &PasswdLineEdit::slot_show);
    connect(hideButton, &QPushButton::clicked, this, &PasswdLineEdit::slot_hide);
}

PasswdLineEdit::~PasswdLineEdit() = default;

void PasswdLineEdit::setSelection(bool allowed) { selection = allowed; }

void PasswdLineEdit::setContextMenu(bool allowed)
{
    // The flag governs the right-button press in eventFilter, the policy governs the menu itself;
    // both must change together.
    contextMenu = allowed;
    setContextMenuPolicy(allowed ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

void PasswdLineEdit::slot_textChanged(const QString &text)
{
    // An emptied field goes back to masked, so the next password starts hidden even if the last
    // one was shown in clear.
    if (text.isEmpty()) {
        showButton->hide();
        hideButton->hide();
        passwordVisible = false;
        setEchoMode(QLineEdit::Password);
        return;
    }
    // Room on the right for the button.
    setTextMargins(1, 1, 36, 1);
    showButton->setVisible(!passwordVisible);
    hideButton->setVisible(passwordVisible);
}

// Changing the echo mode does not emit textChanged, so this slot and slot_hide swap the buttons
// themselves.
void PasswdLineEdit::slot_show()
{
    passwordVisible = true;
    setEchoMode(QLineEdit::Normal);
    showButton->hide();
    hideButton->show();
}

void PasswdLineEdit::slot_hide()
{
    passwordVisible = false;
    setEchoMode(QLineEdit::Password);
    showButton->show();
    hideButton->hide();
}

void PasswdLineEdit::slot_clear() { clear(); }

bool PasswdLineEdit::eventFilter(QObject *object, QEvent *event)
{
    if (object == this) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton && !contextMenu)
                return true;
            break;
        // Returning true consumes the event: without the double-click no word is selected, and
        // without the moves no drag selects.
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            if (!selection)
                return true;
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(object, event);
}

// The base handler is not called. Releases of other buttons end here without a signal.
void PasswdLineEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (event && event->button() == Qt::LeftButton)
        emit clicked();
}
