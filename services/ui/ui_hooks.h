#pragma once
// Start and end of the window side of the library, in an explicit order at the start and the
// end of main (never by static destruction), while the application object exists.
//
// InstallUiHooks installs the Qt implementations of the core's hooks: the message box
// (SetMessageBoxProc), the system clipboard (SetClipboardProc), the process box window
// (SetProcessBoxView), the busy cursor with the highlighted control (SetHourGlassHooks), and
// creates the desktop storage. Reports reach the
// user through the report procedure's default display, which shows its message boxes through
// the installed message box; a main window installs its own display hook for its message log.
//
// RemoveUiHooks runs the end-of-unit work: the desktop is stored when the storage is still on
// (StoreDesktopOnExit), a process box still shown is freed, and the headless defaults are
// restored. Main thread only; both may be called more than once.

namespace kiv {

void InstallUiHooks();
void RemoveUiHooks();

} // namespace kiv
