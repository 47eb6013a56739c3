#pragma once
// The few words of the standard command set that running a script from the command line needs:
// LET, CONCAT/LETSTR, DISPLAY, MESSAGEBOX, INPUT, EXEC and RUN. Message and input boxes and
// the display go through the executer's host.

namespace kiv {

void RegisterStdRunCommands();

// Flags of the boxes.
constexpr unsigned MessageBoxOkCancelFlags = 0x10000100;
constexpr int InputHistoryID = 3679811;

} // namespace kiv
