// Shared main of the test executables: an application object for code that
// needs an event loop, and a strict runner installed for the whole run so that
// no command reaches the host unless a test expects it.
#include "RecordingRunner.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::RecordingRunner strict;
    return RUN_ALL_TESTS();
}
