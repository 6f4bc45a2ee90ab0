// A finger on the screens: taps on controls a user can see, and entries made
// key by key on the on-screen keyboards, then OK.
//
//   uitest::tap(form->nextArrow());
//   uitest::tap(form->valueField("vlabMaxPowerValue"));
//   uitest::typeAndOk(form->numKeyboard(), "250");
//
// A tap on a control that is hidden or disabled fails the test: a user
// cannot reach it. Tests of the guard on such a control call its slot.
#pragma once

#include "widgets/TouchLabel.h"

#include <QApplication>
#include <QRegularExpression>
#include <QString>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace uitest {

// Presses and lifts a finger in the middle of the control, then lets queued
// work run. Returns false (with a failure) when a user could not tap it.
inline bool tap(QWidget *control)
{
    EXPECT_TRUE(control) << "no such control";
    if (!control)
        return false;
    EXPECT_TRUE(control->isVisible()) << qPrintable(control->objectName()) << " is not on the screen";
    EXPECT_TRUE(control->isEnabled()) << qPrintable(control->objectName()) << " is disabled";
    if (!control->isVisible() || !control->isEnabled())
        return false;
    QTest::mouseClick(control, Qt::LeftButton);
    QApplication::processEvents();
    return true;
}

inline TouchLabel *key(QWidget *keyboard, const QString &name)
{
    return keyboard ? keyboard->findChild<TouchLabel *>(name, Qt::FindDirectChildrenOnly) : nullptr;
}

inline bool tapKey(QWidget *keyboard, const QString &name)
{
    TouchLabel *k = key(keyboard, name);
    EXPECT_TRUE(k) << "no key " << qPrintable(name);
    return k && tap(k);
}

// The key that shows the character on the keyboard's current page.
inline TouchLabel *keyShowing(QWidget *keyboard, QChar c)
{
    if (c == QLatin1Char(' '))
        return key(keyboard, QStringLiteral("pSpace"));
    for (TouchLabel *k : keyboard->findChildren<TouchLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (k->objectName().startsWith(QLatin1String("pBtn")) && k->text() == QString(c))
            return k;
    }
    return nullptr;
}

// Types on the full keyboard, turning its caption pages (shift, then the
// digit key) until a key shows the next character.
inline void typeOnFullKeyboard(QWidget *keyboard, const QString &text)
{
    ASSERT_TRUE(keyboard);
    for (QChar c : text) {
        TouchLabel *k = keyShowing(keyboard, c);
        for (int turn = 0; !k && turn < 6; ++turn) {
            tapKey(keyboard, turn % 2 == 0 ? QStringLiteral("pUp_low") : QStringLiteral("pChar_num"));
            k = keyShowing(keyboard, c);
        }
        ASSERT_TRUE(k) << "no key types " << qPrintable(QString(c));
        tap(k);
    }
}

// The numeric keypad is told from the full keyboard by its digit keys.
inline bool isKeypad(QWidget *keyboard) { return key(keyboard, QStringLiteral("n0")) != nullptr; }

// The function keys by their names on either keyboard.
inline bool tapClear(QWidget *keyboard)
{
    return tapKey(keyboard, isKeypad(keyboard) ? QStringLiteral("clear") : QStringLiteral("pClear"));
}
inline bool tapOk(QWidget *keyboard)
{
    return tapKey(keyboard, isKeypad(keyboard) ? QStringLiteral("ok") : QStringLiteral("pOk"));
}
inline bool tapEsc(QWidget *keyboard)
{
    return tapKey(keyboard, isKeypad(keyboard) ? QStringLiteral("esc") : QStringLiteral("pEsc"));
}

// Types on the numeric keypad: digits and the point; a leading "-" is the
// sign key, pressed after the digits as a user may.
inline void typeOnKeypad(QWidget *keypad, const QString &text)
{
    ASSERT_TRUE(keypad);
    const bool negative = text.startsWith(QLatin1Char('-'));
    for (QChar c : negative ? text.mid(1) : text) {
        if (c == QLatin1Char('.'))
            tapKey(keypad, QStringLiteral("point"));
        else if (c.isDigit())
            tapKey(keypad, QStringLiteral("n") + c);
        else
            ADD_FAILURE() << "the keypad has no key for " << qPrintable(QString(c));
    }
    if (negative)
        tapKey(keypad, QStringLiteral("-"));
}

// Whether the keys of the keyboard (keypad or full keyboard) can type the
// text: a number on the keypad; printable ASCII but the backquote on the
// full keyboard.
inline bool keyboardTypes(QWidget *keyboard, const QString &text)
{
    if (!keyboard)
        return false;
    if (isKeypad(keyboard)) {
        // the keypad's rules: one point and never first or last, a lone 0
        // gives way to the next digit
        static const QRegularExpression number(QStringLiteral("^(-?(0|[1-9][0-9]*)(\\.[0-9]+)?)?$"));
        return number.match(text).hasMatch();
    }
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F || c == QLatin1Char('`'))
            return false;
    }
    return true;
}

// Clears what the keyboard's target shows, types the text and confirms with
// OK. The keypad and the full keyboard are told apart by their keys.
inline void typeAndOk(QWidget *keyboard, const QString &text)
{
    ASSERT_TRUE(keyboard) << "no keyboard opened";
    EXPECT_TRUE(keyboard->isVisible()) << "the keyboard is not open";
    tapClear(keyboard);
    if (isKeypad(keyboard))
        typeOnKeypad(keyboard, text);
    else
        typeOnFullKeyboard(keyboard, text);
    tapOk(keyboard);
}

// An entry in a field of a form with a numeric keypad and a full keyboard
// (numKeyboard(), fullKeyboard()): a tap on the field, the keys of the
// keyboard it opens, OK. False, with the keyboard closed by ESC, when no key
// types the entry: the caller then hands it over as the keyboard would. The
// tap must open a keyboard for this very field: a field whose tap does
// nothing, or a keyboard left open for another field, fails the test.
template <typename Form>
inline bool enterOnKeyboard(const Form *form, QWidget *field, const QString &entry)
{
    if (!tap(field))
        return true; // the failure is recorded
    auto *numeric = form->numKeyboard();
    auto *full = form->fullKeyboard();
    QWidget *keyboard = nullptr;
    QString target;
    if (numeric && numeric->isVisible()) {
        keyboard = numeric;
        target = numeric->valueName;
    } else if (full && full->isVisible()) {
        keyboard = full;
        target = full->valueName;
    }
    EXPECT_TRUE(keyboard) << qPrintable(field->objectName()) << ": the tap opened no keyboard";
    if (!keyboard)
        return true;
    EXPECT_EQ(target, field->objectName()) << "the open keyboard types into another field";
    if (target != field->objectName()) {
        tapEsc(keyboard);
        return true;
    }
    if (keyboardTypes(keyboard, entry)) {
        typeAndOk(keyboard, entry);
        return true;
    }
    tapEsc(keyboard);
    return false;
}

} // namespace uitest
