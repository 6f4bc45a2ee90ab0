// Main of the widget test executables: a widget application (offscreen under
// CTest), the strict command runner for the whole run, and no connect that
// Qt refuses.
#include "ConnectWarnings.h"
#include "RecordingRunner.h"

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    uitest::failOnConnectWarnings();
    testsupport::RecordingRunner strict;
    const int result = RUN_ALL_TESTS();
    if (const int outside = uitest::connectWarningsOutsideTests()) {
        std::fprintf(stderr, "%d connect warning(s) outside any test\n", outside);
        return 1;
    }
    return result;
}
