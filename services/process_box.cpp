/*
 * Keeps the state of a single progress box (shown, title, status, progress, cancel) in file-level
 * variables and mirrors each change onto a TProcessBoxView when one is installed. With a view
 * installed, calls from other threads are handed to the main thread first. Show and Hide nest
 * through ShowCount, so only the outermost pair opens and removes the box. XDelay waits while
 * showing a pause text and a time bar, and CalcProcessBoxLayout computes window geometry without
 * touching any state.
 */
#include "services/process_box.h"

#include "services/delays.h"
#include "services/handover.h"
#include "services/op_abort.h"
#include "services/process_messages.h"
#include "services/report_errors.h"
#include "services/scope_guard.h"

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {
TProcessBoxView *View = nullptr;
// Counts Show calls not yet matched by Hide; the box exists from the first Show until this drops
// to zero or below.
int ShowCount = 0;
bool Exists = false;
QString Title;
QString Status;
int Progress = 0;
bool ProgressVisible = true;
bool Canceled = false;

// With a window installed, a call from another thread is handed over to the main thread and
// waited for, so that state and window change on the main thread only.
template <typename F> bool HandedOver(F &&fn)
{
    if (!View || IsMainThread())
        return false;
    // Some callers capture their text by reference; waiting for the main thread keeps it alive
    // meanwhile.
    SynchronizeWithMain(std::function<void()>(std::forward<F>(fn)));
    return true;
}

template <typename F> void ToView(F f)
{
    if (View)
        f(*View);
}
} // namespace

void SetProcessBoxView(TProcessBoxView *view) { View = view; }

bool ProcessBoxExists() { return Exists; }
int ProcessBoxShowCount() { return ShowCount; }
QString ProcessBoxTitle() { return Title; }
QString ProcessBoxStatus() { return Status; }
int ProcessBoxProgress() { return Progress; }
bool ProcessBoxProgressVisible() { return ProgressVisible; }
bool ProcessBoxCanceled() { return Canceled; }

void ShowProcessBox(bool showCancel, bool wide)
{
    if (HandedOver([=] { ShowProcessBox(showCancel, wide); }))
        return;
    ++ShowCount;
    // A nested Show only counts and pumps messages, so the open box keeps its title, status and
    // progress.
    if (Exists) {
        ProcessMessages();
        return;
    }
    const TUnwindWatch unwind;
    // Messages are pumped only on a normal exit, so a pump cannot raise while an exception passes.
    const auto finally = qScopeGuard([&] {
        if (!unwind.Unwinding())
            ProcessMessages();
    });
    // A new box starts without a pending cancel.
    opAbort_Clear();
    Exists = true;
    Canceled = false;
    Title = QStringLiteral("bitte warten..");
    Status = QStringLiteral("*");
    Progress = 0;
    ProgressVisible = true;
    ToView([&](TProcessBoxView &v) { v.ShowBox(showCancel, wide); });
}

void HideProcessBox()
{
    if (HandedOver([] { HideProcessBox(); }))
        return;
    --ShowCount;
    if (ShowCount > 0)
        return;
    // Resets an unbalanced count: a Hide at count 0 leaves -1, which this sets back to 0 so that
    // one Show and one Hide stay paired afterwards.
    const auto finally = qScopeGuard([] { ShowCount = 0; });
    if (Exists) {
        Exists = false;
        Canceled = false;
        ToView([](TProcessBoxView &v) { v.HideBox(); });
    }
}

void ShowStatusTitle(const QString &text)
{
    if (HandedOver([&] { ShowStatusTitle(text); }))
        return;
    // Logged even when no box is shown.
    ERROR_Report_Proc(ercl_Message, ErrUnit_Common, ermask::Ds, QStringLiteral("-> ") + text);
    if (!Exists)
        return;
    Title = text;
    ToView([&](TProcessBoxView &v) { v.SetTitle(text); });
    ProcessMessages();
}

void ShowStatusMsg(const QString &text)
{
    if (HandedOver([&] { ShowStatusMsg(text); }))
        return;
    ERROR_Report_Proc(ercl_Message, ErrUnit_Common, ermask::Ds, QStringLiteral(">>") + text);
    if (!Exists)
        return;
    Status = text;
    ToView([&](TProcessBoxView &v) { v.SetStatus(text); });
    ProcessMessages();
}

void UpdateProgress(int value)
{
    if (HandedOver([=] { UpdateProgress(value); }))
        return;
    if (!Exists)
        return;
    try {
        // Out-of-range values are clamped, so 150 shows as 100 and -5 as 0.
        Progress = std::clamp(value, 0, 100);
        ToView([&](TProcessBoxView &v) { v.SetProgress(Progress); });
        ProcessMessages();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("UpdateProgress"));
    }
}

void HideProgress()
{
    if (HandedOver([] { HideProgress(); }))
        return;
    if (!Exists)
        return;
    try {
        ProgressVisible = false;
        ToView([](TProcessBoxView &v) { v.HideProgressBar(); });
        ProcessMessages();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("HideProgress"));
    }
}

QString PauseText(std::uint32_t ms)
{
    // Writes the milliseconds as seconds with three decimals: 1500 gives "1.500", and 50 pads to
    // "0050" and gives "0.050".
    QString digits = QString::number(ms).rightJustified(4, QLatin1Char('0'));
    digits.insert(digits.size() - 3, QLatin1Char('.'));
    return QStringLiteral("Pause min.: ") + digits + QStringLiteral("s.");
}

void XDelay(std::uint32_t ms, bool showPause)
{
    // Without a box there is no status to show, so only the plain delay runs.
    if (!Exists) {
        Delay(ms, true, true);
        return;
    }
    const QString saved = Status;
    const TUnwindWatch unwind;
    const auto finally = qScopeGuard([&] {
        // If the box was hidden during the wait, the status is left as it is.
        if (Exists)
            Status = saved;
        // While an exception passes, only the state is restored: no view call and no message
        // pump may raise a second exception here. The box shows the state when next updated.
        if (unwind.Unwinding())
            return;
        ToView([](TProcessBoxView &v) { v.SetTimeBar(0); });
        if (Exists)
            ToView([&](TProcessBoxView &v) { v.SetStatus(saved); });
        ProcessMessages();
    });
    if (showPause) {
        Status = PauseText(ms);
        ToView([&](TProcessBoxView &v) { v.SetStatus(Status); });
        ProcessMessages();
    }
    // Pauses under 1500 ms get no time bar.
    if (ms < 1500) {
        Delay(ms, true, true);
        return;
    }
    // Runs eleven steps of ms / 10 each, with the bar at 0, 10, ..., 100. For 2000 ms that waits
    // 11 × 200 = 2200 ms unless a cancel ends it early.
    const std::uint32_t step = ms / 10;
    for (int i = 0; i <= 10; ++i) {
        ToView([&](TProcessBoxView &v) { v.SetTimeBar(i * 10); });
        Delay(step, true, true);
        if (opAbort_IsAborted())
            break;
    }
}

void ProcessBoxCancel()
{
    if (HandedOver([] { ProcessBoxCancel(); }))
        return;
    // The abort flag is set even when no box is shown.
    opAbort_SetAborted();
    if (!Exists)
        return;
    Canceled = true;
    ToView([](TProcessBoxView &v) { v.ShowCanceled(); });
}

void ProcessBoxForceHide()
{
    // Zeroing first makes the following Hide count down to -1 and remove the box, however many
    // Shows were open.
    ShowCount = 0;
    HideProcessBox();
}

int PickWaitIndex(int last, int count, const std::function<int()> &draw)
{
    int index = draw();
    // Draws up to four times to avoid repeating last; with count 1 or less, the first draw is
    // kept.
    for (int draws = 1; draws < 4 && index == last && count > 1; ++draws)
        index = draw();
    return index;
}

TProcessBoxLayout CalcProcessBoxLayout(const TProcessBoxLayoutInput &in)
{
    TProcessBoxLayout l;
    int h = 25;
    l.ClientWidth = in.ClientWidth;
    if (in.Wide) {
        // A wide box is three quarters of the screen but at most 600 wide: a 1024 screen gives
        // 768, capped to 600. Its text rows are 50 high instead of 25.
        const int width = std::min(600, int(std::lround(in.ScreenWidth * 3.0 / 4.0)));
        l.ClientWidth = width - in.FrameWidth;
        h = 50;
    }
    l.Clock = QRect(8, 8, in.ClockWidth, in.ClockHeight);
    const int x = in.ClockWidth + 16;
    const int w = l.ClientWidth - x - 16;
    int y = 8;
    if (in.WaitVisible) {
        l.Wait = QRect(x, 8, w, in.WaitHeight);
        y = in.WaitHeight + 16;
    }
    l.Title = QRect(x, y, w, h);
    l.Status = QRect(x, l.Title.y() + h + 8, w, h);
    const int statusBottom = l.Status.y() + h;
    l.RichTextVisible = in.Wide;
    if (in.Wide) {
        l.RichText = QRect(x, statusBottom + 8, w, 3 * h);
        // The progress rectangle is placed even when hidden; only the height below counts it, and
        // only when it is visible.
        l.Progress = QRect(x, l.RichText.y() + 3 * h + 8, w, in.ProgressHeight);
    } else {
        l.Progress = QRect(x, statusBottom + 8, w, in.ProgressHeight);
    }
    int next = statusBottom + 8;
    if (in.ProgressVisible)
        next = l.Progress.y() + in.ProgressHeight + 8;
    if (in.ShowCancel) {
        // Centres the button between x and the client width: with x 80, client width 400 and
        // button width 75, it lands at 80 + 122 = 202.
        l.Cancel =
            QRect(x + (l.ClientWidth - x - in.ButtonWidth) / 2, next + 8, in.ButtonWidth, in.ButtonHeight);
        next = l.Cancel.y() + in.ButtonHeight + 8;
    }
    // The height ends 8 below the last visible element.
    l.ClientHeight = next;
    return l;
}

} // namespace kiv
