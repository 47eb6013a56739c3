#pragma once
// The application object of every windowed front end.
//
// No exception crosses Qt's event loop: notify() catches whatever escapes an event handler,
// drops the abort class (EAbort) silently and hands everything else to the exception handler.
// The default handler beeps, reports the exception (ReportException, the main unit record,
// place "Application") and shows it in an error message box; the message goes to the box as
// data, never as a format pattern, so a "%" in a device reply or a path cannot break it.
// Main thread only.

#include <QApplication>
#include <exception>
#include <functional>

namespace kiv {

using TExceptionHandler = std::function<void(const std::exception &e)>;

class TKivApplication : public QApplication {
    Q_OBJECT
public:
    TKivApplication(int &argc, char **argv);
    ~TKivApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // Installs the handler of exceptions that escape event handlers; none restores the default.
    static void SetExceptionHandler(TExceptionHandler handler = {});
    // The default handler (also usable by a replacement that adds to it).
    static void DefaultExceptionHandler(const std::exception &e);
    // Passes e to the installed handler; a failing handler is reported and never raises.
    static void HandleException(const std::exception &e);
};

} // namespace kiv
