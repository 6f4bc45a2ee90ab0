// Touches on the keys of the on-screen keyboards, and waiting with the event
// loop running.
#pragma once

#include "widgets/TouchLabel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace keytouch {

inline TouchLabel *key(QWidget *keyboard, const QString &name)
{
    return keyboard->findChild<TouchLabel *>(name, Qt::FindDirectChildrenOnly);
}

// Press and lift a finger on the key, then let queued work run.
inline void tap(QWidget *keyboard, const QString &name)
{
    TouchLabel *k = key(keyboard, name);
    ASSERT_TRUE(k) << qPrintable(name);
    QTest::mouseClick(k, Qt::LeftButton);
    QApplication::processEvents();
}

inline void tapAll(QWidget *keyboard, const QStringList &names)
{
    for (const QString &n : names)
        tap(keyboard, n);
}

// Runs the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()> &condition, int ms = 2000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace keytouch
