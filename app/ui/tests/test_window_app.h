#pragma once
// For tests of the main window inside the test program: the application object (on the run's
// display when it has one, as under Xvfb; else offscreen), and the message boxes it asks for
// (test_message_boxes.h).

#include "app/ui/tests/test_message_boxes.h"

#include <QApplication>
#include <QString>
#include <QTemporaryDir>

namespace flashwright::testing {

inline QApplication &WindowApp()
{
    // The window keeps its serial counter in the user's data folder: a test's own, not the home
    // of whoever runs the tests.
    static QTemporaryDir home;
    if (qgetenv("XDG_DATA_HOME") != home.filePath(QStringLiteral("data")).toLocal8Bit()) {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_STATE_HOME", home.filePath(QStringLiteral("state")).toLocal8Bit());
    }
    static int argc = 1;
    static char name[] = "flashwright-window-test";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

} // namespace flashwright::testing
