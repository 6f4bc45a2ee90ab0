#include "CNumKeyBoardDialog.h"

#include "KeyboardPlace.h"
#include "NumLabel.h"
#include "SpecSetting.h"
#include "widgets/ChildFrame.h"

#include <QCloseEvent>
#include <QFrame>
#include <QShowEvent>

namespace {

const QString kTheme = QStringLiteral("CNumKeyBoardDialog/");

struct KeyDef {
    const char *name;
    const char *caption; // of the digits and signs; function keys take the language's
    char value; // 0 for a function key
    const char *rectKey;
};

// Creation order, which is also the order of the rows on the default theme.
const KeyDef kKeys[] = {
    {"n1", "1", '1', "pN1"},   {"n2", "2", '2', "pN2"}, {"n3", "3", '3', "pN3"}, {"clear", "Clear", 0, "pClear"},
    {"n4", "4", '4', "pN4"},   {"n5", "5", '5', "pN5"}, {"n6", "6", '6', "pN6"}, {"del", "DEL", 0, "pDel"},
    {"n7", "7", '7', "pN7"},   {"n8", "8", '8', "pN8"}, {"n9", "9", '9', "pN9"}, {"point", ".", '.', "pPoint"},
    {"esc", "ESC", 0, "pEsc"}, {"n0", "0", '0', "pN0"}, {"ok", "OK", 0, "pOk"},  {"-", "+ / -", 0, "pNegative"},
};

// The function keys speak the screen's language; digits and signs are the same in every one.
QString caption(const KeyDef &k)
{
    if (k.value || QLatin1String(k.name) == QLatin1String("-"))
        return QLatin1String(k.caption);
    return SpecSetting::getMsg(QStringLiteral("CNumKeyBoardDialog.") + QLatin1String(k.rectKey));
}

} // namespace

CNumKeyBoardDialog::CNumKeyBoardDialog(QString text, QRect rect, QWidget *parent)
    : QDialog(parent), m_text(std::move(text))
{
    screenlook::frameChild(this, QStringLiteral("CNumKeyBoardDialog"), rect);
    setupUI();
}

CNumKeyBoardDialog::~CNumKeyBoardDialog() = default;

void CNumKeyBoardDialog::setupUI()
{
    pFrame = new QFrame(this);
    pFrame->setObjectName(QStringLiteral("pFrame"));
    pFrame->setGeometry(SpecSetting::getRect(kTheme + QStringLiteral("pFrame")));
    pFrame->setStyleSheet(SpecSetting::getStyle(kTheme + QStringLiteral("pFrame")));
    const QString keyStyle = SpecSetting::getStyle(kTheme + QStringLiteral("pN0"));
    for (const KeyDef &k : kKeys) {
        const QString name = QLatin1String(k.name);
        TouchLabel *key;
        if (k.value) {
            auto *num = new NumLabel(name, QLatin1String(k.caption), k.value, this);
            connect(num, &NumLabel::clicked, this, &CNumKeyBoardDialog::handleChildPressedEvent);
            key = num;
        } else {
            key = new TouchLabel(name, this);
            key->setAlignment(Qt::AlignCenter);
            connect(key, &TouchLabel::clicked, this, &CNumKeyBoardDialog::handleChildPressedEvent);
        }
        key->setStyleSheet(keyStyle);
        key->setText(caption(k));
        key->setGeometry(SpecSetting::getRect(kTheme + QLatin1String(k.rectKey)));
    }
}

void CNumKeyBoardDialog::captionKeys()
{
    for (const KeyDef &k : kKeys) {
        if (k.value)
            continue;
        if (auto *key = findChild<TouchLabel *>(QLatin1String(k.name), Qt::FindDirectChildrenOnly))
            key->setText(caption(k));
    }
}

void CNumKeyBoardDialog::showEvent(QShowEvent *event)
{
    captionKeys();
    QDialog::showEvent(event);
}

void CNumKeyBoardDialog::setEditPair(TouchLabel *target, QString styleKey)
{
    // In sight above or below the keys; a place the screen gave since the
    // last move is the new home.
    if (geometry() != m_movedTo)
        m_home = geometry();
    m_movedTo = keyboardplace::clearOf(m_home, parentWidget(), target);
    setGeometry(m_movedTo);
    valueLabel = target;
    editValue = target ? target->text() : QString();
    prevLabel = curLabel;
    curLabel.widget = target;
    curLabel.styleKey = std::move(styleKey);
    prevLabel.restoreStyle();
    if (target)
        target->setStyleSheet(SpecSetting::getStyle(QStringLiteral("CfullKeyBoardDialog/vlabValue")));
}

void CNumKeyBoardDialog::setWholeNumbers(bool whole)
{
    m_wholeNumbers = whole;
    for (const char *name : {"point", "-"})
        if (auto *key = findChild<TouchLabel *>(QLatin1String(name), Qt::FindDirectChildrenOnly))
            key->setVisible(!whole);
}

void CNumKeyBoardDialog::setTargetText(const QString &text)
{
    if (valueLabel)
        valueLabel->setText(text);
}

void CNumKeyBoardDialog::handleChildPressedEvent(QString keyName, int key)
{
    if (!valueLabel)
        return;
    QString text = valueLabel->text();
    if (keyName == QLatin1String("esc")) {
        setTargetText(editValue);
        close();
    } else if (keyName == QLatin1String("ok")) {
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        setTargetText(text);
        // Accepted before the screen hears of it, so that a screen closing
        // the keypad in its slot keeps the value; a screen that rewrites the
        // field there keeps its own text.
        editValue = text;
        emit returnValue(valueName, text);
        if (valueLabel)
            editValue = valueLabel->text();
        close();
    } else if (keyName == QLatin1String("del")) {
        text.chop(1);
        setTargetText(text);
    } else if (keyName == QLatin1String("clear")) {
        setTargetText(QString());
    } else if (m_wholeNumbers && (keyName == QLatin1String("-") || keyName == QLatin1String("point"))) {
        return;
    } else if (keyName == QLatin1String("-")) {
        if (text.contains(QLatin1Char('-')))
            text.remove(QLatin1Char('-'));
        else
            text.prepend(QLatin1Char('-'));
        setTargetText(text);
    } else if (keyName == QLatin1String("point")) {
        if (text.isEmpty() || text.contains(QLatin1Char('.')))
            return;
        setTargetText(text + QLatin1Char(char(key)));
    } else {
        if (text == QLatin1String("0"))
            text.clear();
        setTargetText(text + QLatin1Char(char(key)));
    }
}

void CNumKeyBoardDialog::closeEvent(QCloseEvent *event)
{
    // Only ok stored the new text in editValue; every other road puts back
    // what the field had when it was chosen.
    setTargetText(editValue);
    prevLabel = curLabel;
    prevLabel.restoreStyle();
    prevLabel.clear();
    curLabel.clear();
    valueLabel = nullptr;
    event->accept();
}
