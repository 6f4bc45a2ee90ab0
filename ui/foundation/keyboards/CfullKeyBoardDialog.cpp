#include "CfullKeyBoardDialog.h"

#include "KeyboardPlace.h"
#include "SpecSetting.h"
#include "widgets/ChildFrame.h"
#include "widgets/PasswdLineEdit.h"
#include "widgets/PasswordLineEditSet.h"
#include "widgets/TouchLabel.h"

#include <QCloseEvent>
#include <QFrame>

namespace {

const QString kTheme = QStringLiteral("CfullKeyBoardDialog/");

// Letter keys in QWERTY order with their captions on pages 0 to 3.
struct LetterKey {
    const char *name;
    const char16_t *pages[4];
};

const LetterKey kLetters[] = {
    {"pBtnQ", {u"Q", u"q", u"1", u"["}},           {"pBtnW", {u"W", u"w", u"2", u"]"}},
    {"pBtnE", {u"E", u"e", u"3", u"{"}},           {"pBtnR", {u"R", u"r", u"4", u"}"}},
    {"pBtnT", {u"T", u"t", u"5", u"#"}},           {"pBtnY", {u"Y", u"y", u"6", u"%"}},
    {"pBtnU", {u"U", u"u", u"7", u"^"}},           {"pBtnI", {u"I", u"i", u"8", u"*"}},
    {"pBtnO", {u"O", u"o", u"9", u"+"}},           {"pBtnP", {u"P", u"p", u"0", u"="}},
    {"pBtnA", {u"A", u"a", u"-", u"_"}},           {"pBtnS", {u"S", u"s", u"/", u"\\"}},
    {"pBtnD", {u"D", u"d", u":", u"|"}},           {"pBtnF", {u"F", u"f", u";", u"~"}},
    {"pBtnG", {u"G", u"g", u"(", u"<"}},           {"pBtnH", {u"H", u"h", u")", u">"}},
    {"pBtnJ", {u"J", u"j", u"$", u"&"}},           {"pBtnK", {u"K", u"k", u"@", u"\u00A5"}},
    {"pBtnL", {u"L", u"l", u"\"", u"\u2022"}},     {"pBtnZ", {u"Z", u"z", u".", u"."}},
    {"pBtnX", {u"X", u"x", u",", u","}},           {"pBtnC", {u"C", u"c", u"?", u"?"}},
    {"pBtnV", {u"V", u"v", u"!", u"!"}},           {"pBtnB", {u"B", u"b", u"'", u"'"}},
    {"pBtnN", {u"N", u"n", u"\u20AC", u"\u20AC"}}, {"pBtnM", {u"M", u"m", u"\u00A3", u"\u00A3"}},
};

// Function keys after the letters, in creation order.
const char *const kFunctionKeys[] = {"pUp_low", "pDel", "pChar_num", "pSpace", "pOk", "pEsc", "pClear"};

QVector<QString> same(const QString &caption) { return {caption, caption, caption, caption}; }

bool isShiftOrPageKey(const QString &name)
{
    return name == QLatin1String("pUp_low") || name == QLatin1String("pChar_num");
}

} // namespace

CfullKeyBoardDialog::CfullKeyBoardDialog(QString text, QRect rect, QWidget *parent)
    : QDialog(parent), m_text(std::move(text))
{
    screenlook::frameChild(this, QStringLiteral("CfullKeyBoardDialog"), rect);
    setupUI();
    initUIText();
}

CfullKeyBoardDialog::~CfullKeyBoardDialog() = default;

void CfullKeyBoardDialog::setupUI()
{
    pFrame = new QFrame(this);
    pFrame->setObjectName(QStringLiteral("pFrame"));
    pFrame->setGeometry(0, 0, width(), height());
    pFrame->setStyleSheet(SpecSetting::getStyle(kTheme + QStringLiteral("pFrame")));
    QStringList names;
    for (const LetterKey &k : kLetters)
        names << QLatin1String(k.name);
    for (const char *k : kFunctionKeys)
        names << QLatin1String(k);
    const QString letterStyle = SpecSetting::getStyle(kTheme + QStringLiteral("pBtnQ"));
    const QString functionStyle = SpecSetting::getStyle(kTheme + QStringLiteral("pChar_num"));
    for (const QString &name : names) {
        auto *key = new TouchLabel(name, this);
        key->setGeometry(SpecSetting::getRect(kTheme + name));
        const bool letterLook = name.startsWith(QLatin1String("pBtn")) || name == QLatin1String("pSpace");
        key->setStyleSheet(letterLook ? letterStyle : functionStyle);
        connect(key, &TouchLabel::clicked, this, &CfullKeyBoardDialog::handleChildPressedEvent);
    }
}

void CfullKeyBoardDialog::initUIText()
{
    const QFont keyFont = SpecSetting::getFont(kTheme + QStringLiteral("textsize1"));
    const QFont pageFont = SpecSetting::getFont(kTheme + QStringLiteral("textsize3"));
    for (TouchLabel *key : findChildren<TouchLabel *>(QString(), Qt::FindDirectChildrenOnly))
        key->setFont(isShiftOrPageKey(key->objectName()) ? pageFont : keyFont);
    loadButtonText();
    initButtonText();
}

void CfullKeyBoardDialog::loadButtonText()
{
    buttonTexts.clear();
    for (const LetterKey &k : kLetters) {
        QVector<QString> captions;
        for (const char16_t *page : k.pages)
            captions << QString::fromUtf16(page);
        buttonTexts.insert(QLatin1String(k.name), captions);
    }
    // Each shift caption names the page the key leads to.
    buttonTexts.insert(QStringLiteral("pUp_low"),
                       {SpecSetting::getMsg(QStringLiteral("CfullKeyBoardDialog.vMesLowercase")),
                        SpecSetting::getMsg(QStringLiteral("CfullKeyBoardDialog.vMesCapital")), QStringLiteral("#+="),
                        QStringLiteral("123")});
    buttonTexts.insert(QStringLiteral("pChar_num"),
                       {QStringLiteral("123"), QStringLiteral("123"), QStringLiteral("ABC"), QStringLiteral("ABC")});
    buttonTexts.insert(QStringLiteral("pSpace"), same(QString()));
    // The function keys speak the screen's language.
    for (const char *name : {"pEsc", "pOk", "pClear", "pDel"})
        buttonTexts.insert(QLatin1String(name),
                           same(SpecSetting::getMsg(QStringLiteral("CfullKeyBoardDialog.") + QLatin1String(name))));
}

void CfullKeyBoardDialog::initButtonText()
{
    for (TouchLabel *key : findChildren<TouchLabel *>()) {
        const auto it = buttonTexts.constFind(key->objectName());
        if (it != buttonTexts.constEnd())
            key->setText(it->value(keyPage));
    }
}

void CfullKeyBoardDialog::setTargetMode(EditMode mode)
{
    editMode = mode;
    passwdEdit = nullptr;
    passwordEdit = nullptr;
    valueLabel = nullptr;
}

void CfullKeyBoardDialog::startTarget(QWidget *target, EditMode mode)
{
    setTargetMode(mode);
    // Every field starts on the letters, and in sight above or below the keys.
    if (keyPage != 0) {
        keyPage = 0;
        initButtonText();
    }
    // A place the screen gave since the last move is the new home.
    if (geometry() != m_movedTo)
        m_home = geometry();
    m_movedTo = keyboardplace::clearOf(m_home, parentWidget(), target);
    setGeometry(m_movedTo);
}

void CfullKeyBoardDialog::setEditPair(TouchLabel *target, QString styleKey)
{
    startTarget(target, EditValue);
    valueLabel = target;
    editValue = target ? target->text() : QString();

    markTarget(curLabel, prevLabel, curPasswordEdit, prevPasswordEdit, target, std::move(styleKey),
               kTheme + QStringLiteral("vlabValue"));
}

void CfullKeyBoardDialog::setPassEditPair(PasswordLineEditSet *target, QString styleKey)
{
    startTarget(target, EditMasked);
    passwordEdit = target;
    editValue = target ? target->text() : QString();
    editPassword = target ? target->getPassword() : QString();

    markTarget(curPasswordEdit, prevPasswordEdit, curLabel, prevLabel, target, std::move(styleKey),
               kTheme + QStringLiteral("vlabPasswordValue"));
}

void CfullKeyBoardDialog::setPassEdit(PasswdLineEdit *target)
{
    startTarget(target, EditPasswd);
    passwdEdit = target;
}

bool CfullKeyBoardDialog::hasTarget() const
{
    // A target widget that went away leaves the keyboard without one.
    switch (editMode) {
    case EditPasswd:
        return !passwdEdit.isNull();
    case EditMasked:
        return !passwordEdit.isNull();
    case EditValue:
        return !valueLabel.isNull();
    default:
        return false;
    }
}

QString CfullKeyBoardDialog::targetText() const
{
    switch (editMode) {
    case EditPasswd:
        return passwdEdit ? passwdEdit->text() : QString();
    case EditMasked:
        return passwordEdit ? passwordEdit->text() : QString();
    case EditValue:
        return valueLabel ? valueLabel->text() : QString();
    default:
        return QString();
    }
}

void CfullKeyBoardDialog::setTargetText(const QString &text)
{
    switch (editMode) {
    case EditPasswd:
        if (passwdEdit)
            passwdEdit->setText(text);
        break;
    case EditMasked:
        if (passwordEdit)
            passwordEdit->setText(text);
        break;
    case EditValue:
        if (valueLabel)
            valueLabel->setText(text);
        break;
    default:
        break;
    }
}

void CfullKeyBoardDialog::restoreTarget()
{
    // A masked field gets its clear text back with its stars.
    if (editMode == EditMasked && passwordEdit)
        passwordEdit->restorePassword(editPassword, editValue);
    else
        setTargetText(editValue);
}

void CfullKeyBoardDialog::handleChildPressedEvent(QString keyName, int)
{
    if (keyName == QLatin1String("pEsc")) {
        if (editMode == EditPasswd)
            setTargetText(QString());
        else
            restoreTarget();
        emit returnClose();
        close();
        return;
    }
    if (keyName == QLatin1String("pOk")) {
        if (hasTarget()) {
            const QString text = targetText();
            // Accepted before the screen hears of it, so that a screen
            // closing the keyboard in its slot keeps the value; a screen that
            // rewrites the field there keeps its own text.
            editValue = text;
            if (editMode == EditMasked)
                editPassword = passwordEdit->getPassword();
            emit returnValue(valueName, text);
            if (hasTarget()) {
                editValue = targetText();
                if (editMode == EditMasked)
                    editPassword = passwordEdit->getPassword();
            }
        }
        close();
        return;
    }
    if (!hasTarget())
        return;
    QString text = targetText();
    if (keyName == QLatin1String("pDel")) {
        text.chop(1);
        setTargetText(text);
    } else if (keyName == QLatin1String("pClear")) {
        setTargetText(QString());
    } else if (keyName == QLatin1String("pChar_num")) {
        keyPage = keyPage < 2 ? 2 : 0;
        initButtonText();
    } else if (keyName == QLatin1String("pUp_low")) {
        keyPage ^= 1;
        initButtonText();
    } else if (keyName == QLatin1String("pSpace")) {
        setTargetText(text + QLatin1Char(' '));
    } else {
        const auto it = buttonTexts.constFind(keyName);
        if (it != buttonTexts.constEnd())
            setTargetText(text + it->value(keyPage));
    }
}

void CfullKeyBoardDialog::closeEvent(QCloseEvent *event)
{
    if (editMode == EditMasked || editMode == EditValue)
        restoreTarget();
    prevLabel = curLabel;
    prevLabel.restoreStyle();
    prevPasswordEdit = curPasswordEdit;
    prevPasswordEdit.restoreStyle();
    prevLabel.clear();
    curLabel.clear();
    prevPasswordEdit.clear();
    curPasswordEdit.clear();
    setTargetMode(EditNone);
    event->accept();
}
