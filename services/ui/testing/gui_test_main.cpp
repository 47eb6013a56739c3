// Entry point of the widget tests: a QApplication (offscreen unless the environment names a
// platform) around the GoogleTest run, so widgets can be created and events delivered.

#include "services/handover.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kiv::InstallHandOverWaker();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
