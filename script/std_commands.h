#pragma once
// The standard command set: the everyday words of scripts (variables, texts, numbers, dates,
// CSV, file variables, boxes, dialogs, the display window, pauses, the clipboard, programs,
// other script files). No word of this set talks to a device. Every window and program start
// goes through the executer's script UI (script/script_ui.h).

#include <cstdint>

namespace kiv {

// Registers every word of the set, then the global-variable words (script/global_vars.h).
void CreateScrCmdStd();

// The two halves: words that work on variables, texts and file variables; words that ask the
// user or the system.
void RegisterStdDataCommands();
void RegisterStdUiCommands();

// Flags of the boxes.
constexpr std::uint32_t MessageBoxOkCancelFlags = 0x10000100;
constexpr int InputHistoryID = 3679811;

} // namespace kiv
