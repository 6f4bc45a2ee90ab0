/*
 * Hands each Qt message to the earlier handler, then fails the running test on a refused connect.
 */
#include "ConnectWarnings.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <gtest/gtest.h>

namespace uitest {

namespace {

QtMessageHandler g_previous = nullptr;
// Atomic because Qt calls the handler on whichever thread prints.
std::atomic<int> g_outside{0};

bool isConnectWarning(QtMsgType type, const QString &message)
{
    return type == QtWarningMsg && message.startsWith(QLatin1String("QObject::connect"));
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previous)
        g_previous(type, context, message);
    if (!isConnectWarning(type, message))
        return;
    if (::testing::UnitTest::GetInstance()->current_test_info())
        ADD_FAILURE() << "Qt refused a connect: " << message.toStdString();
    else
        ++g_outside;
}

} // namespace

// Call this once: a second call would store the handler as its own predecessor, and it would call
// itself without end.
void failOnConnectWarnings() { g_previous = qInstallMessageHandler(handler); }

int connectWarningsOutsideTests() { return g_outside.load(); }

} // namespace uitest
