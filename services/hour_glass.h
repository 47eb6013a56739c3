#pragma once
// The nested busy cursor. The ui library installs the window side (override cursor, colour of
// the highlighted control); headless, only the counter is kept.

#include <functional>

namespace kiv {

struct THourGlassHooks {
    // Sets the busy (true) or the default (false) cursor.
    std::function<void(bool busy)> SetBusyCursor;
    // Highlights a control (returns false when the object is not a control) and restores it.
    std::function<bool(void *control)> Highlight;
    std::function<void(void *control)> Restore;
};

void SetHourGlassHooks(THourGlassHooks hooks = {});

void ProcessBegin(void *control, bool flag);
void ProcessEnd(bool flag);
void ProcessMessagesEx();
int ProcessBusyCount();

} // namespace kiv
