#include "services/hour_glass.h"

#include "services/process_messages.h"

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
    struct Restore {
        ~Restore()
        {
            // Handling messages may have changed the cursor.
            if (BusyCount != 0)
                SetCursor(true);
        }
    } restore;
    ProcessMessages();
}

void ProcessBegin(void *control, bool flag)
{
    ++BusyCount;
    SetCursor(true);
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
    struct Finally {
        bool Flag;
        ~Finally()
        {
            if (Flag)
                ProcessMessagesEx();
        }
    } finally{flag};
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
