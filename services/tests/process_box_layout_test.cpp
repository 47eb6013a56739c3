// The process box's layout arithmetic, its wait-text draw, the cancel and the rescue in the core.

#include "services/op_abort.h"
#include "services/process_box.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

// Each row switches Cancel, Wide, Wait and Progress on the shared base and lists the expected
// positions.
TEST(ProcessBoxLayout, Table)
{
    TProcessBoxLayoutInput base;
    base.ClientWidth = 470;
    base.ScreenWidth = 1280;
    base.WaitHeight = 22;
    base.ProgressHeight = 37;
    base.ButtonWidth = 100;
    base.ButtonHeight = 30;
    struct Row {
        const char *What;
        bool Cancel, Wide, Wait, Progress;
        int ClientW, TitleY, TitleH, StatusY, ProgressY, CancelX, CancelY, ClientH;
    };
    // Normal row traced: title at 38, 25 high; status 38+25+8 = 71; progress 71+25+8 = 104; its
    // bottom 104+37 plus 8 gives 149, the height without Cancel; Cancel sits 8 lower at 157 and
    // the client ends 30+8 below it at 195.
    const Row rows[] = {
        // X = 116, W = 470 - 116 - 16 = 338; title at 22 + 16 = 38; Cancel 8 below "next".
        {"normal", true, false, true, true, 470, 38, 25, 71, 104, 116 + (470 - 116 - 100) / 2, 157, 195},
        {"no cancel", false, false, true, true, 470, 38, 25, 71, 104, 0, 0, 149},
        {"no wait text", true, false, false, true, 470, 8, 25, 41, 74, 243, 127, 165},
        {"progress hidden", true, false, true, false, 470, 38, 25, 71, 104, 243, 112, 150},
        // Wide: min(600, 960) wide, lines 50 high, rich text 150 high between status and bars.
        {"wide", true, true, true, true, 600, 38, 50, 96, 312, 116 + (600 - 116 - 100) / 2, 365, 403},
    };
    // Without the wait text everything rises by its 22 plus the 8 gap, e.g. title 8 and height
    // 165; with the progress bar hidden, Cancel sits 8 below the progress top, at 112.
    for (const Row &r : rows) {
        TProcessBoxLayoutInput in = base;
        in.ShowCancel = r.Cancel;
        in.Wide = r.Wide;
        in.WaitVisible = r.Wait;
        in.ProgressVisible = r.Progress;
        const TProcessBoxLayout l = CalcProcessBoxLayout(in);
        EXPECT_EQ(l.ClientWidth, r.ClientW) << r.What;
        EXPECT_EQ(l.Clock, QRect(8, 8, 100, 102)) << r.What;
        EXPECT_EQ(l.Title, QRect(116, r.TitleY, l.ClientWidth - 132, r.TitleH)) << r.What;
        EXPECT_EQ(l.Status.y(), r.StatusY) << r.What;
        EXPECT_EQ(l.Progress.y(), r.ProgressY) << r.What;
        EXPECT_EQ(l.RichTextVisible, r.Wide) << r.What;
        // The zeros of the no-cancel row are never compared.
        if (r.Cancel) {
            EXPECT_EQ(l.Cancel.topLeft(), QPoint(r.CancelX, r.CancelY)) << r.What;
        }
        EXPECT_EQ(l.ClientHeight, r.ClientH) << r.What;
    }
    // Three quarters of a 640 screen caps the wide box at 480, below the 600 it would take; with
    // the frame set, the expected client width is 470.
    TProcessBoxLayoutInput narrow = base;
    narrow.Wide = true;
    narrow.ScreenWidth = 640; // three quarters: 480
    narrow.FrameWidth = 10;
    EXPECT_EQ(CalcProcessBoxLayout(narrow).ClientWidth, 470);
}

TEST(ProcessBoxWaitText, NeverTheSameTwiceUnlessFourDrawsHitIt)
{
    const struct {
        int Last;
        QList<int> Draws;
        int Picked;
        int Used;
    } cases[] = {
        {-1, {2}, 2, 1},
        {2, {2, 2, 1}, 1, 3},
        {2, {2, 2, 2, 2, 3}, 2, 4}, // four draws in a row hit the last one
        {0, {3}, 3, 1},
    };
    for (const auto &c : cases) {
        int used = 0;
        // Draws are handed out in order and counted: with last 2 and draws 2, 2, 1 the repeats are
        // redrawn and 1 comes on the third draw, while four 2s in a row end the redraws with 2 and
        // leave the fifth draw unused.
        const int picked = PickWaitIndex(c.Last, 4, [&] { return c.Draws[used++]; });
        EXPECT_EQ(picked, c.Picked);
        EXPECT_EQ(used, c.Used);
    }
}

class LayoutRecorder : public TProcessBoxView {
public:
    void ShowBox(bool, bool) override { ++Shown; }
    void HideBox() override { ++Hidden; }
    void SetTitle(const QString &) override {}
    void SetStatus(const QString &) override {}
    void SetProgress(int) override {}
    void HideProgressBar() override {}
    void SetTimeBar(int) override {}
    void ShowCanceled() override { ++Canceled; }
    int Shown = 0, Hidden = 0, Canceled = 0;
};

TEST(ProcessBoxCore, CancelTellsTheViewAndTheRescueForcesTheBoxAway)
{
    LayoutRecorder view;
    SetProcessBoxView(&view);
    // Shown three times, yet the forced hide below closes it with a single call to the view.
    ShowProcessBox(true, false);
    ShowStatusTitle(QStringLiteral("Uploading"));
    ShowProcessBox(true, false);
    ShowProcessBox(true, false);
    // With a box up, the cancel sets the abort flag, marks the box canceled and tells the view
    // once.
    ProcessBoxCancel();
    EXPECT_TRUE(opAbort_IsAborted());
    EXPECT_TRUE(ProcessBoxCanceled());
    EXPECT_EQ(view.Canceled, 1);
    EXPECT_EQ(ProcessBoxTitle(), QStringLiteral("Uploading")); // the title line stays
    ProcessBoxForceHide();
    EXPECT_FALSE(ProcessBoxExists());
    EXPECT_EQ(ProcessBoxShowCount(), 0);
    EXPECT_EQ(view.Hidden, 1);
    // A cancel without a box only sets the flag.
    opAbort_Clear();
    ProcessBoxCancel();
    EXPECT_EQ(view.Canceled, 1);
    EXPECT_FALSE(ProcessBoxCanceled());
    // A new box starts without the cancel.
    ShowProcessBox(true, false);
    EXPECT_FALSE(opAbort_IsAborted());
    EXPECT_FALSE(ProcessBoxCanceled());
    HideProcessBox();
    SetProcessBoxView(nullptr);
    opAbort_Clear();
}

} // namespace
