#include "services/process_box.h"

#include "services/delays.h"
#include "services/op_abort.h"
#include "services/process_messages.h"
#include "services/report_errors.h"
#include "services/scope_guard.h"

namespace kiv {

namespace {
TProcessBoxView *View = nullptr;
int ShowCount = 0;
bool Exists = false;
QString Title;
QString Status;
int Progress = 0;
bool ProgressVisible = true;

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

void ShowProcessBox(bool showCancel, bool wide)
{
    ++ShowCount;
    if (Exists) {
        ProcessMessages();
        return;
    }
    const TUnwindWatch unwind;
    const auto finally = qScopeGuard([&] {
        if (!unwind.Unwinding())
            ProcessMessages();
    });
    // A new box starts without a pending cancel.
    opAbort_Clear();
    Exists = true;
    Title = QStringLiteral("bitte warten..");
    Status = QStringLiteral("*");
    Progress = 0;
    ProgressVisible = true;
    ToView([&](TProcessBoxView &v) { v.ShowBox(showCancel, wide); });
}

void HideProcessBox()
{
    --ShowCount;
    if (ShowCount > 0)
        return;
    const auto finally = qScopeGuard([] { ShowCount = 0; });
    if (Exists) {
        Exists = false;
        ToView([](TProcessBoxView &v) { v.HideBox(); });
    }
}

void ShowStatusTitle(const QString &text)
{
    ERROR_Report_Proc(ercl_Message, ErrUnit_Common, ermask::Ds, QStringLiteral("-> ") + text);
    if (!Exists)
        return;
    Title = text;
    ToView([&](TProcessBoxView &v) { v.SetTitle(text); });
    ProcessMessages();
}

void ShowStatusMsg(const QString &text)
{
    ERROR_Report_Proc(ercl_Message, ErrUnit_Common, ermask::Ds, QStringLiteral(">>") + text);
    if (!Exists)
        return;
    Status = text;
    ToView([&](TProcessBoxView &v) { v.SetStatus(text); });
    ProcessMessages();
}

void UpdateProgress(int value)
{
    if (!Exists)
        return;
    try {
        Progress = std::clamp(value, 0, 100);
        ToView([&](TProcessBoxView &v) { v.SetProgress(Progress); });
        ProcessMessages();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("UpdateProgress"));
    }
}

void HideProgress()
{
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
    QString digits = QString::number(ms).rightJustified(4, QLatin1Char('0'));
    digits.insert(digits.size() - 3, QLatin1Char('.'));
    return QStringLiteral("Pause min.: ") + digits + QStringLiteral("s.");
}

void XDelay(std::uint32_t ms, bool showPause)
{
    if (!Exists) {
        Delay(ms, true, true);
        return;
    }
    const QString saved = Status;
    const TUnwindWatch unwind;
    const auto finally = qScopeGuard([&] {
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
    if (ms < 1500) {
        Delay(ms, true, true);
        return;
    }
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
    opAbort_SetAborted();
    if (Exists)
        Title = QStringLiteral("Canceled");
}

} // namespace kiv
