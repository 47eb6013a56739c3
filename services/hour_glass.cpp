/*
 * Keeps a nesting count of busy sections and drives a busy cursor and one highlighted control
 * through hooks that the ui installs; with no hooks, only the count changes. ProcessBegin and
 * ProcessEnd must be paired. Only the outermost begin highlights a control. Only the end that
 * brings the count to zero restores the default cursor and the control.
 */
#include "services/hour_glass.h"

#include "services/process_messages.h"
#include "services/scope_guard.h"

namespace kiv {

namespace {
THourGlassHooks Hooks;
int BusyCount = 0;
void *Highlighted = nullptr;

void SetCursor(bool busy)
{
    if (Hooks.SetBusyCursor)
        Hooks.SetBusyCursor(busy);
}
} // namespace

void SetHourGlassHooks(THourGlassHooks hooks) { Hooks = std::move(hooks); }

int ProcessBusyCount() { return BusyCount; }

void ProcessMessagesEx()
{
    const TUnwindWatch unwind;
    const auto restore = qScopeGuard([&] {
        // Handling messages may have changed the cursor; no view call while an exception passes.
        if (BusyCount != 0 && !unwind.Unwinding())
            SetCursor(true);
    });
    ProcessMessages();
}

void ProcessBegin(void *control, bool flag)
{
    ++BusyCount;
    SetCursor(true);
    // Nested begins only re-assert the cursor; a control is highlighted on the first one only.
    if (BusyCount != 1 || !control)
        return;
    if (Hooks.Highlight && Hooks.Highlight(control)) {
        Highlighted = control;
        if (flag)
            ProcessMessagesEx();
    }
}

void ProcessEnd(bool flag)
{
    --BusyCount;
    if (BusyCount > 0) {
        SetCursor(true);
        return;
    }
    const TUnwindWatch unwind;
    const auto finally = qScopeGuard([&] {
        if (flag && !unwind.Unwinding())
            ProcessMessagesEx();
    });
    // An end without a matching begin leaves the count negative; this puts it back to zero.
    BusyCount = 0;
    SetCursor(false);
    if (Highlighted) {
        void *control = Highlighted;
        Highlighted = nullptr;
        try {
            if (Hooks.Restore)
                Hooks.Restore(control);
        } catch (...) {
            // The control is forgotten even when restoring its colour fails.
        }
    }
}

} // namespace kiv
