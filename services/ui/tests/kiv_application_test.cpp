// The application object: exceptions that escape an event handler never cross the event loop;
// the abort class is dropped silently, the rest goes to the exception handler, whose message
// box gets the text as data.

#include "services/exceptions.h"
#include "services/message_box.h"
#include "services/tests/test_qstring_print.h"
#include "services/ui/kiv_application.h"

#include <QEvent>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

TKivApplication &App()
{
    static int argc = 1;
    static char name[] = "kiv_application_test";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static TKivApplication *app = new TKivApplication(argc, argv);
    return *app;
}

// Throws from its event handler what the test asks for.
class Thrower : public QObject {
public:
    std::function<void()> Throw;
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            Throw();
        return QObject::event(e);
    }
};

TEST(KivApplication, ExceptionsStopAtNotify)
{
    App();
    QStringList handled;
    TKivApplication::SetExceptionHandler([&](const std::exception &e) { handled << ExceptionMessage(e); });
    Thrower t;
    const struct {
        const char *What;
        std::function<void()> Throw;
        const char *Handled; // nullptr: dropped
    } cases[] = {
        {"abort", [] { throw EAbort(); }, nullptr},
        {"library exception", [] { throw Exception(QStringLiteral("port gone")); }, "port gone"},
        {"standard exception", [] { throw std::runtime_error("bad alloc"); }, "bad alloc"},
        {"anything else", [] { throw 42; }, "Unknown exception"},
    };
    for (const auto &c : cases) {
        handled.clear();
        t.Throw = c.Throw;
        QEvent e(QEvent::User);
        EXPECT_FALSE(QCoreApplication::sendEvent(&t, &e)) << c.What;
        if (c.Handled)
            EXPECT_EQ(handled, QStringList{QString::fromUtf8(c.Handled)}) << c.What;
        else
            EXPECT_TRUE(handled.isEmpty()) << c.What;
    }
    // A handler that fails itself is reported, never raised.
    TKivApplication::SetExceptionHandler([](const std::exception &) { throw std::runtime_error("handler"); });
    t.Throw = [] { throw Exception(QStringLiteral("x")); };
    QEvent e(QEvent::User);
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&t, &e));
    TKivApplication::SetExceptionHandler();
}

TEST(KivApplication, DefaultHandlerShowsTheMessageAsData)
{
    App();
    QString shown;
    std::uint32_t flags = 0;
    SetMessageBoxProc([&](const QString &text, std::uint32_t f, int) {
        shown = text;
        flags = f;
        return mbrs_Ok;
    });
    Thrower t;
    t.Throw = [] { throw Exception(QStringLiteral("reply \"100%d %s\" from /dev/ttyUSB0")); };
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&t, &e);
    EXPECT_EQ(shown, QStringLiteral("reply \"100%d %s\" from /dev/ttyUSB0"));
    EXPECT_EQ(flags, 0x101u);
    SetMessageBoxProc();
}

} // namespace
