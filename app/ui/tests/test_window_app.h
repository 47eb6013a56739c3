#pragma once
// For tests of the main window inside the test program: the application object (on the run's
// display when it has one, as under Xvfb; else offscreen) and a message box the window asked for.

#include <QApplication>
#include <QString>

#include <cstdint>

namespace flashwright::testing {

inline QApplication &WindowApp()
{
    static int argc = 1;
    static char name[] = "flashwright-window-test";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

// A message box the window asked for: its text and the flags it was asked with.
struct TShownBox {
    QString Text;
    std::uint32_t Flags;
};

} // namespace flashwright::testing
