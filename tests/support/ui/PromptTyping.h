// The password prompt as a finger uses it: a tap on its field opens the
// keyboard, the keys, OK, then the prompt's confirm.
#pragma once

#include "AccountForm.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "widgets/PasswdLineEdit.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QTest>
#include <gtest/gtest.h>
#include <initializer_list>

namespace uitest {

// Returns what the field held when confirm was tapped.
inline QString typeAndConfirm(AccountForm *prompt, std::initializer_list<const char *> keys)
{
    QTest::mouseClick(prompt->passwordField(), Qt::LeftButton);
    EXPECT_TRUE(prompt->keyboard()) << "a tap on the field opens the keyboard";
    if (!prompt->keyboard())
        return QString();
    for (const char *key : keys) {
        auto *k = prompt->keyboard()->findChild<TouchLabel *>(QLatin1String(key));
        EXPECT_TRUE(k) << key;
        if (k)
            QTest::mouseClick(k, Qt::LeftButton);
    }
    QTest::mouseClick(prompt->keyboard()->findChild<TouchLabel *>(QStringLiteral("pOk")), Qt::LeftButton);
    const QString typed = prompt->passwordField()->text();
    QTest::mouseClick(prompt->confirmButton(), Qt::LeftButton);
    return typed;
}

} // namespace uitest
