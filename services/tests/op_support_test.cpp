/*
 * Runs closures from worker threads on the main thread, and checks the process-wide abort flag,
 * busy-cursor nesting and the process box, under one fixture that keeps a single QCoreApplication
 * for the whole suite. A worker waits in SynchronizeWithMain until the main thread runs its
 * closure, inside Delay, ServeHandOversUntil or an idle QEventLoop woken by the installed waker,
 * and gets back any exception the closure threw. The abort flag is shared by every fixture test,
 * so SetUp and TearDown reset it. Hook and view tests record each call in order and restore the
 * defaults before returning.
 */
#include "services/delays.h"
#include "services/exceptions.h"
#include "services/handover.h"
#include "services/hour_glass.h"
#include "services/op_abort.h"
#include "services/process_box.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kiv;

namespace {

class OpSupport : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static because QCoreApplication keeps using argc and argv for its whole life, and locals
        // would be gone once SetUpTestSuite returns.
        static int argc = 1;
        static char name[] = "op_support_test";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app = new QCoreApplication(argc, argv);
        // Installed once for the suite; the idle-loop tests depend on it to wake a QEventLoop that
        // has no other events to process.
        InstallHandOverWaker();
    }
    // The flag is process-wide: one left set would make a later Delay or XDelay return after its
    // first look.
    void SetUp() override { opAbort_Reset(); }
    void TearDown() override { opAbort_Reset(); }
    static QCoreApplication *app;
};
QCoreApplication *OpSupport::app = nullptr;

TEST_F(OpSupport, DelayServesAWorkersHandOverOnTheMainThread)
{
    std::atomic<bool> workerDone{false};
    std::thread::id ranOn;
    // The worker waits in SynchronizeWithMain until the main thread has run the closure, so ranOn
    // is written before workerDone is set.
    std::thread worker([&] {
        SynchronizeWithMain([&] { ranOn = std::this_thread::get_id(); });
        workerDone = true;
    });
    // Hand-overs are served even when messages are not pumped.
    Delay(300, false, false);
    // If Delay had not served the hand-over, the worker would still be waiting and this join would
    // not return.
    worker.join();
    EXPECT_TRUE(workerDone);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(OpSupport, HandOverCarriesTheExceptionBackToTheWorker)
{
    QString caught;
    std::thread worker([&] {
        try {
            SynchronizeWithMain([] { throw Exception(QStringLiteral("parser full")); });
        } catch (const Exception &e) {
            caught = e.Message();
        }
    });
    // Keeps serving until the worker has stored the message, which it does only after
    // SynchronizeWithMain has rethrown the closure's exception.
    ServeHandOversUntil([&] { return !caught.isEmpty(); });
    worker.join();
    EXPECT_EQ(caught, QStringLiteral("parser full"));
}

TEST_F(OpSupport, IdleEventLoopIsWokenForAHandOver)
{
    QEventLoop loop;
    bool ran = false;
    std::thread worker([&] {
        SynchronizeWithMain([&] { ran = true; });
        // Posted only after the hand-over returned, so exec can end early only once the idle loop
        // has served it.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit); // guard against a hang
    loop.exec();
    worker.join();
    EXPECT_TRUE(ran);
}

TEST_F(OpSupport, DelayOnAWorkerThreadIsAPlainSleepAndServesNothing)
{
    std::atomic<bool> served{false};
    std::thread worker([&] {
        EXPECT_EQ(ServeHandOvers(), 0);
        Delay(20, true, true);
        served = true;
    });
    worker.join();
    EXPECT_TRUE(served);
}

TEST_F(OpSupport, DelayWithAbortSetReturnsAfterTheFirstLook)
{
    opAbort_SetAborted();
    const auto start = std::chrono::steady_clock::now();
    Delay(3000, true, true);
    // Far below the 3 s asked for: the first look sees the flag.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST_F(OpSupport, AbortRaiseAndCheck)
{
    // EAbort is caught before Exception so that an EAbort, the more specific type, is not accepted
    // as the plain one.
    try {
        opAbort_Raise(QStringLiteral("x"));
        FAIL() << "no exception";
    } catch (const EAbort &) {
        FAIL() << "abort raised without a cancel";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("x"));
    }
    EXPECT_NO_THROW(opAbort_CheckForAbort(true));
    EXPECT_TRUE(opAbort_SetAborted());
    EXPECT_TRUE(opAbort_IsAborted()); // stays set for every later poll
    try {
        opAbort_Raise(QStringLiteral("x"));
        FAIL() << "no exception";
    } catch (const EAbort &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Aborted/opAbort_Raise:x"));
    }
    EXPECT_THROW(opAbort_CheckForAbort(false), EAbort);
    opAbort_Clear();
    EXPECT_FALSE(opAbort_IsAborted());
}

TEST_F(OpSupport, AbortScopeDecidesWhileSet)
{
    // IsAborted consults the scope at each call: the same set flag reads false while Enabled is
    // false and true once it is set.
    TAbortInfo scope;
    scope.Enabled = false;
    opAbort_SetCurrentScope(&scope);
    opAbort_SetAborted();
    EXPECT_FALSE(opAbort_IsAborted());
    scope.Enabled = true;
    EXPECT_TRUE(opAbort_IsAborted());
    opAbort_Clear();
    // Clear also drops the current scope, so no pointer to this local scope remains after the
    // test.
    EXPECT_EQ(opAbort_CurrentScope(), nullptr);
}

TEST_F(OpSupport, NestedBusyCursorHighlightsOnlyTheFirstControl)
{
    std::vector<QString> events;
    int a = 0, b = 0;
    THourGlassHooks hooks;
    hooks.SetBusyCursor = [&](bool busy) { events.push_back(busy ? "busy" : "default"); };
    hooks.Highlight = [&](void *c) {
        events.push_back(c == &a ? "hl a" : "hl b");
        return true;
    };
    hooks.Restore = [&](void *c) { events.push_back(c == &a ? "rs a" : "rs b"); };
    SetHourGlassHooks(hooks);
    ProcessBegin(&a, false);
    ProcessBegin(&b, false);
    ProcessEnd(false);
    EXPECT_EQ(ProcessBusyCount(), 1);
    ProcessEnd(false);
    ProcessEnd(false); // unbalanced: stays at 0
    EXPECT_EQ(ProcessBusyCount(), 0);
    // With no argument the default hooks come back, so later tests do not write into these locals.
    SetHourGlassHooks();
    // Trace: the first Begin gives busy and highlights a; the nested Begin gives only busy; the
    // End from 2 to 1 gives busy again; the End to 0 gives the default and restores a; the
    // unbalanced End gives only the default.
    const std::vector<QString> expected{"busy", "hl a", "busy", "busy", "default", "rs a", "default"};
    EXPECT_EQ(events, expected);
}

TEST_F(OpSupport, ProcessBoxNestsAndPacedWaitRestoresTheStatusLine)
{
    ShowProcessBox(true, false);
    ShowProcessBox(true, false);
    ShowStatusMsg(QStringLiteral("Uploading"));
    HideProcessBox();
    EXPECT_TRUE(ProcessBoxExists());
    opAbort_SetAborted();
    XDelay(3000, true); // after a cancel: returns after the first step
    // XDelay puts the pause text on the status line while it waits and puts Uploading back on the
    // way out.
    EXPECT_EQ(ProcessBoxStatus(), QStringLiteral("Uploading"));
    HideProcessBox();
    EXPECT_FALSE(ProcessBoxExists());
    EXPECT_EQ(ProcessBoxShowCount(), 0);
    HideProcessBox();
    EXPECT_EQ(ProcessBoxShowCount(), 0);
}

// A view that records its calls and fails where the test asks it to.
class FailingView : public TProcessBoxView {
public:
    void ShowBox(bool, bool) override { Calls << "show"; }
    void HideBox() override { Calls << "hide"; }
    void SetTitle(const QString &t) override { Calls << "title " + t; }
    void SetStatus(const QString &t) override
    {
        Calls << "status " + t;
        if (t.startsWith(FailOn))
            throw Exception(QStringLiteral("view failed"));
    }
    void SetProgress(int v) override { Calls << QStringLiteral("progress %1").arg(v); }
    void HideProgressBar() override { Calls << "hide progress"; }
    void SetTimeBar(int v) override { Calls << QStringLiteral("time %1").arg(v); }
    QStringList Calls;
    // Matches none of the status texts sent here, so no call throws until a test changes it.
    QString FailOn = QStringLiteral("\x01never");
};

TEST_F(OpSupport, PacedWaitThatFailsRestoresTheStateWithoutCallingTheViewAgain)
{
    FailingView view;
    SetProcessBoxView(&view);
    ShowProcessBox(true, false);
    ShowStatusMsg(QStringLiteral("Uploading"));
    view.Calls.clear();
    // XDelay's first status is the pause text, e.g. Pause min.: 2.000s. for 2000 ms, so the very
    // first draw throws.
    view.FailOn = QStringLiteral("Pause");
    EXPECT_THROW(XDelay(2000, true), Exception);
    // The failing call is the last one: the clean-up on the way out neither draws nor pumps.
    EXPECT_EQ(view.Calls, QStringList({"status Pause min.: 2.000s."}));
    EXPECT_EQ(ProcessBoxStatus(), QStringLiteral("Uploading"));

    // On a normal way out the view is brought back.
    view.Calls.clear();
    view.FailOn = QStringLiteral("\x01never");
    opAbort_SetAborted();
    XDelay(2000, true);
    EXPECT_EQ(view.Calls.front(), QStringLiteral("status Pause min.: 2.000s."));
    // The normal way out ends by clearing the time bar and then redrawing the saved status.
    EXPECT_EQ(view.Calls.mid(view.Calls.size() - 2), QStringList({"time 0", "status Uploading"}));
    opAbort_Clear();
    HideProcessBox();
    // Detached so later tests do not call into this local view after it is gone.
    SetProcessBoxView(nullptr);
}

TEST_F(OpSupport, WakerRemovedAndInstalledAgainWakesTheIdleLoop)
{
    RemoveHandOverWaker();
    InstallHandOverWaker();
    InstallHandOverWaker(); // a second call keeps the one waker
    for (int round = 0; round < 3; ++round) {
        QEventLoop loop;
        std::atomic<int> ran{0};
        std::thread worker([&] {
            for (int i = 0; i < 20; ++i)
                SynchronizeWithMain([&] { ++ran; });
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit); // guard against a hang
        loop.exec();
        worker.join();
        EXPECT_EQ(ran, 20) << round;
    }
}

TEST(PauseText, WritesMillisecondsAsSeconds)
{
    // The fraction always has three digits, and below one second the whole part is written as 0.
    EXPECT_EQ(PauseText(1200), QStringLiteral("Pause min.: 1.200s."));
    EXPECT_EQ(PauseText(500), QStringLiteral("Pause min.: 0.500s."));
    EXPECT_EQ(PauseText(12345), QStringLiteral("Pause min.: 12.345s."));
}

} // namespace
