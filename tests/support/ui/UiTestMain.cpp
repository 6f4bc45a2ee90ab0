// Main of the widget test executables: a widget application (offscreen under
// CTest) and the strict command runner for the whole run.
#include "RecordingRunner.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::RecordingRunner strict;
    return RUN_ALL_TESTS();
}
