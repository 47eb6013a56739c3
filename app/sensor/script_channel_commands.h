#pragma once
// The script words that talk to the sensor through the program's serial channel:
//
//   COM_OPEN   [*In:Str:'Port']                              open the port ("COM3", "3", a
//                                                            device path); none: the default port
//   COM_SEND   [In:Str:'Text']                               send a line: the text and CR
//   COM_WAIT   [In:Str:'Text';] [*In:Int:'TimeOut_1/1000s']  wait until the text arrives
//   COM_READLN [Out:Str:'VarName',] [*In:Int:'TimeOut_1/1000s']
//                                                            the next answer line into a variable
//   COM_CLOSE                                                close the port
//
// Each executer has at most one channel, opened like the updater opens its port
// (app/sensor/sensor_port.h: plain text mode, 115200 baud, no XON/XOFF, the open retries of
// ScriptChannelSettings().Timing). It is closed by COM_CLOSE, by the next COM_OPEN, and at the
// end of every run of its executer, whether the run ended normally, with an error or cancelled.
//
// Text goes to the sensor as UTF-8 (the sensor's encoding), received lines are read as UTF-8.
// COM_SEND refuses a text with a control character or a broken character (the line end is the
// command's own), so that a value inside the text cannot end the line and start a command of
// its own. COM_SEND, COM_WAIT and COM_READLN start with a cleared error; COM_SEND empties what
// was received before (the answer that follows is the one to its line).
//
// COM_WAIT consumes what was received up to the end of the text (case-sensitive); COM_READLN
// consumes the next complete line (CR LF, CR or LF), skipping empty lines and the echo of the
// last sent line, and stores it without its line end and surrounding blanks. When the time limit
// passes first (default ScrChannelDefaultTimeoutMs; 0: only what is there already), both leave
// the quiet code ERROR_NO_ETX_RECEIVED (40) in _LAST_ERROR (COM_READLN empties the variable) and
// the script goes on; it tests _LAST_ERROR. Waits pump messages and end on the abort flag with
// the abort exception.
//
// Errors (SetError, script/script_error_codes.h):
//   ERROR_COMM_NOT_EXISTS (2)  COM_OPEN: no port given and no default, or a text naming no port
//   ERROR_COM_INIT (3000)      COM_OPEN: the port did not open; the description names the port,
//                              its device and the system's message. Raises unless
//                              _IGNORE_INIT_COM_ERROR is not 0.
//   ERROR_COMM_NOT_OPENED (1)  COM_SEND, COM_WAIT, COM_READLN without an open port; COM_SEND
//                              when the write failed (port, device, system's message)
//   ERROR_INVALID_PARAM (2000) COM_SEND text with a control character; COM_WAIT without text;
//                              COM_READLN without a variable name
//   ERROR_NO_ETX_RECEIVED (40) quiet: the time limit passed
//
// Thread: main thread (the thread that runs the scripts). The channels belong to this unit;
// the engine's end (DoneScriptEngine) closes any that is left.

#include "app/sensor/updater_timing.h"

#include <QString>

namespace kiv {
class TCommPort;
class TScriptExecuter;
} // namespace kiv

namespace flashwright {

// The time limit of COM_WAIT and COM_READLN when the script gives none.
constexpr int ScrChannelDefaultTimeoutMs = 2000;

struct TScriptChannelSettings {
    QString DefaultPort;   // the port of COM_OPEN without a port (the CLI's --port, the port field)
    TUpdaterTiming Timing; // OpenAttempts and OpenRetryPauseMs of the open
};
// The process-wide settings; a front end sets them before it runs a script.
TScriptChannelSettings &ScriptChannelSettings();

// Registers the words and the end-of-run closing, once per start of the script engine (again
// after a restart of the engine); further calls do nothing. Needs InitScriptEngine first.
void RegisterChannelCommands();

// The open channel of an executer, or nullptr.
kiv::TCommPort *ScriptChannel(const kiv::TScriptExecuter *E);
// Closes the channel of an executer, if it has one. Never raises.
void CloseScriptChannel(const kiv::TScriptExecuter *E);

} // namespace flashwright
