// A screen's keyboard of one kind (CNumKeyBoardDialog or
// CfullKeyBoardDialog): made on its first use with its answer wired to the
// screen, then reused; and the field it edits.
//
//   keyboards::made(pCNumKeyBoardDialog, SpecSetting::getRect(key("pCNumKeyBoardDialog")), this,
//                   &Screen::ReceiveValueFromKeyBoard);
//   keyboards::edit(pCNumKeyBoardDialog, field->name(), field, key("vlabValue"));
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <type_traits>

namespace keyboards {

// The keyboard, made at place as a child of parent when there is none yet.
// Holder: a QPointer or a plain pointer the screen keeps.
template <class Holder, class Screen>
auto made(Holder &keyboard, const QRect &place, QWidget *parent, Screen *screen,
          void (Screen::*answer)(QString, QString))
{
    using Keyboard = std::remove_pointer_t<decltype(&*keyboard)>;
    if (!keyboard) {
        Keyboard *made = new Keyboard(QString(), place, parent);
        keyboard = made;
        QObject::connect(made, &Keyboard::returnValue, screen, answer);
    }
    return &*keyboard;
}

// The same as a child of the screen.
template <class Holder, class Screen>
auto made(Holder &keyboard, const QRect &place, Screen *screen, void (Screen::*answer)(QString, QString))
{
    return made(keyboard, place, screen, screen, answer);
}

// Shown on the value field (none: the answer only carries the name);
// styleKey is the field's own style, given back when the editing ends.
template <class KeyboardPtr, class Field>
void edit(const KeyboardPtr &keyboard, const QString &name, Field *field, const QString &styleKey)
{
    keyboard->valueName = name;
    if (field)
        keyboard->setEditPair(field, styleKey);
    keyboard->show();
}

// Closes the keyboard when there is one (one keyboard at a time).
template <class KeyboardPtr>
void close(const KeyboardPtr &keyboard)
{
    if (keyboard)
        keyboard->close();
}

} // namespace keyboards
