/*
 * Checks TInterruptSignals, which puts in its own SIGINT and SIGTERM handlers while it lives and
 * records the last signal raised. It can wake a Qt event loop, and on destruction it restores the
 * previous handlers together with their flags. SendSignal is checked against a forked child. The
 * fixture's marker handler carries SA_NODEFER so the tests can tell restored handlers from the
 * catcher's.
 */
#include "services/interrupt_signals.h"

#include "services/tests/test_application.h"
#include "services/tests/test_qstring_print.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <limits>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kiv;

namespace {

// The tests expect this to stay 0: a signal raised while a catcher lives goes to the catcher, not
// the marker.
std::atomic<int> MarkerCalls{0};
extern "C" void MarkerHandler(int) { MarkerCalls.fetch_add(1); }

// Puts a marker handler in place for SIGINT and SIGTERM (with SA_NODEFER, so that its flags can
// be told apart) and the handlers found back at the end.
class InterruptSignals : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct sigaction marker {};
        marker.sa_handler = MarkerHandler;
        sigemptyset(&marker.sa_mask);
        marker.sa_flags = SA_NODEFER;
        ASSERT_EQ(::sigaction(SIGINT, &marker, &FSavedInt), 0);
        ASSERT_EQ(::sigaction(SIGTERM, &marker, &FSavedTerm), 0);
        MarkerCalls = 0;
    }
    void TearDown() override
    {
        ::sigaction(SIGINT, &FSavedInt, nullptr);
        ::sigaction(SIGTERM, &FSavedTerm, nullptr);
    }
    static struct sigaction Now(int sig)
    {
        struct sigaction now {};
        ::sigaction(sig, nullptr, &now);
        return now;
    }

private:
    struct sigaction FSavedInt {};
    struct sigaction FSavedTerm {};
};

struct TCatchCase {
    int Raised;
    TInterruptedCalls Calls;
    int Flags; // the catcher's SA_RESTART
};

TEST_F(InterruptSignals, NotesTheSignalAndPutsThePreviousHandlersBack)
{
    const TCatchCase cases[] = {
        {SIGINT, TInterruptedCalls::Fail, 0},
        {SIGTERM, TInterruptedCalls::Fail, 0},
        {SIGINT, TInterruptedCalls::Restart, SA_RESTART},
        {SIGTERM, TInterruptedCalls::Restart, SA_RESTART},
    };
    for (const TCatchCase &c : cases) {
        SCOPED_TRACE(c.Raised);
        {
            // Fail installs both handlers without SA_RESTART and Restart with it, whichever signal
            // is later raised.
            const TInterruptSignals caught(c.Calls);
            EXPECT_EQ(caught.Caught(), 0);
            for (const int sig : {SIGINT, SIGTERM}) {
                EXPECT_NE(Now(sig).sa_handler, &MarkerHandler);
                EXPECT_EQ(Now(sig).sa_flags & SA_RESTART, c.Flags);
            }
            ASSERT_EQ(::raise(c.Raised), 0);
            EXPECT_EQ(caught.Caught(), c.Raised);
        }
        // After the catcher's scope ends, the marker is back with SA_NODEFER and without
        // SA_RESTART, so the flags were restored as well as the handler.
        EXPECT_EQ(MarkerCalls.load(), 0);
        for (const int sig : {SIGINT, SIGTERM}) {
            EXPECT_EQ(Now(sig).sa_handler, &MarkerHandler);
            EXPECT_EQ(Now(sig).sa_flags & (SA_NODEFER | SA_RESTART), SA_NODEFER);
        }
    }
}

TEST_F(InterruptSignals, TheLastSignalCountsAndANewCatcherStartsClear)
{
    {
        const TInterruptSignals caught;
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        // Only the most recent signal is kept, so SIGTERM replaces the earlier SIGINT.
        EXPECT_EQ(caught.Caught(), SIGTERM);
    }
    const TInterruptSignals next;
    EXPECT_EQ(next.Caught(), 0);
}

TEST_F(InterruptSignals, AnIdleEventLoopIsWokenOnceForSignalsThatCameTogether)
{
    flashwright::testing::App();
    TInterruptSignals caught;
    QEventLoop loop;
    int woken = 0;
    caught.OnCaught(&loop, [&] {
        ++woken;
        loop.quit();
    });
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    // Only a loop that nothing wakes would reach this: no timer of the catcher's own runs.
    bool stuck = false;
    // This timer only guards against a hang; stuck being true means the catcher never woke the
    // loop.
    QTimer::singleShot(10000, &loop, [&] {
        stuck = true;
        loop.quit();
    });
    loop.exec();
    // Running pending events after exec lets a second queued wake-up run, so woken would reach 2
    // if the two signals were not merged.
    QCoreApplication::processEvents();
    EXPECT_FALSE(stuck);
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(caught.Caught(), SIGTERM);
}

TEST(InterruptSignalsSend, ReachesAChildAndNamesTheCallWhenNoProcessIsThere)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child waits in pause until a signal ends it.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // An empty string means the send succeeded.
    EXPECT_EQ(SendSignal(child, SIGTERM), QString());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);

    const qint64 none = std::numeric_limits<pid_t>::max();
    // On failure, the text names the call, the pid and the signal, followed by the system's error
    // message.
    EXPECT_EQ(SendSignal(none, SIGINT), QStringLiteral("kill(2147483647, SIGINT) failed: No such process"));
}

} // namespace
