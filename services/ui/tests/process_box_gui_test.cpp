// The process box window: nesting, the disabled windows, Cancel and Escape, refused closing,
// the rescue shortcut, the last position, the paced wait's pause text, and view calls from a
// worker thread.

#include "services/handover.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/tests/test_qstring_print.h"
#include "services/ui/process_box_window.h"
#include "services/ui/std_form.h"
#include "services/ui/ui_hooks.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace kiv;

namespace {

// SetUp and TearDown both clear the abort flag and pair the UI hooks, so no cancel or hook state
// leaks from one test into the next.
class ProcessBoxWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallUiHooks();
        opAbort_Clear();
    }
    void TearDown() override
    {
        // Each HideProcessBox undoes one ShowProcessBox. Looping until none exists unwinds any
        // nesting that a failed test left behind.
        while (ProcessBoxExists())
            HideProcessBox();
        RemoveUiHooks();
        opAbort_Clear();
    }
    // Returns null when there is no view or no window, which lets tests check that the box is
    // gone.
    static TCommProcessIndicator *Box()
    {
        return ProcessBoxWindowView() ? ProcessBoxWindowView()->Window() : nullptr;
    }
};

TEST_F(ProcessBoxWindow, NestedShowsKeepOneBoxAndOtherWindowsDisabled)
{
    // The form stands for another application window, which must stay disabled while the box is
    // up.
    TstForm main(QStringLiteral("Main"));
    main.show();
    QCoreApplication::processEvents();
    ShowProcessBox(true, false);
    TCommProcessIndicator *box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(main.isEnabled());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(box->bCancel->isVisible());
    EXPECT_EQ(box->bCancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(box->Timer1->isActive());
    // A second show reuses the same window, so two hides are needed. After the first, the box
    // stays and main is still disabled; after the second, the box is gone and main is enabled.
    ShowProcessBox(true, false);
    EXPECT_EQ(Box(), box);
    ShowStatusTitle(QStringLiteral("Uploading firmware"));
    ShowStatusMsg(QStringLiteral("Block 12"));
    UpdateProgress(40);
    EXPECT_EQ(box->ProcessPanel->text(), QStringLiteral("Uploading firmware"));
    EXPECT_EQ(box->StatusPanel->text(), QStringLiteral("Block 12"));
    EXPECT_EQ(box->PBar->value(), 40);
    HideProcessBox();
    EXPECT_EQ(Box(), box);
    EXPECT_FALSE(main.isEnabled());
    HideProcessBox();
    EXPECT_EQ(Box(), nullptr);
    EXPECT_TRUE(main.isEnabled());
    main.hide();
}

TEST_F(ProcessBoxWindow, CancelAndEscapeSetTheFlagTurnYellowAndKeepTheBox)
{
    const struct {
        const char *What;
        std::function<void(TCommProcessIndicator *)> Act;
    } cases[] = {
        {"Cancel button", [](TCommProcessIndicator *b) { b->bCancel->click(); }},
        {"Escape", [](TCommProcessIndicator *b) { QTest::keyClick(b, Qt::Key_Escape); }},
        {"Escape on the button",
         [](TCommProcessIndicator *b) { QTest::keyClick(b->bCancel, Qt::Key_Escape); }},
    };
    // Every way of cancelling must set the abort flag, retitle the box "Canceled", paint it yellow
    // (255, 255, 0), and keep the same window open.
    for (const auto &c : cases) {
        ShowProcessBox(true, false);
        TCommProcessIndicator *box = Box();
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(opAbort_IsAborted());
        c.Act(box);
        EXPECT_TRUE(opAbort_IsAborted()) << c.What;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Canceled")) << c.What;
        EXPECT_EQ(box->palette().color(QPalette::Window), QColor(255, 255, 0)) << c.What;
        EXPECT_TRUE(box->isVisible()) << c.What;
        EXPECT_EQ(Box(), box) << c.What;
        HideProcessBox();
        // The flag is cleared after each case so the next case starts without an abort.
        opAbort_Clear();
    }
}

TEST_F(ProcessBoxWindow, ClosingIsRefusedAndTheRescueForcesItAway)
{
    // The box is shown twice so that the rescue has to clear both levels; afterwards the show
    // count must be zero.
    ShowProcessBox(true, false);
    ShowProcessBox(true, false);
    TCommProcessIndicator *box = Box();
    ASSERT_NE(box, nullptr);
    // Both close() and Alt+F4 are refused while the box is shown.
    EXPECT_FALSE(box->close());
    EXPECT_TRUE(box->isVisible());
    QTest::keyClick(box, Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(box->isVisible());
    // The shortcut reaches the active window only.
    ASSERT_TRUE(QTest::qWaitForWindowActive(box, 5000));
    // Alt+Shift+Backspace removes the box at once, in spite of the two nested shows.
    QTest::keyClick(box, Qt::Key_Backspace, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(Box(), nullptr);
    EXPECT_FALSE(ProcessBoxExists());
    EXPECT_EQ(ProcessBoxShowCount(), 0);
}

TEST_F(ProcessBoxWindow, LastPositionIsReusedUnlessAtTheEdge)
{
    // The position is stored on hide and reused on the next show. A box left at x 0 counts as at
    // the edge and is placed away from it again.
    ShowProcessBox(true, false);
    Box()->move(140, 90);
    const QPoint placed = Box()->pos();
    HideProcessBox();
    EXPECT_EQ(ProcessBoxWindowView()->LastPosition(), placed);
    ShowProcessBox(true, false);
    EXPECT_EQ(Box()->pos(), placed);
    Box()->move(0, 90);
    HideProcessBox();
    ShowProcessBox(true, false);
    EXPECT_NE(Box()->pos().x(), 0); // centred again
    HideProcessBox();
}

TEST_F(ProcessBoxWindow, PacedWaitShowsThePauseAndRestoresTheStatus)
{
    ShowProcessBox(true, false);
    ShowStatusMsg(QStringLiteral("Waiting for the bootloader"));
    QString during;
    // Fires at the first pump of the wait, right after the pause text was set.
    QTimer::singleShot(0, [&] { during = Box()->StatusPanel->text(); });
    // The paced 1200 ms wait shows "Pause min.: 1.200s." while it runs, then restores the previous
    // status and resets Time_Bar to 0.
    XDelay(1200, true);
    EXPECT_EQ(during, QStringLiteral("Pause min.: 1.200s."));
    EXPECT_EQ(Box()->StatusPanel->text(), QStringLiteral("Waiting for the bootloader"));
    EXPECT_EQ(Box()->Time_Bar->value(), 0);
    HideProcessBox();
}

TEST_F(ProcessBoxWindow, WaitTextsAndLayout)
{
    ShowProcessBox(true, false);
    TCommProcessIndicator *box = Box();
    const QStringList texts = ProcessBoxWaitTexts();
    ASSERT_EQ(texts.size(), 4);
    // Twelve updates, each of which must show one of the four wait texts followed by a period.
    for (int i = 0; i < 12; ++i) {
        box->UpdateWatPlease();
        EXPECT_TRUE(box->lWaitPlease->text().endsWith(QLatin1Char('.')));
        EXPECT_TRUE(texts.contains(box->lWaitPlease->text().chopped(1)))
            << box->lWaitPlease->text().toStdString();
    }
    // Controls inside the box and apart from each other.
    const QList<QWidget *> column{box->lWaitPlease, box->ProcessPanel, box->StatusPanel, box->L2,
                                  box->bCancel};
    // Each control must lie inside the box and clear of the clock, and must start at or below the
    // bottom of the control above it.
    for (int i = 0; i < column.size(); ++i) {
        EXPECT_TRUE(box->rect().contains(column[i]->geometry())) << i;
        EXPECT_FALSE(column[i]->geometry().intersects(box->pbClock1->geometry())) << i;
        if (i > 0) {
            EXPECT_GE(column[i]->y(), column[i - 1]->geometry().bottom()) << i;
        }
    }
    HideProcessBox();
}

TEST_F(ProcessBoxWindow, ViewCallsFromAWorkerAreHandedOver)
{
    ShowProcessBox(true, false);
    std::atomic<bool> done{false};
    // The worker calls the view directly, while ServeHandOversUntil serves handed-over calls on
    // the main thread until done is true.
    std::thread worker([&] {
        ProcessBoxWindowView()->SetStatus(QStringLiteral("from the reader"));
        ProcessBoxWindowView()->SetProgress(77);
        done = true;
    });
    ServeHandOversUntil([&] { return done.load(); });
    // join runs only after done is set, so the thread has finished before the captured locals go
    // out of scope.
    worker.join();
    EXPECT_EQ(Box()->StatusPanel->text(), QStringLiteral("from the reader"));
    EXPECT_EQ(Box()->PBar->value(), 77);
    HideProcessBox();
}

} // namespace

namespace {

TEST_F(ProcessBoxWindow, CoreCallsFromAWorkerRunOnTheMainThread)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ShowProcessBox(true, false);
        ShowStatusTitle(QStringLiteral("Reader thread"));
        UpdateProgress(12);
        done = true;
    });
    ServeHandOversUntil([&] { return done.load(); });
    worker.join();
    TCommProcessIndicator *box = Box();
    ASSERT_NE(box, nullptr);
    // The box created by a worker's call must belong to the main thread.
    EXPECT_EQ(box->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(box->ProcessPanel->text(), QStringLiteral("Reader thread"));
    EXPECT_EQ(box->PBar->value(), 12);
    // done is reset before the closer starts so that the next wait does not end at once.
    done = false;
    std::thread closer([&] {
        HideProcessBox();
        done = true;
    });
    ServeHandOversUntil([&] { return done.load(); });
    closer.join();
    EXPECT_EQ(Box(), nullptr);
}

} // namespace
