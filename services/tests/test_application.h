#pragma once
// The Qt application object of a test program without windows, made on first use and kept until
// the program ends: QProcess, timers and sockets need one, and a process has only one.

#include <QCoreApplication>

namespace flashwright::testing {

inline QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "flashwright-test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    return *app;
}

} // namespace flashwright::testing
