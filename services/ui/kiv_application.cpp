#include "services/ui/kiv_application.h"

#include "services/exceptions.h"
#include "services/message_box.h"
#include "services/report_errors.h"

namespace kiv {

namespace {
TExceptionHandler &Handler()
{
    static TExceptionHandler handler;
    return handler;
}

// The flags of the box that shows an unexpected exception: title "Error", one OK button.
constexpr std::uint32_t ExceptionBoxFlags = 0x101;
} // namespace

TKivApplication::TKivApplication(int &argc, char **argv) : QApplication(argc, argv) {}

TKivApplication::~TKivApplication() = default;

void TKivApplication::SetExceptionHandler(TExceptionHandler handler) { Handler() = std::move(handler); }

void TKivApplication::DefaultExceptionHandler(const std::exception &e)
{
    QApplication::beep();
    ReportException(e, ErrUnit_Main, QStringLiteral("Application"));
    // The text is the box's data: no arguments, so it is never read as a pattern.
    MessageBox(ExceptionMessage(e), {}, ExceptionBoxFlags, 0);
}

void TKivApplication::HandleException(const std::exception &e)
{
    if (dynamic_cast<const EAbort *>(&e))
        return;
    try {
        const TExceptionHandler handler = Handler();
        if (handler)
            handler(e);
        else
            DefaultExceptionHandler(e);
    } catch (const std::exception &inner) {
        try {
            ReportException(inner, ErrUnit_Main, QStringLiteral("Application.HandleException"));
        } catch (...) {
        }
    } catch (...) {
    }
}

bool TKivApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const EAbort &) {
        // A cancelled operation ends silently.
    } catch (const std::exception &e) {
        HandleException(e);
    } catch (...) {
        HandleException(Exception(QStringLiteral("Unknown exception")));
    }
    return false;
}

} // namespace kiv
